/*
 * Checks that the chosen site, the typed password, the browser keys and the window helpers act on
 * a simulated desktop as their routes report, and that the state file behind the site choice
 * survives odd contents. A test puts settings in with rig.set, acts through rig.actions(), then
 * reads back routes, tips, logs, typed text or raw file bytes. Tests that plant a state file call
 * rig.rebuild() afterwards, so that the actions start from what is on disk. The last test drives
 * the JSON store directly, without the rig.
 */
#include "dictation_rig.h"

#include "platform/sim/windows.h"
#include "support/sim_keyboard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessal;
using features::Route;
using features::WindowInfo;
using platform::WindowId;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so tests that must
// tell the two apart ask QFileInfo::exists.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failed open leaves only this helper, and the
// calling test runs on. The QFile closes on return, so the bytes are on disk before the caller
// reads them back.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// GoogleTest builds a new fixture for each test, so settings, tips and logs in the rig never carry
// over between tests.
class SiteKeys : public ::testing::Test {
protected:
    test::DictationRig rig;
};

}  // namespace

TEST_F(SiteKeys, ToggleWrapsPersistsAndSurvivesARebuild) {
    rig.set("Sites", "Names", QStringLiteral("Site1,Site2"));
    rig.set("Sites", "Current", QStringLiteral("Site2"));
    QStringList changed;
    features::DictationHooks hooks;
    hooks.on_site_changed = [&](const QString& site) { changed << site; };
    auto& actions = rig.actions(hooks);
    ASSERT_EQ(actions.site(), QStringLiteral("Site2"));

    // Site2 is the last of the two names, so one step wraps round to Site1. The empty last field
    // is the list of keys sent: a toggle types nothing.
    EXPECT_EQ(actions.site_toggle(),
              (Route{QStringLiteral("Ctrl+Shift+8"), QStringLiteral("local"), QStringLiteral("site Site1"), {}}));
    EXPECT_EQ(actions.site(), QStringLiteral("Site1"));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Password site: Site1")});
    EXPECT_EQ(changed, QStringList{QStringLiteral("Site1")});
    // Compared byte for byte: the indent is one space and no newline ends the file.
    EXPECT_EQ(read_bytes(rig.state_path()), QByteArray("{\n \"site\": \"Site1\"\n}"));

    // The settings still say Site2 (the application rewrites them); the file wins.
    EXPECT_EQ(rig.rebuild().site(), QStringLiteral("Site1"));
}

TEST_F(SiteKeys, CurrentSiteFallsBackWhenTheNamesChanged) {
    rig.set("Sites", "Names", QStringLiteral("North, South"));
    rig.set("Sites", "Current", QStringLiteral("Site2"));
    EXPECT_EQ(rig.actions().site(), QStringLiteral("North")) << "neither the file nor Current is a name";
    // The names change under actions already in use. The toggle must land on East, the first name;
    // falling back to East first and then stepping on would give West.
    rig.set("Sites", "Names", QStringLiteral("East,West"));
    EXPECT_EQ(rig.actions().site_toggle().detail, QStringLiteral("site East")) << "a missing current site: the first";

    rig.set("Sites", "Names", QString());
    EXPECT_EQ(rig.actions().site_names(), (QStringList{QStringLiteral("Site1"), QStringLiteral("Site2")}))
        << "an emptied list: the shipped names";
    // An unknown name is not taken up. The call returns the site in force, which is Site1 because
    // East, chosen above, is no longer in the list.
    EXPECT_EQ(rig.actions().set_site(QStringLiteral("Elsewhere")), QStringLiteral("Site1"));
}

TEST_F(SiteKeys, StateFileThatIsNoObjectIsEmpty) {
    QDir().mkpath(QFileInfo(rig.state_path()).absolutePath());
    // In turn: an array, a cut-off object, bytes that are not UTF-8, and an object whose site is a
    // number. Site2 is expected since it can only come from Current; a fall back to the first name
    // would give Site1.
    for (const QByteArray& bad : {QByteArray("[\"Site2\"]"), QByteArray("{\"site\": "), QByteArray("\xff\xfe{}"),
                                  QByteArray("{\"site\": 2}")}) {
        write_bytes(rig.state_path(), bad);
        rig.set("Sites", "Current", QStringLiteral("Site2"));
        EXPECT_EQ(rig.rebuild().site(), QStringLiteral("Site2")) << bad.toStdString();
    }
}

