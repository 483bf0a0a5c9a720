/*
 * Runs the self-install on a simulated desktop over a real temporary folder and checks what it
 * leaves behind: files, the Run value, the log line and the error text. The fixture plays the
 * download: it writes a made-up executable and points the scripted environment at it, so a plain
 * install_self copies from there into data/app. Failures are arranged beforehand, by a lock, a cut
 * write or a failed start, and surface as an InstallError, an exit code or a false result. The
 * path, version and edition rules at the end are checked without running an install.
 */
#include "core/install.h"

#include "core/app_info.h"
#include "core/config.h"
#include "platform/sim/desktop.h"
#include "platform/sim/files.h"
#include "platform/sim/processes.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"
#include "support/u16_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace tessal;
using core::InstallError;
using test::u16;

namespace {

// gtest builds a fresh fixture for each test, so files, locks and registry values do not carry
// over from one to the next.
class Install : public ::testing::Test {
protected:
    // The folder is checked first because the other paths hang off it. The data variable has to be
    // set before a test installs: it moves the install folder to data/app under the temporary
    // root, where app_dir() and target() look.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        source_ = root_.filePath("Downloads/TessalHub.exe");
        test::write_bytes(source_, exe_bytes_);
        env().set_variable(u"TESSALHUB_DATA_DIR", u16(root_.filePath("data")));
        env().set_executable_path(u16(source_));
    }
    platform::sim::ScriptedEnvironment& env() { return desk_.scripted_environment(); }
    QString app_dir() const { return root_.filePath("data/app"); }
    QString target() const { return app_dir() + "/TessalHub.exe"; }
    QString run_value(const std::u16string& key = core::RUN_KEY) {
        const auto v = desk_.os().registry().read(platform::RegistryHive::current_user,
                                                  platform::RegistryView::default_view, key, core::RUN_VALUE);
        return v ? QString::fromStdU16String(v->text) : QStringLiteral("<none>");
    }
    // Looks only for the names of half-written files. TessalHub.new.exe does not match, so a test
    // that expects or forbids it checks for it separately. A folder that does not exist also gives
    // an empty list.
    QStringList leftovers() const {
        return QDir(app_dir()).entryList({"*.tmp", "*.part"}, QDir::Files);
    }

    // Declared first and so destroyed last: the folder is deleted only after the desktop that
    // works on it is gone.
    QTemporaryDir root_;
    platform::sim::Desktop desk_;
    QString source_;
    // The size matters as well as the content: the short texts that other tests put at the target
    // differ from these 100000 bytes in length, so the install sees a file it has to replace.
    QByteArray exe_bytes_ = QByteArray(100000, 'N');
    test::LogCapture log_;
};

}  // namespace

