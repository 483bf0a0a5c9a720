/*
 * Checks where settings, prompts, logs and state files end up, by running the path functions
 * against a scripted environment and a temporary folder tree. A test changes the executable path,
 * home or variables through env() and then asks through os_env(); both reach the same Desktop, so
 * a change shows in the next call. Several path functions create the folder they name, so the
 * tests look at the disk after the call. The first-run tests also bind an edition before copying
 * prompts.
 */
#include "core/paths.h"

#include "support/file_bytes.h"
#include "support/bound_environment.h"
#include "support/u16_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessal::core;
using tessal::platform::sim::Desktop;
using tessal::platform::sim::ScriptedEnvironment;
using tessal::test::read_bytes;
using tessal::test::u16;

namespace {

// An installed copy: the executable in its own folder, a home with the OS's
// local application data folder, nothing else set.
class PathsTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so folders and scripted values from one test
    // do not reach the next. A failed ASSERT here keeps the test body from running without a
    // usable temporary folder.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QDir(root_.path()).mkpath("install");
        QDir(root_.path()).mkpath("home/.local/share");
        env().set_executable_path(u16(root_.filePath("install/tessalhub")));
        env().set_home_dir(u16(root_.filePath("home")));
        env().set_local_appdata_dir(u16(root_.filePath("home/.local/share")));
    }

    ScriptedEnvironment& env() { return desk_.scripted_environment(); }
    const tessal::platform::Environment& os_env() { return desk_.os().environment(); }
    // Expected paths are compared as strings, so they are cleaned to one spelling; the path need
    // not exist.
    QString at(const QString& relative) { return QDir::cleanPath(root_.filePath(relative)); }

    Desktop desk_;
    // Deletes the whole tree when the fixture is destroyed, including folders the path functions
    // made.
    QTemporaryDir root_;
};

}  // namespace

TEST_F(PathsTest, InstalledCopyLivesBesideItsExecutable) {
    EXPECT_TRUE(is_frozen(os_env()));
    EXPECT_EQ(app_dir(os_env()), at("install"));
    EXPECT_EQ(config_path(os_env()), at("install/TessalHub.ini"));
    EXPECT_EQ(prompts_dir(os_env()), at("install/prompts"));
    // The ":/" prefix names a Qt resource built into the executable, so an installed copy needs no
    // prompt folder on disk to copy from.
    EXPECT_EQ(shipped_prompts_dir(os_env()), ":/prompts");
}

TEST_F(PathsTest, BuildTreeExecutableRunsFromTheSources) {
    // An executable below the build folder counts as a source build: app_dir becomes the source
    // folder, not the folder that holds the executable.
    env().set_executable_path(u16(QStringLiteral(TESSAL_TEST_BINARY_DIR "/src/app/tessalhub")));
    EXPECT_FALSE(is_frozen(os_env()));
    EXPECT_EQ(app_dir(os_env()), QDir::cleanPath(QStringLiteral(TESSAL_TEST_SOURCE_DIR)));
    EXPECT_EQ(shipped_prompts_dir(os_env()), QDir::cleanPath(QStringLiteral(TESSAL_TEST_SOURCE_DIR "/prompts")));
    // A folder that merely starts with the build folder's name is not inside it.
    env().set_executable_path(u16(QStringLiteral(TESSAL_TEST_BINARY_DIR "-copy/tessalhub")));
    EXPECT_TRUE(is_frozen(os_env()));
}

