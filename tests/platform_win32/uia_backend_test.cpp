// The UI Automation client of the Win32 backend. Wine has no automation
// client to speak of, so there the test checks that creating one fails
// cleanly and says it skipped the rest.
#include "platform/com.h"
#include "platform/uia.h"
#include "platform/win32/win32_os.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace tessal::platform;

namespace {

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND make_window(const wchar_t* title) {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plain_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TessalUiaTestWindow";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(0, L"TessalUiaTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

TEST(Win32Uia, ReadsItsOwnWindowOrFailsCleanlyWithoutAClient) {
    win32::Win32Os os;
    ASSERT_TRUE(os.com().initialize_thread().ok);
    auto created = os.ui_automation().create_client();
    if (!created.ok()) {
        EXPECT_NE(created.error().code, 0u);
        GTEST_SKIP() << "skipped: this system has no UI Automation client (CoCreateInstance answered 0x" << std::hex
                     << created.error().code << ")";
    }
    ASSERT_TRUE(created.value());
    auto client = created.value();

    HWND hwnd = make_window(L"Tessal automation test");
    ASSERT_NE(hwnd, nullptr);
    const WindowId id = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd));
    auto element = client->element_from_window(id);
    ASSERT_TRUE(element.ok());
    ASSERT_TRUE(element.value());
    EXPECT_EQ(element.value()->native_window().value_or(0), id);
    EXPECT_EQ(element.value()->control_type().value_or(0), control_type::kWindow);
    EXPECT_EQ(element.value()->name().value_or(u""), u"Tessal automation test");
    EXPECT_EQ(element.value()->class_name().value_or(u""), u"TessalUiaTestWindow");
    const auto found = element.value()->find_all(UiaScope::subtree, UiaCondition::of_type(control_type::kWindow));
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value().empty());

    Result<std::u16string> elsewhere = std::u16string();
    std::thread([&] { elsewhere = element.value()->name(); }).join();
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error().code, kRpcWrongThread);
    DestroyWindow(hwnd);
}
