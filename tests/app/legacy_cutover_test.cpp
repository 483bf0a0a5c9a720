/*
 * Exercises the switch away from older tools: finding and ending their processes, moving their
 * Startup items into a backup folder, and listing the folders to search for them. The fixture
 * gives each test a simulated desktop and a temporary folder. Tests steer the code through
 * environment variables, scripted processes or the executable path, then check return values,
 * files on disk and captured log lines. Several functions come in two forms, one fed by the
 * desktop and one by plain callables or paths, which lets a test inject a failure or a fixed time.
 */
#include "app/legacy_cutover.h"

#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/environments.h"
#include "platform/sim/processes.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessal;
using platform::sim::ProcessSpec;

namespace {

std::u16string u16(const QString& s) {
    return s.toStdU16String();
}

// A file that cannot be opened reads as empty, so a missing backup shows up as a failed comparison
// with the expected bytes.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LegacyCutover : public ::testing::Test {
protected:
    LegacyCutover() : input(desk.os()), windows(desk.os(), input) {
        // The data folder in the test's own: the simulated account has no
        // home, and the folder of a build from the sources is the checkout.
        desk.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", dir.filePath(QStringLiteral("data")).toStdU16String());
    }

    // The order of these members matters: input is built from desk, and windows from both, so desk
    // has to be declared before them.
    QTemporaryDir dir;
    test::LogCapture logs;
    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
};

}  // namespace

TEST_F(LegacyCutover, LegacyProcessesSortedAndLowerCased) {
    // Names are matched whole and without regard to case: tarvik.exe is listed while
    // tarvikhelper.exe, which only begins the same way, is left out along with notepad.exe.
    const QStringList names = app::legacy_running([] {
        return std::set<QString>{QStringLiteral("Orbell.exe"), QStringLiteral("AutoHotkeyU64.exe"),
                                 QStringLiteral("notepad.exe"), QStringLiteral("tarvik.exe"),
                                 QStringLiteral("tarvikhelper.exe")};
    });
    EXPECT_EQ(names, (QStringList{QStringLiteral("autohotkeyu64.exe"), QStringLiteral("orbell.exe"),
                                  QStringLiteral("tarvik.exe")}));
    // A snapshot that throws counts as nothing running and leaves a log line. The lambda spells
    // out its return type because a body that only throws would be deduced as void.
    EXPECT_TRUE(app::legacy_running([]() -> std::set<QString> { throw std::runtime_error("denied"); }).isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("legacy")).contains(QStringLiteral("process snapshot failed: denied")));
}

TEST_F(LegacyCutover, KillGoesOnPastAProcessItCannotEnd) {
    const auto ahk = desk.processes().add(ProcessSpec{u"AutoHotkey.exe", {}, true});  // cannot be opened
    const auto tarvik = desk.processes().add(ProcessSpec{u"Tarvik.exe", {}});
    const auto bridge = desk.processes().add(ProcessSpec{u"TessalBridge.exe", {}});
    // The result counts processes ended, not processes found: three are running, one refuses, so
    // it is 2.
    EXPECT_EQ(app::kill_legacy(windows), 2);
    EXPECT_TRUE(desk.processes().running(ahk));
    EXPECT_FALSE(desk.processes().running(tarvik));
    EXPECT_FALSE(desk.processes().running(bridge));
    EXPECT_TRUE(logs.messages(QStringLiteral("legacy")).contains(QStringLiteral("legacy processes terminated: 2")));

    // A terminator that throws for one name: logged, the next still ended.
    QStringList tried;
    // The first callable supplies the running names, the second ends one name and returns how many
    // processes went. The name that throws adds nothing, so the total is the 1 returned for
    // orbell.exe.
    const int ended = app::kill_legacy(
        [] { return std::set<QString>{QStringLiteral("autohotkey.exe"), QStringLiteral("orbell.exe")}; },
        [&](const QString& exe) {
            // Noted before the throw, so the name that fails is in the list too and the order of
            // attempts can be checked.
            tried << exe;
            if (exe == u"autohotkey.exe") {
                throw std::runtime_error("access denied");
            }
            return 1;
        });
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(tried, (QStringList{QStringLiteral("autohotkey.exe"), QStringLiteral("orbell.exe")}));
    EXPECT_TRUE(logs.messages(QStringLiteral("legacy"))
                    .contains(QStringLiteral("could not terminate autohotkey.exe: access denied")));
}

TEST_F(LegacyCutover, DefaultsMoveFromTheUsersStartupFolderIntoTheDataFolder) {
    auto& env = desk.scripted_environment();
    env.set_variable(u"APPDATA", u16(dir.filePath(QStringLiteral("Roaming"))));
    env.set_variable(u"TESSALHUB_DATA_DIR", u16(dir.filePath(QStringLiteral("data"))));
    // The Startup folder is an optional that is empty without APPDATA, so the variable has to be
    // set before this dereference.
    test::write_bytes(*app::startup_folder(env) + QStringLiteral("/TessalHotkey.ini"), "[x]");
    // Given only the desktop, the move takes its source from APPDATA and its target from
    // TESSALHUB_DATA_DIR.
    EXPECT_EQ(app::move_legacy_startup(desk.os()), QStringList{QStringLiteral("TessalHotkey.ini")});
    EXPECT_EQ(read_file(app::legacy_backup_dir(env) + QStringLiteral("/TessalHotkey.ini")), "[x]");
}

