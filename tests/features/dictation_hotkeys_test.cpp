#include "dictation_rig.h"

#include "core/hotkeys.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/thread_registry.h"
#include "platform/sim/windows.h"
#include "support/eventually.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using features::Route;
using platform::KeyInput;
using platform::WindowId;

namespace {

constexpr int kF18 = 0x81;

// The dictation keys as the program runs them: the hotkey service receives
// the physical key, its callback submits a job, the dictation worker routes it.
class DictationHotkeys : public ::testing::Test {
protected:
    DictationHotkeys() : service(rig.desk.os()) {
        rig.input.add_injection_listener(&service, [this](int vk) { service.note_injection(vk); });
        editor = test::launch_editor_in_front(rig.desk);
        sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    }
    ~DictationHotkeys() override {
        service.stop();
        rig.jobs.stop();
    }

    void start() {
        features::DictationHooks hooks;
        hooks.on_route = [this](const Route& route) {
            std::lock_guard lock(mutex);
            routes.push_back(route);
        };
        service.start();
        for (const auto& b : rig.actions(hooks).bindings()) {
            core::HotkeyOptions options;
            options.group = b.group;
            // The keys that inject their own chord must not catch that injection again.
            const bool self_injecting = std::find(features::SELF_INJECTING_IDS.begin(), features::SELF_INJECTING_IDS.end(),
                                                  b.id) != features::SELF_INJECTING_IDS.end();
            options.mode = self_injecting ? QStringLiteral("hook") : QStringLiteral("auto");
            service.register_hotkey(b.id, rig.cfg.hotkey(b.key), b.callback, options);
        }
    }

    std::vector<Route> routes_now() {
        std::lock_guard lock(mutex);
        return routes;
    }
    // Every posted hotkey handled and every queued key routed.
    void settle() {
        service.set_group_enabled(QStringLiteral("zz-settle"), true);
        ASSERT_TRUE(test::eventually([&] { return !rig.jobs.dictation_running() && rig.jobs.dictation_queued() == 0; }));
    }

    test::DictationRig rig;
    core::HotkeyService service;
    std::mutex mutex;
    std::vector<Route> routes;
    WindowId editor = 0;
    WindowId sectra = 0;
};

}  // namespace

TEST_F(DictationHotkeys, PhysicalF18BringsSectraForwardAndSendsOneQ) {
    start();
    const auto pressed = rig.now();
    test::press_chord(rig.desk, {}, kF18);
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    settle();

    EXPECT_EQ(routes_now().at(0), (Route{QStringLiteral("F18"), QStringLiteral("pacs"), QStringLiteral("activated"),
                                         {QStringLiteral("q")}}));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"q");
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
    ASSERT_EQ(rig.key_downs(sectra).size(), 1u);
    EXPECT_GE(rig.key_downs(sectra)[0] - pressed, 300ms) << "after the settle";
    const QStringList lines = rig.logs.messages(QStringLiteral("dictation"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("F18 -> pacs (activated, activate ")) && l.contains(QStringLiteral("settle 300 ms"));
    })) << lines.join(u'\n').toStdString();
}

TEST_F(DictationHotkeys, PhysicalF18WithSectraInFrontActivatesNothing) {
    rig.desk.set_foreground(sectra);
    start();
    const int focus_calls = rig.desk.windows().focus_calls();
    test::press_chord(rig.desk, {}, kF18);
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    settle();
    EXPECT_EQ(routes_now().at(0).detail, QStringLiteral("foreground"));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"q");
    EXPECT_EQ(rig.desk.windows().focus_calls(), focus_calls);
}

TEST_F(DictationHotkeys, PhysicalCtrlZInATextEditorIsGivenBackOnce) {
    rig.set("PowerScribe", "CtrlZScope", QStringLiteral("ps_or_pacs_foreground"));
    start();
    for (const auto& b : service.bindings()) {
        const bool self_injecting = std::find(features::SELF_INJECTING_IDS.begin(), features::SELF_INJECTING_IDS.end(),
                                              b.id) != features::SELF_INJECTING_IDS.end();
        if (self_injecting) {
            EXPECT_EQ(b.active_mode, QStringLiteral("hook")) << b.id.toStdString();
        }
    }

    test::press_chord(rig.desk, {core::VK_CONTROL}, 'Z');
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    settle();
    EXPECT_EQ(routes_now(), (std::vector<Route>{{QStringLiteral("Ctrl+Z"), QStringLiteral("passthrough"),
                                                 QStringLiteral("scope ps_or_pacs_foreground"), {QStringLiteral("Ctrl+Z")}}}))
        << "the injected Ctrl+Z does not fire the binding again";
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Z}");
}

TEST(DictationJobs, BrowserKeysRunOnThePipelineLaneAndTheOthersOnTheDictationLane) {
    test::DictationRig rig;
    auto& threads = dynamic_cast<platform::sim::ThreadRegistry&>(rig.desk.os().threads());
    std::mutex mutex;
    std::map<QString, std::u16string> ran_on;
    features::DictationHooks hooks;
    hooks.on_route = [&](const Route& route) {
        std::lock_guard lock(mutex);
        ran_on[route.key] = threads.name_of(std::this_thread::get_id());
    };
    hooks.browser_login = [&](const QString& kind, core::Config&, core::Notifier&) {
        std::lock_guard lock(mutex);
        ran_on[QStringLiteral("launcher:") + kind] = threads.name_of(std::this_thread::get_id());
    };
    for (const auto& b : rig.actions(hooks).bindings()) {
        if (b.id == u"login.edge" || b.id == u"util.opaque") {
            b.callback();
        }
    }
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return ran_on.size() == 3;
    }));
    rig.jobs.stop();
    EXPECT_EQ(ran_on[QStringLiteral("launcher:edge")], u"tessalhub-jobs");
    EXPECT_EQ(ran_on[QStringLiteral("browser:edge")], u"tessalhub-jobs");
    EXPECT_EQ(ran_on[QStringLiteral("Win+Alt+2")], u"tessalhub-jobs-dictation");
}

// A build without the browser login module binds none of its keys (a press
// would only fail inside its job); the password and site keys stay.
TEST(DictationJobs, BrowserKeysAreBoundOnlyWhereTheBuildCarriesTheLoginModule) {
    const auto bound = [](const features::DictationHooks& hooks) {
        test::DictationRig rig;
        QStringList ids;
        for (const auto& b : rig.actions(hooks).bindings()) {
            if (b.group == u"login") {
                ids << b.id;
            }
        }
        rig.jobs.stop();
        return ids;
    };
    EXPECT_EQ(bound({}), (QStringList{QStringLiteral("login.password"), QStringLiteral("login.site")}));
    features::DictationHooks with_module;
    with_module.browser_login = [](const QString&, core::Config&, core::Notifier&) {};
    EXPECT_EQ(bound(with_module), (QStringList{QStringLiteral("login.password"), QStringLiteral("login.chrome"),
                                               QStringLiteral("login.brave"), QStringLiteral("login.edge"),
                                               QStringLiteral("login.site")}));
}