TEST_F(SiteKeys, StateFileKeepsOnlyTheSiteAndADamagedOneIsKeptAside) {
    QDir().mkpath(QFileInfo(rig.state_path()).absolutePath());
    const QString kept = QFileInfo(rig.state_path()).absoluteDir().filePath(QStringLiteral("dictation.damaged.json"));
    rig.set("Sites", "Current", QStringLiteral("Site2"));

    // Keys the store does not own are dropped, the site kept.
    write_bytes(rig.state_path(), R"({"site": "Site1", "window": {"x": [1, 2]}})");
    EXPECT_EQ(rig.rebuild().site(), QStringLiteral("Site1"));
    // The toggle from Site1 to Site2 forces a save, which is when the foreign window key
    // disappears from the file.
    rig.actions().site_toggle();
    EXPECT_EQ(read_bytes(rig.state_path()), QByteArray("{\n \"site\": \"Site2\"\n}"));
    EXPECT_FALSE(QFileInfo::exists(kept));
    // An empty file is no damage either.
    write_bytes(rig.state_path(), "");
    rig.rebuild().site_toggle();
    EXPECT_FALSE(QFileInfo::exists(kept));

    // Nested far deeper than any state file: damaged, and kept as it was.
    const int depth = 200000;
    // The brackets balance, so the text is well-formed and names Site1. Getting Site2 from Current
    // below shows that nothing in it was used.
    const QByteArray deep = QByteArray(R"({"site": "Site1", "x": )") + QByteArray(depth, '[') + QByteArray(depth, ']') + '}';
    write_bytes(rig.state_path(), deep);
    EXPECT_EQ(rig.rebuild().site(), QStringLiteral("Site2"));
    EXPECT_EQ(rig.actions().set_site(QStringLiteral("Site1")), QStringLiteral("Site1"));
    EXPECT_EQ(read_bytes(rig.state_path()), QByteArray("{\n \"site\": \"Site1\"\n}"));
    EXPECT_EQ(read_bytes(kept), deep);
}

// A file saved by Notepad starts with a byte order mark; a file of a size no
// state file reaches is damage, kept aside as it was without being read.
TEST_F(SiteKeys, StateFileWithAByteOrderMarkIsReadAndAnOversizeOneKeptAside) {
    QDir().mkpath(QFileInfo(rig.state_path()).absolutePath());
    const QString kept = QFileInfo(rig.state_path()).absoluteDir().filePath(QStringLiteral("dictation.damaged.json"));
    // Builds a valid state file of exactly the given size. The head takes 26 bytes and the tail 2,
    // so a size of 100 gets 72 filler characters; the size must be at least 28.
    const auto padded = [](qsizetype size) {
        const QByteArray head = R"({"site": "Site1", "pad": ")";
        const QByteArray tail = "\"}";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    };
    // The site is the one expected right after loading; kept_aside says whether the original bytes
    // must turn up in the damaged file.
    struct Row {
        const char* name;
        QByteArray bytes;
        QString site;
        bool kept_aside;
    };
    const Row rows[] = {
        {"byte order mark", QByteArray("\xEF\xBB\xBF{\"site\": \"Site1\"}"), QStringLiteral("Site1"), false},
        {"at the size limit", padded(features::MAX_STATE_FILE_BYTES), QStringLiteral("Site1"), false},
        {"one byte over", padded(features::MAX_STATE_FILE_BYTES + 1), QStringLiteral("Site2"), true},
    };
    for (const Row& row : rows) {
        // The rows share one rig, so a copy left by an earlier row would be mistaken for this
        // row's.
        QFile::remove(kept);
        write_bytes(rig.state_path(), row.bytes);
        // Each row's file names Site1 while Current names Site2, so the loaded site tells which of
        // the two was used.
        rig.set("Sites", "Current", QStringLiteral("Site2"));
        EXPECT_EQ(rig.rebuild().site(), row.site) << row.name;
        // In the oversize row Site2 is already the site, yet the call must still write a fresh
        // file.
        rig.actions().set_site(QStringLiteral("Site2"));
        EXPECT_EQ(read_bytes(rig.state_path()), QByteArray("{\n \"site\": \"Site2\"\n}")) << row.name;
        EXPECT_EQ(QFileInfo::exists(kept), row.kept_aside) << row.name;
        if (row.kept_aside) {
            EXPECT_EQ(read_bytes(kept), row.bytes) << row.name;
        }
    }
}