TEST_F(LegacyCutover, StartupFolderComesFromAppData) {
    auto& env = desk.scripted_environment();
    env.unset_variable(u"APPDATA");
    EXPECT_FALSE(app::startup_folder(env));
    // A value of nothing but spaces is treated like an unset variable.
    env.set_variable(u"APPDATA", u"  ");
    EXPECT_FALSE(app::startup_folder(env));
    env.set_variable(u"APPDATA", u16(dir.path()));
    EXPECT_EQ(app::startup_folder(env), dir.filePath(QStringLiteral("Microsoft/Windows/Start Menu/Programs/Startup")));
    env.set_variable(u"TESSALHUB_DATA_DIR", u16(dir.filePath(QStringLiteral("data"))));
    EXPECT_EQ(app::legacy_backup_dir(env), dir.filePath(QStringLiteral("data/legacy-backup")));
}

TEST_F(LegacyCutover, MovedItemsNeverReplaceABackupAndNothingIsDeleted) {
    const QString startup = dir.filePath(QStringLiteral("Startup"));
    const QString backup = dir.filePath(QStringLiteral("backup/legacy-backup"));
    // Two items to move, one unrelated script that must stay, and a backup that already holds the
    // name TessalHotkey.ahk, so that one move collides.
    test::write_bytes(startup + QStringLiteral("/TessalHotkey.ahk"), "new script");
    test::write_bytes(startup + QStringLiteral("/TessalHotkey.log"), "log");
    test::write_bytes(startup + QStringLiteral("/Other.ahk"), "not ours");
    test::write_bytes(backup + QStringLiteral("/TessalHotkey.ahk"), "older backup");
    // The time is passed to the move so that the test can work out the same stamp, in local time.
    // It is only as fine as a second, so two moves with this value compete for the same stamped
    // name.
    const auto now = std::chrono::system_clock::now();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(
                              std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
                              .toString(QStringLiteral("yyyyMMdd-HHmmss"));

    // The items are reported under the names they had in the Startup folder, even when the backup
    // got a stamped one.
    EXPECT_EQ(app::move_legacy_startup(startup, backup, now),
              (QStringList{QStringLiteral("TessalHotkey.ahk"), QStringLiteral("TessalHotkey.log")}));
    EXPECT_EQ(read_file(backup + QStringLiteral("/TessalHotkey.ahk")), "older backup");
    // The stamp goes between base name and extension, so the backup is still an .ahk file.
    EXPECT_EQ(read_file(backup + QStringLiteral("/TessalHotkey.") + stamp + QStringLiteral(".ahk")), "new script");
    EXPECT_EQ(read_file(backup + QStringLiteral("/TessalHotkey.log")), "log");
    EXPECT_TRUE(QFile::exists(startup + QStringLiteral("/Other.ahk")));
    EXPECT_FALSE(QFile::exists(startup + QStringLiteral("/TessalHotkey.ahk")));

    // The stamped name taken as well (a second move within the second): the
    // item stays where it is, both backups untouched.
    test::write_bytes(startup + QStringLiteral("/TessalHotkey.ahk"), "third");
    EXPECT_TRUE(app::move_legacy_startup(startup, backup, now).isEmpty());
    EXPECT_EQ(read_file(startup + QStringLiteral("/TessalHotkey.ahk")), "third");
    EXPECT_EQ(read_file(backup + QStringLiteral("/TessalHotkey.") + stamp + QStringLiteral(".ahk")), "new script");
    EXPECT_TRUE(logs.contains(QStringLiteral("could not move Startup item TessalHotkey.ahk: ")));

    // Having no folder to look in is not an error: an absent path, an unset APPDATA and a folder
    // that does not exist each give an empty list.
    EXPECT_TRUE(app::move_legacy_startup(std::nullopt, backup, now).isEmpty());
    desk.scripted_environment().unset_variable(u"APPDATA");
    EXPECT_TRUE(app::move_legacy_startup(desk.os()).isEmpty()) << "no Startup folder";
    EXPECT_TRUE(app::move_legacy_startup(dir.filePath(QStringLiteral("none")), backup, now).isEmpty());
}

TEST_F(LegacyCutover, SearchFoldersInOrderWithTheTarvikEntriesSortedByName) {
    const QString parent = dir.filePath(QStringLiteral("Programs"));
    const QString program = parent + QStringLiteral("/TessalHub");
    // Created out of alphabetical order. Other lacks the Tarvik prefix and must not turn up in the
    // result.
    for (const char* sub : {"TarvikB", "Tarvik", "TarvikA", "Other"}) {
        QDir().mkpath(parent + u'/' + QString::fromUtf8(sub));
    }
    test::write_bytes(program + QStringLiteral("/TessalHub.exe"), "");
    desk.scripted_environment().set_executable_path(u16(program + QStringLiteral("/TessalHub.exe")));

    // Three places around the program come first, then three fixed names beside it, listed whether
    // or not they exist. After that each folder found with the Tarvik prefix is followed by its
    // own Tarvik subfolder. Tarvik itself is already among the fixed names and is not repeated, so
    // three found folders add five entries, not six, for eleven in all.
    EXPECT_EQ(app::legacy_search_dirs(desk.scripted_environment()),
              (QStringList{program, program + QStringLiteral("/legacy"), parent, parent + QStringLiteral("/Tarvik"),
                           parent + QStringLiteral("/TessalBridge"), parent + QStringLiteral("/Orbell"),
                           parent + QStringLiteral("/Tarvik/Tarvik"), parent + QStringLiteral("/TarvikA"),
                           parent + QStringLiteral("/TarvikA/Tarvik"), parent + QStringLiteral("/TarvikB"),
                           parent + QStringLiteral("/TarvikB/Tarvik")}));
}