TEST_F(Install, CopiesStampsAndRegistersThenASecondInstallCopiesNothing) {
    const QString installed = core::install_self(desk_.os());
    EXPECT_EQ(installed, target());
    EXPECT_EQ(test::read_bytes(target()), exe_bytes_);
    EXPECT_EQ(test::read_bytes(app_dir() + "/version.txt"), QByteArray("1.3.27\n"));
    // The edition beside it, so a copy of another edition is never handed over to.
    EXPECT_EQ(test::read_bytes(app_dir() + "/edition.txt"), core::edition_name(core::current_edition()).toUtf8() + '\n');
    // The path is stored in quotes, because Windows splits an unquoted command at blanks and the
    // data folder may contain some.
    EXPECT_EQ(run_value(), '"' + QDir::toNativeSeparators(target()) + '"');
    EXPECT_TRUE(core::installed_is_newer_or_equal(desk_.os()));
    EXPECT_TRUE(leftovers().isEmpty());

    // Same size and time: the second install must not copy, yet stamps and registers.
    QFile::remove(app_dir() + "/version.txt");
    (void)desk_.os().registry().remove(platform::RegistryHive::current_user, platform::RegistryView::default_view,
                                       core::RUN_KEY, core::RUN_VALUE);
    // Taken after the first install, so that only moves made by the second one can change it. The
    // second run writes version.txt again and the count still has to match, so writing a stamp
    // does not count as a move.
    const int moves_before = desk_.files().moves_done();
    // Read before the file is opened for writing, since the write below changes the time.
    const QDateTime when = QFileInfo(target()).lastModified();
    {
        // ReadWrite does not truncate, so the single byte replaces the first N and the size stays
        // at 100000. The file now differs from the download in content alone, which the install
        // does not notice by size and time.
        QFile f(target());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("X");
        // Flush first: a write still buffered at close would stamp the file with now.
        ASSERT_TRUE(f.flush());
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    core::install_self(desk_.os());
    // A copy would have brought the leading N back, so the X proves that the target was left
    // alone.
    EXPECT_TRUE(test::read_bytes(target()).startsWith("X"));
    EXPECT_EQ(desk_.files().moves_done(), moves_before);
    EXPECT_EQ(test::read_bytes(app_dir() + "/version.txt"), QByteArray("1.3.27\n"));
    EXPECT_EQ(run_value(), '"' + QDir::toNativeSeparators(target()) + '"');
    // The log says "exe only" when neither a settings file nor a prompt was copied along.
    EXPECT_TRUE(log_.messages("install").last().endsWith("(copied: exe only; run key: written)"));
}

// Settings and prompts are copied only where the install folder has no file of that name. Here the
// ini and a.md exist and stay, b.md is new and is copied, and c.txt is passed over because it is
// not an .md file.
TEST_F(Install, NeverOverwritesTheSettingsFileOrAPrompt) {
    test::write_bytes(root_.filePath("Downloads/TessalHub.ini"), "[Tessal]\nUrl=new\n");
    test::write_bytes(root_.filePath("Downloads/prompts/a.md"), "new a");
    test::write_bytes(root_.filePath("Downloads/prompts/b.md"), "new b");
    test::write_bytes(root_.filePath("Downloads/prompts/c.txt"), "not a prompt");
    test::write_bytes(app_dir() + "/TessalHub.ini", "[Tessal]\nUrl=mine\n");
    test::write_bytes(app_dir() + "/prompts/a.md", "my a");
    core::install_self(desk_.os());
    EXPECT_EQ(test::read_bytes(app_dir() + "/TessalHub.ini"), QByteArray("[Tessal]\nUrl=mine\n"));
    EXPECT_EQ(test::read_bytes(app_dir() + "/prompts/a.md"), QByteArray("my a"));
    EXPECT_EQ(test::read_bytes(app_dir() + "/prompts/b.md"), QByteArray("new b"));
    EXPECT_FALSE(QFile::exists(app_dir() + "/prompts/c.txt"));
    EXPECT_TRUE(log_.messages("install").last().contains("(copied: prompts/b.md; run key: written)"));

    // With the install folder gone nothing is left to protect, so the same download now delivers
    // its ini and both prompts.
    QDir(app_dir()).removeRecursively();
    core::install_self(desk_.os());
    EXPECT_EQ(test::read_bytes(app_dir() + "/TessalHub.ini"), QByteArray("[Tessal]\nUrl=new\n"));
    // The semicolon right after b.md is part of the check: it shows that the list ends there,
    // without c.txt.
    EXPECT_TRUE(log_.messages("install").last().contains("(copied: TessalHub.ini, prompts/a.md, prompts/b.md;"));
}

// A password the downloaded settings file holds in clear is stored protected
// in the installed copy; the download is left as it came, and the install
// says it still holds the secret.
TEST_F(Install, TheInstalledSettingsHoldTheirSecretsProtectedAndTheDownloadIsUntouched) {
    // The blanks around the equals signs and the mixed-case key are deliberate: the installed copy
    // is expected to hold the key as "testsite=" with no blanks, while the download must keep its
    // exact bytes.
    const QByteArray downloaded = "[Tessal]\r\nUrl = new\r\n[Credentials]\r\nTestSite = canary-4711\r\n";
    test::write_bytes(root_.filePath("Downloads/TessalHub.ini"), downloaded);
    core::install_self(desk_.os());
    EXPECT_EQ(test::read_bytes(root_.filePath("Downloads/TessalHub.ini")), downloaded);
    const QByteArray installed = test::read_bytes(app_dir() + "/TessalHub.ini");
    EXPECT_FALSE(installed.contains("canary-4711"));
    EXPECT_TRUE(installed.contains("testsite=protected:")) << installed.toStdString();
    // Reading back needs the same data protection the install used. The lookup by "TestSite" also
    // shows that key names match in any case, as the file now has it in lower case.
    core::Config settings(app_dir() + "/TessalHub.ini", desk_.os().data_protection());
    ASSERT_TRUE(settings.load().ok());
    EXPECT_EQ(settings.get(u"Credentials", u"TestSite"), QStringLiteral("canary-4711"));
    EXPECT_EQ(settings.get(u"Tessal", u"Url"), QStringLiteral("new"));
    EXPECT_TRUE(log_.messages("install").last().endsWith(
        "(copied: TessalHub.ini; run key: written; the downloaded TessalHub.ini still holds a secret in clear)"))
        << log_.messages("install").last().toStdString();
    // Joins the whole install log, not just the last line, so the secret cannot slip out in an
    // earlier message.
    EXPECT_FALSE(log_.messages("install").join(u'\n').contains("canary-4711"));
}

TEST_F(Install, ALockedTargetLeavesTheNewExeBesideItAndTheExactError) {
    test::write_bytes(target(), "running old build");
    // The lock only matters because a copy is due: the 17 bytes written above differ in size from
    // the download. With a matching file the install would copy nothing and never touch the
    // target.
    desk_.files().lock(u16(target()));
    try {
        core::install_self(desk_.os());
        // FAIL() returns from the test, so without an exception the checks below the catch are not
        // reached.
        FAIL() << "no InstallError";
    } catch (const InstallError& e) {
        // Compared in full because the user acts on this text: it has to name both the saved file
        // and the name to give it.
        EXPECT_EQ(e.message(), QDir::toNativeSeparators(target()) +
                                   " is in use (the installed Tessal Hub is probably running). The new version was "
                                   "saved as TessalHub.new.exe; exit the running copy and rename it to TessalHub.exe.");
    }
    EXPECT_EQ(test::read_bytes(target()), QByteArray("running old build"));
    // The saved file must be the complete new build, since renaming it is all the user is told to
    // do.
    EXPECT_EQ(test::read_bytes(app_dir() + "/TessalHub.new.exe"), exe_bytes_);
    EXPECT_TRUE(leftovers().isEmpty());
}

// Before: the install wrote over TessalHub.exe in place, so a cut write left a
// truncated program where the Run value points.
TEST_F(Install, AWriteCutHalfWayLeavesTheOldExeWhole) {
    test::write_bytes(target(), "old build, whole");
    // Half of 100000 lets 50000 bytes through and then fails. Only the next write is cut, so the
    // test relies on the executable being the first thing the install writes.
    desk_.files().cut_next_write(static_cast<std::size_t>(exe_bytes_.size() / 2));
    try {
        core::install_self(desk_.os());
        FAIL() << "no InstallError";
    } catch (const InstallError& e) {
        // The message names the final target, although the target's old content is untouched by
        // the failed write.
        EXPECT_EQ(e.message(), "Could not write " + QDir::toNativeSeparators(target()) +
                                   ": There is not enough space on the disk.");
    }
    EXPECT_EQ(test::read_bytes(target()), QByteArray("old build, whole"));
    EXPECT_TRUE(leftovers().isEmpty());
    // The .new.exe name is kept for a complete build that could not replace a locked target; a cut
    // write must not leave anything under it.
    EXPECT_FALSE(QFile::exists(app_dir() + "/TessalHub.new.exe"));
}

TEST_F(Install, RefusesOutsideThePackagedProgramAndAnUnreadableSource) {
    try {
        core::install_self(desk_.os(), core::InstallOptions{.start_with_windows = true, .source = {}, .packaged = false});
        FAIL();
    } catch (const InstallError& e) {
        EXPECT_EQ(e.message(), "Install is only available from the built TessalHub.exe.");
    }
    const QString missing = root_.filePath("Downloads/gone.exe");
    try {
        // An empty packaged option does not refuse here: the install gets as far as reading the
        // source, which is what fails.
        core::install_self(desk_.os(), core::InstallOptions{.start_with_windows = true, .source = missing, .packaged = std::nullopt});
        FAIL();
    } catch (const InstallError& e) {
        // Only the start is compared, because the rest is the reason reported for the failed read.
        EXPECT_TRUE(e.message().startsWith("Could not read " + QDir::toNativeSeparators(missing) + ": ")) << e.what();
    }
    EXPECT_FALSE(QFile::exists(target()));
}

TEST_F(Install, AnInstallFolderThatCannotBeMadeIsReported) {
    // A plain file under the folder's name makes creating the folder fail without any change to
    // permissions.
    test::write_bytes(app_dir(), "a file where the folder belongs");
    try {
        core::install_self(desk_.os());
        FAIL();
    } catch (const InstallError& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot create " + QDir::toNativeSeparators(app_dir()) + ": ")) << e.what();
    }
}

TEST_F(Install, TestRunKeyVariableRedirectsEveryRunValueAccess) {
    // The blanks around the 1 are deliberate: the switch must still count as set.
    env().set_variable(u"TESSALHUB_TEST_RUNKEY", u" 1 ");
    core::install_self(desk_.os());
    EXPECT_EQ(run_value(core::TEST_RUN_KEY), '"' + QDir::toNativeSeparators(target()) + '"');
    // The normal key has to stay empty. Otherwise a test run with this variable set would still
    // register itself to start with Windows.
    EXPECT_EQ(run_value(core::RUN_KEY), "<none>");
    // The value exists under the test key alone, so a true result shows that reading is redirected
    // as well as writing.
    EXPECT_TRUE(core::read_start_with_windows(desk_.os()));
    EXPECT_TRUE(core::write_start_with_windows(desk_.os(), false));
    EXPECT_FALSE(core::read_start_with_windows(desk_.os()));
    // Disabling again, with no value left, is no error.
    EXPECT_TRUE(core::write_start_with_windows(desk_.os(), false));
    EXPECT_EQ(core::read_start_command(desk_.os()), "");
}

TEST_F(Install, ConsoleInstallPrintsTargetAndRunKeyOrTheFailure) {
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(core::run_install_cli(desk_.os(), out), 0);
    const QString shown = QDir::toNativeSeparators(target());
    // The run key line shows the value with its quotes, as it is stored; the installed line shows
    // the bare path.
    EXPECT_EQ(text, "installed: " + shown + "\nrun key  : \"" + shown + "\"\n");

    text.clear();
    // A different size again forces a copy, so that the install runs into the lock.
    test::write_bytes(target(), "other build");
    desk_.files().lock(u16(target()));
    EXPECT_EQ(core::run_install_cli(desk_.os(), out), 1);
    EXPECT_TRUE(text.startsWith("install failed: " + shown + " is in use")) << text.toStdString();
}

TEST_F(Install, LaunchStartsDetachedInTheExecutablesFolder) {
    const QString installed = core::install_self(desk_.os());
    ASSERT_TRUE(core::launch(desk_.os(), installed, {"--updated-from", "1.3.26"}));
    const auto launches = desk_.processes().launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(launches[0].working_dir), QDir::toNativeSeparators(app_dir()));
    // The program itself comes first, followed by the two arguments.
    ASSERT_EQ(launches[0].argv.size(), 3u);
    EXPECT_EQ(QString::fromStdU16String(launches[0].argv[0]), QDir::toNativeSeparators(installed));
    EXPECT_EQ(launches[0].argv[1], u"--updated-from");

    // Makes just the next start fail. launch reports that by returning false and logging it, not
    // by throwing.
    desk_.processes().fail_starts(1);
    EXPECT_FALSE(core::launch(desk_.os(), installed));
    EXPECT_TRUE(log_.messages("install").last().startsWith("launch failed for "));
}

