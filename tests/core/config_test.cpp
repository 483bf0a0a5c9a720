/*
 * Exercises the settings store through real files: a test writes exact bytes, loads them into a
 * Config, changes values with set, saves, and then compares the bytes, the returned status, the
 * log and the user messages. Many tests read the saved file back through a second Config, so that
 * the first one's memory cannot hide a fault in what reached the disk. The fixture supplies a
 * fresh folder, a simulated desktop whose data protection seals secrets, an edition and a log
 * capture, all shared by the Config objects of one test. Import tests feed older ini files through
 * import_legacy into a loaded Config. Values containing "canary" are markers that must not turn up
 * in a log, a message or a saved file.
 */
#include "core/config.h"
#include "core/ini_text.h"

#include "core/config_template.h"
#include "core/hotkey_spec.h"
#include "core/legacy_import.h"
#include "core/shipped_settings.h"
#include "support/bound_environment.h"
#include "support/file_bytes.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/recording_notifier.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <atomic>
#include <thread>

using namespace tessal::core;
using tessal::platform::sim::Desktop;
using tessal::test::BoundEnvironment;
using tessal::test::LogCapture;
using tessal::test::read_bytes_or_none;
using tessal::test::RecordingNotifier;

namespace {

// Replaces the whole file with exactly these bytes. The file is opened without text mode, so LF
// and CR LF reach the disk as the test spells them, and it is closed when f goes out of scope,
// before the caller loads it.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT returns from this helper only. The calling test is marked failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Collects the comment lines as they stand, leading blanks included, because trimming serves only
// to recognise them. Splitting is at CR LF alone: bytes with bare LF would count as one long line,
// so pass only CR LF text.
QStringList comment_lines(const QByteArray& bytes) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"))) {
        if (line.trimmed().startsWith(u';') || line.trimmed().startsWith(u'#')) {
            out.append(line);
        }
    }
    return out;
}

// Collects lines with a bracket in the first column, in file order. Unlike comment_lines it does
// not trim, so an indented bracket, which may belong to a continued value, is not taken for a
// header.
QStringList headers(const QByteArray& bytes) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'[')) {
            out.append(line);
        }
    }
    return out;
}

// Three privacy values that a fallback would visibly change; the shipped ClipboardClearDelay, for
// one, is 0 rather than 15.
const QByteArray kProtectedSettings =
    "[Privacy]\r\nAuditTrail = on\r\nClipboardClearDelay = 15\r\nClipboardPolicy = block\r\n";

// GoogleTest builds a new fixture for each test, so the folder, log, desktop and edition start
// afresh and no test depends on another having run. Tests that change the edition or make
// protection refuse do it on this fixture's own environment.
class ConfigTest : public ::testing::Test {
protected:
    // Gives only the name. Nothing exists there until a test writes it or a save creates it, which
    // the missing-file tests rely on.
    QString path() const { return dir_.filePath(QStringLiteral("TessalHub.ini")); }

    BoundEnvironment env_{u"personal"};
    LogCapture log_;
    // Must stay declared after env_: members are initialised in declaration order, and this
    // reference is taken from env_.
    Desktop& desk_ = env_.desk();
    QTemporaryDir dir_;
};

}  // namespace

// Starts from the shipped template, adds a user's own comment, key and section by hand, then sets
// and saves. The saved bytes are compared with the edited original rather than with fixed text, so
// the template can change without breaking most checks.
TEST_F(ConfigTest, RoundTripKeepsCommentsUnknownKeysAndOrderAndProtectsSecrets) {
    ASSERT_TRUE(write_default_config(path()));
    QByteArray original = read_bytes_or_none(path());
    ASSERT_TRUE(original.startsWith("; Tessal Hub settings."));
    ASSERT_TRUE(original.contains("\r\nForward=Backtick\r\n")) << "written with CR LF";
    // QByteArray::replace does nothing when the searched text is absent, so the needles here must
    // match the template's exact spelling and line ends. Without a match the note would simply be
    // missing from both sides of the comment comparison.
    original.replace("[Hotkeys]\r\n", "[Hotkeys]\r\n# my own note about keys\r\n");
    original.replace("Theme=dark\r\n", "Theme=dark\r\nMyNote = keep me\r\n");
    // The colon is a second accepted separator. The save turns "x : 1" into "x=1", which is
    // checked below.
    original += "[Custom]\r\n; user section\r\nx : 1\r\n";
    write_bytes(path(), original);

    Config config(path(), desk_.os().data_protection());
    ASSERT_TRUE(config.load().ok());
    EXPECT_TRUE(config.set(QStringLiteral("Hotkeys"), QStringLiteral("Forward"), QStringLiteral("F19")));
    // The section is given in lower case although the file says [Credentials]. Lookup ignores
    // case, so the value lands on the existing Site1 line, which keeps the file's spelling, and no
    // second section appears in the header list.
    EXPECT_TRUE(config.set(QStringLiteral("credentials"), QStringLiteral("Site1"), QStringLiteral("canary-pw-4711")));
    // MyHospital is no key of the template. It is still protected because of its section, and it
    // is written as "myhospital", as other unknown keys are.
    EXPECT_TRUE(config.set(QStringLiteral("Credentials"), QStringLiteral("MyHospital"), QStringLiteral("canary-pw-0815")));
    EXPECT_TRUE(config.set(QStringLiteral("Gemini"), QStringLiteral("ApiKey"), QStringLiteral("canary-key-0042")));
    EXPECT_TRUE(config.set(QStringLiteral("Extra"), QStringLiteral("Added"), QStringLiteral("yes")));
    ASSERT_TRUE(config.save().ok());

    const QByteArray saved = read_bytes_or_none(path());
    EXPECT_EQ(comment_lines(saved), comment_lines(original)) << "every comment survives, in order";
    QStringList expected_headers = headers(original);
    // A section that the file lacks is added at its very end, here after [Custom].
    expected_headers.append(QStringLiteral("[Extra]"));
    EXPECT_EQ(headers(saved), expected_headers);
    EXPECT_TRUE(saved.contains("\r\nForward=F19\r\n"));
    EXPECT_TRUE(saved.contains("\r\nmynote=keep me\r\n")) << "an unknown key is written in lower case";
    EXPECT_TRUE(saved.contains("\r\nx=1\r\n"));
    EXPECT_TRUE(saved.endsWith("[Extra]\r\nadded=yes\r\n"));
    EXPECT_FALSE(saved.contains("canary")) << "no secret in clear";
    // The pattern spans the whole line from key to CR LF, so the protected form must be one line
    // of base64 characters with nothing trailing.
    EXPECT_TRUE(QString::fromUtf8(saved).contains(QRegularExpression(QStringLiteral("\r\nSite1=protected:[A-Za-z0-9+/=]+\r\n"))));
    EXPECT_TRUE(QString::fromUtf8(saved).contains(QRegularExpression(QStringLiteral("\r\nmyhospital=protected:\\S+\r\n"))));
    EXPECT_TRUE(QString::fromUtf8(saved).contains(QRegularExpression(QStringLiteral("\r\nApiKey=protected:\\S+\r\n"))));
    EXPECT_TRUE(saved.contains("\r\nSite2=\r\n")) << "a blank secret stays blank";

    // A second object using the same data protection sees only what the file holds, which proves
    // that the protected values can be opened again.
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Credentials", u"Site1"), QStringLiteral("canary-pw-4711"));
    EXPECT_EQ(again.get(u"Credentials", u"myhospital"), QStringLiteral("canary-pw-0815"));
    EXPECT_EQ(again.get(u"Gemini", u"ApiKey"), QStringLiteral("canary-key-0042"));
    EXPECT_EQ(again.hotkey(u"Forward"), QStringLiteral("F19"));
    EXPECT_EQ(again.get(u"General", u"MyNote"), QStringLiteral("keep me"));
    EXPECT_EQ(again.sections().mid(0, 3),
              (QStringList{QStringLiteral("General"), QStringLiteral("Hotkeys"), QStringLiteral("HotkeyGroups")}));

    // A second save changes nothing: kept protected forms are written back as they were.
    ASSERT_TRUE(again.save().ok());
    EXPECT_EQ(read_bytes_or_none(path()), saved);
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));
}

