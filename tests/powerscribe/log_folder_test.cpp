/*
 * Runs fresh() and matching_files() over files made through LogFolder. The tests set the modified
 * times themselves and pass the current time as an argument, so the results do not depend on when
 * they run.
 */
#include "powerscribe/log_folder.h"

#include "support/powerscribe_harness.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

using testing::LogFolder;

constexpr double NOW = 1790000000.0;

TEST(Fresh, TrueWhenAMatchingFileWasWrittenWithinTheLimit) {
    LogFolder folder;
    folder.write("RadWhereCOM_20260901.log", "x");
    folder.set_mtime("RadWhereCOM_20260901.log", NOW - 3 * RADWHERE_FRESH_S);
    folder.write("Other_20261001.log", "x");  // recent, but not of the family
    folder.set_mtime("Other_20261001.log", NOW - 10);
    EXPECT_FALSE(fresh(folder.path(), u"RadWhereCOM_*.log", RADWHERE_FRESH_S, NOW));

    // This file's age is exactly RADWHERE_FRESH_S, which still counts as fresh, while a limit one
    // second shorter refuses the same file. The name differs from the pattern in case only.
    folder.write("radwherecom_20260915.LOG", "x");
    folder.set_mtime("radwherecom_20260915.LOG", NOW - RADWHERE_FRESH_S);
    EXPECT_TRUE(fresh(folder.path(), u"RadWhereCOM_*.log", RADWHERE_FRESH_S, NOW));
    EXPECT_FALSE(fresh(folder.path(), u"RadWhereCOM_*.log", RADWHERE_FRESH_S - 1, NOW));
}

TEST(Fresh, FalseForAFolderThatCannotBeListed) {
    LogFolder folder;
    EXPECT_FALSE(fresh(folder.file("missing"), u"*", RADWHERE_FRESH_S, NOW));
    folder.write("plain-file", "x");
    EXPECT_FALSE(fresh(folder.file("plain-file"), u"*", RADWHERE_FRESH_S, NOW));
}

TEST(MatchingFiles, ListsOnlyRegularFilesOfThePattern) {
    LogFolder folder;
    folder.write("PS360APP1.log", "");
    folder.write("ps360app2.LOG", "");
    folder.write("PS360APP3.txt", "");
    // A folder whose name fits the pattern must stay out of the list, so the name alone does not
    // decide.
    QDir(folder.path()).mkdir("PS360APP4.log");
    const auto files = matching_files(folder.path(), u"PS360APP*.log");
    ASSERT_TRUE(files);
    QStringList names;
    for (const FolderFile& file : *files) {
        names.append(file.name);
        EXPECT_EQ(file.path, folder.file(file.name));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"PS360APP1.log", "ps360app2.LOG"}));
    // A folder that cannot be listed gives nullopt, which a caller can tell from an empty list.
    EXPECT_EQ(matching_files(folder.file("missing"), u"*"), std::nullopt);
}

}  // namespace
}  // namespace tessal::ps
