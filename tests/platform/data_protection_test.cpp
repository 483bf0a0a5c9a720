/*
 * Checks sealing and opening of secrets with a key kept in a file, and the same service as a
 * simulated desktop provides it. The first protect call creates the key, and later objects on the
 * same path read it back, so what one sealed another can open. Failure comes back as an empty
 * optional, which is distinct from an optional holding zero bytes.
 */
#include "platform/sim/desktop.h"
#include "platform/sim/key_file_protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using tessal::platform::DataProtection;
using tessal::platform::sim::Desktop;
using tessal::platform::sim::KeyFileProtection;

namespace {

DataProtection::Bytes bytes(const std::string& s) {
    return DataProtection::Bytes(s.begin(), s.end());
}

bool contains(const DataProtection::Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Gives each test a directory of its own, named from a random number and the test name. SetUp only
// clears the path and does not create it, so tests see how the key file and its parent directories
// come into being.
class KeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tessal-dp-" + std::to_string(std::random_device()()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path key_path() const { return dir_ / "profile" / "protection.key"; }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(KeyFile, RoundTripsWithoutTheClearTextInTheBlob) {
    KeyFileProtection dp(key_path());
    const auto sealed = dp.protect(bytes("canary-secret-4711"));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(contains(*sealed, "canary-secret-4711"));
    EXPECT_EQ(dp.unprotect(*sealed), bytes("canary-secret-4711"));
    EXPECT_NE(dp.protect(bytes("canary-secret-4711")), sealed) << "a fresh nonce per call";
    // An empty secret still seals to a blob that opens to zero bytes; it is not treated as a
    // failure.
    EXPECT_EQ(dp.unprotect(*dp.protect({})), DataProtection::Bytes{});
}

TEST_F(KeyFile, KeyIsCreatedOnFirstUseReadableByTheUserAloneAndReused) {
    EXPECT_FALSE(std::filesystem::exists(key_path()));
    DataProtection::Bytes sealed;
    {
        KeyFileProtection first(key_path());
        sealed = first.protect(bytes("pw")).value();
    }
    namespace fs = std::filesystem;
#ifndef _WIN32  // Windows keeps it private through the profile's access list, not mode bits
    EXPECT_EQ(fs::status(key_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    // A complete key is exactly 32 bytes.
    EXPECT_EQ(fs::file_size(key_path()), 32u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(key_path().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file is left beside the key";
    KeyFileProtection later(key_path());
    EXPECT_EQ(later.unprotect(sealed), bytes("pw")) << "a later run opens what an earlier one sealed";
}

TEST_F(KeyFile, WideningPermissionsAreTakenBack) {
#ifdef _WIN32
    GTEST_SKIP() << "mode bits are POSIX; Windows keeps the key private through the profile's access list";
#endif
    namespace fs = std::filesystem;
    // Creates the key file, so that there are permissions to widen.
    KeyFileProtection(key_path()).protect(bytes("x"));
    std::filesystem::permissions(key_path(), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    // A new object has to load the existing key, and by the end of its protect call the group and
    // other bits must be gone.
    KeyFileProtection again(key_path());
    ASSERT_TRUE(again.protect(bytes("x")).has_value());
    EXPECT_EQ(fs::status(key_path()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(KeyFile, AnotherUsersBlobOrAlteredBytesDoNotOpen) {
    KeyFileProtection mine(key_path());
    KeyFileProtection theirs(dir_ / "other" / "protection.key");
    const auto sealed = mine.protect(bytes("pw")).value();
    EXPECT_FALSE(theirs.unprotect(sealed).has_value());
    // Flips the top bit of one byte at a time across the whole blob. Every position must be
    // covered by the integrity check, so a header byte that was ignored would fail here with its
    // index.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto altered = sealed;
        altered[i] ^= 0x80;
        EXPECT_FALSE(mine.unprotect(altered).has_value()) << "byte " << i;
    }
    EXPECT_FALSE(mine.unprotect(bytes("not a blob at all")).has_value());
    // No bytes at all is not a valid blob, unlike the sealed form of an empty secret.
    EXPECT_FALSE(mine.unprotect({}).has_value());
}

TEST_F(KeyFile, DamagedKeyFileIsNeverReplaced) {
    std::filesystem::create_directories(key_path().parent_path());
    // Leaves a five-byte file where a 32-byte key belongs. The temporary stream closes at the end
    // of the statement, so the bytes are on disk before protect looks at them.
    std::ofstream(key_path()) << "short";
    KeyFileProtection dp(key_path());
    EXPECT_FALSE(dp.protect(bytes("pw")).has_value());
    // The size still being 5 shows that protect failed without writing a new key over the file.
    EXPECT_EQ(std::filesystem::file_size(key_path()), 5u) << "secrets sealed under the old key stay recoverable";
}

TEST(DesktopProtection, InMemoryKeyByDefaultAndRefusalOnRequest) {
    Desktop desk;
    auto& dp = desk.os().data_protection();
    const auto sealed = dp.protect(bytes("pw")).value();
    EXPECT_EQ(dp.unprotect(sealed), bytes("pw"));
    Desktop other;
    EXPECT_FALSE(other.os().data_protection().unprotect(sealed).has_value()) << "each desktop is another user";
    // Refusal works in both directions, so even a blob this desktop opened a moment ago is turned
    // down.
    desk.key_file_protection().set_refusing(true);
    EXPECT_FALSE(dp.protect(bytes("pw")).has_value());
    EXPECT_FALSE(dp.unprotect(sealed).has_value());
}