// One file holds keys that are missing, blank or filled, because the getters treat the three
// differently. value falls back to the shipped default only for a missing key, while get takes the
// caller's fallback for a blank one as well.
TEST_F(ConfigTest, GettersAndTheirFallBacks) {
    write_bytes(path(),
                "[General]\nStartMinimized =\nTheme = light\n"
                "[Numbers]\nup = 7.9\ndown = -7.9\nword = soon\nexp = 1e3\ninf = inf\nnan = nan\nplus = +1.5\n"
                "huge = 1e300\nunder = 1_000\n"
                "[Lists]\nblank =\nitems = a, b,, c ,\n"
                "[Gemini]\nModel =\nApiKey =\n"
                "[Hotkeys]\nForward =\nReverse = ^`\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("17870")) << "missing: the shipped default";
    EXPECT_EQ(c.value(u"General", u"StartMinimized"), QString()) << "present blank stays blank";
    EXPECT_EQ(c.value(u"general", u"THEME"), QStringLiteral("light"));
    EXPECT_EQ(c.get(u"General", u"Nope", QStringLiteral("fb")), QStringLiteral("fb"));
    EXPECT_FALSE(c.on(u"General", u"StartMinimized")) << "a blank switch: the edition's default";
    // A list that is present but blank means "no entries", so the caller's "x,y" is not used. Only
    // the missing key below takes its fallback.
    EXPECT_TRUE(c.get_list(u"Lists", u"blank", QStringLiteral("x,y")).isEmpty());
    EXPECT_EQ(c.get_list(u"Lists", u"missing", QStringLiteral("x, y")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    // Entries are split at commas and trimmed, and empty ones are dropped: "a, b,, c ," has five
    // pieces, of which three remain.
    EXPECT_EQ(c.get_list(u"Lists", u"items"),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(c.get(u"Gemini", u"Model"), QStringLiteral("gemini-flash-latest")) << "a blank model is the shipped one";
    // Unlike the model above, a blank ApiKey has no shipped value to take its place, so the
    // caller's fallback is returned.
    EXPECT_EQ(c.get(u"Gemini", u"ApiKey", QStringLiteral("fb")), QStringLiteral("fb"));
    EXPECT_EQ(c.hotkey(u"Forward"), QString()) << "blank switches it off";
    EXPECT_EQ(c.hotkey(u"Reverse"), QStringLiteral("^`"));
    // Missing and blank differ for hotkeys too: PsUndo is not in the file and gets its shipped
    // chord, while the blank Forward stays off.
    EXPECT_EQ(c.hotkey(u"PsUndo"), QStringLiteral("Ctrl+Z"));
    // has asks whether the key stands in the file, whatever its value. A blank key counts, and a
    // default does not make a missing key present.
    EXPECT_TRUE(c.has(u"Gemini", u"ApiKey"));
    EXPECT_FALSE(c.has(u"Gemini", u"FallbackModel"));
    // Counts blank and items. The blank key is an entry like any other, and the section is found
    // in lower case.
    EXPECT_EQ(c.items(u"lists").size(), 2u);
}

// [DEFAULT] lends its keys to the other sections. A section's own key wins, as in B where 3 hides
// the inherited 1, and [DEFAULT] itself is not listed among the sections.
TEST_F(ConfigTest, DefaultSectionIsVisibleEverywhere) {
    write_bytes(path(), "[DEFAULT]\nshared = 1\n[A]\nown = 2\n[B]\nshared = 3\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.sections(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(c.get(u"A", u"shared"), QStringLiteral("1"));
    EXPECT_EQ(c.get(u"B", u"shared"), QStringLiteral("3"));
    EXPECT_FALSE(c.has(u"C", u"shared")) << "only in sections that exist";
    ASSERT_TRUE(c.save().ok());
    // The save also brings the file to its own form: LF becomes CR LF and "shared = 1" becomes
    // "shared=1".
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[DEFAULT]\r\nshared=1\r\n[A]\r\nown=2\r\n[B]\r\nshared=3\r\n"))
        << "inherited keys are not copied into every section";
}

// Keys are compared without regard to case, so Site1 and site1 in one section clash, just as a
// repeated section does. Either fault rejects the whole file, and the view falls back to defaults
// instead of keeping the part before the bad line.
TEST_F(ConfigTest, UnreadableFileGivesDefaultsAndIsNeverWrittenOver) {
    auto notifier = std::make_shared<RecordingNotifier>();
    for (const QByteArray& broken : {QByteArray("[Credentials]\nSite1 = a\nsite1 = canary-line-77\n"),
                                     QByteArray("[Tessal]\nUrl = x\n[Tessal]\nSyncPort = 1\n")}) {
        write_bytes(path(), broken);
        Config c(path(), desk_.os().data_protection());
        c.set_notifier(notifier);
        const ConfigResult loaded = c.load();
        EXPECT_EQ(loaded.status, ConfigResult::Status::Unreadable);
        EXPECT_TRUE(c.sections().isEmpty());
        EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("17870"));
        // The change is accepted in memory. It is the save that must refuse, since writing a view
        // made of defaults would destroy the user's entries.
        c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("1234"));
        EXPECT_EQ(c.save().status, ConfigResult::Status::Refused);
        // Saving twice checks the notices: two broken files with two refused saves each make four
        // refusals, but only two messages are expected below.
        EXPECT_EQ(c.save().status, ConfigResult::Status::Refused);
        EXPECT_EQ(read_bytes_or_none(path()), broken) << "byte for byte as it was";
    }
    // The log gives the kind of fault and the line number, not the text of the line, since the
    // faulty line may hold a password as it does here.
    EXPECT_TRUE(log_.contains(QStringLiteral("config: Config unreadable; using defaults (duplicate key at line 3)")));
    EXPECT_TRUE(log_.contains(QStringLiteral("config: Config unreadable; using defaults (duplicate section at line 3)")));
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));
    const auto messages = notifier->messages();
    ASSERT_EQ(messages.size(), 2u) << "told once per failed load";
    EXPECT_EQ(messages[0].title, QStringLiteral("Settings not saved"));
    EXPECT_EQ(messages[0].level, QStringLiteral("warn"));
    EXPECT_FALSE(messages[0].text.contains(QStringLiteral("canary")));
}

// Here the load succeeded, so no earlier failure explains the refusal. The save has to read the
// file again as it stands and stop when that text no longer parses; "not an entry" has no
// separator.
TEST_F(ConfigTest, FileBrokenByHandAfterLoadingIsLeftAlone) {
    write_bytes(path(), "[A]\nx = 1\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const QByteArray broken("[A]\nx = 1\nnot an entry\n");
    write_bytes(path(), broken);
    c.set(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_EQ(c.save().status, ConfigResult::Status::Refused);
    EXPECT_EQ(read_bytes_or_none(path()), broken);
}

// The three bytes of a UTF-8 mark must not become part of the first header, or [General] would not
// be found. The save puts them back in front.
TEST_F(ConfigTest, ByteOrderMarkIsAcceptedAndKept) {
    write_bytes(path(), "\xEF\xBB\xBF[General]\r\nTheme = dark\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.get(u"General", u"Theme"), QStringLiteral("dark"));
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("light"));
    ASSERT_TRUE(c.save().ok());
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("\xEF\xBB\xBF[General]\r\nTheme=light\r\n"));
}

TEST_F(ConfigTest, FileThatIsNotUtf8IsReportedAndUntouched) {
    // The byte E9 followed by "j" is no valid UTF-8 sequence. Decoding it with replacement
    // characters and saving would lose the user's letters for good, so the load has to fail
    // instead.
    const QByteArray latin1("[General]\nTheme = d\xE9j\xE0\n");
    write_bytes(path(), latin1);
    Config c(path(), desk_.os().data_protection());
    EXPECT_EQ(c.load().status, ConfigResult::Status::NotUtf8);
    EXPECT_TRUE(c.load_failed());
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    // Only success is ruled out here; which failure status the save gives is left open. The
    // unchanged bytes below are what counts.
    EXPECT_NE(c.save().status, ConfigResult::Status::Ok);
    EXPECT_EQ(read_bytes_or_none(path()), latin1);
}

// A password typed straight into the file works at once. The next save protects it although set
// was never called, so the clear text lasts only until then.
TEST_F(ConfigTest, ClearSecretWrittenByHandIsReadThenProtected) {
    write_bytes(path(), "[Credentials]\r\nSite1 = canary-hand-3\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.get(u"Credentials", u"Site1"), QStringLiteral("canary-hand-3"));
    ASSERT_TRUE(c.save().ok());
    const QByteArray saved = read_bytes_or_none(path());
    EXPECT_FALSE(saved.contains("canary"));
    EXPECT_TRUE(saved.startsWith("[Credentials]\r\nSite1=protected:"));
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Credentials", u"Site1"), QStringLiteral("canary-hand-3"));
}

// Two desktops stand for two users who share one settings file. A user who cannot open a protected
// value must not lose it for the one who can.
TEST_F(ConfigTest, SecretOfAnotherUserReadsBlankAndSurvivesASave) {
    {
        // No load comes first: on a missing file the save starts from the template, which already
        // has a Site2 line to receive the value.
        Config mine(path(), desk_.os().data_protection());
        mine.set(QStringLiteral("Credentials"), QStringLiteral("Site2"), QStringLiteral("canary-other-9"));
        ASSERT_TRUE(mine.save().ok());
    }
    const QByteArray before = read_bytes_or_none(path());
    // value(0) gives an empty string when no line matches, so the assertion below reports the
    // problem instead of an index going out of range.
    const QString protected_line =
        QString::fromUtf8(before).split(QStringLiteral("\r\n")).filter(QStringLiteral("Site2=protected:")).value(0);
    ASSERT_FALSE(protected_line.isEmpty());

    Desktop other_user;  // another Windows user, another key
    Config theirs(path(), other_user.os().data_protection());
    ASSERT_TRUE(theirs.load().ok());
    EXPECT_EQ(theirs.get(u"Credentials", u"Site2"), QString());
    EXPECT_TRUE(log_.contains(QStringLiteral(
        "config: [Credentials] site2: the protected value cannot be opened by this Windows user; it reads as blank")));
    // The value already reads as blank, so setting it to blank is no change and the save keeps the
    // protected text. Taking it as a wish to clear the password would erase the other user's
    // secret whenever a settings page is saved.
    theirs.set(QStringLiteral("Credentials"), QStringLiteral("Site2"), QString());  // the settings page saves all fields
    theirs.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    ASSERT_TRUE(theirs.save().ok());
    // The whole line is searched for with its CR LF, so the protected text has to be the same to
    // the last character.
    EXPECT_TRUE(QString::fromUtf8(read_bytes_or_none(path())).contains(protected_line + QStringLiteral("\r\n")));
}

TEST_F(ConfigTest, FailedProtectionNeverWritesTheSecretInClear) {
    write_bytes(path(), "[Credentials]\r\nSite1 =\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    c.set(QStringLiteral("Credentials"), QStringLiteral("Site1"), QStringLiteral("canary-refused-5"));
    // Switched on only after set, which shows that protection happens during the save: the value
    // sits in memory until then.
    desk_.key_file_protection().set_refusing(true);
    const ConfigResult r = c.save();
    EXPECT_EQ(r.status, ConfigResult::Status::KeysRefused);
    EXPECT_TRUE(r.error.contains(QStringLiteral("[Credentials] site1"))) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QStringLiteral("canary")));
    // The refused line stays as it was, not even brought into "Site1=" form. Writing a blank there
    // would look as if the password had been cleared.
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[Credentials]\r\nSite1 =\r\n"));
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));
}

