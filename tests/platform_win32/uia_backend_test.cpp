// The UI Automation client of the Win32 backend. A system whose automation
// client lacks a call the test needs (Wine 8 has no client at all; later Wine
// has one without a control-view walker) is told apart by asking that client
// directly, before the backend: then the backend must fail cleanly, and the
// skip names the call the system refused. So is a machine where the test's
// stand-in server is registered in the system client's place. Everywhere
// else the backend must read the window.
#include "platform/com.h"
#include "platform/uia.h"
#include "platform/win32/win32_os.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property and control type ids

#include "platform/win32/uia_client_decls.h"
#include "uia_stand_in_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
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

// Releases a COM interface at the end of a scope.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) {
            p->Release();
        }
    }
    void** out() { return reinterpret_cast<void**>(&p); }
};

std::string refused(const char* call, HRESULT hr) {
    std::ostringstream out;
    out << "this system's UI Automation client cannot do what the test needs: " << call << " answered 0x" << std::hex
        << static_cast<unsigned long>(hr);
    return out.str();
}

// The first call the test needs that the system's own automation client
// refuses, asked of it directly; nothing when it does them all.
std::optional<std::string> refused_by_the_system(HWND hwnd) {
    namespace uia = tessal::platform::win32::uia;
    if (const auto stand_in = tessal::test::uia_stand_in::registered_stand_in()) {
        // It serves only the Win32UiaStandIn rows, and refuses everyone else.
        return "CUIAutomation is registered to the test's stand-in server here (" +
               std::string(stand_in->begin(), stand_in->end()) + "), not to the system's client";
    }
    Held<uia::IUIAutomation> automation;
    HRESULT hr = CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::IID_IUIAutomation,
                                  automation.out());
    if (FAILED(hr) || !automation.p) {
        return refused("CoCreateInstance of CUIAutomation", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationTreeWalker> walker;
    hr = automation.p->get_ControlViewWalker(&walker.p);
    if (FAILED(hr) || !walker.p) {
        return refused("get_ControlViewWalker", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationElement> element;
    hr = automation.p->ElementFromHandle(hwnd, &element.p);
    if (FAILED(hr) || !element.p) {
        return refused("ElementFromHandle", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    for (const auto& [id, name] : {std::pair{UIA_NativeWindowHandlePropertyId, "the native window handle"},
                                   std::pair{UIA_ControlTypePropertyId, "the control type"},
                                   std::pair{UIA_NamePropertyId, "the name"},
                                   std::pair{UIA_ClassNamePropertyId, "the class name"}}) {
        VARIANT value;
        VariantInit(&value);
        hr = element.p->GetCurrentPropertyValue(id, &value);
        VariantClear(&value);
        if (FAILED(hr)) {
            return refused((std::string("GetCurrentPropertyValue of ") + name).c_str(), hr);
        }
    }
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = control_type::kWindow;
    Held<uia::IUIAutomationCondition> condition;
    hr = automation.p->CreatePropertyCondition(UIA_ControlTypePropertyId, type, &condition.p);
    if (FAILED(hr) || !condition.p) {
        return refused("CreatePropertyCondition", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationElementArray> found;
    hr = element.p->FindAll(uia::TreeScope_Subtree, condition.p, &found.p);
    if (FAILED(hr)) {
        return refused("FindAll", hr);
    }
    return std::nullopt;
}

}  // namespace

TEST(Win32Uia, ReadsItsOwnWindowOrFailsCleanlyWithoutAClient) {
    win32::Win32Os os;
    ASSERT_TRUE(os.com().initialize_thread().ok);
    HWND hwnd = make_window(L"Tessal automation test");
    ASSERT_NE(hwnd, nullptr);
    if (const auto reason = refused_by_the_system(hwnd)) {
        // What the backend cannot have, it reports as a failure with a code.
        auto created = os.ui_automation().create_client();
        if (!created.ok()) {
            EXPECT_NE(created.error().code, 0u);
        } else if (auto element = created.value()->element_from_window(
                       static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)));
                   !element.ok()) {
            EXPECT_NE(element.error().code, 0u);
        }
        DestroyWindow(hwnd);
        GTEST_SKIP() << *reason;
    }
    auto created = os.ui_automation().create_client();
    ASSERT_TRUE(created.ok()) << "the system's client does what the test needs, the backend's answered 0x"
                              << std::hex << created.error().code;
    ASSERT_TRUE(created.value());
    auto client = created.value();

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
