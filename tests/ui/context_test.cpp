#include "ui/ui_context.h"

#include "core/config.h"
#include "platform/sim/desktop.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "ui/icons.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <stdexcept>

namespace tessal::ui {
namespace {

using ContextTest = test::UiTest;

struct Settings {
    explicit Settings(const QByteArray& ini) {
        QFile file(dir.filePath(QStringLiteral("TessalHub.ini")));
        file.open(QIODevice::WriteOnly);
        file.write(ini);
        file.close();
        config.load();
    }
    platform::sim::Desktop desk;
    QTemporaryDir dir;
    core::Config config{dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()};
};

TEST_F(ContextTest, ActNeverThrows) {
    test::LogCapture log;
    Settings s("");
    UiContext context;
    context.cfg = &s.config;
    int ran = 0;
    context.actions[QStringLiteral("app.reload")] = [&](const ActionArgs& args) -> ActionResult {
        ++ran;
        EXPECT_EQ(args.text, QStringLiteral("x"));
        return false;
    };
    context.actions[QStringLiteral("app.exit")] = [](const ActionArgs&) -> ActionResult {
        throw std::runtime_error("exit refused");
    };
    EXPECT_EQ(context.act(QStringLiteral("app.reload"), {.text = QStringLiteral("x")}), std::optional<bool>(false));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(context.act(QStringLiteral("nope.key")));
    EXPECT_FALSE(context.act(QStringLiteral("app.exit")));
    EXPECT_TRUE(context.has_action(QStringLiteral("app.exit")));
    EXPECT_FALSE(context.has_action(QStringLiteral("nope.key")));
    const QStringList lines = log.messages(QStringLiteral("ui"));
    EXPECT_EQ(lines.count(QStringLiteral("action not wired: nope.key")), 1);
    EXPECT_EQ(lines.count(QStringLiteral("action app.exit failed: exit refused")), 1);
    EXPECT_FALSE(context.ps_state());
    EXPECT_TRUE(context.source_summary().isEmpty());
}

TEST_F(ContextTest, PacsTypeIsLowerCasedAndFallsBackToSectra) {
    UiContext context;
    EXPECT_EQ(context.pacs(), QStringLiteral("sectra"));
    context.pacs_type = [] { return QStringLiteral("Velox"); };
    EXPECT_EQ(context.pacs(), QStringLiteral("velox"));
    context.pacs_type = [] { return QStringLiteral("  "); };
    EXPECT_EQ(context.pacs(), QStringLiteral("sectra"));
    context.pacs_type = []() -> QString { throw std::runtime_error("detector gone"); };
    EXPECT_EQ(context.pacs(), QStringLiteral("sectra"));
}

TEST_F(ContextTest, RequiredActionKeysFollowTheEdition) {
    const QStringList secure = required_action_keys(core::Edition::Hipaa);
    EXPECT_FALSE(secure.contains(QStringLiteral("tvk.send")));
    EXPECT_FALSE(secure.contains(QStringLiteral("dict.site.toggle")));
    EXPECT_TRUE(secure.contains(QStringLiteral("dict.epic.pdf")));
    EXPECT_EQ(action_key_feature(u"dict.browser.edge"), QStringLiteral("login"));
    EXPECT_TRUE(action_key_feature(u"app.exit").isEmpty());
}

TEST_F(ContextTest, GroupsAndTheOffNote) {
    Settings all_on("[HotkeyGroups]\r\nEpic = on\r\nUtilities = on\r\nDictation = on\r\n");
    EXPECT_TRUE(off_groups_note(all_on.config, core::Edition::Personal).isEmpty());
    Settings epic_off("[HotkeyGroups]\r\nEpic = off\r\nUtilities = on\r\nDictation = on\r\n");
    EXPECT_EQ(off_groups_note(epic_off.config, core::Edition::Personal),
              QStringLiteral("Epic keys are off. Turn them on in Settings, Hotkeys."));
    Settings two_off("[HotkeyGroups]\r\nEpic = off\r\nUtilities = off\r\nDictation = on\r\n");
    EXPECT_EQ(off_groups_note(two_off.config, core::Edition::Personal),
              QStringLiteral("Epic and Utilities keys are off. Turn them on in Settings, Hotkeys."));

    QStringList secure;
    for (const HotkeyGroup& g : hotkey_groups(core::Edition::Hipaa, &epic_off.config)) {
        secure << g.id.toString();
    }
    EXPECT_FALSE(secure.contains(QStringLiteral("tarvik")));
    EXPECT_FALSE(secure.contains(QStringLiteral("login")));
    EXPECT_FALSE(secure.contains(QStringLiteral("epic")));
    EXPECT_TRUE(secure.contains(QStringLiteral("tessal")));
}

TEST_F(ContextTest, WidgetFactories) {
    QWidget parent;
    auto [frame, layout] = card(QStringLiteral("Hotkeys"), &parent);
    EXPECT_EQ(frame->objectName(), QStringLiteral("card"));
    EXPECT_EQ(layout->contentsMargins(), QMargins(14, 12, 14, 12));
    EXPECT_EQ(layout->spacing(), 8);
    auto* title = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("role").toString(), QStringLiteral("subtitle"));