// Loading a missing file is no error and creates nothing. The first save writes the commented
// template and then puts the set value into it, so the user gets a documented file.
TEST_F(ConfigTest, FirstSaveWritesTheTemplateThenTheValues) {
    Config c(path(), desk_.os().data_protection());
    EXPECT_TRUE(c.load().ok()) << "a missing file is an empty view";
    EXPECT_TRUE(c.sections().isEmpty());
    c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("17999"));
    ASSERT_TRUE(c.save().ok());
    const QByteArray saved = read_bytes_or_none(path());
    EXPECT_TRUE(saved.startsWith("; Tessal Hub settings."));
    EXPECT_TRUE(saved.contains("\r\nSyncPort=17999\r\n"));
    EXPECT_TRUE(log_.contains(QStringLiteral("config: default config written (template)")));
    // Counts lines that begin with ";" or "#" in the written template. Adding or removing a
    // comment there means changing this number.
    EXPECT_EQ(comment_lines(saved).size(), 297) << "the header lines and every comment";
}

// An existing file makes the call return false and stays untouched, even though it holds a single
// key. Where no file exists, missing folders are created along the path and no ".new" file remains
// beside the result.
TEST_F(ConfigTest, WriteDefaultConfigNeverOverwrites) {
    write_bytes(path(), "[General]\nTheme = mine\n");
    EXPECT_FALSE(write_default_config(path()));
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[General]\nTheme = mine\n"));
    const QString nested = dir_.filePath(QStringLiteral("app/sub/TessalHub.ini"));
    EXPECT_TRUE(write_default_config(nested)) << "its folder is created";
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_FALSE(QFile::exists(nested + QStringLiteral(".new")));
    EXPECT_EQ(initial_config_text().source, QStringLiteral("template")) << "this build embeds no default.ini";
}

TEST_F(ConfigTest, WriteErrorsAreReportedNotRaised) {
    // A plain file in the place of the folder makes both creating the folder and writing the file
    // fail, without depending on permissions, which an administrator's account might pass.
    write_bytes(dir_.filePath(QStringLiteral("blocker")), "a file where a folder should be");
    Config c(dir_.filePath(QStringLiteral("blocker/TessalHub.ini")), desk_.os().data_protection());
    // There is no file to read under the blocker, and that counts as a first start, so the failure
    // shows only at the save.
    ASSERT_TRUE(c.load().ok());
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    EXPECT_EQ(c.save().status, ConfigResult::Status::WriteFailed);
    // Both lines are expected: with no file present the save has to write the default config as
    // well, and that failure is logged beside its own.
    EXPECT_TRUE(log_.text().contains(QStringLiteral("config: could not save settings:")));
    EXPECT_TRUE(log_.text().contains(QStringLiteral("config: Could not write default config:")));
}

