#pragma once

// The stand-in UI Automation server (tessal_uia_stand_in.dll): a COM
// in-process server for CUIAutomation and CUIAutomation8 that answers a
// table the test hands it and counts its objects. What the DLL and its test
// share; plain types only, as they cross the module boundary.
//
// The DLL serves nothing until a table is given: registered in place of the
// system's client, it answers CoCreateInstance with
// CLASS_E_CLASSNOTAVAILABLE until then.

#include <cstdint>

namespace tessal::test::uia_stand_in {

// How one property read answers.
enum class Kind : std::int32_t {
    text,           // VT_BSTR of `text`
    number,         // VT_I4 of `number`
    flag,           // VT_BOOL, true when `number` is not 0
    rectangle,      // VT_ARRAY | VT_R8: left, top, width, height = number, number+1, 100, 50
    empty,          // VT_EMPTY with S_OK
    s_false_empty,  // VT_EMPTY with S_FALSE
    error,          // fails with `hr`
};

struct Property {
    std::int32_t id = 0;
    Kind kind = Kind::empty;
    std::int32_t number = 0;
    const char16_t* text = nullptr;  // NUL-terminated
    std::uint32_t hr = 0;
};

// How a call that hands out an object (or an array of them) answers.
enum class Hand : std::int32_t {
    object,         // S_OK and the object (an array of `count` elements)
    null_with_s_ok, // S_OK and NULL
    s_false_null,   // S_FALSE and NULL
    hole,           // S_OK and an array whose last entry is NULL
    error,          // fails with the row's `hr`
};

struct Answer {
    Hand hand = Hand::object;
    std::int32_t count = 1;
    std::uint32_t hr = 0;
};

struct Table {
    const Property* properties = nullptr;
    std::int32_t property_count = 0;
    const char16_t* document = u"";  // the text pattern's document, NUL-terminated
    bool offers_automation2 = true;  // CUIAutomation8 and IUIAutomation2 served
    Answer element_from_window;
    Answer find_all;
    Answer find_first;
    Answer text_pattern;
    Answer selection;
    // Select() leaves the selection this many UTF-16 units past the range
    // asked for, as an editor that moved it would.
    std::int32_t select_shift = 0;
    // FindAll and FindText take this long; past the transaction time-out
    // they end at it with UIA_E_TIMEOUT, as the system ends such a call.
    std::int32_t slow_ms = 0;
};

struct Census {
    std::int32_t alive = 0;             // stand-in objects alive now
    std::int32_t foreign_releases = 0;  // releases on a thread other than the object's maker's
    std::int32_t automations_made = 0;  // by the class factory since the table was given
    std::int32_t declined = 0;          // class objects asked for and refused since then
    bool made_as_automation8 = false;   // the last one came through CLSID_CUIAutomation8
    std::uint32_t connection_ms = 0;    // as last set through IUIAutomation2; 0 never
    std::uint32_t transaction_ms = 0;
};

// The font of every text range.
inline constexpr const char16_t* kFontName = u"Calibri";
inline constexpr double kFontSize = 11.0;

// The DLL's exports besides DllGetClassObject and DllCanUnloadNow.
using ServeFn = void (*)(const Table* table);  // nullptr: serve nothing
using CensusFn = void (*)(Census* out);
inline constexpr const char* kServe = "tessal_uia_stand_in_serve";
inline constexpr const char* kCensus = "tessal_uia_stand_in_census";
inline constexpr const wchar_t* kFileName = L"tessal_uia_stand_in.dll";

}  // namespace tessal::test::uia_stand_in
