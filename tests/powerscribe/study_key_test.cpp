/*
 * Checks how StudyKey turns accession lists into tokens under a key it stores on disk, and what
 * becomes of that key when its file is fresh, in clear, damaged, unreadable or impossible to
 * write. The tests build StudyKey objects over a simulated desktop whose data directory is a
 * temporary folder, so a second object over the same desktop stands for a program restart. What
 * the two objects share is the key file, and comparing their tokens shows whether the key was kept
 * or replaced.
 */
#include "powerscribe/study_key.h"

#include "powerscribe/ps_state.h"

#include "platform/sim/desktop.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace tessal::test {
namespace {

using ps::StudyKey;

// The reference tokens below were computed apart from this program, with
// HMAC-SHA256 under this key.
const char* const KNOWN_KEY_HEX = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Each test gets its own folder and desktop, so no key file carries over from one test to the
// next.
class StudyKeyFile : public ::testing::Test {
protected:
    // The variable has to be set before a test builds its StudyKey, since it is what leads the
    // object to the temporary folder.
    StudyKeyFile() { desk_.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", data_dir_.path().toStdU16String()); }

    QString key_path() const { return data_dir_.filePath("state/studykey.json"); }

    // Replaces whatever the file held, because WriteOnly truncates. The bytes are flushed when f
    // closes on return, so a StudyKey built afterwards reads the full content. A failed ASSERT
    // leaves only this helper, not the calling test.
    void write_key_file(const QByteArray& bytes) {
        QDir().mkpath(data_dir_.filePath("state"));
        QFile f(key_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A missing file and an empty one both give an empty array, so the tests use isEmpty() to mean
    // that no key was stored.
    QByteArray key_file() const {
        QFile f(key_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before desk_ so that it is destroyed after it: the folder outlives the desktop that
    // points to it.
    QTemporaryDir data_dir_;
    platform::sim::Desktop desk_;
};

TEST_F(StudyKeyFile, TokenIgnoresOrderCaseBlanksAndRepeats) {
    StudyKey keys(desk_.os());
    const QString token = keys.study_key({"acc1", "B-22"});
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(token).hasMatch()) << token.toStdString();
    // Trimming, dropping the blank entry, ignoring case and merging the repeat leave ACC1 and
    // B-22, the same set as above.
    EXPECT_EQ(keys.study_key({" B-22 ", "", "ACC1", "acc1"}), token);
    EXPECT_NE(keys.study_key({"ACC1"}), token);
    EXPECT_EQ(keys.study_key({}), "");
    EXPECT_EQ(keys.study_key({" ", ""}), "");
}

TEST_F(StudyKeyFile, DifferentNonAsciiAccessionsKeepApart) {
    StudyKey keys(desk_.os());
    const QString first = keys.study_key({QStringLiteral("\u00C41")});
    EXPECT_NE(first, keys.study_key({QStringLiteral("\u00D61")}));
    // A conversion that replaced letters it could not represent with a question mark would make
    // these two equal.
    EXPECT_NE(first, keys.study_key({QStringLiteral("?1")}));
    EXPECT_EQ(first, keys.study_key({QStringLiteral("\u00E41")}));  // case still does not matter
}

// The token of the open study: none with no report open, the accessions' when
// they are known, and one per open when they are not.
TEST_F(StudyKeyFile, OpenTokenTellsEveryOpenOfAnUnknownStudyApart) {
    StudyKey keys(desk_.os());
    ps::PSState state;
    state.accessions = {"ACC1"};
    // The accessions are known but report_open is still false, and that alone must give an empty
    // token.
    state.study_seq = 4;
    EXPECT_EQ(keys.open_token(state), "") << "closed";
    state.report_open = true;
    EXPECT_EQ(keys.open_token(state), keys.study_key({"ACC1"}));

    state.accessions.clear();
    state.accessions_unknown = true;
    const QString unknown = keys.open_token(state);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(unknown).hasMatch()) << unknown.toStdString();
    EXPECT_EQ(keys.open_token(state), unknown) << "the same open keeps its token";
    // Only study_seq changes here, so the new token must come from it.
    state.study_seq = 6;
    const QString next = keys.open_token(state);
    EXPECT_NE(next, unknown) << "another open";
    EXPECT_NE(next, keys.study_key({"ACC1"}));
    // A later run of the program never gives an earlier run's unknown tokens.
    StudyKey restarted(desk_.os());
    // The state still has study_seq 6, so the difference has to come from the new object, while
    // the next check shows that the stored key is the same.
    EXPECT_NE(restarted.open_token(state), next);
    EXPECT_EQ(restarted.study_key({"ACC1"}), keys.study_key({"ACC1"}));
}

TEST_F(StudyKeyFile, ClearKeyFromAnOlderCopyIsUsedAndThenStoredProtected) {
    write_key_file(QByteArray(R"({"v": 1, "key": ")") + KNOWN_KEY_HEX + "\"}");
    StudyKey keys(desk_.os());
    // Given in lower case and reverse order, yet it must match the reference for ACC1 and B-22,
    // which pins the normalising as well as the HMAC.
    EXPECT_EQ(keys.study_key({"b-22", "acc1"}), "69f0137ba6c64a4cf39f8c66");
    // A non-ASCII letter counts as its UTF-8 bytes, after sorting by code point.
    EXPECT_EQ(keys.study_key({"\u00e9x", "a1"}), "93054b3fab8eca3404fc9081");

    const QByteArray stored = key_file();
    // Using the clear key must also rewrite the file, so that the key no longer lies readable on
    // disk.
    EXPECT_FALSE(stored.contains(KNOWN_KEY_HEX)) << stored.toStdString();
    EXPECT_TRUE(stored.startsWith(R"({"v": 1, "protected": ")")) << stored.toStdString();
    // The next start reads the protected form and keeps every token.
    StudyKey restarted(desk_.os());
    EXPECT_EQ(restarted.study_key({"ACC1", "B-22"}), "69f0137ba6c64a4cf39f8c66");
}

TEST_F(StudyKeyFile, NewKeySurvivesARestartAndDeletingItChangesTheTokens) {
    QString before;
    {
        StudyKey keys(desk_.os());
        before = keys.study_key({"ACC1"});
        EXPECT_EQ(keys.run_key().size(), 32);
    }
    EXPECT_FALSE(key_file().isEmpty());
    EXPECT_EQ(StudyKey(desk_.os()).study_key({"ACC1"}), before);
    ASSERT_TRUE(QFile::remove(key_path()));
    // With the file gone a fresh key is made, so the same accession gets another token.
    EXPECT_NE(StudyKey(desk_.os()).study_key({"ACC1"}), before);
}

TEST_F(StudyKeyFile, AFileThatHoldsNoKeyIsMovedAsideAndReplaced) {
    const std::vector<QByteArray> files = {
        "not json",
        R"(["key"])",
        R"({"v": 1, "key": "000102030405060708090a0b0c0d0e"})",   // 15 bytes
        R"({"v": 1, "key": "zz0102030405060708090a0b0c0d0e0f"})",  // not hexadecimal
        R"({"v": 1, "key": "000102030405060708090a0b0c0d0e0f1"})", // odd digit count
        R"({"v": 1, "key": 42})",
        R"({"v": 1, "protected": "!!!"})",
        R"({"v": 1})",
    };
    for (const auto& content : files) {
        SCOPED_TRACE(content.toStdString());
        // Clears what the previous round set aside, as the check below expects exactly one such
        // file per round.
        for (const QString& old : QDir(data_dir_.filePath("state")).entryList({"studykey.damaged-*"})) {
            QFile::remove(data_dir_.filePath("state/" + old));
        }
        write_key_file(content);
        StudyKey keys(desk_.os());
        const QString token = keys.study_key({"ACC1"});
        EXPECT_EQ(token.size(), 24);
        EXPECT_NE(key_file(), content);
        // A second object reaches the same token only if the replacement key was really stored.
        EXPECT_EQ(StudyKey(desk_.os()).study_key({"ACC1"}), token);
        const QStringList aside = QDir(data_dir_.filePath("state")).entryList({"studykey.damaged-*.json"});
        // Must stop the test on failure, because aside[0] is read next.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(data_dir_.filePath("state/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
    }
}

TEST_F(StudyKeyFile, AKeyThatCannotBeOpenedNowIsKeptForTheNextStart) {
    LogCapture log;
    // Shares the data folder with desk_ but has its own key protection, so a key stored by one
    // cannot be opened by the other.
    platform::sim::Desktop other_user;
    other_user.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", data_dir_.path().toStdU16String());
    const QString theirs = StudyKey(other_user.os()).study_key({"ACC1"});
    const QByteArray their_file = key_file();
    // Computed under a temporary key, which is why it differs from theirs while the file stays
    // untouched.
    const QString ours = StudyKey(desk_.os()).study_key({"ACC1"});
    EXPECT_NE(ours, theirs);
    EXPECT_EQ(key_file(), their_file) << "the file is not written over";
    EXPECT_TRUE(QDir(data_dir_.filePath("state")).entryList({"studykey.damaged-*"}).isEmpty());
    EXPECT_TRUE(log.contains("state server: study key cannot be opened by this Windows user now; "
                             "study tokens hold for this session only"))
        << log.text().toStdString();
    // Where the key opens again (the profile is back), every token is as it was.
    EXPECT_EQ(StudyKey(other_user.os()).study_key({"ACC1"}), theirs);
}

TEST_F(StudyKeyFile, KeyThatCannotBeStoredHoldsForThisObjectOnly) {
    LogCapture log;
    desk_.key_file_protection().set_refusing(true);  // and so nothing may go to disk
    StudyKey keys(desk_.os());
    const QString token = keys.study_key({"ACC1"});
    EXPECT_EQ(keys.study_key({"acc1"}), token);
    EXPECT_TRUE(key_file().isEmpty());
    EXPECT_TRUE(log.contains("state server: study key could not be stored; study tokens hold for this session only"))
        << log.text().toStdString();
    // Nothing was stored, so a second object has no key to read and makes its own.
    EXPECT_NE(StudyKey(desk_.os()).study_key({"ACC1"}), token);
}

}  // namespace
}  // namespace tessal::test