// A disk too full for the new file keeps the old one, says why in the log
// and tells the user, once until a save works again.
TEST_F(ConfigTest, ASaveTheDiskCannotHoldKeepsTheFileAndTellsTheUser) {
    auto notifier = std::make_shared<RecordingNotifier>();
    // The space limit cannot be set up on every machine. Where it cannot, the test is skipped with
    // the reason instead of passing without having tested anything.
    tessal::test::LimitedDisk disk(dir_.path());
    if (!disk.available()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    // This local name hides the fixture's path(), because the file has to lie on the limited disk.
    // Calling path() below would use the ordinary folder and test nothing.
    const QString path = QDir(disk.folder()).filePath(QStringLiteral("TessalHub.ini"));
    ASSERT_TRUE(write_default_config(path));
    Config c(path, desk_.os().data_protection());
    c.set_notifier(notifier);
    ASSERT_TRUE(c.load().ok());
    const QByteArray before = read_bytes_or_none(path);
    c.set(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"), QStringLiteral("on"));
    // Limits the disk, expects the save to fail and lifts the limit again, so that the checks
    // between calls run on a disk with room. An ASSERT inside a lambda leaves only the lambda.
    const auto save_on_a_full_disk = [&] {
        // Half the file fits; this test's log stays far smaller.
        ASSERT_TRUE(disk.limit(static_cast<std::uint64_t>(before.size() / 2))) << disk.why().toStdString();
        EXPECT_EQ(c.save().status, ConfigResult::Status::WriteFailed);
        disk.lift();
    };
    save_on_a_full_disk();
    save_on_a_full_disk();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both copies of the whole settings
    // file.
    EXPECT_TRUE(read_bytes_or_none(path) == before) << "the file is as it was";
    const QString reason = tessal::test::LimitedDisk::full_reason();
    EXPECT_TRUE(log_.contains(
        QStringLiteral("config: could not save settings: TessalHub.ini could not be replaced (%1)").arg(reason)))
        << log_.text().toStdString();
    const auto messages = notifier->messages();
    ASSERT_EQ(messages.size(), 1u) << "told once while saves keep failing";
    EXPECT_EQ(messages[0].title, QStringLiteral("Settings not saved"));
    EXPECT_EQ(messages[0].text, QStringLiteral("TessalHub.ini could not be replaced (%1). It keeps its "
                                               "previous settings; your changes hold until Tessal Hub exits. Save "
                                               "again once the disk has room.")
                                    .arg(reason));
    EXPECT_EQ(messages[0].level, QStringLiteral("warn"));

    // No new set is needed: the failed saves left the change in memory, and this one writes it. It
    // also ends the silence about repeated failures.
    ASSERT_TRUE(c.save().ok());
    Config reread(path, desk_.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Privacy", u"AuditTrail"), QStringLiteral("on"));
    // Nothing was set since the last good save, yet this one still tries to write and fails, so a
    // save does not skip the disk when it has no changes.
    save_on_a_full_disk();
    EXPECT_EQ(notifier->messages().size(), 2u) << "told again after a save that worked";
}

// The road a Windows user meets most: another program (a scanner, an editor)
// holds the settings file open without letting others replace it. The save
// keeps the file as it was and says so; once the file is let go it saves.
TEST_F(ConfigTest, ASaveWhileAnotherProgramHoldsTheFileKeepsItAndTellsTheUser) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows refuses to replace a file another program holds open";
#else
    auto notifier = std::make_shared<RecordingNotifier>();
    ASSERT_TRUE(write_default_config(path()));
    Config c(path(), desk_.os().data_protection());
    c.set_notifier(notifier);
    ASSERT_TRUE(c.load().ok());
    const QByteArray before = read_bytes_or_none(path());
    c.set(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"), QStringLiteral("on"));
    {
        // Shared for reading and writing, not for deleting: what a program that
        // opens a file the ordinary way gives. Sharing holds between handles,
        // whichever process holds them.
        const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path()).utf16()),
                                        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // The test means something only while the file is really held open; with an invalid handle
        // the save would just succeed.
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.save().status, ConfigResult::Status::WriteFailed);
        // The handle has to be closed before the save further down, which would otherwise be
        // refused in the same way.
        CloseHandle(held);
    }
    EXPECT_TRUE(read_bytes_or_none(path()) == before) << "the file is as it was";
    // Hidden files are listed too, so a leftover temporary file would be found even if it carried
    // that attribute. The listing must hold the settings file and nothing else.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TessalHub.ini")})
        << "no temporary file is left behind";
    const auto messages = notifier->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Settings not saved"));
    // Only the beginning is compared, since the text in the brackets is the system's own reason.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("TessalHub.ini could not be replaced ("))) << messages[0].text.toStdString();
    EXPECT_TRUE(log_.contains(QStringLiteral("config: could not save settings: TessalHub.ini could not be replaced (")));

    ASSERT_TRUE(c.save().ok());
    Config reread(path(), desk_.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Privacy", u"AuditTrail"), QStringLiteral("on"));
#endif
}

// The settings in force stay when the file is gone at a reload, as they do
// when it is broken: the audit trail, the wipe and the policy do not fall
// back to the shipped defaults. A first start without the file is no fault.
TEST_F(ConfigTest, AFileGoneAtReloadKeepsTheSettingsInForce) {
    write_bytes(path(), kProtectedSettings);
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    ASSERT_TRUE(QFile::remove(path()));
    // reload and load differ on a missing file: load takes it for a first start and gives an empty
    // view, while reload reports Missing and leaves the current view alone.
    const ConfigResult reloaded = c.reload();
    EXPECT_EQ(reloaded.status, ConfigResult::Status::Missing);
    EXPECT_EQ(reloaded.error, QStringLiteral("the file is missing"));
    EXPECT_EQ(c.value(u"Privacy", u"AuditTrail"), QStringLiteral("on"));
    // With a fallback this would read 0, the shipped value.
    EXPECT_EQ(c.value(u"Privacy", u"ClipboardClearDelay"), QStringLiteral("15"));
    EXPECT_EQ(c.value(u"Privacy", u"ClipboardPolicy"), QStringLiteral("block"));
    EXPECT_TRUE(log_.contains(QStringLiteral("config: Config missing; keeping the previous settings")));

    write_bytes(path(), "[Privacy]\r\nAuditTrail = off\r\n");
    ASSERT_TRUE(c.reload().ok()) << "the file back, a reload reads it";
    EXPECT_EQ(c.value(u"Privacy", u"AuditTrail"), QStringLiteral("off"));
    ASSERT_TRUE(QFile::remove(path()));
    // The same missing path, but in an object that has no earlier settings to keep, so its load
    // succeeds.
    Config first_start(path(), desk_.os().data_protection());
    EXPECT_TRUE(first_start.load().ok());
}

// An indented line continues the value above it. In memory the parts are joined by LF without
// their indent; on disk each further line gets four spaces and CR LF. SyncPort starts in the first
// column and so ends the value.
TEST_F(ConfigTest, MultiLineValuesRoundTrip) {
    write_bytes(path(), "[Tessal]\r\nIntegratePhrase = first\r\n    second\r\nSyncPort = 1\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.get(u"Tessal", u"IntegratePhrase"), QStringLiteral("first\nsecond"));
    c.set(QStringLiteral("Tessal"), QStringLiteral("IntegratePhrase"), QStringLiteral("one\ntwo\nthree"));
    ASSERT_TRUE(c.save().ok());
    EXPECT_EQ(read_bytes_or_none(path()),
              QByteArray("[Tessal]\r\nIntegratePhrase=one\r\n    two\r\n    three\r\nSyncPort=1\r\n"));
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Tessal", u"IntegratePhrase"), QStringLiteral("one\ntwo\nthree"));
}

// set must turn away names that would read back as something else. Key "a=b" with value "v" would
// be written as "a=b=v" and load as key "a" with value "b=v"; a leading ";", "#" or "[" would make
// the line a comment or a header.
TEST_F(ConfigTest, KeysTheFileCannotHoldAreRefused) {
    Config c(path(), desk_.os().data_protection());
    for (const char* key : {"", " padded", "a=b", "a:b", "two\nlines", ";comment", "#c", "[x"}) {
        EXPECT_FALSE(c.set(QStringLiteral("Credentials"), QString::fromUtf8(key), QStringLiteral("v"))) << key;
    }
    EXPECT_FALSE(c.set(QStringLiteral("Two\nLines"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(c.set(QString(), QStringLiteral("k"), QStringLiteral("v")));
    // A refused set leaves no trace, not even an empty section.
    EXPECT_TRUE(c.sections().isEmpty());
    // A blank inside a key is fine; only the padded form above would lose its blank when the line
    // is read.
    EXPECT_TRUE(c.set(QStringLiteral("Credentials"), QStringLiteral("My Site"), QStringLiteral("v")));
}

// Config hands out a snapshot that does not change afterwards, and set and load put a new one in
// its place. The first half shows that an old snapshot keeps its value; the second half has three
// threads reading while the main thread loads again and again.
TEST_F(ConfigTest, ReadersKeepTheirSnapshotWhileSetAndLoadSwapNewOnesIn) {
    write_bytes(path(), "[A]\nx = 1\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const auto before = c.snapshot();
    c.set(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_EQ(before->get(u"A", u"x"), QStringLiteral("1"));
    EXPECT_EQ(c.get(u"A", u"x"), QStringLiteral("2"));
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.get(u"A", u"x"), QStringLiteral("1")) << "a reload drops what was set but not saved";

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The readers work on snapshots alone and do not touch the file, so rewriting it between
        // loads does not disturb them.
        readers.emplace_back([&] {
            while (!stop) {
                // Both values must come from one snapshot. Two separate calls on c could fall on
                // either side of a swap and differ without any fault.
                const auto view = c.snapshot();
                const QString x = view->get(u"A", u"x");
                // The file loaded first has no y. Falling back to x makes that state count as
                // matching, so only a real mixture of two loads is counted.
                const QString y = view->get(u"A", u"y", x);
                torn += x != y ? 1 : 0;  // x and y are always set together
            }
        });
    }
    for (int i = 0; i < 60; ++i) {
        // Both "%1" marks in the text take the same number, so round 7 writes x = 7 and y = 7, and
        // any snapshot holding two different numbers is torn.
        const QString v = QString::number(i);
        // One snapshot holding both values, swapped in at once.
        write_bytes(path(), QStringLiteral("[A]\nx = %1\ny = %1\n").arg(v).toUtf8());
        ASSERT_TRUE(c.load().ok());
    }
    // Has to come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(torn, 0);
}

// The configured key is trimmed and returned where the edition allows the engine. The edition is
// asked on each call: switching it blanks the result although the same Config still holds the key.
TEST_F(ConfigTest, ResolveApiKeyPrefersTheSettingAndIsBlankWhereTheEngineDoesNotShip) {
    write_bytes(path(), "[Gemini]\nApiKey =  canary-k-1  \n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(resolve_api_key(c), QStringLiteral("canary-k-1"));
    env_.set_edition(u"hipaa");
    EXPECT_EQ(resolve_api_key(c), QString());
    env_.set_edition(u"personal");
    write_bytes(path(), "[Gemini]\nApiKey =\n");
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(resolve_api_key(c), QString()) << "no sealed payload in this build";
}

// Covers the search order, the table from old to new names, and the treatment of blanks. Each old
// file name is looked up on its own through the folders, so Tarvik.ini comes from the second
// folder although TessalBridge.ini was found in the first.
TEST_F(ConfigTest, LegacyImportTakesMappedValuesOnceAndNeverShowsThem) {
    QTemporaryDir first, second;
    write_bytes(first.filePath(QStringLiteral("TessalBridge.ini")),
                "[Hotkeys]\nforward = F9\nReverse =\n[Settings]\nTessalUrl = https://tessal.example/old\n"
                "SYNCPORT = 17999\nAutoSync =\nUnmapped = 1\n");
    write_bytes(second.filePath(QStringLiteral("Tarvik.ini")),
                "[Gemini]\nApiKey = canary-import-key\n[Settings]\nMaxCaptures = 9\n[Hotkeys]\nCapture =\n"
                "[Velox]\nNextKeys = F5\nNotInTable = x\n[settings]\nAutoClear = off\n");
    write_bytes(second.filePath(QStringLiteral("TessalBridge.ini")), "[Hotkeys]\nForward = F1\n");

    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    // The folder "none" does not exist and is simply passed over.
    const LegacyImport result =
        import_legacy(c, {dir_.filePath(QStringLiteral("none")), first.path(), second.path()});
    EXPECT_EQ(result.status, LegacyImport::Status::Done);
    // The order is that of the import's own table, Tarvik.ini first, not that of the old files.
    // Names may change on the way: [Settings] MaxCaptures arrives as [Tarvik] MaxCaptures. Keys
    // outside the table, Unmapped and NotInTable, are left out.
    EXPECT_EQ(result.imported,
              (QStringList{QStringLiteral("Tarvik.ini: [Gemini] ApiKey"), QStringLiteral("Tarvik.ini: [Tarvik] MaxCaptures"),
                           QStringLiteral("Tarvik.ini: [Hotkeys] Capture"), QStringLiteral("Tarvik.ini: [Velox] NextKeys"),
                           QStringLiteral("TessalBridge.ini: [Hotkeys] Forward"),
                           QStringLiteral("TessalBridge.ini: [Hotkeys] Reverse"),
                           QStringLiteral("TessalBridge.ini: [Tessal] Url"),
                           QStringLiteral("TessalBridge.ini: [Tessal] SyncPort")}));
    EXPECT_EQ(c.hotkey(u"Forward"), QStringLiteral("F9")) << "the first folder holding the file wins";
    EXPECT_EQ(c.hotkey(u"Capture"), QString()) << "an old blank hotkey switches the key off";
    EXPECT_EQ(c.value(u"Tessal", u"AutoSync"), QStringLiteral("off")) << "other blanks are skipped";
    EXPECT_EQ(c.get(u"Tessal", u"Url"), QStringLiteral("https://tessal.example/old"));
    // Key names ignore case, as SYNCPORT and forward show, but the old section has to be spelled
    // [Settings]; AutoClear under [settings] is therefore not found.
    EXPECT_EQ(c.get(u"Tarvik", u"AutoClear"), QString()) << "old section names match exactly";
    EXPECT_EQ(c.get(u"Gemini", u"ApiKey"), QStringLiteral("canary-import-key"));
    EXPECT_TRUE(log_.contains(QStringLiteral("config: imported Tarvik.ini from %1").arg(QDir::toNativeSeparators(second.path()))));
    EXPECT_FALSE(result.imported.join(u' ').contains(QStringLiteral("canary")));
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));
    // The import changes only the Config in memory. Nothing reaches the settings file until this
    // save, which is also where the imported key gets protected.
    ASSERT_TRUE(c.save().ok());
    EXPECT_FALSE(read_bytes_or_none(path()).contains("canary")) << "the imported key is protected by the save";
}

// Two kinds of broken file with different effects: a broken old file is skipped and the other one
// is still imported, while a broken settings file stops the import altogether, because its values
// could not be saved.
TEST_F(ConfigTest, LegacyImportSkipsAnUnreadableOldFileAndRefusesOverABrokenOne) {
    QTemporaryDir old;
    write_bytes(old.filePath(QStringLiteral("Tarvik.ini")), "[Gemini]\nApiKey = a\napikey = canary-dup\n");
    write_bytes(old.filePath(QStringLiteral("TessalBridge.ini")), "[Hotkeys]\nForward = F9\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const LegacyImport result = import_legacy(c, {old.path()});
    EXPECT_EQ(result.imported, QStringList{QStringLiteral("TessalBridge.ini: [Hotkeys] Forward")});
    EXPECT_TRUE(log_.contains(QStringLiteral("config: Tarvik.ini unreadable, skipped: duplicate key at line 3")));

    write_bytes(path(), "[A]\nbroken line\n");
    Config broken(path(), desk_.os().data_protection());
    // The result is ignored on purpose: this load is meant to fail, and the import has to notice
    // that by itself.
    broken.load();
    const LegacyImport refused = import_legacy(broken, {old.path()});
    EXPECT_EQ(refused.status, LegacyImport::Status::Refused);
    EXPECT_TRUE(refused.imported.isEmpty());
    EXPECT_FALSE(broken.has(u"Hotkeys", u"Forward"));
}

// The older tools wrote their files in the system's ANSI code page: such a
// file is read in it, and each file is imported on its own, so one that
// cannot be read leaves the other's values in and says why.
TEST_F(ConfigTest, AnOlderFileInTheAnsiCodePageIsReadInItAndEachFileImportedOnItsOwn) {
    QTemporaryDir old;
    // "Müller" and an en dash in windows-1252: not UTF-8.
    write_bytes(old.filePath(QStringLiteral("Tarvik.ini")),
                "[PACS]\nStatusFile = C:\\Befunde\\M\xFCller\x96neu\\status.xml\n[Settings]\nMaxCaptures = 7\n");
    write_bytes(old.filePath(QStringLiteral("TessalBridge.ini")), "[Hotkeys]\nForward = F9\n");
    {
        Config c(path(), desk_.os().data_protection());
        ASSERT_TRUE(c.load().ok());
        // The third argument supplies the system whose code page decodes a file that is not UTF-8.
        // The second half leaves it out to show the difference.
        const LegacyImport result = import_legacy(c, {old.path()}, &desk_.os().system());
        EXPECT_EQ(result.status, LegacyImport::Status::Done);
        EXPECT_EQ(result.imported, (QStringList{QStringLiteral("Tarvik.ini: [PACS] StatusFile"),
                                                QStringLiteral("Tarvik.ini: [Tarvik] MaxCaptures"),
                                                QStringLiteral("TessalBridge.ini: [Hotkeys] Forward")}));
        // In windows-1252 the byte FC is U+00FC and the byte 96 is U+2013, so the path comes back
        // with its real letters.
        EXPECT_EQ(c.get(u"PACS", u"StatusFile"), QStringLiteral("C:\\Befunde\\M\u00FCller\u2013neu\\status.xml"));
    }
    {
        // Without a code page to read it in, the ANSI file alone is left out.
        Config c(path(), desk_.os().data_protection());
        // The first block never saved, so there is still no settings file and this Config starts
        // empty.
        ASSERT_TRUE(c.load().ok());
        const LegacyImport result = import_legacy(c, {old.path()});
        EXPECT_EQ(result.imported, QStringList{QStringLiteral("TessalBridge.ini: [Hotkeys] Forward")});
        EXPECT_EQ(c.hotkey(u"Forward"), QStringLiteral("F9"));
        EXPECT_TRUE(log_.contains(QStringLiteral("config: legacy import failed: 'utf-8' codec can't decode Tarvik.ini")));
    }
}

// The import stores nothing the next load would refuse: a misspelt word or a
// port that is no port stays behind, named, and the value in force stays.
TEST_F(ConfigTest, LegacyImportLeavesBehindValuesTheNextLoadWouldRefuse) {
    QTemporaryDir old;
    // SyncPort is numeric but not whole, and SyncServer is no listed word. The phrase is free text
    // and is taken, although it ends in a colon, which would also be a separator.
    write_bytes(old.filePath(QStringLiteral("TessalBridge.ini")),
                "[Settings]\nSyncPort = 8080.5\nSyncServer = enabled\nIntegratePhrase = Merge:\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const LegacyImport result = import_legacy(c, {old.path()});
    EXPECT_EQ(result.imported, QStringList{QStringLiteral("TessalBridge.ini: [Tessal] IntegratePhrase")});
    // Table order again: SyncServer is named first although SyncPort stands above it in the old
    // file.
    EXPECT_EQ(result.refused, (QStringList{QStringLiteral("TessalBridge.ini: [Tessal] SyncServer (must be on or off)"),
                                           QStringLiteral("TessalBridge.ini: [Tessal] SyncPort (must be a whole number "
                                                          "from 1 to 65535)")}));
    // The refused port is not stored at all, so the number below is the shipped default.
    EXPECT_FALSE(c.has(u"Tessal", u"SyncPort"));
    EXPECT_EQ(c.number(u"Tessal", u"SyncPort"), 17870.0);
}

// Config::set asks the same rule as the load, so no writer stores what the
// next load would refuse.
TEST_F(ConfigTest, SetStoresNothingTheNextLoadWouldRefuse) {
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_FALSE(c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("8080.5")));
    EXPECT_FALSE(c.set(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"), QStringLiteral("onn")));
    EXPECT_FALSE(c.has(u"Tessal", u"SyncPort"));
    EXPECT_FALSE(c.has(u"Privacy", u"AuditTrail"));
    // The value is quoted here, as it belongs to a plain setting; the refusals for secrets
    // elsewhere name only the key.
    EXPECT_TRUE(log_.contains(QStringLiteral("config: a setting was not stored: [Tessal] SyncPort 8080.5 refused")));
    // A leading plus sign is still a whole number in range, so the rule reads the value rather
    // than comparing its spelling.
    EXPECT_TRUE(c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("+8080")));
    EXPECT_EQ(c.number(u"Tessal", u"SyncPort"), 8080.0);
}

// Only a regular file is read: a FIFO would block start-up and --check until
// some writer came, a device would never end.
TEST_F(ConfigTest, ASettingsFileThatIsNoRegularFileIsRefusedUnread) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    // Opening a FIFO for reading normally waits for a writer, and none comes here. If the file
    // type were not checked first, the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(path().toLocal8Bit().constData(), 0600), 0);
    Config c(path(), desk_.os().data_protection());
    const ConfigResult loaded = c.load();
    EXPECT_EQ(loaded.status, ConfigResult::Status::Unreadable);
    EXPECT_EQ(loaded.error, QStringLiteral("TessalHub.ini is not a regular file"));
    // It counts as a failed load, so a save will not put a regular file in the FIFO's place.
    EXPECT_EQ(c.save().status, ConfigResult::Status::Refused);
    // Called directly, without a Config, on a device that yields zero bytes without end. The
    // message carries only the last part of the path.
    EXPECT_EQ(read_ini_file(QStringLiteral("/dev/zero")).error, QStringLiteral("zero is not a regular file"));
#endif
}

// Blanks inside the brackets are ignored when a section is looked up, but the header line itself
// is kept as the user wrote it. Reader and writer have to agree on this, or the save would add a
// second [General] that the next load refuses.
TEST_F(ConfigTest, AHeaderWithBlanksInsideItsBracketsIsThatSectionToEveryReader) {
    write_bytes(path(), "[ General ]\r\nTheme = light\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    EXPECT_EQ(c.get(u"General", u"Theme"), QStringLiteral("light"));
    EXPECT_EQ(c.sections(), QStringList{QStringLiteral("General")});
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    c.set(QStringLiteral("general"), QStringLiteral("Zoom"), QStringLiteral("2"));
    ASSERT_TRUE(c.save().ok());
    // Theme keeps its spelling because its line existed; Zoom is new and so is written in lower
    // case, inside the section it was set for.
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[ General ]\r\nTheme=dark\r\nzoom=2\r\n"));
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"General", u"Theme"), QStringLiteral("dark"));
    EXPECT_EQ(again.get(u"General", u"Zoom"), QStringLiteral("2"));

    // After trimming, both headers name one section, so this is the same fault as a section
    // repeated in identical spelling.
    write_bytes(path(), "[General]\r\nTheme = a\r\n[ General ]\r\nZoom = 1\r\n");
    EXPECT_EQ(again.load().status, ConfigResult::Status::Unreadable) << "the same section twice";
}

TEST_F(ConfigTest, ASecretIsProtectedWhateverItsClearTextLooksLike) {
    Config c(path(), desk_.os().data_protection());
    // The clear text starts with the very prefix that marks protected values. If the save judged
    // by the prefix alone, it would take this for already protected and write it out readable.
    const QString secret = QStringLiteral("protected:canary-lookalike-7");
    c.set(QStringLiteral("Credentials"), QStringLiteral("Site1"), secret);
    ASSERT_TRUE(c.save().ok());
    EXPECT_FALSE(read_bytes_or_none(path()).contains("canary"));
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Credentials", u"Site1"), secret);
    // Saved again unchanged, it keeps its protected form.
    ASSERT_TRUE(again.save().ok());
    Config third(path(), desk_.os().data_protection());
    ASSERT_TRUE(third.load().ok());
    EXPECT_EQ(third.get(u"Credentials", u"Site1"), secret);
}

TEST_F(ConfigTest, AKeyWhoseLowerCaseIsLongerStillFindsItsLine) {
    // The dotted capital I lower-cases to two characters.
    write_bytes(path(), "[Custom]\r\n\xc4\xb0x = 1\r\n[General]\r\nTheme = light\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    // The key is looked up in its original spelling. Its lower-case form is one character longer,
    // so a position or length measured in one form does not fit the other.
    EXPECT_EQ(c.get(u"Custom", u"\u0130x"), QStringLiteral("1"));
    // Two saves in a row: the second works on the file the first one wrote, where the odd key may
    // already have a new form.
    for (const char* theme : {"dark", "light"}) {
        c.set(QStringLiteral("General"), QStringLiteral("Theme"), QString::fromLatin1(theme));
        ASSERT_EQ(c.save().status, ConfigResult::Status::Ok) << theme;
    }
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Custom", u"\u0130x"), QStringLiteral("1"));
    // Still a single entry, so no save failed to find the key's line and added a copy.
    EXPECT_EQ(again.items(u"Custom").size(), 1u);
}

TEST_F(ConfigTest, AValueThatCannotBeWrittenBackIsRefusedByNameAndTheRestSaved) {
    write_bytes(path(), "[Tessal]\r\nIntegratePhrase = first\r\n[General]\r\nTheme = light\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    // Its second line would read as a comment.
    c.set(QStringLiteral("Tessal"), QStringLiteral("IntegratePhrase"), QStringLiteral("one\n; canary-two"));
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    // The status reports the refused key, yet the rest of the save is carried out: Theme is on
    // disk afterwards. Callers must not read KeysRefused as "nothing was written".
    const ConfigResult r = c.save();
    EXPECT_EQ(r.status, ConfigResult::Status::KeysRefused);
    EXPECT_TRUE(r.error.contains(QStringLiteral("[Tessal] integratephrase"))) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QStringLiteral("canary")));
    // The refused key keeps its old value and even its spaces around "=", while Theme's line is
    // rewritten as "Theme=dark".
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[Tessal]\r\nIntegratePhrase = first\r\n[General]\r\nTheme=dark\r\n"));
    EXPECT_TRUE(log_.contains(QStringLiteral("[Tessal] integratephrase cannot be written back in place")));
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));
}

// When one value cannot be written back, each other key is still written as
// a save writes it: keys of their own already in the key=value form stay as
// they are, one in another form is rewritten, and the keys set are saved.
TEST_F(ConfigTest, BesideAValueThatCannotBeWrittenBackEveryOtherKeyIsWrittenAsASaveWritesIt) {
    write_bytes(path(), "[Tessal]\r\nIntegratePhrase = first\r\n[Filler]\r\nk1=a\r\nk2 = b\r\nk3=c\r\n"
                        "[General]\r\nTheme = light\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    // As with ";", a continued line that starts with "#" would read as a comment, and half the
    // value would be lost at the next load.
    c.set(QStringLiteral("Tessal"), QStringLiteral("IntegratePhrase"), QStringLiteral("one\n# two"));
    c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    c.set(QStringLiteral("Filler"), QStringLiteral("k4"), QStringLiteral("d"));
    EXPECT_EQ(c.save().status, ConfigResult::Status::KeysRefused);
    // k4 is placed at the end of its own section, before [General], and k2 loses its spaces. Only
    // the phrase is left exactly as it was.
    EXPECT_EQ(read_bytes_or_none(path()), QByteArray("[Tessal]\r\nIntegratePhrase = first\r\n[Filler]\r\nk1=a\r\nk2=b\r\nk3=c\r\n"
                                             "k4=d\r\n[General]\r\nTheme=dark\r\n"));
    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.get(u"Filler", u"k4"), QStringLiteral("d"));
    EXPECT_EQ(again.get(u"Tessal", u"IntegratePhrase"), QStringLiteral("first"));
}

// A number no reader can use is refused where the file is read, by key, and
// the shipped default takes its place; the file keeps the user's text.
TEST_F(ConfigTest, NumbersOutOfTheirRangeAreRefusedByKeyAndTheDefaultUsed) {
    struct Case {
        const char* line;
        const char* section;
        const char* key;
        bool refused;
        QString value;  // what `value` gives after the load
    };
    // The port cases sit outside both ends of 1 to 65535: 0 is too low, 70000 too high. A delay
    // may have a fraction, so 2.5 is kept. A blank delay is no refusal and stays blank instead of
    // turning into the default.
    const Case cases[] = {
        {"ClipboardClearDelay = 1e308", "Privacy", "ClipboardClearDelay", true, "0"},
        {"ClipboardClearDelay = -5", "Privacy", "ClipboardClearDelay", true, "0"},
        {"ClipboardClearDelay = soon", "Privacy", "ClipboardClearDelay", true, "0"},
        {"ClipboardClearDelay = 2.5", "Privacy", "ClipboardClearDelay", false, "2.5"},
        {"ClipboardClearDelay =", "Privacy", "ClipboardClearDelay", false, ""},
        {"SyncPort = 1e30", "Tessal", "SyncPort", true, "17870"},
        {"SyncPort = 70000", "Tessal", "SyncPort", true, "17870"},
        {"SyncPort = 0", "Tessal", "SyncPort", true, "17870"},
        {"SyncPort = 18001", "Tessal", "SyncPort", false, "18001"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since all of them run through the same lines.
        SCOPED_TRACE(c.line);
        const QByteArray text = QByteArray("[") + c.section + "]\n" + c.line + "\n";
        write_bytes(path(), text);
        Config cfg(path(), desk_.os().data_protection());
        ASSERT_TRUE(cfg.load().ok());
        // For a refused case this is the default, so callers of value need no range check of their
        // own.
        EXPECT_EQ(cfg.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.value);
        const QStringList refused = cfg.refused_values();
        if (!c.refused) {
            EXPECT_TRUE(refused.isEmpty()) << refused.join(u';').toStdString();
            continue;
        }
        ASSERT_EQ(refused.size(), 1);
        EXPECT_TRUE(refused.front().startsWith(QStringLiteral("[%1] %2 ").arg(c.section, c.key)))
            << refused.front().toStdString();
        EXPECT_TRUE(refused.front().endsWith(QStringLiteral("the default %1 is used").arg(c.value)))
            << refused.front().toStdString();
        EXPECT_TRUE(log_.contains(QStringLiteral("config: ") + refused.front()));
        // Sets an unrelated key to make a real change, so the check below shows that saving
        // something else does not rewrite or repair the refused line.
        cfg.set(QStringLiteral("General"), QStringLiteral("LegacyImportDone"), QStringLiteral("on"));
        ASSERT_TRUE(cfg.save().ok());
        EXPECT_TRUE(read_bytes_or_none(path()).contains(QByteArray(c.line))) << "the refused line is left as it stands";
    }
}

// A chord no hotkey may take is refused where the file is read, by key, on
// start and on reload; the view and the file keep it as written, so the
// Settings page shows it beside its field.
TEST_F(ConfigTest, ChordsNoHotkeyMayTakeAreRefusedByKeyAndKeptAsWritten) {
    // CopyChord and ForwardFinal hold the same chord on purpose: one that the program sends itself
    // cannot also be a hotkey. Forward is refused for another reason, a bare letter, and Integrate
    // is a valid chord that must not be listed.
    const QByteArray text = "[Tessal]\nSyncPort = 70000\nCopyChord = Ctrl+Shift+C\n"
                            "[Hotkeys]\nForward = a\nForwardFinal = Ctrl+Shift+C\nIntegrate = Ctrl+Alt+9\n";
    write_bytes(path(), text);
    Config cfg(path(), desk_.os().data_protection());
    ASSERT_TRUE(cfg.load().ok());
    const QStringList expected = {
        "[Tessal] SyncPort 70000 refused (a whole number from 1 to 65535 is needed); the default 17870 is used",
        "[Hotkeys] Forward a refused (A types text in every program. Choose a key with Ctrl, Alt or Win, or an F key); "
        "it is not registered",
        "[Hotkeys] ForwardFinal Ctrl+Shift+C refused (Ctrl+Shift+C is sent by the Hub itself to select, copy and paste "
        "reports. Choose a different hotkey); it is not registered",
    };
    EXPECT_EQ(cfg.refused_values(), expected);
    for (const QString& line : expected) {
        EXPECT_TRUE(log_.contains(QStringLiteral("config: ") + line)) << line.toStdString();
    }
    // Unlike a refused number, a refused chord is not replaced by its default: the getter still
    // returns "a". Code that registers hotkeys must therefore consult the refusals and not rely on
    // this value.
    EXPECT_EQ(cfg.hotkey(u"Forward"), QStringLiteral("a"));
    EXPECT_EQ(cfg.hotkey(u"Integrate"), QStringLiteral("Ctrl+Alt+9"));

    write_bytes(path(), "[Hotkeys]\nForward = F9\nReverse = Esc\n");
    ASSERT_TRUE(cfg.reload().ok());
    // The reload builds the list anew: the port and the two chords refused before are gone, and
    // only the new fault remains.
    EXPECT_EQ(cfg.refused_values(),
              QStringList{"[Hotkeys] Reverse Esc refused (Escape is needed in every program to cancel and close dialogs. "
                          "Choose a key with Ctrl, Alt or Win, or an F key); it is not registered"});
    cfg.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
    ASSERT_TRUE(cfg.save().ok());
    Config reread(path(), desk_.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.get(u"Hotkeys", u"Reverse"), QStringLiteral("Esc")) << "a save keeps the refused chord";
}

// The import carries over no chord a hotkey may not take: it is left behind,
// said by key with the reason, and the chord in force stays.
TEST_F(ConfigTest, LegacyImportLeavesBehindChordsNoHotkeyMayTake) {
    QTemporaryDir old;
    write_bytes(old.filePath(QStringLiteral("Tarvik.ini")), "[Hotkeys]\nCapture = Ctrl+C\nSend = F9\nMode = F10\n");
    write_bytes(old.filePath(QStringLiteral("TessalBridge.ini")),
                "[Hotkeys]\nForward = a\nReverse = Delete\nIntegrate = F9\n");
    // Gives Reverse a chord of the user's own, to tell "the chord in force stays" apart from "the
    // default is used".
    write_bytes(path(), "[Hotkeys]\nReverse = Ctrl+Alt+R\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const LegacyImport result = import_legacy(c, {old.path()});
    EXPECT_EQ(result.status, LegacyImport::Status::Done);
    // Send is accepted with F9 from Tarvik.ini, which is handled first. That makes F9 taken by the
    // time TessalBridge.ini offers it for Integrate.
    EXPECT_EQ(result.imported, (QStringList{"Tarvik.ini: [Hotkeys] Send", "Tarvik.ini: [Hotkeys] Mode"}));
    const QStringList refused = {
        "Tarvik.ini: [Hotkeys] Capture (Ctrl+C is sent by the Hub itself to select, copy and paste reports. Choose a "
        "different hotkey)",
        "TessalBridge.ini: [Hotkeys] Forward (A types text in every program. Choose a key with Ctrl, Alt or Win, or an "
        "F key)",
        "TessalBridge.ini: [Hotkeys] Reverse (Delete edits text or moves through it in every program. Choose a key with "
        "Ctrl, Alt or Win, or an F key)",
        // Integrate comes first in the table, so taking F9 would refuse the Send just imported.
        "TessalBridge.ini: [Hotkeys] Integrate (Send and Integrate use the same hotkey (F9). Hotkeys must be different)",
    };
    EXPECT_EQ(result.refused, refused);
    EXPECT_EQ(c.hotkey(u"Capture"), Config::shipped_default(u"Hotkeys", u"Capture"));
    EXPECT_EQ(c.hotkey(u"Forward"), Config::shipped_default(u"Hotkeys", u"Forward"));
    EXPECT_EQ(c.hotkey(u"Reverse"), QStringLiteral("Ctrl+Alt+R")) << "the file's chord stays";
    EXPECT_EQ(c.hotkey(u"Integrate"), Config::shipped_default(u"Hotkeys", u"Integrate"));
    EXPECT_EQ(c.hotkey(u"Send"), QStringLiteral("F9"));
    // Checks the outcome as a whole: after the import, the chords from the file, the old files and
    // the defaults contain none that would be refused.
    EXPECT_TRUE(refused_hotkeys(*c.snapshot()).empty());
    // The log line also quotes the chord as written, here "a", which the returned list leaves out.
    EXPECT_TRUE(log_.contains(QStringLiteral("config: legacy import: TessalBridge.ini: [Hotkeys] Forward a not carried "
                                             "over (A types text in every program. Choose a key with Ctrl, Alt or "
                                             "Win, or an F key)")));
}

// A settings file no person wrote (megabytes of entries) is refused whole
// before it is parsed, and never rewritten.
TEST_F(ConfigTest, FileOverTheSizeLimitIsRefusedAndLeftAlone) {
    QByteArray text = "[Tessal]\nSyncPort = 18001\n[Filler]\n";
    // Adds entries until the text first passes the limit, so the file is too large by less than
    // one line.
    for (int i = 0; text.size() <= MAX_SETTINGS_FILE_BYTES; ++i) {
        text += "key" + QByteArray::number(i) + " = some value of a key\n";
    }
    write_bytes(path(), text);
    Config c(path(), desk_.os().data_protection());
    const ConfigResult loaded = c.load();
    EXPECT_EQ(loaded.status, ConfigResult::Status::Unreadable);
    EXPECT_EQ(loaded.error, QStringLiteral("TessalHub.ini is larger than 4 MB"));
    // The port in the second line is well formed, but nothing of a refused file is used, so the
    // default is read.
    EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("17870"));
    c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("1234"));
    EXPECT_EQ(c.save().status, ConfigResult::Status::Refused);
    EXPECT_EQ(read_bytes_or_none(path()), text);

    text.truncate(MAX_SETTINGS_FILE_BYTES);
    // Cutting at the limit may leave half an entry, and a last line without a separator would fail
    // for a different reason. Going back to the last line end keeps the text valid.
    text.truncate(text.lastIndexOf('\n') + 1);
    write_bytes(path(), text);
    // The same object loads again, so a good load clears the earlier failure.
    EXPECT_TRUE(c.load().ok()) << "up to the limit a file loads";
    EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("18001"));
}

// A save writes what was set over the file as it stands now: a key the user
// edited by hand since the load keeps the edit; a key edited both ways takes
// the value set here, and the log names it (never a value).
TEST_F(ConfigTest, ASaveKeepsHandEditsMadeSinceTheLoad) {
    write_bytes(path(), "[Tessal]\r\nSyncPort = 17870\r\nTitleFragment = Tessal AI\r\n[Privacy]\r\nAuditTrail = on\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    // Edited by hand while the program runs: one key only on disk, one on disk and here.
    write_bytes(path(), "[Tessal]\r\nSyncPort = 18000\r\nTitleFragment = canary-disk\r\n[Privacy]\r\nAuditTrail = on\r\n"
                        "[Sites]\r\nCurrent = North\r\n");
    // Now three versions of TitleFragment exist: the one loaded, the one on disk and the one set
    // here. Only this key differs from the loaded value on both sides, so only it is reported
    // below.
    ASSERT_TRUE(c.set(QStringLiteral("Tessal"), QStringLiteral("TitleFragment"), QStringLiteral("canary-page")));
    ASSERT_TRUE(c.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark")));
    ASSERT_TRUE(c.save().ok());

    Config again(path(), desk_.os().data_protection());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.value(u"Tessal", u"SyncPort"), QStringLiteral("18000")) << "the hand edit stays";
    EXPECT_EQ(again.value(u"Sites", u"Current"), QStringLiteral("North")) << "a key added by hand stays";
    EXPECT_EQ(again.value(u"Tessal", u"TitleFragment"), QStringLiteral("canary-page")) << "the set value wins";
    EXPECT_EQ(again.value(u"General", u"Theme"), QStringLiteral("dark"));
    // The saving object takes over the hand edits too. Otherwise it would go on running with the
    // port 17870 while the file says 18000.
    EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("18000")) << "the view is the file as written";
    EXPECT_TRUE(log_.contains(QStringLiteral("config: [Tessal] titlefragment was changed in TessalHub.ini since it was "
                                             "loaded; the value saved from the program replaces that edit")))
        << log_.text().toStdString();
    EXPECT_FALSE(log_.text().contains(QStringLiteral("syncport was changed")));
    EXPECT_FALSE(log_.text().contains(QStringLiteral("canary")));

    // A second save with nothing set changes no value.
    write_bytes(path(), read_bytes_or_none(path()).replace("SyncPort=18000", "SyncPort = 18001"));
    // Nothing was set since the last save, so the value in memory, 18000, must not be written over
    // the edit to 18001.
    ASSERT_TRUE(c.save().ok());
    ASSERT_TRUE(again.load().ok());
    EXPECT_EQ(again.value(u"Tessal", u"SyncPort"), QStringLiteral("18001"));
}

// A [DEFAULT] value a section inherits is judged by that section's rule, as
// its own would be: refused by key, the shipped default used, the file left as
// written; one the rule reads is inherited as before.
TEST_F(ConfigTest, DefaultSectionValuesAreReadAndRefusedByTheSectionsRule) {
    env_.set_edition(u"hipaa");
    // [Privacy] and [Tessal] are empty but have to be there, since only existing sections inherit.
    // The refusals are then reported under [Privacy], where the values would take effect, and not
    // under [DEFAULT].
    write_bytes(path(), "[DEFAULT]\r\nAuditTrail = onn\r\nClipboardPolicy = blokc\r\nClipboardClearDelay = 15s\r\n"
                        "TitleFragment = anything\r\n[Privacy]\r\n[Tessal]\r\n");
    Config c(path(), desk_.os().data_protection());
    ASSERT_TRUE(c.load().ok());
    const QStringList refused = c.refused_values();
    ASSERT_EQ(refused.size(), 3) << refused.join(u'\n').toStdString();
    EXPECT_TRUE(refused.filter(QStringLiteral("[Privacy] AuditTrail onn refused")).size() == 1);
    EXPECT_TRUE(refused.filter(QStringLiteral("[Privacy] ClipboardPolicy blokc refused")).size() == 1);
    EXPECT_TRUE(refused.filter(QStringLiteral("[Privacy] ClipboardClearDelay 15s refused")).size() == 1);
    EXPECT_TRUE(c.on(u"Privacy", u"AuditTrail")) << "the Secure default runs";
    // Compared with the edition's default rather than a fixed word, as this test runs in another
    // edition than the fixture starts with.
    EXPECT_EQ(c.word(u"Privacy", u"ClipboardPolicy"), edition_default(u"Privacy", u"ClipboardPolicy"));
    EXPECT_EQ(c.value(u"Privacy", u"ClipboardClearDelay"), edition_default(u"Privacy", u"ClipboardClearDelay"));
    // The text as written stays available beside the default in use, even though it was inherited.
    EXPECT_EQ(c.refused_text(u"Privacy", u"AuditTrail"), QStringLiteral("onn"));
    EXPECT_EQ(c.value(u"Tessal", u"TitleFragment"), QStringLiteral("anything")) << "a text key inherits as before";

    write_bytes(path(), "[DEFAULT]\r\nClipboardPolicy = Block\r\n[Privacy]\r\n");
    ASSERT_TRUE(c.load().ok());
    EXPECT_TRUE(c.refused_values().isEmpty());
    // "Block" is accepted and handed out in the list's own spelling, so callers can compare with
    // "block" directly.
    EXPECT_EQ(c.word(u"Privacy", u"ClipboardPolicy"), QStringLiteral("block"));
}

// The program's own save never makes a file the next start would refuse: an
// LF file just under the limit grows past it in CR LF form, so that save is
// refused and said, and the file stays as it was.
TEST_F(ConfigTest, ASaveThatWouldPassTheSizeLimitIsRefusedAndSaid) {
    QByteArray text = "[Tessal]\nSyncPort=18001\n[Filler]\n";
    // Long values keep the number of lines small enough to calculate with: each one adds about
    // 1010 bytes.
    const QByteArray filler(1000, 'x');
    // Stops within 1100 bytes of the limit, and the last line is too short to pass it, so the file
    // loads. It then has about four thousand lines, and one more byte for each CR takes the saved
    // form over the limit.
    while (text.size() < MAX_SETTINGS_FILE_BYTES - 1100) {
        // The current size serves as the key's number. It grows with each line, so no key repeats.
        text += "key" + QByteArray::number(text.size()) + "=" + filler + "\n";
    }
    write_bytes(path(), text);
    Config c(path(), desk_.os().data_protection());
    auto notifier = std::make_shared<RecordingNotifier>();
    c.set_notifier(notifier);
    ASSERT_TRUE(c.load().ok());
    ASSERT_TRUE(c.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("18002")));
    const ConfigResult saved = c.save();
    EXPECT_EQ(saved.status, ConfigResult::Status::WriteFailed);
    EXPECT_EQ(saved.error, QStringLiteral("TessalHub.ini would be larger than 4 MB, which no start would read"));
    // The size is checked before the file is replaced: it still has its LF line ends and the old
    // port.
    EXPECT_EQ(read_bytes_or_none(path()), text);
    ASSERT_EQ(notifier->messages().size(), 1u);
    EXPECT_EQ(notifier->messages()[0].title, QStringLiteral("Settings not saved"));
    // This load also drops the unsaved 18002, so the value below comes from the file.
    ASSERT_TRUE(c.load().ok()) << "the next start still reads its file";
    EXPECT_EQ(c.value(u"Tessal", u"SyncPort"), QStringLiteral("18001"));
}