TEST_F(PathsTest, LocalApplicationDataPrefersTheVariableThenTheOsFolderThenTheHome) {
    EXPECT_EQ(local_appdata(os_env()), at("home/.local/share"));
    // A variable set to an empty text counts as unset, so the OS folder still answers.
    env().set_variable(u"LOCALAPPDATA", u"");
    EXPECT_EQ(local_appdata(os_env()), at("home/.local/share"));
    env().set_variable(u"LOCALAPPDATA", u16(root_.filePath("appdata")));
    EXPECT_EQ(local_appdata(os_env()), at("appdata"));
    // The variable outranks the OS folder, so it has to go before the steps below can show
    // anything.
    env().unset_variable(u"LOCALAPPDATA");
    // A fresh account without the folder yet: it is made.
    env().set_local_appdata_dir(u16(root_.filePath("fresh/.local/share")));
    EXPECT_EQ(local_appdata(os_env()), at("fresh/.local/share"));
    EXPECT_TRUE(QFileInfo(at("fresh/.local/share")).isDir());
    // One that cannot be made: the home, never the program's folder.
    tessal::test::write_bytes(root_.filePath("blocked"), "a file, not a folder");
    // "blocked" is a regular file, so no folder can be created beneath it, whatever the account's
    // permissions.
    env().set_local_appdata_dir(u16(root_.filePath("blocked/.local/share")));
    EXPECT_EQ(local_appdata(os_env()), at("home"));
    env().set_home_dir(u"");
    // The OS folder is still blocked and now the home is empty too, which leaves the executable's
    // folder as the last resort.
    EXPECT_EQ(local_appdata(os_env()), at("install"));
}

// A build from the sources started in its checkout, on an account without
// ~/.local/share: the data and the pace state go to the user's folders, not
// into the checkout.
TEST_F(PathsTest, ASourceBuildOnAFreshAccountWritesNothingIntoTheCheckout) {
    env().set_executable_path(u16(QStringLiteral(TESSAL_TEST_BINARY_DIR "/src/app/tessalhub")));
    // SetUp made home/.local/share but not home/fresh, so the expected paths show that a missing
    // folder is created and used instead of falling back.
    env().set_local_appdata_dir(u16(root_.filePath("home/fresh/.local/share")));
    EXPECT_EQ(data_dir(os_env()), at("home/fresh/.local/share/TessalHub"));
    EXPECT_EQ(orbell_state_path(os_env()), at("home/fresh/.local/share/Orbell/state.json"));
}

