#include "app/settings_load.h"

#include "core/config.h"
#include "platform/sim/desktop.h"
#include "support/bound_environment.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessal;

namespace {

// A packaged executable in a scratch folder, so the settings file is the test's.
class SettingsLoad : public ::testing::Test {
protected:
    SettingsLoad() : bound(u"personal") {
        auto& env = bound.desk().scripted_environment();
        env.set_executable_path(QDir(dir.path()).filePath(QStringLiteral("TessalHub.exe")).toStdU16String());
        env.set_variable(u"TESSALHUB_DATA_DIR", QDir(dir.path()).filePath(QStringLiteral("data")).toStdU16String());
        env.set_variable(u"APPDATA", QDir(dir.path()).filePath(QStringLiteral("roaming")).toStdU16String());
        env.set_variable(u"LOCALAPPDATA", QDir(dir.path()).filePath(QStringLiteral("local")).toStdU16String());
    }

    QString ini() const { return QDir(dir.path()).filePath(QStringLiteral("TessalHub.ini")); }
    void write_ini(const QByteArray& text) {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir;
    test::LogCapture logs;
    test::BoundEnvironment bound;
};

}  // namespace

// The program starts with switches and numbers as their rules read them: a
// word or number no reader takes is refused by key and its default runs.
TEST_F(SettingsLoad, SettingsWordsAndNumbers) {
    write_ini("[Privacy]\r\nAuditTrail = On \r\nClipboardClearDelay = 2.5\r\n"
              "[Tessal]\r\nSyncServer = YES\r\nSyncPort = soon\r\n"
              "[RoundTrip]\r\nChime = maybe\r\nAutoPaste =\r\nWindowMinutes = +1e1\r\n");
    const auto loaded = app::load_config(bound.desk().os());
    const core::Config& cfg = *loaded.cfg;
    EXPECT_TRUE(cfg.on(u"Privacy", u"AuditTrail"));
    EXPECT_TRUE(cfg.on(u"Tessal", u"SyncServer"));
    EXPECT_FALSE(cfg.on(u"RoundTrip", u"Chime"));
    EXPECT_TRUE(cfg.on(u"RoundTrip", u"AutoPaste"));
    EXPECT_TRUE(cfg.on(u"Update", u"AutoUpdate"));
    EXPECT_EQ(cfg.number(u"RoundTrip", u"WindowMinutes"), 10.0);
    EXPECT_EQ(cfg.number(u"Privacy", u"ClipboardClearDelay"), 2.5);
    EXPECT_EQ(cfg.number(u"Tessal", u"SyncPort"), 17870.0);
    const QStringList refused = cfg.refused_values();
    ASSERT_EQ(refused.size(), 2) << refused.join(u';').toStdString();
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("[Tessal] SyncPort soon refused"))) << refused[0].toStdString();
    EXPECT_TRUE(refused[1].startsWith(QStringLiteral("[RoundTrip] Chime maybe refused"))) << refused[1].toStdString();
}

TEST_F(SettingsLoad, FirstRunWritesTheFileAndMarksTheImportDone) {
    const auto loaded = app::load_config(bound.desk().os());
    EXPECT_TRUE(QFile::exists(ini()));
    EXPECT_TRUE(loaded.imported.isEmpty());
    EXPECT_TRUE(loaded.cfg->on(u"General", u"LegacyImportDone"));
    const QStringList lines = logs.messages(QStringLiteral("app"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("first run in ")));
    EXPECT_TRUE(lines.first().contains(QStringLiteral(": ini written, prompts created: ")));

    // Saved: a second start neither imports nor says first run.
    core::Config again(ini(), bound.desk().os().data_protection());
    again.load();
    EXPECT_TRUE(again.on(u"General", u"LegacyImportDone"));
}

TEST_F(SettingsLoad, OlderToolsValuesAreImportedOnce) {
    const QString legacy = QDir(dir.path()).filePath(QStringLiteral("legacy"));
    QDir().mkpath(legacy);
    QFile f(QDir(legacy).filePath(QStringLiteral("Tarvik.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Hotkeys]\r\ncapture = Ctrl+Alt+9\r\n");
    f.close();
    write_ini("[General]\r\nAutoInstall = never\r\n");

    const auto first = app::load_config(bound.desk().os(), {legacy});
    ASSERT_EQ(first.imported.size(), 1);
    EXPECT_FALSE(first.imported.first().contains(QStringLiteral("Ctrl+Alt+9"))) << "names, never values";
    EXPECT_TRUE(logs.messages(QStringLiteral("app")).contains(QStringLiteral("first run: imported 1 legacy value(s)")));

    const auto second = app::load_config(bound.desk().os(), {legacy});
    EXPECT_TRUE(second.imported.isEmpty());
}

// The first run's save meets a full disk before any notifier is up: what went
// wrong is kept for the start to say, and the file stays as it was.
TEST_F(SettingsLoad, AFirstRunSaveThatFailsIsKeptToBeSaidOnceTheNotifierIsUp) {
    const QByteArray text = "[General]\r\nTheme = dark\r\n; " + QByteArray(4000, 'x') + "\r\n";
    write_ini(text);
    app::LoadedConfig loaded;
    {
        test::FileSizeLimit full(2048);
        if (!full.available()) {
            GTEST_SKIP() << "no file size limit on this system";
        }
        loaded = app::load_config(bound.desk().os());
    }
    EXPECT_FALSE(loaded.save_error.isEmpty());
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);

    const auto again = app::load_config(bound.desk().os());
    EXPECT_TRUE(again.save_error.isEmpty()) << "with room the save works: " << again.save_error.toStdString();
}

// Saves killed part way left temporary siblings beside the settings file and
// the state files; the next start removes those of processes no longer running.
TEST_F(SettingsLoad, AStartRemovesTheSiblingsOfKilledSaves) {
    write_ini("[General]\r\nTheme = dark\r\n");
    const QString data = QDir(dir.path()).filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString dead = QStringLiteral("2147480000");  // beyond any process id the system hands out
    const QStringList stale = {ini() + QStringLiteral(".tmp-") + dead + QStringLiteral("-4"),
                               QDir(data).filePath(QStringLiteral("state.json.tmp-") + dead + QStringLiteral("-0"))};
    const QString kept = QDir(data).filePath(QStringLiteral("state.json.tmp-notes"));
    for (const QString& name : stale + QStringList{kept}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a save");
    }
    (void)app::load_config(bound.desk().os());
    for (const QString& name : stale) {
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(kept));
}