TEST_F(Install, InstalledCopyAndNewerOrEqual) {
    EXPECT_FALSE(core::installed_is_newer_or_equal(desk_.os()));
    const QString installed = core::install_self(desk_.os());
    EXPECT_TRUE(core::is_installed_copy(desk_.os().environment(), installed));
    // Windows paths: any case, either slash.
    EXPECT_TRUE(core::is_installed_copy(desk_.os().environment(), installed.toUpper().replace("/", "\\")));
    EXPECT_FALSE(core::is_installed_copy(desk_.os().environment(), source_));
    // With no path given, the running executable is judged, which SetUp set to the download.
    EXPECT_FALSE(core::is_installed_copy(desk_.os().environment()));
    // The copy an update set aside, which the next start deletes.
    EXPECT_FALSE(core::is_installed_copy(desk_.os().environment(), app_dir() + "/TessalHub.old-1.3.26.exe"));
    EXPECT_FALSE(core::is_installed_copy(desk_.os().environment(), app_dir() + "/tessalhub.OLD-1.3.26.exe"));

    test::write_bytes(app_dir() + "/version.txt", "1.3.27\n");
    EXPECT_TRUE(core::installed_is_newer_or_equal(desk_.os()));
    // As numbers 9 is below 27, though as text "9" would sort after "27". Size and time still
    // match the download here, so the false result also shows that the stamp outweighs them.
    test::write_bytes(app_dir() + "/version.txt", "1.3.9\n");
    EXPECT_FALSE(core::installed_is_newer_or_equal(desk_.os()));
    // Without a stamp: same size and the same whole second count as equal.
    QFile::remove(app_dir() + "/version.txt");
    EXPECT_TRUE(core::installed_is_newer_or_equal(desk_.os()));
    {
        QFile f(target());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // One minute older than the download at the same size: with no stamp to go by, the time
        // alone makes the copy count as older.
        f.setFileTime(QFileInfo(source_).lastModified().addSecs(-60), QFileDevice::FileModificationTime);
    }
    EXPECT_FALSE(core::installed_is_newer_or_equal(desk_.os()));
}

