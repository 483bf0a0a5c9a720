// The Win32 UI Automation backend, through its own CoCreateInstance, against
// the stand-in automation server (tessal_uia_stand_in.dll) registered in
// place of the system's CUIAutomation: Wine's own client answers its reads
// with stubs. Each row gives the stand-in a table of answers (each property
// type and a wrong one, NULL with S_OK, S_FALSE, the automation error codes,
// a call that sleeps past its time-out, text with surrogate pairs) and ends
// with no stand-in object alive.
// Core's headers before <windows.h>, whose macros take some of their names.
#include "core/editor_read.h"
#include "core/input.h"
#include "core/uia.h"
#include "core/windows.h"
#include "platform/uia.h"

#include "uia_stand_in_registry.h"
#include "platform/win32/win32_os.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property ids

#include "platform/win32/uia_client_decls.h"
#include "uia_stand_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tessal::platform;
namespace si = tessal::test::uia_stand_in;

namespace {

// The codes are kept unsigned because the backend's errors carry them as 32-bit unsigned numbers;
// compared with a signed HRESULT, the high bit would bring sign conversions in.
constexpr std::uint32_t kClassNotAvailable = 0x80040111;  // CLASS_E_CLASSNOTAVAILABLE
constexpr std::uint32_t kTypeMismatch = 0x80020005;       // DISP_E_TYPEMISMATCH
constexpr std::uint32_t kPointer = 0x80004003;            // E_POINTER

// Rows hand this string on as a raw c_str() pointer, so it has to outlive them. Each of its two
// characters above U+FFFF takes two UTF-16 units and four UTF-8 bytes, so a conversion done unit
// by unit would show in the compared line.
const std::u16string kClef = u"R\u00e9 \U0001D11E clef \U0001F600 end";  // two surrogate pairs

std::string utf8(std::u16string_view text) {
    // WideCharToMultiByte treats a length of 0 as a bad parameter, so empty text has to leave
    // before the call.
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string utf8(std::wstring_view text) {
    // wchar_t and char16_t are both 16 bits wide on Windows, so the same units can be viewed as
    // either type without copying.
    return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string hex(std::uint32_t code) {
    // "0x", eight digits and the terminator need 11 of the 16 characters. Small codes are padded
    // with zeros, so 5 reads 0x00000005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// A result as one line: its value, or its error's code and text.
std::string error_line(const OsError& error) {
    return "error " + hex(error.code) + " " + utf8(error.message);
}
// Each overload puts a word for its kind before the value, so one string comparison checks
// success, type and value together. An empty text reads "text " with its trailing blank, which no
// error line can equal.
std::string shown(const Result<std::u16string>& r) {
    return r.ok() ? "text " + utf8(r.value()) : error_line(r.error());
}
std::string shown(const Result<std::int32_t>& r) {
    return r.ok() ? "number " + std::to_string(r.value()) : error_line(r.error());
}
std::string shown(const Result<bool>& r) {
    return r.ok() ? std::string(r.value() ? "flag true" : "flag false") : error_line(r.error());
}
std::string shown(const Result<Rect>& r) {
    // The four numbers are edges, not a position and a size, so the third and fourth are right and
    // bottom.
    if (!r.ok()) return error_line(r.error());
    const Rect& x = r.value();
    return "rect " + std::to_string(x.left) + "," + std::to_string(x.top) + "," + std::to_string(x.right) + "," +
           std::to_string(x.bottom);
}
std::string shown(const Result<UiaNodePtr>& r) {
    // Success with a null pointer has its own words. The tests depend on these three outcomes
    // staying apart: an element, nothing there, and a failed call.
    return r.ok() ? std::string(r.value() ? "an element" : "no element") : error_line(r.error());
}
std::string shown(const Result<std::vector<UiaNodePtr>>& r) {
    // Only the count is shown, so an empty success reads "0 element(s)" and cannot pass for an
    // error.
    return r.ok() ? std::to_string(r.value().size()) + " element(s)" : error_line(r.error());
}
std::string shown(const Result<std::vector<std::shared_ptr<UiaTextRange>>>& r) {
    return r.ok() ? std::to_string(r.value().size()) + " range(s)" : error_line(r.error());
}
// Covers whichever pattern type a Result holds. Where an overload above fits equally well, C++
// prefers the non-template one, so an element keeps its own wording.
template <class Pattern>
std::string shown(const Result<std::shared_ptr<Pattern>>& r) {
    return r.ok() ? std::string(r.value() ? "a pattern" : "no pattern") : error_line(r.error());
}

// The stand-in as COM loads it, for its table and its census.
class Win32UiaStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // COM has to be ready on the test's own thread before a client can be created there. A
        // failed assertion or a skip in SetUp leaves out the test body, but TearDown still runs.
        ASSERT_TRUE(os_.com().initialize_thread().ok);
        const auto path = tessal::test::uia_stand_in::registered_stand_in();
        // With some other server registered, the rows would measure that server's answers, so the
        // test is skipped and the message says which server it found.
        if (!path) {
            const auto server = tessal::test::uia_stand_in::registered_automation_server();
            GTEST_SKIP() << "CUIAutomation is registered to "
                         << (server.empty() ? std::string("no server") : utf8(server))
                         << " here, not to the stand-in server; scripts/test-windows.sh registers it in its Wine "
                            "prefix, the README says how on Windows";
        }
        // Loading the registered path gives the module COM itself loads for the class, so the
        // table set through serve_ is the one its objects answer from, and the census counts those
        // same objects.
        module_ = LoadLibraryW(path->c_str());
        ASSERT_NE(module_, nullptr) << "the registered stand-in " << utf8(*path) << " does not load";
        // GetProcAddress returns a generic function pointer. The step through void* changes its
        // type without the compiler's warning about casts between unlike function types.
        serve_ = reinterpret_cast<si::ServeFn>(reinterpret_cast<void*>(GetProcAddress(module_, si::kServe)));
        census_ = reinterpret_cast<si::CensusFn>(reinterpret_cast<void*>(GetProcAddress(module_, si::kCensus)));
        can_unload_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
        // A missing export stops here, before a test could call through a null pointer.
        ASSERT_TRUE(serve_ && census_ && can_unload_);
    }

    void TearDown() override {
        if (serve_) serve_(nullptr);
        if (module_) FreeLibrary(module_);
    }

    // The backend's own client, made through CoCreateInstance over `table`.
    std::shared_ptr<UiaClient> client_over(const si::Table& table) {
        // The table goes in before the client is made: with nothing served, creating the class
        // fails, as the end of the first test shows.
        serve_(&table);
        auto made = os_.ui_automation().create_client();
        // The text after << is evaluated only when the check fails, so error() is not asked of a
        // successful result. EXPECT is used because ASSERT returns without a value and needs a
        // void function.
        EXPECT_TRUE(made.ok()) << error_line(made.error());
        // The expected count is 1 for each table, not a running total, so the check relies on
        // serve_ starting the census afresh.
        EXPECT_EQ(census().automations_made, 1) << "CoCreateInstance did not reach the stand-in";
        return made.ok() ? made.value() : nullptr;
    }

    // What `read` gives of the window's element over `table`; every object
    // it made released again, on its own thread.
    std::string read_over(const si::Table& table, const std::function<std::string(UiaClient&, UiaNode&)>& read) {
        // The line is declared outside the if so that it outlives the client and the element. Both
        // are gone when the block ends, which has to happen before the census is checked.
        std::string line;
        if (auto client = client_over(table)) {
            auto element = client->element_from_window(1);
            // Without an element there is nothing to read. The prefix makes the returned line
            // differ from what the rows expect, so the row fails and names the step that went
            // wrong.
            if (!element.ok() || !element.value()) return "element_from_window: " + shown(element);
            line = read(*client, *element.value());
        }
        expect_nothing_alive();
        return line;
    }

    si::Census census() const {
        si::Census out;
        census_(&out);
        return out;
    }

    void expect_nothing_alive() const {
        // Call this only when the clients, elements, patterns and ranges are out of scope. It asks
        // for no object alive and no release from a foreign thread, then puts COM's own question
        // to the module, whether it could be unloaded.
        const auto now = census();
        EXPECT_EQ(now.alive, 0);
        EXPECT_EQ(now.foreign_releases, 0);
        EXPECT_EQ(can_unload_(), S_OK);
    }

    win32::Win32Os os_;
    // These start as null so that TearDown can tell how far SetUp came.
    HMODULE module_ = nullptr;
    si::ServeFn serve_ = nullptr;
    si::CensusFn census_ = nullptr;
    HRESULT(STDAPICALLTYPE* can_unload_)() = nullptr;
};

}  // namespace

TEST_F(Win32UiaStandIn, TheBackendMakesItsClientThroughComAndSetsTheTimeOutsWhereTheServerOffersThem) {
    struct Case {
        const char* what;
        bool offers_automation2;
        bool made_as_automation8;
        int declined;
        std::uint32_t set;
        std::uint32_t connection_ms;
        std::uint32_t transaction_ms;
    };
    const Case cases[] = {
        {"the Windows 8 client", true, true, 0, 0, 150, 300},
        {"the older client alone", false, false, 1, kUiaNotSupported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table holds only a pointer to this property, so the property must live as long as
        // the table is served. One property counts as an array of length 1.
        const si::Property name{UIA_NamePropertyId, si::Kind::text, 0, u"Report"};
        si::Table table;
        table.properties = &name;
        table.property_count = 1;
        table.offers_automation2 = c.offers_automation2;
        {
            // The client lives in an inner block of its own, so it is gone before
            // expect_nothing_alive runs below.
            auto client = client_over(table);
            ASSERT_TRUE(client);
            EXPECT_EQ(census().made_as_automation8, c.made_as_automation8);
            EXPECT_EQ(census().declined, c.declined);
            const auto set = client->set_timeouts({std::chrono::milliseconds(150), std::chrono::milliseconds(300)});
            // Success is written as code 0, so one column of the table covers both the accepted
            // and the unsupported case.
            EXPECT_EQ(set.ok() ? 0u : set.error().code, c.set);
            EXPECT_EQ(census().connection_ms, c.connection_ms);
            EXPECT_EQ(census().transaction_ms, c.transaction_ms);
            auto element = client->element_from_window(1);
            ASSERT_TRUE(element.ok() && element.value());
            EXPECT_EQ(shown(element.value()->name()), "text Report");  // reads work either way
        }
        expect_nothing_alive();
    }
    // Registered but serving nothing: the backend fails with the code.
    serve_(nullptr);
    // COM still finds the class registered, but creating it is refused. The backend must hand on
    // COM's own code instead of a general one of its own.
    const auto refused = os_.ui_automation().create_client();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, kClassNotAvailable);
}

TEST_F(Win32UiaStandIn, PropertiesOfEachTypeAndOfTheWrongTypeAndTheAutomationCodes) {
    using K = si::Kind;
    // Built with the same hex() and in the same form as error_line, because the rows compare whole
    // lines, message text included.
    const std::string mismatch = "error " + hex(kTypeMismatch) + " The property has an unexpected type.";
    // Each row joins one property answer with the getter that reads it. The getter is a function
    // because the getters return different types, which shown() turns into comparable text.
    struct Row {
        const char* what;
        si::Property answer;
        std::function<std::string(UiaNode&)> read;
        std::string expected;
    };
    // An answer lists property id, kind, number, text and error code, and what is left out keeps
    // its default. The rectangle row gives only the number 10 and expects 10,11,110,61, a box 100
    // wide and 50 high; its four edges all differ, so two swapped edges would show.
    const Row rows[] = {
        {"a name with surrogate pairs", {UIA_NamePropertyId, K::text, 0, kClef.c_str()},
         [](UiaNode& e) { return shown(e.name()); }, "text " + utf8(kClef)},
        {"a name answered S_FALSE and empty", {UIA_NamePropertyId, K::s_false_empty},
         [](UiaNode& e) { return shown(e.name()); }, "text "},
        {"a class name that is a number", {UIA_ClassNamePropertyId, K::number, 7},
         [](UiaNode& e) { return shown(e.class_name()); }, mismatch},
        {"an automation id of an element gone", {UIA_AutomationIdPropertyId, K::error, 0, nullptr, kUiaElementNotAvailable},
         [](UiaNode& e) { return shown(e.automation_id()); },
         "error " + hex(kUiaElementNotAvailable) + " The element is not available."},
        {"a control type", {UIA_ControlTypePropertyId, K::number, control_type::kDocument},
         [](UiaNode& e) { return shown(e.control_type()); }, "number 50030"},
        {"a control type that is text", {UIA_ControlTypePropertyId, K::text, 0, u"50030"},
         [](UiaNode& e) { return shown(e.control_type()); }, mismatch},
        {"a process id", {UIA_ProcessIdPropertyId, K::number, 4242},
         [](UiaNode& e) {
             // Written out here because the numeric overload of shown() takes only a signed 32-bit
             // result.
             auto pid = e.process_id();
             return pid.ok() ? "number " + std::to_string(pid.value()) : error_line(pid.error());
         },
         "number 4242"},
        {"an enabled flag", {UIA_IsEnabledPropertyId, K::flag, 1}, [](UiaNode& e) { return shown(e.is_enabled()); },
         "flag true"},
        // Never "not a password" by accident.
        {"a password flag that is a number", {UIA_IsPasswordPropertyId, K::number, 0},
         [](UiaNode& e) { return shown(e.is_password()); }, mismatch},
        {"an offscreen flag left empty", {UIA_IsOffscreenPropertyId, K::empty},
         [](UiaNode& e) { return shown(e.is_offscreen()); }, mismatch},
        {"a pattern's availability", {UIA_IsTextPatternAvailablePropertyId, K::flag, 1},
         [](UiaNode& e) { return shown(e.supports(UiaPattern::text)); }, "flag true"},
        {"a bounding rectangle", {UIA_BoundingRectanglePropertyId, K::rectangle, 10},
         [](UiaNode& e) { return shown(e.bounding_rectangle()); }, "rect 10,11,110,61"},
        {"a bounding rectangle that is a number", {UIA_BoundingRectanglePropertyId, K::number, 10},
         [](UiaNode& e) { return shown(e.bounding_rectangle()); }, mismatch},
        {"a time-out", {UIA_NamePropertyId, K::error, 0, nullptr, kUiaTimeout},
         [](UiaNode& e) { return shown(e.name()); },
         "error " + hex(kUiaTimeout) + " The application did not answer within the time-out."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        si::Table table;
        // Points into the rows array, which outlives the loop, so the answer is still there when
        // the getter asks for it.
        table.properties = &row.answer;
        table.property_count = 1;
        // The whole path runs for each row: the table is served, COM makes the client, the client
        // gives the element, the getter reads it, and the objects must be gone afterwards.
        EXPECT_EQ(read_over(table, [&](UiaClient&, UiaNode& e) { return row.read(e); }), row.expected);
    }
}

TEST_F(Win32UiaStandIn, ASuccessWithoutItsObjectIsAnErrorOrNothingNeverANullToCallLater) {
    using H = si::Hand;
    // The backend's own error for a call that reports success but leaves out an object that has to
    // be there. Its code is E_POINTER although the server itself reported no failure.
    const std::string no_object = "error " + hex(kPointer) + " The call succeeded without giving its object.";
    const std::string gone = "error " + hex(kUiaElementNotAvailable) + " The element is not available.";
    auto find_all = [](UiaClient&, UiaNode& e) {
        return shown(e.find_all(UiaScope::descendants, UiaCondition::of_type(control_type::kEdit)));
    };
    auto find_first = [](UiaClient&, UiaNode& e) {
        return shown(e.find_first(UiaScope::children, UiaCondition::always()));
    };
    auto pattern = [](UiaClient&, UiaNode& e) { return shown(e.text_pattern()); };
    // The selection can only be reached through the text pattern. If that is missing, its own line
    // is returned, so a null pattern is not called and the row shows which of the two steps
    // failed.
    auto selection = [](UiaClient&, UiaNode& e) {
        auto p = e.text_pattern();
        return p.ok() && p.value() ? shown(p.value()->selection()) : shown(p);
    };
    auto parent = [](UiaClient& c, UiaNode& e) { return shown(c.parent(e)); };
    struct Row {
        const char* what;
        // A pointer to a data member names the field of the table that the row sets. Null leaves
        // the table at its defaults, for the walker, focus and value pattern rows, which have no
        // field of their own here.
        si::Answer si::Table::*call;
        si::Answer answer;
        std::function<std::string(UiaClient&, UiaNode&)> read;
        std::string expected;
    };
    // The rows fix where a missing object is an answer and where it is an error. A search or a
    // pattern request may find nothing, so NULL becomes an empty list, no element or no pattern. A
    // selection without its array is an error, and so is a NULL inside an array, since a caller
    // would later call through it.
    const Row rows[] = {
        {"FindAll: S_OK and NULL is nothing found", &si::Table::find_all, {H::null_with_s_ok}, find_all, "0 element(s)"},
        {"FindAll: S_FALSE and NULL", &si::Table::find_all, {H::s_false_null}, find_all, "0 element(s)"},
        {"FindAll: two elements", &si::Table::find_all, {H::object, 2}, find_all, "2 element(s)"},
        {"FindAll: a NULL inside the array", &si::Table::find_all, {H::hole, 1}, find_all, no_object},
        {"FindAll: the element is gone", &si::Table::find_all, {H::error, 0, kUiaElementNotAvailable}, find_all, gone},
        {"FindFirst: S_OK and NULL", &si::Table::find_first, {H::null_with_s_ok}, find_first, "no element"},
        {"FindFirst: S_FALSE and NULL", &si::Table::find_first, {H::s_false_null}, find_first, "no element"},
        {"FindFirst: the element is gone", &si::Table::find_first, {H::error, 0, kUiaElementNotAvailable}, find_first,
         gone},
        {"the text pattern: S_OK and NULL is no pattern", &si::Table::text_pattern, {H::null_with_s_ok}, pattern,
         "no pattern"},
        {"the text pattern: S_FALSE and NULL", &si::Table::text_pattern, {H::s_false_null}, pattern, "no pattern"},
        {"the selection: one stretch", &si::Table::selection, {H::object, 1}, selection, "1 range(s)"},
        {"the selection: S_OK and no array", &si::Table::selection, {H::null_with_s_ok}, selection, no_object},
        {"the selection: a NULL inside the array", &si::Table::selection, {H::hole, 1}, selection, no_object},
        {"the walker: S_FALSE and NULL above the top", nullptr, {}, parent, "no element"},
        {"the focus: S_OK and NULL is nothing focused", nullptr, {},
         [](UiaClient& c, UiaNode&) { return shown(c.focused_element()); }, "no element"},
        {"the value pattern: S_OK and NULL is no pattern", nullptr, {},
         [](UiaClient&, UiaNode& e) { return shown(e.value_pattern()); }, "no pattern"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        si::Table table;
        // The null test matters, because applying a null member pointer is undefined. The plain
        // dot binds tighter than .*, so row.call is taken first and then picks the field of table.
        if (row.call) table.*row.call = row.answer;
        EXPECT_EQ(read_over(table, row.read), row.expected);
    }
    // The window's own element, asked of the client.
    for (const auto& [answer, expected] : {std::pair{si::Answer{H::null_with_s_ok}, std::string("no element")},
                                           std::pair{si::Answer{H::error, 0, kUiaElementNotAvailable}, gone}}) {
        SCOPED_TRACE(expected);
        si::Table table;
        // read_over needs an element to hand to its reader and gives up without one, so these two
        // answers are asked of the client directly.
        table.element_from_window = answer;
        if (auto client = client_over(table)) {
            EXPECT_EQ(shown(client->element_from_window(1)), expected);
        }
        expect_nothing_alive();
    }
}

// An editor that keeps what Select() selected, or moves it after.
struct SelectionCase {
    const char* what;
    int select_shift;
    bool holds;
};
// A shift of 2 is as long as one surrogate pair, and -1 is the smallest step the other way. Both
// must be noticed.
const SelectionCase kSelectionCases[] = {
    {"the editor keeps the selection", 0, true},
    {"the editor moved it by a surrogate pair", 2, false},
    {"the editor moved it back by one unit", -1, false},
};

// Offsets are UTF-16 units: a surrogate pair counts two, on both sides.
TEST_F(Win32UiaStandIn, ATextRangeFindsSelectsAndReadsBackItsSelectionInUtf16Units) {
    // The pair before the heading makes the two ways of counting differ: IMPRESSION starts at unit
    // 12, but at 11 if whole characters are counted. The pair inside the planned text does the
    // same for its end.
    const std::u16string document = u"R\u00e9 \U0001D11E clef\r\nIMPRESSION: \U0001F600 ok\r\nEND";
    const std::u16string planned = u"IMPRESSION: \U0001F600 ok";
    for (const auto& c : kSelectionCases) {
        SCOPED_TRACE(c.what);
        si::Table table;
        table.document = document.c_str();
        table.select_shift = c.select_shift;
        const std::string line = read_over(table, [&](UiaClient&, UiaNode& e) -> std::string {
            auto pattern = e.text_pattern().value();
            auto whole = pattern->document_range().value();
            // The last argument ignores case, so the lower-case needle finds the upper-case
            // heading; the same needle finds nothing below with that argument false.
            auto start = whole->find_text(u"impression", false, true).value();
            auto end = whole->find_text(u"\U0001F600 ok", false, false).value();
            // A search without a match succeeds with a null range, so the pointers have to be
            // checked even though value() worked.
            if (!start || !end) return "not found";
            // A length of -1 asks for the whole text. It comes back in the document's own case,
            // not the needle's.
            EXPECT_EQ(start->text(-1).value_or(u"?"), u"IMPRESSION");
            EXPECT_FALSE(whole->find_text(u"impression", false, false).value());  // case kept
            EXPECT_FALSE(whole->find_text(u"FINDINGS", false, true).value());
            // A needle that starts with a line break.
            auto tail = whole->find_text(u"\r\nEND", false, false).value();
            EXPECT_TRUE(tail && tail->text(-1).value_or(u"?") == u"\r\nEND");

            // The clone is moved, so whole still covers the document. Its start goes to the start
            // of the first match and its end to the end of the second, which leaves units 12 up to
            // 29, the 17 units of the planned text.
            auto range = whole->clone().value();
            EXPECT_TRUE(range->move_endpoint_by_range(TextEndpoint::start, *start, TextEndpoint::start).ok());
            EXPECT_TRUE(range->move_endpoint_by_range(TextEndpoint::end, *end, TextEndpoint::end).ok());
            EXPECT_EQ(range->text(-1).value_or(u"?"), planned);
            // "IMPRESSION: " is 12 units long, so the 13th is the first half of the surrogate
            // pair. The limit cuts by units and must not round to a whole character.
            EXPECT_EQ(range->text(13).value_or(u"?"), planned.substr(0, 13));  // half a pair, as asked
            EXPECT_TRUE(range->select().ok());
            // The selection is asked for afresh, because the range kept here does not follow what
            // the editor does after select().
            auto now = pattern->selection().value();
            if (now.size() != 1) return std::to_string(now.size()) + " ranges selected";
            return now.front()->compare(*range).value() ? "holds" : "moved";
        });
        EXPECT_EQ(line, c.holds ? "holds" : "moved");
    }
}

TEST_F(Win32UiaStandIn, TheTimeOutsGivenBoundACallThatDoesNotAnswer) {
    si::Table table;
    table.document = u"FINDINGS: x";
    table.slow_ms = 10000;
    const auto limit = std::chrono::milliseconds(300);
    // Each call gives back only its error code, 0 for success, so two calls with different result
    // types can share the loop.
    struct Call {
        const char* what;
        std::function<std::uint32_t(UiaNode&)> call;
    };
    const Call calls[] = {
        {"FindAll",
         [](UiaNode& e) {
             auto found = e.find_all(UiaScope::descendants, UiaCondition::always());
             return found.ok() ? 0u : found.error().code;
         }},
        {"FindText",
         [](UiaNode& e) {
             auto found = e.text_pattern().value()->document_range().value()->find_text(u"x", false, true);
             return found.ok() ? 0u : found.error().code;
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        const std::string line = read_over(table, [&](UiaClient& client, UiaNode& e) -> std::string {
            // 150 ms is the limit for connecting and 300 ms the one for a call. The second is what
            // has to cut the slow answer, and the census line below confirms that it reached the
            // server.
            EXPECT_TRUE(client.set_timeouts({std::chrono::milliseconds(150), limit}).ok());
            EXPECT_EQ(census().transaction_ms, 300u);
            const auto started = std::chrono::steady_clock::now();
            const std::uint32_t code = c.call(e);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // Uncut, the call answers after its 10 s; cut, a quiet machine takes the 300 ms.
            EXPECT_LT(took, limit + std::chrono::seconds(5)) << took.count() << " ms";
            // An uncut call that succeeded would read 0x00000000 here. read_over then also checks
            // that the abandoned call left no object behind.
            return hex(code);
        });
        EXPECT_EQ(line, hex(kUiaTimeout));
    }
}

// A record let go by another thread releases its objects on the client's
// own thread, at its next call or as it ends; never on the thread that let go.
TEST_F(Win32UiaStandIn, ObjectsAreReleasedOnTheClientsThreadWhoeverDropsThem) {
    si::Table table;
    table.document = u"FINDINGS: x";
    serve_(&table);
    std::shared_ptr<UiaNode> handed;
    std::shared_ptr<UiaTextRange> range;
    // The two threads take turns through this number: 1 the objects are handed over, 2 the element
    // is dropped, 3 the client is gone, 4 the range is dropped. The shared pointers themselves are
    // not locked, so each thread touches them only in its own turn.
    std::atomic<int> step{0};
    auto wait_for = [&](int wanted) {
        // Waiting for the exact value is enough, because the thread that waits for a number is
        // also the one that writes the next, so none can be missed.
        while (step != wanted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::thread owner([&] {
        // The owner sets up its own backend and COM on this thread, which makes it the thread the
        // objects belong to and must be released on.
        win32::Win32Os os;
        EXPECT_TRUE(os.com().initialize_thread().ok);
        {
            auto client = os.ui_automation().create_client().value();
            handed = client->element_from_window(1).value();
            range = handed->text_pattern().value()->document_range().value();
            step = 1;
            wait_for(2);
            // A later call of the owner releases what the other thread dropped.
            (void)client->focused_element();
            // Read after one more call of the client: the element dropped at step 2 must not have
            // been released by the thread that dropped it.
            EXPECT_EQ(census().foreign_releases, 0);
        }
        step = 3;
        wait_for(4);
    });
    wait_for(1);
    EXPECT_EQ(census().automations_made, 1);
    handed.reset();  // dropped here, off the client's thread
    step = 2;
    wait_for(3);
    range.reset();  // the client is gone but its thread still runs
    step = 4;
    owner.join();  // ... and releases it as it ends
    // Checked only after the join, since the last release may wait until the owner's thread ends.
    expect_nothing_alive();
}

// The paste-back's own selection steps (core's), over the real backend and
// COM; each case with an automation service of its own, so its client goes
// with it.
class Win32UiaStandInSelection : public Win32UiaStandIn {
protected:
    // The stand-in window's element, as the editor read leaves it.
    tessal::core::EditorRead editor(tessal::core::Uia& uia, const si::Table& table) {
        // The table is served before the client is asked for, because a client made with nothing
        // served would be refused.
        serve_(&table);
        tessal::core::EditorRead read;
        read.client = uia.client();
        auto element = read.client->element_from_window(1);
        EXPECT_TRUE(element.ok() && element.value());
        // Null when the window gave no element; the tests assert on it before they go on.
        read.element = element.ok() ? element.value() : nullptr;
        return read;
    }

    // Members are built in the order they are declared, and windows_ takes input_, so input_ has
    // to stay first. os_ comes from the base class and exists before both.
    tessal::core::Input input_{os_};
    tessal::core::Windows windows_{os_, input_};
};

const std::u16string kReport = u"FINDINGS: \U0001F600 fine.\r\nIMPRESSION: Normal \U0001D11E.\r\n";
// Exactly the part of kReport between the two anchors below, with its last line break. The
// selection is given it as the text it should cover, so a change to the report has to be made here
// too.
const std::u16string kImpression = u"IMPRESSION: Normal \U0001D11E.\r\n";
const tessal::core::Anchor kImpressionStart{tessal::core::Anchor::Kind::find, QStringLiteral("IMPRESSION"), 0,
                                            tessal::core::Anchor::At::start};
const tessal::core::Anchor kReportEnd{tessal::core::Anchor::Kind::doc_end};

TEST_F(Win32UiaStandInSelection, TheCheckBeforeThePasteHoldsOnlyWhileTheEditorKeepsTheSelection) {
    for (const auto& c : kSelectionCases) {
        SCOPED_TRACE(c.what);
        si::Table table;
        table.document = kReport.c_str();
        table.select_shift = c.select_shift;
        {
            // The service is inside the block so that it ends, and its client with it, before the
            // check that nothing is alive.
            tessal::core::Uia uia(os_, windows_);
            auto read = editor(uia, table);
            ASSERT_TRUE(read.element);
            const auto selection = tessal::core::select_text_range(uia, read, kImpressionStart, kReportEnd,
                                                                   QString::fromStdU16String(kImpression));
            // Making the selection succeeds in all three cases, even when the editor moves it
            // afterwards. Only selection_holds, which looks again, tells them apart.
            ASSERT_TRUE(selection.has_value());
            EXPECT_EQ(selection->font_name, QString::fromUtf16(si::kFontName));
            EXPECT_EQ(selection->font_size, si::kFontSize);
            // The selection's budget bounds each call the platform makes.
            EXPECT_EQ(census().transaction_ms, 1000u);
            EXPECT_EQ(tessal::core::selection_holds(uia, *selection), c.holds);
        }
        expect_nothing_alive();
    }
}

// The stand-in's FindAll and FindText take 10 s; each call is cut at the
// operation's budget, as the system cuts it at the time-out it was given.
TEST_F(Win32UiaStandInSelection, ACallThatHangsEndsTheReadAndTheSelectionWithinTheirBudgetsPlusOneCall) {
    // A case brings its budget and a function that tells whether the operation succeeded. Both
    // must come back false, since a hung call has no result to give.
    struct Case {
        const char* what;
        double budget_s;
        std::function<bool(tessal::core::Uia&, const tessal::core::EditorRead&, double)> run;
    };
    const Case cases[] = {
        {"the editor read, whose candidate search hangs", 0.4,
         [](tessal::core::Uia& uia, const tessal::core::EditorRead&, double budget_s) {
             const auto read = tessal::core::read_editor_text(uia, 1, {}, std::nullopt, false, budget_s);
             // The reason is checked as well, so a read that failed because it found no editor
             // would not pass.
             EXPECT_EQ(read.reason, "budget");
             return read.ok;
         }},
        {"the selection, whose FindText hangs", 0.3,
         [](tessal::core::Uia& uia, const tessal::core::EditorRead& read, double budget_s) {
             return tessal::core::select_text_range(uia, read, kImpressionStart, kReportEnd,
                                                    QString::fromStdU16String(kImpression), budget_s)
                 .has_value();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        si::Table table;
        table.document = kReport.c_str();
        table.slow_ms = 10000;
        {
            tessal::core::Uia uia(os_, windows_);
            // Getting the element stays quick although the table is slow, since only the searches
            // wait.
            auto read = editor(uia, table);
            ASSERT_TRUE(read.element);
            const auto started = std::chrono::steady_clock::now();
            EXPECT_FALSE(c.run(uia, read, c.budget_s));
            const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Adding 0.5 rounds to the nearest millisecond. A decimal such as 0.3 has no exact
            // double, and a product just under 300 would otherwise be cut to 299.
            const auto budget_ms = static_cast<std::uint32_t>(c.budget_s * 1000 + 0.5);
            EXPECT_EQ(census().transaction_ms, budget_ms);
            // The budget, one call, and slack for a busy machine, still far below
            // the hung call's 10 s.
            EXPECT_LT(took, 2 * c.budget_s + 5.0) << took << " s";
        }
        expect_nothing_alive();
    }
}