TEST_F(PathsTest, DataFolderAndItsFilesAreCreated) {
    const QString data = at("home/.local/share/TessalHub");
    EXPECT_EQ(data_dir(os_env()), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(log_path(os_env()), data + "/logs/TessalHub.log");
    EXPECT_TRUE(QFileInfo(data + "/logs").isDir());
    EXPECT_EQ(state_path(os_env(), "studykey"), data + "/state/studykey.json");
    EXPECT_TRUE(QFileInfo(data + "/state").isDir());
    EXPECT_EQ(audit_dir(os_env()), data + "/audit");
    EXPECT_TRUE(QFileInfo(data + "/audit").isDir());
    // Asking for the log path creates its folder but not the file itself.
    EXPECT_FALSE(QFileInfo::exists(data + "/logs/TessalHub.log"));
}

TEST_F(PathsTest, DataFolderOverride) {
    // Blanks around the override are trimmed, and the folder is used as given: no "TessalHub"
    // level is added below it.
    env().set_variable(u"TESSALHUB_DATA_DIR", u16("  " + root_.filePath("custom/data") + "\t"));
    EXPECT_EQ(data_dir(os_env()), at("custom/data"));
    EXPECT_TRUE(QFileInfo(at("custom/data")).isDir());
    // An override of nothing but blanks is treated as not set.
    env().set_variable(u"TESSALHUB_DATA_DIR", u"   ");
    EXPECT_EQ(data_dir(os_env()), at("home/.local/share/TessalHub"));
}

TEST_F(PathsTest, UncreatableDataFolderFallsBesideTheExecutable) {
    tessal::test::write_bytes(root_.filePath("blocker"), "a file, not a folder");
    env().set_variable(u"TESSALHUB_DATA_DIR", u16(root_.filePath("blocker/data")));
    EXPECT_EQ(data_dir(os_env()), at("install/data"));
    EXPECT_TRUE(QFileInfo(at("install/data")).isDir());
    // A failed override does not fall back to the usual data folder; that folder is not even
    // created as a side effect.
    EXPECT_FALSE(QFileInfo::exists(at("home/.local/share/TessalHub")));
    // The log path is built on the data folder, so it follows the same fallback.
    EXPECT_EQ(log_path(os_env()), at("install/data/logs/TessalHub.log"));
}

TEST_F(PathsTest, PaceTimerStateFolder) {
    EXPECT_EQ(orbell_state_path(os_env()), at("home/.local/share/Orbell/state.json"));
    EXPECT_TRUE(QFileInfo(at("home/.local/share/Orbell")).isDir());
    // This override also names the final folder, so state.json sits directly in "pace" without an
    // "Orbell" level.
    env().set_variable(u"ORBELL_DATA_DIR", u16(" " + root_.filePath("pace") + " "));
    EXPECT_EQ(orbell_state_path(os_env()), at("pace/state.json"));
    EXPECT_TRUE(QFileInfo(at("pace")).isDir());
}

// The test executable carries tests/fixtures/prompts as its shipped prompts.
TEST_F(PathsTest, FirstRunCopiesMissingPromptsAndNeverOverwrites) {
    tessal::test::BoundEnvironment edition(u"personal");
    // The return value lists the names of the files copied in this call, which lets the checks
    // below tell a copy from a file that was already there.
    EXPECT_EQ(materialize_first_run(os_env()), (QStringList{"prompt.md", "prompt_bmd.md"}));
    EXPECT_EQ(read_bytes(at("install/prompts/prompt_bmd.md")),
              read_bytes(QStringLiteral(TESSAL_FIXTURES_DIR "/prompts/prompt_bmd.md")));
    EXPECT_FALSE(QFileInfo::exists(at("install/prompts/readme.txt")));
    // Both prompts are present now, so a repeated call copies nothing and returns an empty list.
    EXPECT_EQ(materialize_first_run(os_env()), QStringList{});

    QDir(root_.path()).mkpath("elsewhere/prompts");
    tessal::test::write_bytes(at("elsewhere/prompts/prompt.md"), "edited by the user");
    // The second argument replaces the program's folder as the base, and "prompts" is still added
    // below it. The file already there is missing from the result, and the next check confirms its
    // bytes are unchanged.
    EXPECT_EQ(materialize_first_run(os_env(), at("elsewhere")), QStringList{"prompt_bmd.md"});
    EXPECT_EQ(read_bytes(at("elsewhere/prompts/prompt.md")), "edited by the user");
}

TEST_F(PathsTest, FirstRunDoesNothingInTheDistributedEditions) {
    for (const char16_t* word : {u"portable", u"hipaa"}) {
        // Declared inside the loop, so one binding is destroyed before the next word is bound.
        tessal::test::BoundEnvironment edition(word);
        EXPECT_EQ(materialize_first_run(os_env()), QStringList{});
        // The target folder must not be created either, not just left empty.
        EXPECT_FALSE(QFileInfo::exists(at("install/prompts")));
    }
}

TEST_F(PathsTest, FirstRunFromTheSourcesDoesNotCopyOntoItself) {
    tessal::test::BoundEnvironment edition(u"personal");
    // For a source build the shipped prompts are the source tree's own prompts folder, so source
    // and target coincide and nothing is missing.
    env().set_executable_path(u16(QStringLiteral(TESSAL_TEST_BINARY_DIR "/src/app/tessalhub")));
    EXPECT_EQ(materialize_first_run(os_env()), QStringList{});
}

TEST(Resources, EditionMarkerIsBuiltIn) {
    EXPECT_TRUE(QFile::exists(resource_path("edition.txt")));
    // The text comes back untrimmed, with its final newline. The expected word is a build
    // definition, so the test follows the configured edition.
    EXPECT_EQ(read_text("edition.txt"), QStringLiteral(TESSAL_EXPECTED_EDITION "\n"));
    EXPECT_FALSE(QFile::exists(resource_path("no-such-resource.txt")));
    // A missing resource gives no value instead of an empty text.
    EXPECT_EQ(read_text("no-such-resource.txt"), std::nullopt);
}