TEST(InstallPaths, TransientLocations) {
    platform::sim::Desktop desk;
    auto& env = desk.scripted_environment();
    env.set_variable(u"TEMP", u"/var/tmpfolder");
    struct Case {
        const char* path;
        bool transient;
    };
    // Folder names such as Desktop, Downloads and Temp match in any case and at any depth. The
    // TEMP folder matches only as a whole folder: /var/tmpfolder/inner lies in it, while
    // /var/tmpfolder2 merely begins with the same letters.
    for (const Case c : {Case{"C:\\Users\\x\\Desktop\\TessalHub.exe", true},
                         Case{"C:\\Users\\x\\DOWNLOADS\\builds\\v2\\TessalHub.exe", true},
                         Case{"C:\\Tools\\TessalHub.exe", false}, Case{"/home/x/Temp/TessalHub.exe", true},
                         Case{"/var/tmpfolder/inner/TessalHub.exe", true}, Case{"/var/tmpfolder2/TessalHub.exe", false},
                         Case{"/opt/tessal/TessalHub.exe", false}}) {
        EXPECT_EQ(core::is_transient_location(env, c.path), c.transient) << c.path;
    }
}

TEST(InstallPaths, VersionTuplesCompareAsTheNumbers) {
    EXPECT_EQ(core::version_tuple("1.3.27"), (std::vector<long long>{1, 3, 27}));
    // Each part counts by its leading digits, so "3b" gives 3. A part with none ends the reading:
    // "1.x.2" gives just 1, and the 2 is not reached.
    EXPECT_EQ(core::version_tuple("1.3b.4"), (std::vector<long long>{1, 3, 4}));
    EXPECT_EQ(core::version_tuple("1.x.2"), (std::vector<long long>{1}));
    EXPECT_EQ(core::compare_versions("1.3.27", "1.3.27"), 0);
    EXPECT_LT(core::compare_versions("1.3.9", "1.3.27"), 0);
    // When the shared parts are equal the longer version wins, even if the extra part is 0. By the
    // same rule an empty version, with no parts at all, is below "0".
    EXPECT_GT(core::compare_versions("1.3.27.0", "1.3.27"), 0);
    EXPECT_LT(core::compare_versions("", "0"), 0);
}