// Every closed word list has its rule: a typo is refused by key and the
// shipped word runs (a typo in CtrlZScope no longer picks the narrow scope);
// any case of a listed word reads as listed; a blank answer stays "never".
TEST_F(ConfigTest, AClosedWordListRefusesATypoAndRunsItsDefault) {
    struct Case {
        const char* section;
        const char* key;
        const char* written;
        const char* read;  // what word() gives
        bool refused;
    };
    // Each typo is paired with the default that takes its place, and correct words are given in
    // another case to show that word returns the listed spelling: "powerscribe" gives
    // "PowerScribe" and "UIA" gives "uia". The two answers may be blank, which is neither refused
    // nor replaced by a default.
    const Case cases[] = {
        {"Dictation", "Source", "PowerScirbe", "Auto", true},
        {"Dictation", "Source", "powerscribe", "PowerScribe", false},
        {"Dictation", "ReverseMode", "section", "auto", true},
        {"Dictation", "ReadMode", "UIA", "uia", false},
        {"Dictation", "ReadMode", "shadw", "shadow", true},
        {"Dictation", "ImpressionList", "rft", "auto", true},
        {"PACS", "Type", "Velx", "Auto", true},
        {"PACS", "Type", "Sectra", "sectra", false},
        {"PowerScribe", "CapsLockMode", "ps_foreground", "activate_ps", true},
        {"PowerScribe", "CtrlZScope", "globl", "global", true},
        {"General", "AutoInstall", "maybe", "ask", true},
        {"General", "AutoInstall", "Always", "always", false},
        {"PowerScribe", "SaveAnswer", "Yse", "Yes", true},
        {"PowerScribe", "SaveAnswer", "", "", false},
        {"Velox", "ConfirmAnswer", "Noo", "No", true},
        {"Velox", "ConfirmAnswer", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + c.written);
        write_bytes(path(), QByteArray("[") + c.section + "]\n" + c.key + " = " + c.written + "\n");
        Config cfg(path(), desk_.os().data_protection());
        ASSERT_TRUE(cfg.load().ok());
        EXPECT_EQ(cfg.word(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), QString::fromLatin1(c.read));
        // The file holds a single key, so one refusal at most can come from it, and a higher count
        // would mean the same key was reported twice.
        EXPECT_EQ(cfg.refused_values().size(), c.refused ? 1 : 0) << cfg.refused_values().join(u';').toStdString();
    }
}
