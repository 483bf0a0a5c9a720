#pragma once

// The provider side of UI Automation, as far as a test's own window serves
// a text document: the interfaces declared from Microsoft's published
// interface definitions (methods in their vtable order, all of them, since
// the system calls any), and the three functions of uiautomationcore.dll a
// provider calls, loaded at run time (the toolkit has no import library for
// them). Include after <windows.h> and <oleauto.h>.

#include "platform/win32/uia_client_decls.h"

namespace tessal::test::uia_provider {

using tessal::platform::win32::uia::TextPatternRangeEndpoint;
using tessal::platform::win32::uia::TextUnit;

// {d6dd68d1-86fd-4332-8666-9abedea2d24c}: IRawElementProviderSimple
inline constexpr GUID IID_IRawElementProviderSimple{
    0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};
// {3589c92c-63f3-4367-99bb-ada653b77cf2}: ITextProvider
inline constexpr GUID IID_ITextProvider{0x3589c92c, 0x63f3, 0x4367, {0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2}};
// {5347ad7b-c355-46f8-aff5-909033582f63}: ITextRangeProvider
inline constexpr GUID IID_ITextRangeProvider{
    0x5347ad7b, 0xc355, 0x46f8, {0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63}};

// ProviderOptions
inline constexpr int kServerSideProvider = 0x1;
// SupportedTextSelection
inline constexpr int kSingleSelection = 1;
// TextUnit values past Character
inline constexpr int kDocumentUnit = 6;
// The lParam of WM_GETOBJECT that asks for the window's root provider.
inline constexpr long kUiaRootObjectId = -25;
// UIA_E_INVALIDOPERATION
inline constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80131509);

// UiaPoint
struct Point {
    double x;
    double y;
};

struct ITextRangeProvider;

struct IRawElementProviderSimple : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProviderOptions(int* options) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPatternProvider(int pattern, IUnknown** provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyValue(int property, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) = 0;
};

struct ITextProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child, ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(Point point, ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* supported) = 0;
};

struct ITextRangeProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint, ITextRangeProvider* target,
                                                       TextPatternRangeEndpoint target_endpoint, int* order) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                    ITextRangeProvider** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                               ITextRangeProvider** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rects) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Move(TextUnit unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, TextUnit unit, int count,
                                                         int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint endpoint, ITextRangeProvider* target,
                                                          TextPatternRangeEndpoint target_endpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL align_to_top) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** children) = 0;
};

// uiautomationcore.dll's provider functions; each null where the system
// lacks it.
struct CoreFunctions {
    LRESULT(WINAPI* return_raw_element_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_provider_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* reserved_not_supported_value)(IUnknown**) = nullptr;
};

// Loaded once and kept for the process: the system holds providers through
// it for as long as it likes.
inline const CoreFunctions& core_functions() {
    static const CoreFunctions functions = [] {
        CoreFunctions f;
        if (HMODULE core = LoadLibraryW(L"uiautomationcore.dll")) {
            f.return_raw_element_provider = reinterpret_cast<decltype(f.return_raw_element_provider)>(
                reinterpret_cast<void*>(GetProcAddress(core, "UiaReturnRawElementProvider")));
            f.host_provider_from_hwnd = reinterpret_cast<decltype(f.host_provider_from_hwnd)>(
                reinterpret_cast<void*>(GetProcAddress(core, "UiaHostProviderFromHwnd")));
            f.reserved_not_supported_value = reinterpret_cast<decltype(f.reserved_not_supported_value)>(
                reinterpret_cast<void*>(GetProcAddress(core, "UiaGetReservedNotSupportedValue")));
        }
        return f;
    }();
    return functions;
}

}  // namespace tessal::test::uia_provider
