/*
 * Checks how the PowerScribe folders, the error log's path and the window lookup settings are
 * worked out from the settings file and the environment. Each fixture test hands an ini text to
 * load(), which writes it to a temporary folder and reads it back through a real Config.
 * LOCALAPPDATA is scripted, so the expected paths do not depend on the machine. The last test does
 * without a settings file and covers the fall-back to the home folder.
 */
#include "core/config.h"
#include "platform/sim/desktop.h"
#include "powerscribe/health.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/window.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

// The PowerScribe settings as the settings file gives them.
class PsSettings : public ::testing::Test {
protected:
    PsSettings() {
        desk_.scripted_environment().set_variable(u"LOCALAPPDATA", u"C:\\Users\\rad\\AppData\\Local");
    }

    // Replaces config_, so a reference returned by an earlier call is dead after the next one.
    core::Config& load(const char* ini) {
        QFile f(dir_.filePath(QStringLiteral("TessalHub.ini")));
        // The ASSERT macros need a function that returns void, so a failure here is recorded and
        // the load goes on.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        // Closed before Config opens the same path, so that the buffered text has reached the
        // file.
        f.close();
        config_ = std::make_unique<core::Config>(f.fileName(), desk_.os().data_protection());
        EXPECT_TRUE(config_->load().ok());
        return *config_;
    }
    platform::Environment& env() { return desk_.os().environment(); }

    platform::sim::Desktop desk_;
    QTemporaryDir dir_;
    std::unique_ptr<core::Config> config_;
};

TEST_F(PsSettings, DefaultFoldersUnderLocalAppData) {
    const PsDirs dirs = default_dirs(env(), load(""));
    const QString nuance = QStringLiteral("C:/Users/rad/AppData/Local/Nuance/");
    EXPECT_EQ(dirs.applog, nuance + QStringLiteral("PowerScribe360/Logs/App"));
    EXPECT_EQ(dirs.pacs, nuance + QStringLiteral("PowerScribe360/Logs/PACS"));
    EXPECT_EQ(dirs.psone, nuance + QStringLiteral("PowerScribeOne/Logs/PACS"));
    // The status file is the one default that does not lie under LOCALAPPDATA.
    EXPECT_EQ(dirs.status, QStringLiteral("C:/Nuance/Agfa/status.xml"));
    EXPECT_EQ(dirs.shutdown, nuance + QStringLiteral("PowerScribe360/Logs/ShutDownLog.txt"));
    // Reads the config that load("") left in config_, so it has to come after that call.
    EXPECT_EQ(error_log_path(env(), *config_), nuance + QStringLiteral("PowerScribe360/Logs/PS360Error.log"));
}

TEST_F(PsSettings, FoldersMovedByTheSettingsAndBlankMeansDefault) {
    const PsDirs dirs = default_dirs(env(), load("[PowerScribe]\r\n"
                                                 "AppLogDir = D:\\PS\\Logs\\App\r\n"
                                                 "PacsLogDir =\r\n"
                                                 "PsOneLogDir = E:\\One\r\n"
                                                 "[PACS]\r\n"
                                                 "StatusFile = \\\\server\\share\\status.xml\r\n"));
    EXPECT_EQ(dirs.applog, QStringLiteral("D:/PS/Logs/App"));
    EXPECT_EQ(dirs.pacs, QStringLiteral("C:/Users/rad/AppData/Local/Nuance/PowerScribe360/Logs/PACS"));
    EXPECT_EQ(dirs.psone, QStringLiteral("E:/One"));
    // Backslashes become forward slashes in a server path too, including the leading pair.
    EXPECT_EQ(dirs.status, QStringLiteral("//server/share/status.xml"));
    // The error log has no setting of its own in this text: it follows AppLogDir and lies one
    // folder above it, so D:/PS/Logs/App gives D:/PS/Logs/PS360Error.log.
    EXPECT_EQ(error_log_path(env(), *config_), QStringLiteral("D:/PS/Logs/PS360Error.log"));
}

TEST_F(PsSettings, WindowLookupSettings) {
    PsWindowSettings s = PsWindowSettings::from(load(""));
    EXPECT_EQ(s.processes, PS_PROCESSES);
    EXPECT_EQ(s.fragment, QStringLiteral("powerscribe"));

    s = PsWindowSettings::from(load("[PowerScribe]\r\nProcesses = WFICA32.EXE, Nuance.PSOne.exe\r\nTitleFragment =\r\n"));
    // The list is split at the comma, trimmed and put in lower case.
    EXPECT_EQ(s.processes, (QStringList{QStringLiteral("wfica32.exe"), QStringLiteral("nuance.psone.exe")}));
    EXPECT_EQ(s.fragment, QString()) << "a blank fragment switches the title match off";

    s = PsWindowSettings::from(load("[PowerScribe]\r\nProcesses =\r\nTitleFragment = PS One\r\n"));
    // A blank process list falls back to the built-in one, unlike a blank title fragment, which
    // stays blank.
    EXPECT_EQ(s.processes, PS_PROCESSES);
    EXPECT_EQ(s.fragment, QStringLiteral("ps one"));
}

TEST(PsDirs, HomeFolderWhenLocalAppDataIsUnset) {
    platform::sim::Desktop desk;
    desk.scripted_environment().unset_variable(u"LOCALAPPDATA");
    desk.scripted_environment().set_home_dir(u"/home/rad");
    // The Nuance folder is joined straight to the home folder, with no AppData/Local between them.
    EXPECT_EQ(default_dirs(desk.os().environment(), PsDirSettings{}).applog,
              QStringLiteral("/home/rad/Nuance/PowerScribe360/Logs/App"));
}

}  // namespace
}  // namespace tessal::ps
