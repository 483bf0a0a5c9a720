// The UI Automation client of the Win32 backend. A system whose automation
// client lacks a call the test needs (Wine 8 has no client at all; later Wine
// has one without a control-view walker) is told apart by asking that client
// directly, before the backend: then the backend must fail cleanly, and the
// skip names the call the system refused. So is a machine where the test's
// stand-in server is registered in the system client's place. Everywhere
// else the backend must read the window.
#include "platform/com.h"
#include "platform/uia.h"
#include "platform/win32/ui_automation.h"
#include "platform/win32/win32_os.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property and control type ids

#include <richedit.h>

#include "platform/win32/uia_client_decls.h"
#include "platform/win32/wide.h"
#include "uia_provider_decls.h"
#include "uia_stand_in_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// ---- The rows only a real Windows machine runs: text through the system's
// client, from the system's RichEdit and from a provider of the test's own.

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The first call of the text rows that the system's own client refuses for
// the text control under `top`, asked of it directly; nothing when it does
// them all.
std::optional<std::string> text_refused_by_the_system(HWND top) {
    namespace uia = tessal::platform::win32::uia;
    Held<uia::IUIAutomation> automation;
    HRESULT hr = CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::IID_IUIAutomation,
                                  automation.out());
    if (FAILED(hr) || !automation.p) {
        return refused("CoCreateInstance of CUIAutomation", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationElement> element;
    hr = automation.p->ElementFromHandle(top, &element.p);
    if (FAILED(hr) || !element.p) {
        return refused("ElementFromHandle", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    Held<uia::IUIAutomationCondition> condition;
    hr = automation.p->CreatePropertyCondition(UIA_IsTextPatternAvailablePropertyId, yes, &condition.p);
    if (FAILED(hr) || !condition.p) {
        return refused("CreatePropertyCondition of the TextPattern's availability", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationElement> text;
    hr = element.p->FindFirst(uia::TreeScope_Subtree, condition.p, &text.p);
    if (FAILED(hr) || !text.p) {
        return refused("FindFirst of an element with a TextPattern", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationTextPattern> pattern;
    hr = text.p->GetCurrentPatternAs(UIA_TextPatternId, uia::IID_IUIAutomationTextPattern, pattern.out());
    if (FAILED(hr) || !pattern.p) {
        return refused("GetCurrentPatternAs of the TextPattern", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    Held<uia::IUIAutomationTextRange> document;
    hr = pattern.p->get_DocumentRange(&document.p);
    if (FAILED(hr) || !document.p) {
        return refused("get_DocumentRange", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    BSTR held = nullptr;
    hr = document.p->GetText(-1, &held);
    const bool has_text = held && SysStringLen(held) > 0;
    SysFreeString(held);
    if (FAILED(hr) || !has_text) {
        return refused("GetText of the document range", FAILED(hr) ? hr : E_UNEXPECTED);
    }
    BSTR needle = SysAllocString(L"IMPRESSION");
    Held<uia::IUIAutomationTextRange> found;
    hr = document.p->FindText(needle, FALSE, TRUE, &found.p);
    SysFreeString(needle);
    if (FAILED(hr) || !found.p) {
        return refused("FindText", FAILED(hr) ? hr : E_UNEXPECTED);
    }
    Held<uia::IUIAutomationTextRangeArray> selection;
    hr = pattern.p->GetSelection(&selection.p);
    if (FAILED(hr) || !selection.p) {
        return refused("GetSelection", FAILED(hr) ? hr : E_NOINTERFACE);
    }
    return std::nullopt;
}

// Why a text row cannot run here, when it cannot: the system's client is
// not the one COM reaches (the stand-in holds its registration; the system's
// server is not called around COM, since under Wine its entry points may be
// unimplemented and end the process), or it refuses a call the row makes
// (Wine's answers with stubs). On Windows itself the system's client must
// read the text: a refusal there fails the row instead (`fail`).
std::optional<std::string> text_row_cannot_run(HWND top, std::string& fail) {
    const std::string needs = "the row reads a text control through the system's UI Automation client; ";
    if (const auto general = refused_by_the_system(top)) {
        return needs + *general;
    }
    const auto text = text_refused_by_the_system(top);
    if (!text) {
        return std::nullopt;
    }
    if (!under_wine()) {
        fail = *text;
        return std::nullopt;
    }
    return needs + *text;
}

// The windows of a row, made, served and destroyed on a thread of their
// own: the client must not wait on the thread that serves the window it
// reads.
struct RowWindows {
    HWND top = nullptr;
    HWND text = nullptr;  // the control that holds the text
};

class UiThread {
public:
    explicit UiThread(std::function<RowWindows()> make) : make_(std::move(make)) {
        std::promise<RowWindows> made;
        auto windows = made.get_future();
        thread_ = std::thread([this, &made] {
            const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue, for the quit message
            id_ = GetCurrentThreadId();
            const RowWindows w = make_();
            made.set_value(w);
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (w.top) {
                DestroyWindow(w.top);
            }
            if (SUCCEEDED(com)) {
                CoUninitialize();
            }
        });
        windows_ = windows.get();
    }
    ~UiThread() {
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    const RowWindows& windows() const { return windows_; }

private:
    std::function<RowWindows()> make_;
    std::thread thread_;
    std::atomic<DWORD> id_{0};
    RowWindows windows_;
};

// Line breaks as a RichEdit keeps them (one CR each), and without the
// breaks that end the text: the control adds a last paragraph mark of its own.
std::u16string cr_breaks(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        out += text[i] == u'\n' ? u'\r' : text[i];
    }
    while (!out.empty() && out.back() == u'\r') {
        out.pop_back();
    }
    return out;
}

// ---- A document served by a window of the test's own (server-side
// provider), over a fixed text; the selection is what the window holds.

namespace up = tessal::test::uia_provider;

// Asked of a range handed back to the document, to know it for one of its own.
// {873967ef-94a5-4018-9596-e39e380239c2}
constexpr GUID kOwnRange{0x873967ef, 0x94a5, 0x4018, {0x95, 0x96, 0xe3, 0x9e, 0x38, 0x02, 0x39, 0xc2}};

class ProviderDocument final : public up::IRawElementProviderSimple, public up::ITextProvider {
public:
    ProviderDocument(HWND hwnd, std::u16string text, std::u16string name)
        : hwnd_(hwnd), text_(std::move(text)), name_(std::move(name)) {}

    int length() const { return static_cast<int>(text_.size()); }
    const std::u16string& text() const { return text_; }
    void set_selection(int start, int end) {
        std::lock_guard lock(mutex_);
        selection_ = {std::clamp(start, 0, length()), std::clamp(end, 0, length())};
        if (selection_.second < selection_.first) std::swap(selection_.first, selection_.second);
    }
    std::pair<int, int> selection() {
        std::lock_guard lock(mutex_);
        return selection_;
    }
    // The window is going: its host provider is no longer asked for.
    void window_gone() {
        std::lock_guard lock(mutex_);
        hwnd_ = nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, up::IID_IRawElementProviderSimple)) {
            *out = static_cast<up::IRawElementProviderSimple*>(this);
        } else if (IsEqualIID(iid, up::IID_ITextProvider)) {
            *out = static_cast<up::ITextProvider*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(int* options) override {
        if (!options) return E_POINTER;
        *options = up::kServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(int pattern, IUnknown** provider) override {
        if (!provider) return E_POINTER;
        *provider = nullptr;
        if (pattern == UIA_TextPatternId) {
            *provider = static_cast<up::ITextProvider*>(this);
            AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(int property, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);  // VT_EMPTY: not this provider's, the host's or the default
        if (property == UIA_NamePropertyId) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(name_.data()),
                                               static_cast<UINT>(name_.size()));
        } else if (property == UIA_ControlTypePropertyId) {
            value->vt = VT_I4;
            value->lVal = control_type::kDocument;
        } else if (property == UIA_AutomationIdPropertyId) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(L"TessalProviderDocument");
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(up::IRawElementProviderSimple** host) override {
        if (!host) return E_POINTER;
        *host = nullptr;
        // The window's own provider gives what belongs to the window (its
        // handle, its place in the tree, the process).
        HWND hwnd = nullptr;
        {
            std::lock_guard lock(mutex_);
            hwnd = hwnd_;
        }
        const auto& core = up::core_functions();
        if (!hwnd || !core.host_provider_from_hwnd) return S_OK;
        return core.host_provider_from_hwnd(hwnd, host);
    }

    // ITextProvider
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** ranges) override;
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** ranges) override;
    HRESULT STDMETHODCALLTYPE RangeFromChild(up::IRawElementProviderSimple*, up::ITextRangeProvider** range) override {
        if (!range) return E_POINTER;
        *range = nullptr;
        return E_INVALIDARG;  // the document has no children
    }
    HRESULT STDMETHODCALLTYPE RangeFromPoint(up::Point, up::ITextRangeProvider** range) override;
    HRESULT STDMETHODCALLTYPE get_DocumentRange(up::ITextRangeProvider** range) override;
    HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* supported) override {
        if (!supported) return E_POINTER;
        *supported = up::kSingleSelection;
        return S_OK;
    }

private:
    ~ProviderDocument() = default;

    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    HWND hwnd_;
    const std::u16string text_;
    const std::u16string name_;
    std::pair<int, int> selection_{0, 0};
};

// A stretch [start, end) of the document, in UTF-16 units.
class ProviderRange final : public up::ITextRangeProvider {
public:
    ProviderRange(ProviderDocument* document, int start, int end) : document_(document), start_(start), end_(end) {
        document_->AddRef();
    }

    static HRESULT hand_out(ProviderDocument* document, int start, int end, up::ITextRangeProvider** out) {
        if (!out) return E_POINTER;
        *out = new ProviderRange(document, start, end);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, up::IID_ITextRangeProvider) ||
            IsEqualIID(iid, kOwnRange)) {
            *out = static_cast<up::ITextRangeProvider*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Clone(up::ITextRangeProvider** clone) override {
        return hand_out(document_, start_, end_, clone);
    }
    HRESULT STDMETHODCALLTYPE Compare(up::ITextRangeProvider* range, BOOL* same) override {
        if (!same) return E_POINTER;
        const auto* other = own(range);
        if (!other) return E_INVALIDARG;
        *same = other->start_ == start_ && other->end_ == end_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(up::TextPatternRangeEndpoint endpoint, up::ITextRangeProvider* target,
                                               up::TextPatternRangeEndpoint target_endpoint, int* order) override {
        if (!order) return E_POINTER;
        const auto* other = own(target);
        if (!other) return E_INVALIDARG;
        *order = at(endpoint) - other->at(target_endpoint);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(up::TextUnit unit) override {
        // Characters, and the whole document for every larger unit: a unit
        // the provider lacks takes the next larger one it has.
        if (unit == tessal::platform::win32::uia::TextUnit_Character) {
            if (start_ >= document_->length()) start_ = std::max(0, document_->length() - 1);
            end_ = std::min(start_ + 1, document_->length());
        } else {
            start_ = 0;
            end_ = document_->length();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindAttribute(int, VARIANT, BOOL, up::ITextRangeProvider** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;  // the text carries no attributes
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                       up::ITextRangeProvider** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;
        const int n = text ? static_cast<int>(SysStringLen(text)) : 0;
        if (n == 0) return E_INVALIDARG;
        const auto* hay = reinterpret_cast<const wchar_t*>(document_->text().data());
        auto matches = [&](int i) {
            return CompareStringOrdinal(hay + i, n, text, n, ignore_case ? TRUE : FALSE) == CSTR_EQUAL;
        };
        if (backward) {
            for (int i = end_ - n; i >= start_; --i) {
                if (matches(i)) return hand_out(document_, i, i + n, found);
            }
        } else {
            for (int i = start_; i + n <= end_; ++i) {
                if (matches(i)) return hand_out(document_, i, i + n, found);
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(int, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        // No attribute is supported: the documented marker says so.
        const auto& core = up::core_functions();
        if (core.reserved_not_supported_value && SUCCEEDED(core.reserved_not_supported_value(&value->punkVal))) {
            value->vt = VT_UNKNOWN;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rects) override {
        if (!rects) return E_POINTER;
        *rects = SafeArrayCreateVector(VT_R8, 0, 0);  // nothing drawn
        return *rects ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(up::IRawElementProviderSimple** element) override {
        if (!element) return E_POINTER;
        *element = static_cast<up::IRawElementProviderSimple*>(document_);
        document_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) override {
        if (!text) return E_POINTER;
        int n = end_ - start_;
        if (max_length >= 0) n = std::min(n, max_length);
        *text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(document_->text().data() + start_),
                                  static_cast<UINT>(n));
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE Move(up::TextUnit unit, int count, int* moved) override {
        if (!moved) return E_POINTER;
        *moved = 0;
        if (unit != tessal::platform::win32::uia::TextUnit_Character) {
            return S_OK;  // one document: there is no other to move to
        }
        const bool degenerate = start_ == end_;
        const int to = std::clamp(start_ + count, 0, document_->length());
        *moved = to - start_;
        start_ = to;
        end_ = degenerate ? to : std::min(to + 1, document_->length());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(up::TextPatternRangeEndpoint endpoint, up::TextUnit unit, int count,
                                                 int* moved) override {
        if (!moved) return E_POINTER;
        const int from = at(endpoint);
        int to = from;
        if (unit == tessal::platform::win32::uia::TextUnit_Character) {
            to = std::clamp(from + count, 0, document_->length());
            *moved = to - from;
        } else {
            to = count > 0 ? document_->length() : count < 0 ? 0 : from;
            *moved = to == from ? 0 : (count > 0 ? 1 : -1);
        }
        put(endpoint, to);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(up::TextPatternRangeEndpoint endpoint, up::ITextRangeProvider* target,
                                                  up::TextPatternRangeEndpoint target_endpoint) override {
        const auto* other = own(target);
        if (!other) return E_INVALIDARG;
        put(endpoint, other->at(target_endpoint));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Select() override {
        document_->set_selection(start_, end_);
        return S_OK;
    }
    // One selection only: adding to it or taking from it is not an operation here.
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return up::kInvalidOperation; }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return up::kInvalidOperation; }
    HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override { return S_OK; }  // all of it is in view
    HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** children) override {
        if (!children) return E_POINTER;
        *children = SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
        return *children ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~ProviderRange() { document_->Release(); }

    // `range` when it is a range of this document, else null.
    const ProviderRange* own(up::ITextRangeProvider* range) const {
        if (!range) return nullptr;
        up::ITextRangeProvider* mine = nullptr;
        if (FAILED(range->QueryInterface(kOwnRange, reinterpret_cast<void**>(&mine))) || !mine) return nullptr;
        const auto* other = static_cast<ProviderRange*>(mine);
        mine->Release();  // the caller holds `range`
        return other->document_ == document_ ? other : nullptr;
    }
    int at(up::TextPatternRangeEndpoint endpoint) const {
        return endpoint == tessal::platform::win32::uia::TextPatternRangeEndpoint_Start ? start_ : end_;
    }
    // Moving one endpoint past the other drags that one along.
    void put(up::TextPatternRangeEndpoint endpoint, int to) {
        if (endpoint == tessal::platform::win32::uia::TextPatternRangeEndpoint_Start) {
            start_ = to;
            end_ = std::max(end_, to);
        } else {
            end_ = to;
            start_ = std::min(start_, to);
        }
    }

    std::atomic<ULONG> refs_{1};
    ProviderDocument* document_;
    int start_;
    int end_;
};

// An array of one range, as GetSelection and GetVisibleRanges answer.
HRESULT one_range(ProviderDocument* document, int start, int end, SAFEARRAY** ranges) {
    if (!ranges) return E_POINTER;
    *ranges = nullptr;
    up::ITextRangeProvider* range = nullptr;
    ProviderRange::hand_out(document, start, end, &range);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    HRESULT hr = array ? S_OK : E_OUTOFMEMORY;
    if (array) {
        LONG index = 0;
        hr = SafeArrayPutElement(array, &index, static_cast<IUnknown*>(range));  // takes its own reference
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            array = nullptr;
        }
    }
    range->Release();
    *ranges = array;
    return hr;
}

HRESULT ProviderDocument::GetSelection(SAFEARRAY** ranges) {
    const auto [start, end] = selection();
    return one_range(this, start, end, ranges);
}

HRESULT ProviderDocument::GetVisibleRanges(SAFEARRAY** ranges) {
    return one_range(this, 0, length(), ranges);
}

HRESULT ProviderDocument::RangeFromPoint(up::Point, up::ITextRangeProvider** range) {
    // Nothing is drawn, so no point is nearer one character than another.
    return ProviderRange::hand_out(this, 0, 0, range);
}

HRESULT ProviderDocument::get_DocumentRange(up::ITextRangeProvider** range) {
    return ProviderRange::hand_out(this, 0, length(), range);
}

LRESULT CALLBACK provider_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* document = reinterpret_cast<ProviderDocument*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto& core = up::core_functions();
    switch (msg) {
    case WM_GETOBJECT:
        if (static_cast<long>(lparam) == up::kUiaRootObjectId && document && core.return_raw_element_provider) {
            return core.return_raw_element_provider(hwnd, wparam, lparam, document);
        }
        break;
    case EM_SETSEL:  // the editor moving its own selection
        if (document) {
            document->set_selection(static_cast<int>(wparam), static_cast<int>(lparam));
        }
        return 0;
    case WM_DESTROY:
        if (document) {
            // The system lets go of the references it holds to this window's providers.
            if (core.return_raw_element_provider) {
                core.return_raw_element_provider(hwnd, 0, 0, nullptr);
            }
            document->window_gone();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            document->Release();
        }
        break;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A top-level window that serves `document`'s text; it owns its reference.
HWND make_provider_window(const wchar_t* title, const std::u16string& text, const std::u16string& name,
                          ProviderDocument** served) {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = provider_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TessalUiaProviderWindow";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    HWND hwnd = CreateWindowExW(0, L"TessalUiaProviderWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400,
                                300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        return nullptr;
    }
    auto* document = new ProviderDocument(hwnd, text, name);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(document));
    *served = document;
    return hwnd;
}

// ---- The steps the paste-back takes, through the backend: the text
// element, its text, the needles, the stretch selected and read back.

struct TextRow {
    std::u16string report;          // as the window was given it
    std::u16string stretch_end;     // the needle whose end ends the planned stretch
    std::u16string planned_after;   // the planned stretch after its leading line break
    bool exact_text = false;        // the control gives the text as it was given
    std::function<void(UiaNode&)> check_element;
    std::function<std::u16string()> window_selection;  // what the window holds as selected
    std::function<void()> move_selection;               // the user or the editor moving it
};

void selects_and_reads_back(UiaClient& client, HWND top, const TextRow& row) {
    (void)client.set_timeouts(UiaTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)});
    auto root = client.element_from_window(win32::from_hwnd(top));
    ASSERT_TRUE(root.ok()) << std::hex << root.error().code;
    ASSERT_TRUE(root.value());
    const auto text_condition = UiaCondition::all_of(
        {UiaCondition::equals(UiaProperty::text_pattern_available, true),
         UiaCondition::any_of(
             {UiaCondition::of_type(control_type::kDocument), UiaCondition::of_type(control_type::kEdit)})});
    auto element = root.value()->find_first(UiaScope::subtree, text_condition);
    ASSERT_TRUE(element.ok()) << std::hex << element.error().code;
    ASSERT_TRUE(element.value()) << "no Document or Edit element with a TextPattern under the window";
    row.check_element(*element.value());

    auto pattern = element.value()->text_pattern();
    ASSERT_TRUE(pattern.ok()) << std::hex << pattern.error().code;
    ASSERT_TRUE(pattern.value());
    auto document = pattern.value()->document_range();
    ASSERT_TRUE(document.ok()) << std::hex << document.error().code;
    const auto read = document.value()->text(-1);
    ASSERT_TRUE(read.ok()) << std::hex << read.error().code;
    const std::u16string& text = read.value();
    if (row.exact_text) {
        EXPECT_EQ(text, row.report);
    } else {
        EXPECT_EQ(cr_breaks(text), cr_breaks(row.report));
    }

    // The line break before the header, as the control gives it: the
    // paste-back plans its needles on the text it read.
    const auto header = text.find(u"IMPRESSION");
    ASSERT_NE(header, std::u16string::npos);
    auto from = header;
    while (from > 0 && (text[from - 1] == u'\r' || text[from - 1] == u'\n')) {
        --from;
    }
    ASSERT_LT(from, header) << "the header does not start a line in the text read";
    const std::u16string line_break = text.substr(from, header - from);

    struct Needle {
        std::u16string needle;
        std::u16string found;
    };
    const Needle needles[] = {
        {u"impression", u"IMPRESSION"},                               // case ignored, as the paste-back searches
        {line_break + u"IMPRESSION", line_break + u"IMPRESSION"},     // a needle that starts with the break
        {row.stretch_end, row.stretch_end},
    };
    std::vector<std::shared_ptr<UiaTextRange>> found;
    for (const auto& n : needles) {
        auto search = document.value()->clone();
        ASSERT_TRUE(search.ok());
        auto hit = search.value()->find_text(n.needle, false, true);
        ASSERT_TRUE(hit.ok()) << std::hex << hit.error().code;
        ASSERT_TRUE(hit.value()) << "FindText found nothing for a needle of " << n.needle.size() << " units";
        EXPECT_EQ(hit.value()->text(-1).value_or(u"?"), n.found);
        found.push_back(hit.value());
    }

    // From the break before the header to the end of the stretch's last needle.
    auto planned = document.value()->clone();
    ASSERT_TRUE(planned.ok());
    ASSERT_TRUE(planned.value()->move_endpoint_by_range(TextEndpoint::start, *found[1], TextEndpoint::start).ok());
    ASSERT_TRUE(planned.value()->move_endpoint_by_range(TextEndpoint::end, *found[2], TextEndpoint::end).ok());
    const std::u16string stretch = line_break + row.planned_after;
    EXPECT_EQ(planned.value()->text(-1).value_or(u"?"), stretch);

    const auto selected = planned.value()->select();
    ASSERT_TRUE(selected.ok()) << std::hex << selected.error().code;
    EXPECT_EQ(cr_breaks(row.window_selection()), cr_breaks(stretch)) << "what the window holds as selected";

    auto back = pattern.value()->selection();
    ASSERT_TRUE(back.ok()) << std::hex << back.error().code;
    ASSERT_EQ(back.value().size(), 1u);
    EXPECT_EQ(back.value().front()->text(-1).value_or(u"?"), stretch);
    const auto same = back.value().front()->compare(*planned.value());
    ASSERT_TRUE(same.ok()) << std::hex << same.error().code;
    EXPECT_TRUE(same.value()) << "the selection read back is not the planned stretch";

    row.move_selection();
    auto moved = pattern.value()->selection();
    ASSERT_TRUE(moved.ok()) << std::hex << moved.error().code;
    ASSERT_EQ(moved.value().size(), 1u);
    EXPECT_NE(moved.value().front()->text(-1).value_or(u"?"), stretch);
    const auto still = moved.value().front()->compare(*planned.value());
    ASSERT_TRUE(still.ok()) << std::hex << still.error().code;
    EXPECT_FALSE(still.value()) << "the selection moved, yet reads back as the planned stretch";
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

// Through the backend, the steps the paste-back takes on the system's own
// RichEdit: the text element, its text, the header found (also by a needle
// that starts with the line break), the stretch selected and read back as
// the planned one, and no longer once the control's selection moves.
TEST(Win32Uia, TheSystemsRichEditIsReadFoundSelectedAndReadBack) {
    win32::Win32Os os;
    ASSERT_TRUE(os.com().initialize_thread().ok);
    const std::u16string report = u"FINDINGS: CANARY-1 small nodule.\r\nIMPRESSION: CANARY-1 benign.";
    UiThread ui([&] {
        RowWindows w;
        if (!LoadLibraryW(L"msftedit.dll")) {  // kept: the control's class lives in it
            return w;
        }
        w.top = make_window(L"Tessal RichEdit test");
        w.text = CreateWindowExW(0, L"RICHEDIT50W", reinterpret_cast<const wchar_t*>(report.c_str()),
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10, 360, 200,
                                 w.top, nullptr, GetModuleHandleW(nullptr), nullptr);
        return w;
    });
    const RowWindows& w = ui.windows();
    ASSERT_NE(w.top, nullptr);
    ASSERT_NE(w.text, nullptr) << "no RICHEDIT50W control (msftedit.dll)";
    std::string fail;
    if (const auto reason = text_row_cannot_run(w.top, fail)) {
        GTEST_SKIP() << *reason;
    }
    ASSERT_TRUE(fail.empty()) << "the system's own client cannot read its RichEdit: " << fail;
    auto created = os.ui_automation().create_client();
    ASSERT_TRUE(created.ok()) << std::hex << created.error().code;

    TextRow row;
    row.report = report;
    row.stretch_end = u"benign.";
    row.planned_after = u"IMPRESSION: CANARY-1 benign.";
    row.check_element = [&](UiaNode& element) {
        const auto type = element.control_type().value_or(0);
        EXPECT_TRUE(type == control_type::kDocument || type == control_type::kEdit) << type;
    };
    row.window_selection = [&] {
        CHARRANGE range{};
        SendMessageW(w.text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        if (range.cpMax <= range.cpMin) {
            return std::u16string();
        }
        std::u16string held(static_cast<std::size_t>(range.cpMax - range.cpMin) + 1, u'\0');
        TEXTRANGEW get{range, reinterpret_cast<LPWSTR>(held.data())};
        const auto copied = SendMessageW(w.text, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&get));
        held.resize(static_cast<std::size_t>(std::max<LRESULT>(0, copied)));
        return held;
    };
    row.move_selection = [&] { SendMessageW(w.text, EM_SETSEL, 0, 0); };
    selects_and_reads_back(*created.value(), w.top, row);
}

// The same steps against a window of the test's own that serves a UI
// Automation provider (WM_GETOBJECT answered with the root provider): the
// name the backend reads is the provider's, the text is exactly the
// provider's, and the selection the provider was given is the planned one.
TEST(Win32Uia, AWindowsOwnProviderIsReadFoundSelectedAndReadBack) {
    win32::Win32Os os;
    ASSERT_TRUE(os.com().initialize_thread().ok);
    const std::u16string report = u"FINDINGS: CANARY-2 no mass.\r\nIMPRESSION: CANARY-2 clear \U0001F600.\r\n";
    ProviderDocument* document = nullptr;  // the window's; lives while the window does
    UiThread ui([&] {
        RowWindows w;
        if (!up::core_functions().return_raw_element_provider) {
            return w;
        }
        w.top = make_provider_window(L"Tessal provider test", report, u"CANARY-2 report", &document);
        w.text = w.top;
        return w;
    });
    const RowWindows& w = ui.windows();
    ASSERT_TRUE(up::core_functions().return_raw_element_provider)
        << "uiautomationcore.dll has no UiaReturnRawElementProvider";
    ASSERT_NE(w.top, nullptr);
    std::string fail;
    if (const auto reason = text_row_cannot_run(w.top, fail)) {
        GTEST_SKIP() << *reason;
    }
    ASSERT_TRUE(fail.empty()) << "the system's own client cannot read the provider's document: " << fail;
    auto created = os.ui_automation().create_client();
    ASSERT_TRUE(created.ok()) << std::hex << created.error().code;

    TextRow row;
    row.report = report;
    row.stretch_end = u"clear \U0001F600.";
    row.planned_after = u"IMPRESSION: CANARY-2 clear \U0001F600.";
    row.exact_text = true;
    row.check_element = [&](UiaNode& element) {
        EXPECT_EQ(element.name().value_or(u""), u"CANARY-2 report");
        EXPECT_EQ(element.control_type().value_or(0), control_type::kDocument);
        EXPECT_EQ(element.automation_id().value_or(u""), u"TessalProviderDocument");
        EXPECT_EQ(element.native_window().value_or(0), win32::from_hwnd(w.top));
    };
    row.window_selection = [&] {
        const auto [start, end] = document->selection();
        return document->text().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    };
    row.move_selection = [&] { SendMessageW(w.top, EM_SETSEL, 0, 0); };
    selects_and_reads_back(*created.value(), w.top, row);
}

// UI Automation's own codes by their documented meaning: the system has no
// text for them, and for some it has another facility's.
TEST(Win32Uia, ItsOwnErrorCodesAreNamedByTheirMeaning) {
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0x80040200, u"The element is not enabled."},
        {0x80040201, u"The element is not available."},
        {0x80040202, u"The element has no clickable point."},
        {0x80040203, u"A client-side provider could not be loaded."},
        {0x80040204, u"The element does not support the operation."},
        {0x80131505, u"The application did not answer within the time-out."},
        {0x80131509, u"The operation is not valid for the element."},
        {0x80040154, u"UI Automation is not available on this system."},
    };
    for (const auto& [code, text] : cases) {
        const OsError e = win32::uia_error(static_cast<long>(code));
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.message, text) << std::hex << code;
    }
}