TEST_F(SiteKeys, StateFileWritesEscapeNonAscii) {
    rig.set("Sites", "Names", QStringLiteral("Zürich,Genève"));
    rig.actions().set_site(QStringLiteral("Genève"));
    EXPECT_EQ(read_bytes(rig.state_path()), QByteArray("{\n \"site\": \"Gen\\u00e8ve\"\n}"));
    EXPECT_EQ(rig.rebuild().site(), QStringLiteral("Genève"));
}

TEST_F(SiteKeys, PasswordIsTypedThenEnterAndNeverWrittenAnywhere) {
    const QString canary = QStringLiteral("Canary-pw-7Q!x");
    rig.set("Sites", "Names", QStringLiteral("Site1,Site2"));
    rig.set("Sites", "Current", QStringLiteral("Site2"));
    rig.set("Credentials", "Site1", canary);  // Site2 has none: the first site's is used
    const WindowId login = test::launch_editor_in_front(rig.desk);
    std::vector<Route> routes;
    features::DictationHooks hooks;
    hooks.on_route = [&](const Route& r) { routes.push_back(r); };

    const Route route = rig.actions(hooks).site_password();
    // The route names the site in force, Site2, though the password came from Site1, and carries a
    // placeholder where the password was typed.
    EXPECT_EQ(route, (Route{QStringLiteral("Ctrl+Shift+1"), QStringLiteral("passthrough"), QStringLiteral("site Site2"),
                            {QStringLiteral("<password>"), QStringLiteral("Enter")}}));
    EXPECT_EQ(rig.desk.typed_text(login), canary.toStdU16String() + u"{Enter}");
    // Gives the checks below a second route, as the hook stays in place, and a state file for the
    // folder scan to read.
    rig.actions().site_toggle();

    ASSERT_EQ(routes.size(), 2u);
    for (const Route& r : routes) {
        EXPECT_FALSE(r.detail.contains(canary));
        EXPECT_FALSE(r.sent.join(u' ').contains(canary));
    }
    for (const auto& m : rig.notifier->messages()) {
        EXPECT_FALSE(m.text.contains(canary));
    }
    EXPECT_FALSE(rig.logs.contains(canary));
    // Only the first part of the password is searched for, so a trace line holding a fragment
    // fails too.
    for (const auto& event : rig.desk.trace_events()) {
        EXPECT_EQ(event.what.find("Canary"), std::string::npos) << event.what;
    }
    // QDir::Files alone would pass over hidden files, so they are asked for by name.
    QDirIterator files(rig.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++seen;
        EXPECT_FALSE(read_bytes(path).contains(canary.toUtf8())) << path.toStdString();
    }
    QDirIterator logs(rig.logs.dir(), QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        EXPECT_FALSE(read_bytes(logs.next()).contains(canary.toUtf8()));
    }
    // Without this count, a scan that found no files would pass.
    EXPECT_GE(seen, 1) << "the state file was written";
}

TEST_F(SiteKeys, NoPasswordTipsAndTypesNothing) {
    const WindowId login = test::launch_editor_in_front(rig.desk);
    EXPECT_EQ(rig.actions().site_password(),
              (Route{QStringLiteral("Ctrl+Shift+1"), QStringLiteral("none"), QStringLiteral("no password"), {}}));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("No password configured for Site1")});
    // Not even the Enter may go out, since it would show here as {Enter}.
    EXPECT_EQ(rig.desk.typed_text(login), u"");
}