// A copy installed before edition.txt was kept still says its edition: the
// marker the build put into the executable is read from the installed file.
TEST_F(Install, WithoutARecordTheInstalledExecutableNamesItsEdition) {
    // A real build's marker, where the resource compiler put it.
    EXPECT_EQ(core::executable_edition(desk_.os().files(), QStringLiteral(TESSAL_AUDIT_HELPER)), core::marker_edition());

    // Builds three zero bytes, a length byte and the word with its newline. The length counts the
    // newline, so "hipaa" gets 6 and "portable" 9.
    const auto marker = [](const char* word) {
        return QByteArray(3, '\0') + char(qstrlen(word) + 1) + word + '\n';
    };
    struct Row {
        const char* what;
        QByteArray exe;
        const char* record;  // nullptr: no edition.txt
        std::optional<core::Edition> edition;
    };
    // A readable record wins over the marker, and a record naming no known edition falls back to
    // it. The bare words in "no marker" lack the length bytes and do not count, and two markers
    // contradict each other, so neither is believed.
    const Row rows[] = {
        {"marker only", "MZ code" + marker("hipaa") + "code", nullptr, core::Edition::Hipaa},
        {"record and marker", "MZ" + marker("hipaa"), "portable\n", core::Edition::Portable},
        {"record naming none", "MZ" + marker("portable"), "banana\n", core::Edition::Portable},
        {"no marker", "MZ hipaa\npersonal\n", nullptr, std::nullopt},
        {"two markers", "MZ" + marker("hipaa") + marker("personal"), nullptr, std::nullopt},
        {"no executable", {}, nullptr, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one install folder, so what the previous row wrote has to go first.
        QFile::remove(target());
        QFile::remove(app_dir() + "/edition.txt");
        // An empty array means that no executable is written at all, not that an empty one is.
        if (!row.exe.isEmpty()) {
            test::write_bytes(target(), row.exe);
        }
        if (row.record) {
            test::write_bytes(app_dir() + "/edition.txt", row.record);
        }
        EXPECT_EQ(core::installed_edition(desk_.os()), row.edition);
    }
}
