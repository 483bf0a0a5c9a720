#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessal::platform {

// UI Automation control type ids, as the platform publishes them.
namespace control_type {
inline constexpr std::int32_t kButton = 50000;
inline constexpr std::int32_t kCalendar = 50001;
inline constexpr std::int32_t kCheckBox = 50002;
inline constexpr std::int32_t kComboBox = 50003;
inline constexpr std::int32_t kEdit = 50004;
inline constexpr std::int32_t kHyperlink = 50005;
inline constexpr std::int32_t kImage = 50006;
inline constexpr std::int32_t kListItem = 50007;
inline constexpr std::int32_t kList = 50008;
inline constexpr std::int32_t kMenu = 50009;
inline constexpr std::int32_t kMenuBar = 50010;
inline constexpr std::int32_t kMenuItem = 50011;
inline constexpr std::int32_t kProgressBar = 50012;
inline constexpr std::int32_t kRadioButton = 50013;
inline constexpr std::int32_t kScrollBar = 50014;
inline constexpr std::int32_t kSlider = 50015;
inline constexpr std::int32_t kSpinner = 50016;
inline constexpr std::int32_t kStatusBar = 50017;
inline constexpr std::int32_t kTab = 50018;
inline constexpr std::int32_t kTabItem = 50019;
inline constexpr std::int32_t kText = 50020;
inline constexpr std::int32_t kToolBar = 50021;
inline constexpr std::int32_t kToolTip = 50022;
inline constexpr std::int32_t kTree = 50023;
inline constexpr std::int32_t kTreeItem = 50024;
inline constexpr std::int32_t kCustom = 50025;
inline constexpr std::int32_t kGroup = 50026;
inline constexpr std::int32_t kThumb = 50027;
inline constexpr std::int32_t kDataGrid = 50028;
inline constexpr std::int32_t kDataItem = 50029;
inline constexpr std::int32_t kDocument = 50030;
inline constexpr std::int32_t kSplitButton = 50031;
inline constexpr std::int32_t kWindow = 50032;
inline constexpr std::int32_t kPane = 50033;
inline constexpr std::int32_t kHeader = 50034;
inline constexpr std::int32_t kHeaderItem = 50035;
inline constexpr std::int32_t kTable = 50036;
inline constexpr std::int32_t kTitleBar = 50037;
inline constexpr std::int32_t kSeparator = 50038;
inline constexpr std::int32_t kSemanticZoom = 50039;
inline constexpr std::int32_t kAppBar = 50040;
}  // namespace control_type

// HRESULTs the upper layers or the simulation name.
inline constexpr std::uint32_t kUiaElementNotAvailable = 0x80040201;  // UIA_E_ELEMENTNOTAVAILABLE
inline constexpr std::uint32_t kUiaElementNotEnabled = 0x80040200;    // UIA_E_ELEMENTNOTENABLED
inline constexpr std::uint32_t kUiaNotSupported = 0x80040204;         // UIA_E_NOTSUPPORTED
inline constexpr std::uint32_t kUiaTimeout = 0x80131505;              // UIA_E_TIMEOUT
inline constexpr std::uint32_t kRpcWrongThread = 0x8001010E;          // RPC_E_WRONG_THREAD
inline constexpr std::uint32_t kClassNotRegistered = 0x80040154;      // REGDB_E_CLASSNOTREG

// The control patterns the program uses or reports.
enum class UiaPattern {
    invoke,
    value,
    text,
    text2,
    text_edit,
    legacy_iaccessible,
};

// Properties a search condition can test.
enum class UiaProperty {
    control_type,               // int
    name,                       // text
    automation_id,              // text
    class_name,                 // text
    text_pattern_available,     // bool
    value_pattern_available,    // bool
    // bool: the selected one of its container's items (a browser's tab in
    // front); false for an element that is no selectable item.
    selection_item_is_selected,
};

using UiaPropertyValue = std::variant<std::int32_t, bool, std::u16string>;

// A search condition, as UI Automation builds them: true, a property equal to
// a value (text compared exactly), or the AND / OR of other conditions.
struct UiaCondition {
    enum class Op { always, equals, all_of, any_of };

    Op op = Op::always;
    UiaProperty property = UiaProperty::control_type;
    UiaPropertyValue value = std::int32_t{0};
    std::vector<UiaCondition> parts;

    static UiaCondition always() { return {}; }
    static UiaCondition equals(UiaProperty property, UiaPropertyValue value) {
        return {Op::equals, property, std::move(value), {}};
    }
    static UiaCondition all_of(std::vector<UiaCondition> parts) {
        return {Op::all_of, UiaProperty::control_type, std::int32_t{0}, std::move(parts)};
    }
    static UiaCondition any_of(std::vector<UiaCondition> parts) {
        return {Op::any_of, UiaProperty::control_type, std::int32_t{0}, std::move(parts)};
    }
    static UiaCondition of_type(std::int32_t type) { return equals(UiaProperty::control_type, type); }
};

enum class UiaScope { children, descendants, subtree };

enum class TextEndpoint { start, end };

enum class TextAttribute { font_name, font_size };

// An attribute of a text range: text or a number, or nothing when the range
// mixes values or the control does not report the attribute.
using TextAttributeValue = std::variant<std::monostate, std::u16string, double>;

// Every object below belongs to the thread whose UiaClient created it: a call
// from another thread fails with kRpcWrongThread and touches nothing.

