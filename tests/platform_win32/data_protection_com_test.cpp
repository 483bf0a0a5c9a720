// DPAPI, COM apartments and thread names against the real calls, under Wine in CI.
#include "platform/win32/com_apartment.h"
#include "platform/win32/dpapi_protection.h"
#include "platform/win32/thread_names.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace tessal::platform;

namespace {

DataProtection::Bytes bytes(const std::string& s) {
    return DataProtection::Bytes(s.begin(), s.end());
}

}  // namespace

TEST(DpapiProtection, RoundTripsAndRejectsAlteredBlobs) {
    win32::DpapiProtection dp;
    const auto sealed = dp.protect(bytes("canary-secret-4711"));
    ASSERT_TRUE(sealed.has_value());
    const std::string blob(sealed->begin(), sealed->end());
    // A protect that merely copied its input would still pass the round trip, so the plain text
    // must not appear in the blob.
    EXPECT_EQ(blob.find("canary-secret-4711"), std::string::npos);
    EXPECT_EQ(dp.unprotect(*sealed), bytes("canary-secret-4711"));

    auto altered = *sealed;
    // XOR with a non-zero value is sure to change the byte, so this blob differs from the sealed
    // one in exactly one place.
    altered[altered.size() / 2] ^= 0x55;
    EXPECT_FALSE(dp.unprotect(altered).has_value());
    EXPECT_FALSE(dp.unprotect(bytes("not a blob")).has_value());
    EXPECT_FALSE(dp.unprotect({}).has_value());
    // Empty input still gives a real blob, and opening that yields an engaged optional holding no
    // bytes, unlike the nullopt for an empty blob above.
    const auto empty = dp.protect({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(dp.unprotect(*empty), DataProtection::Bytes{});
}

TEST(ComApartment, JoinsOnceAndReportsAThreadAlreadyInAnotherModel) {
    win32::ComApartment com;
    Com::Status first, second, mta;
    // Apartment membership belongs to a thread, so each case starts on a fresh one, and the
    // results are checked after the join.
    std::thread([&] {
        first = com.initialize_thread();
        second = com.initialize_thread();  // S_FALSE: already in its apartment
    }).join();
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(second.ok) << second.error;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        mta = com.initialize_thread();
    }).join();
    EXPECT_FALSE(mta.ok);
    EXPECT_NE(mta.error.find("RPC_E_CHANGED_MODE"), std::string::npos) << mta.error;
}

TEST(ComApartment, AThreadHoldsOneMembershipHoweverOftenItJoins) {
    // The thread leaves its apartment when it ends; a second join must not
    // leave a count behind that keeps it inside.
    win32::ComApartment com;
    // An ASSERT inside the lambda leaves only the lambda; starting from a failure code makes the
    // final check fail too in that case.
    HRESULT after_leaving = E_FAIL;
    std::thread([&] {
        ASSERT_TRUE(com.initialize_thread().ok);
        ASSERT_TRUE(com.initialize_thread().ok);
        CoUninitialize();  // what the thread's end does: out of the apartment
        // Had the second join added a count, one CoUninitialize would leave the thread in its
        // apartment and this call would answer RPC_E_CHANGED_MODE. S_OK, rather than S_FALSE,
        // shows that no membership was left.
        after_leaving = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(after_leaving)) {
            CoUninitialize();
        }
    }).join();
    EXPECT_EQ(after_leaving, S_OK);
}

TEST(ThreadNames, NameIsReadBackThroughTheOs) {
    using GetFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) {
        GTEST_SKIP() << "this Windows (or Wine) has no GetThreadDescription";
    }
    std::wstring read;
    std::thread([&] {
        win32::ThreadNames().set_current_name(u"tessalhub-jobs-dictation");
        PWSTR name = nullptr;
        if (SUCCEEDED(get(GetCurrentThread(), &name)) && name != nullptr) {
            read = name;
            // The system allocates the string and the caller must free it, so it is copied into
            // `read` first.
            LocalFree(name);
        }
    }).join();
    EXPECT_EQ(read, L"tessalhub-jobs-dictation");
}