TEST_F(SiteKeys, BrowserKeysFailInsideTheirJobWithoutTheModule) {
    // No browser_login hook is set here, so the action throws to its caller; the log must already
    // hold its route by then.
    EXPECT_THROW(rig.actions().browser_edge(), std::runtime_error);
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("dictation"))
                    .contains(QStringLiteral("browser:edge -> local (private window + QGenda login)")))
        << "the route line comes first";

    QStringList launched;
    features::DictationHooks hooks;
    hooks.browser_login = [&](const QString& kind, core::Config&, core::Notifier&) { launched << kind; };
    EXPECT_EQ(rig.rebuild(hooks).browser_brave().key, QStringLiteral("browser:brave"));
    EXPECT_EQ(launched, QStringList{QStringLiteral("brave")});
}

TEST(WindowUtilities, TopmostFlipsAndAlphaGoesOnAndOff) {
    test::DictationRig rig;
    const WindowId w = test::launch_editor_in_front(rig.desk);
    auto& actions = rig.actions();
    EXPECT_EQ(actions.always_on_top().detail, QStringLiteral("ON"));
    EXPECT_TRUE(rig.windows.is_topmost(w));
    EXPECT_EQ(actions.always_on_top().detail, QStringLiteral("OFF"));
    EXPECT_FALSE(rig.windows.is_topmost(w));
    EXPECT_EQ(rig.tips(), (QStringList{QStringLiteral("Always On Top: ON"), QStringLiteral("Always On Top: OFF")}));

    // Alpha runs from 0 to 255, so 150 is roughly 59 percent opaque and 255 is fully solid.
    EXPECT_EQ(actions.transparent().detail, QStringLiteral("alpha 150"));
    EXPECT_EQ(rig.desk.windows().alpha(w), 150);
    EXPECT_EQ(actions.opaque().detail, QStringLiteral("opaque"));
    EXPECT_EQ(rig.desk.windows().alpha(w), 255);
}

TEST(WindowUtilities, WindowInfoGoesToItsHookAndTheCaptionIsNeverLogged) {
    test::DictationRig rig;
    const WindowId w = rig.desk.launch(platform::sim::FakeApp(platform::sim::AppSpec{
        u"Viewer.exe", {}, platform::sim::WindowSpec{.title = u"Doe, Jane - CT Head", .class_name = u"ViewerMain"}}));
    rig.desk.set_foreground(w);
    std::vector<WindowInfo> shown;
    features::DictationHooks hooks;
    hooks.on_window_info = [&](const WindowInfo& info) { shown.push_back(info); };
    const auto info = rig.actions(hooks).window_info();
    ASSERT_TRUE(info);
    // The program was launched as Viewer.exe; the name is reported in lower case, here and in the
    // log line.
    EXPECT_EQ(info->text(), QStringLiteral("Title: Doe, Jane - CT Head\nEXE: viewer.exe\nPID: %1\nClass: ViewerMain")
                                .arg(rig.desk.os().windows().process_id(w)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], *info);
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("dictation")).contains(QStringLiteral("Ctrl+Shift+9 -> local (exe viewer.exe)")));
    // The caption may reach the hook in full, but the log names only the program.
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("Doe")));
    EXPECT_TRUE(rig.notifier->messages().empty());

    // Without the hook the notifier shows it.
    rig.rebuild().window_info();
    ASSERT_EQ(rig.notifier->messages().size(), 1u);
    EXPECT_EQ(rig.notifier->messages()[0].title, QStringLiteral("Window Info"));
}

TEST(JsonStateStore, FailedWriteIsLoggedAndTheValueStaysInMemory) {
    QTemporaryDir dir;
    test::LogCapture logs;
    // A plain file takes the name of the folder the store needs, so state/dictation.json cannot be
    // created whatever rights the test runs with.
    write_bytes(dir.filePath(QStringLiteral("state")), "a file where the folder should be");
    features::JsonStateStore store(dir.filePath(QStringLiteral("state/dictation.json")));
    store.load();
    EXPECT_FALSE(store.set(QStringLiteral("site"), QStringLiteral("Site2")));
    EXPECT_EQ(store.get(QStringLiteral("site")), QStringLiteral("Site2"));
    const QStringList lines = logs.messages(QStringLiteral("dictation"));
    // One line in all: loading a store with no file behind it logs nothing, and the failed save
    // logs once.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("could not save state: "))) << lines[0].toStdString();
}