class UiaTextRange {
public:
    virtual ~UiaTextRange() = default;
    virtual Result<std::shared_ptr<UiaTextRange>> clone() = 0;
    // The range's text; max_length < 0 for all of it.
    virtual Result<std::u16string> text(int max_length = -1) = 0;
    // The first (or last, backward) match inside this range; null when none.
    virtual Result<std::shared_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward,
                                                            bool ignore_case) = 0;
    // Moves one endpoint of this range onto an endpoint of `target` (a range
    // of the same control, from the same backend).
    virtual Status move_endpoint_by_range(TextEndpoint endpoint, const UiaTextRange& target,
                                          TextEndpoint target_endpoint) = 0;
    virtual Result<TextAttributeValue> attribute(TextAttribute attribute) = 0;
    // Makes this range the control's selection; types and deletes nothing.
    virtual Status select() = 0;
    // True when `other` (a range of the same control, from the same backend)
    // spans exactly the same stretch.
    virtual Result<bool> compare(const UiaTextRange& other) = 0;
};

class UiaTextPattern {
public:
    virtual ~UiaTextPattern() = default;
    virtual Result<std::shared_ptr<UiaTextRange>> document_range() = 0;
    // The control's selection now: one range per selected stretch, a
    // degenerate one at the caret when nothing is selected.
    virtual Result<std::vector<std::shared_ptr<UiaTextRange>>> selection() = 0;
};

class UiaValuePattern {
public:
    virtual ~UiaValuePattern() = default;
    virtual Result<std::u16string> value() = 0;
    virtual Result<bool> is_read_only() = 0;
    virtual Status set_value(std::u16string_view value) = 0;
};

class UiaInvokePattern {
public:
    virtual ~UiaInvokePattern() = default;
    virtual Status invoke() = 0;
};

class UiaLegacyPattern {
public:
    virtual ~UiaLegacyPattern() = default;
    virtual Result<std::u16string> value() = 0;
    virtual Status do_default_action() = 0;
};

class UiaNode;
using UiaNodePtr = std::shared_ptr<UiaNode>;

// One live automation element. Reads go to the providing application each
// time (nothing is cached), so any of them can fail once the element is gone.
class UiaNode {
public:
    virtual ~UiaNode() = default;

    virtual Result<std::int32_t> control_type() = 0;
    virtual Result<std::u16string> name() = 0;
    virtual Result<std::u16string> automation_id() = 0;
    virtual Result<std::u16string> class_name() = 0;
    virtual Result<Rect> bounding_rectangle() = 0;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<bool> is_offscreen() = 0;
    virtual Result<bool> is_password() = 0;
    virtual Result<ProcessId> process_id() = 0;
    // The element's own window handle; 0 for an element without one.
    virtual Result<WindowId> native_window() = 0;
    // Identifies the element for as long as it lives; may be empty.
    virtual Result<std::vector<std::int32_t>> runtime_id() = 0;

    virtual Result<bool> supports(UiaPattern pattern) = 0;
    // Each is null when the element does not support the pattern.
    virtual Result<std::shared_ptr<UiaValuePattern>> value_pattern() = 0;
    virtual Result<std::shared_ptr<UiaTextPattern>> text_pattern() = 0;
    virtual Result<std::shared_ptr<UiaInvokePattern>> invoke_pattern() = 0;
    virtual Result<std::shared_ptr<UiaLegacyPattern>> legacy_pattern() = 0;

    virtual Status set_focus() = 0;

    // One search over the element's tree, in tree order.
    virtual Result<std::vector<UiaNodePtr>> find_all(UiaScope scope, const UiaCondition& condition) = 0;
    // Null when nothing matches.
    virtual Result<UiaNodePtr> find_first(UiaScope scope, const UiaCondition& condition) = 0;
};

// How long the system waits for the application behind an element before a
// call fails with kUiaTimeout: to connect to it, and for each call once
// connected. The system's own defaults are 2 s and 20 s.
struct UiaTimeouts {
    std::chrono::milliseconds connection{2000};
    std::chrono::milliseconds transaction{20000};
};

// The automation object of one thread (IUIAutomation). Lookups that find
// nothing give a null element.
class UiaClient {
public:
    virtual ~UiaClient() = default;

    // Bounds every later call through this client and what it handed out.
    // A system without settable time-outs keeps its own and says so (the
    // result fails with kUiaNotSupported); the calls still work.
    virtual Status set_timeouts(const UiaTimeouts& timeouts) = 0;

    virtual Result<UiaNodePtr> element_from_window(WindowId window) = 0;
    virtual Result<UiaNodePtr> focused_element() = 0;
    virtual Result<UiaNodePtr> element_from_point(Point point) = 0;

    // The control-view tree walker.
    virtual Result<UiaNodePtr> parent(UiaNode& element) = 0;
    virtual Result<UiaNodePtr> first_child(UiaNode& element) = 0;
    virtual Result<UiaNodePtr> next_sibling(UiaNode& element) = 0;
};

// The UI Automation client of the system.
class UiAutomation {
public:
    virtual ~UiAutomation() = default;

    // Creates the automation object for the calling thread, which must have
    // initialised COM (Com::initialize_thread). The first call of the process
    // also loads the client, which takes about a second on Windows. The
    // client and everything it hands out stay on this thread.
    virtual Result<std::shared_ptr<UiaClient>> create_client() = 0;
};

}  // namespace tessal::platform