    int clicks = 0;
    QPushButton* b = button(QStringLiteral("Go"), [&] { ++clicks; }, QStringLiteral("primary"), QStringLiteral("tip"), &parent);
    b->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->property("class").toString(), QStringLiteral("primary"));
    EXPECT_EQ(b->toolTip(), QStringLiteral("tip"));
    EXPECT_FALSE(button(QStringLiteral("Plain"), {}, QStringLiteral(" "), {}, &parent)->property("class").isValid());
    QLabel* m = muted(QStringLiteral("quiet"), &parent);
    EXPECT_TRUE(m->wordWrap());
    EXPECT_EQ(m->property("role").toString(), QStringLiteral("muted"));
}

TEST_F(ContextTest, IconsFallBackToDrawnGlyphs) {
    EXPECT_FALSE(icon(u"dashboard").isNull());
    // An unlisted name draws its first two letters; compare with "QU" drawn.
    const QImage queue = icon(u"queue").pixmap(40, 40).toImage();
    EXPECT_EQ(queue, glyph_pixmap(u"qu").toImage());
    EXPECT_NE(queue, glyph_pixmap(u"xy").toImage());
    EXPECT_EQ(icon(u"reload").pixmap(40, 40).toImage(), glyph_pixmap(u"reload").toImage());
    // Compliance sits in the rail among the line icons: it is one of them.
    EXPECT_EQ(icon(u"compliance").pixmap(20, 20).toImage(), nav_icon(u"compliance").pixmap(20, 20).toImage());
}

TEST_F(ContextTest, PixmapFromRefusesWhatCannotBeShown) {
    EXPECT_TRUE(pixmap_from(std::monostate{}).isNull());
    EXPECT_TRUE(pixmap_from(QByteArray("not an image")).isNull());
    EXPECT_TRUE(pixmap_from(RawPixels{QByteArray(16, '\0'), 0, 4}).isNull());
    EXPECT_TRUE(pixmap_from(RawPixels{QByteArray(16, '\0'), -2, -2}).isNull());
    EXPECT_TRUE(pixmap_from(RawPixels{QByteArray(15, '\0'), 2, 2}).isNull());
    QByteArray bgrx;
    for (int i = 0; i < 4; ++i) bgrx.append("\x10\x20\x30\x00", 4);
    const QPixmap pixmap = pixmap_from(RawPixels{bgrx, 2, 2});
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.toImage().pixelColor(1, 1), QColor(0x30, 0x20, 0x10));
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_EQ(pixmap_from(image).size(), QSize(3, 3));
}

}  // namespace
}  // namespace tessal::ui

#include "support/ui_rig.h"

namespace tessal::ui {
namespace {

// The rig's context answers from the real services it lends.
TEST_F(ContextTest, TheRigLendsRealServices) {
    test::UiRig rig;
    UiContext context = rig.context();
    ASSERT_TRUE(context.ps_state());
    EXPECT_FALSE(context.ps_state()->logged_in);
    EXPECT_FALSE(context.source_summary().isEmpty());
    EXPECT_TRUE(rig.hotkeys.is_running());
    context.notifier->notify(QStringLiteral("From the rig"), QString());
    test::drain_events();
    EXPECT_EQ(rig.toasts.visible_toasts().size(), 1);
}

}  // namespace
}  // namespace tessal::ui
