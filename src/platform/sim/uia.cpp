/*
 * Simulates UI Automation over a tree of elements, one root per window, that tests build and
 * change directly. A client is bound to the thread that created it and hands out node, pattern and
 * range handles that share its time-outs. Calls on those handles go through Access, which checks
 * the thread, waits out the element's delay, takes the desktop's lock, checks that the element
 * still exists and records the call before running the body. The desktop's recursive mutex guards
 * the tree, so a body may call locking methods of Element. Focus is remembered per window and
 * resolved through the foreground window.
 */
#include "platform/sim/uia.h"

#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/trace.h"
#include "platform/sim/windows.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace tessal::platform::sim {

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

OsError gone_error() {
    return {kUiaElementNotAvailable, u"The element is not available."};
}

OsError wrong_thread_error() {
    return {kRpcWrongThread, u"The application called an interface that was marshalled for a different thread."};
}

OsError unreadable_error() {
    return {0x80004005, u"Unspecified error"};
}

OsError invalid_argument_error() {
    return {0x80070057, u"The parameter is incorrect."};
}

OsError timeout_error() {
    return {kUiaTimeout, u"The operation timed out."};
}

OsError not_enabled_error() {
    return {kUiaElementNotEnabled, u"The element is not enabled."};
}

// A case-insensitive FindText compares by the system's own simple upper-case
// mapping, one UTF-16 unit at a time, over every script it knows, not only
// the ones this program's planner counts by: the long s and the dotless i
// match S and I, and Armenian, Latin Extended Additional and the fullwidth
// letters fold too. Here for the scripts a report may hold.
char16_t upper_as_windows(char16_t unit) {
    const unsigned c = unit;
    // True for the small letters of a range that begins with a capital and alternates:
    // paired(0x460, 0x481) accepts 0x461 and rejects 0x460.
    const auto paired = [c](unsigned first, unsigned last) { return c >= first && c <= last && (c - first) % 2 == 1; };
    // These blocks keep capitals exactly 0x20 below. 0xF7 is left out because it is the division
    // sign and would turn into the multiplication sign; 0x3C2, the final sigma, has no capital at
    // that distance and is handled below.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A)) {
        return static_cast<char16_t>(c - 0x20);
    }
    // Single letters whose capital lies at a distance that fits no range.
    switch (c) {
    case 0xFF:
        return 0x178;
    case 0x131:
        return u'I';
    case 0x17F:
        return u'S';
    case 0x3C2:
        return 0x3A3;
    case 0x3AC:
        return 0x386;
    case 0x3CC:
        return 0x38C;
    default:
        break;
    }
    // The accented Greek letters sit closer to their capitals: 0x3AD becomes 0x388.
    if (c >= 0x3AD && c <= 0x3AF) {
        return static_cast<char16_t>(c - 0x25);
    }
    if (c == 0x3CD || c == 0x3CE) {
        return static_cast<char16_t>(c - 0x3F);
    }
    // Cyrillic letters that lie 0x50 above their capitals: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) {
        return static_cast<char16_t>(c - 0x50);
    }
    // Armenian: 0x561 becomes 0x531.
    if (c >= 0x561 && c <= 0x586) {
        return static_cast<char16_t>(c - 0x30);
    }
    // Latin Extended-A (where the pairing shifts by one, the capital is odd),
    // the Cyrillic supplement and Latin Extended Additional pair capital and
    // small letter as neighbours.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        // Here the small letter is the even one: 0x13A becomes 0x139, while 0x139 stays as it is.
        return c % 2 == 0 ? static_cast<char16_t>(c - 1) : unit;
    }
    if ((c >= 0x100 && c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177) || paired(0x460, 0x481) ||
        paired(0x48A, 0x4BF) || paired(0x1E00, 0x1E95) || paired(0x1EA0, 0x1EFF)) {
        // Here the small letter is the odd one: 0x101 becomes 0x100, while 0x100 stays as it is.
        return c % 2 == 1 ? static_cast<char16_t>(c - 1) : unit;
    }
    return unit;
}

// Expects a position inside the text, since substr throws past the end. Near the end the slice
// comes out shorter than the needle, and both comparisons then answer false because the lengths
// differ.
bool equal_at(const std::u16string& text, std::size_t at, std::u16string_view needle, bool ignore_case) {
    const std::u16string_view here = std::u16string_view(text).substr(at, needle.size());
    if (!ignore_case) {
        return here == needle;
    }
    return std::equal(here.begin(), here.end(), needle.begin(), needle.end(),
                      [](char16_t a, char16_t b) { return upper_as_windows(a) == upper_as_windows(b); });
}

}  // namespace

// ---------------------------------------------------------------- Element

Element::Element(UiAutomation& owner, ElementSpec spec, WindowId window_root)
    : owner_(owner), spec_(std::move(spec)), window_root_(window_root), serial_(owner.next_serial()) {}

// The child gets window id 0; only a window's root carries an id, and descendants find theirs by
// climbing to the top.
ElementPtr Element::add(ElementSpec spec) {
    Lock lock(owner_.desktop().mutex());
    auto child = std::make_shared<Element>(owner_, std::move(spec), 0);
    // The link upwards is weak because the parent already owns the child; two strong links would
    // keep both alive for good.
    child->parent_ = weak_from_this();
    children_.push_back(child);
    return child;
}

// Unlinks the element, then marks it and everything below it. Handles may still hold any of these
// elements, and the mark is what makes their next call answer that the element is gone.
void Element::remove() {
    Lock lock(owner_.desktop().mutex());
    if (auto p = parent_.lock()) {
        auto& siblings = p->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()), siblings.end());
    }
    // A std::function, since a plain lambda has no name by which to call itself.
    std::function<void(Element&)> mark = [&](Element& e) {
        e.removed_ = true;
        for (auto& c : e.children_) {
            mark(*c);
        }
    };
    mark(*this);
}

void Element::set_rect(Rect rect) {
    Lock lock(owner_.desktop().mutex());
    spec_.rect = rect;
}

void Element::set_offscreen(bool offscreen) {
    Lock lock(owner_.desktop().mutex());
    spec_.offscreen = offscreen;
}

void Element::set_name(std::u16string name) {
    Lock lock(owner_.desktop().mutex());
    spec_.name = std::move(name);
}

void Element::set_automation_id(std::u16string id) {
    Lock lock(owner_.desktop().mutex());
    spec_.automation_id = std::move(id);
}

// Puts the caret at the end and drops the font runs, whose offsets described the old text.
void Element::set_text(std::u16string text) {
    Lock lock(owner_.desktop().mutex());
    spec_.text = std::move(text);
    sel_start_ = sel_end_ = spec_.text.size();
    fonts_.clear();
}

// Keeps the selection and font runs on the characters they covered. In "abcdef" with 2 to 4
// selected, inserting "XY" at 2 moves the selection to 4 to 6.
void Element::insert_text(std::size_t position, std::u16string_view text) {
    Lock lock(owner_.desktop().mutex());
    position = std::min(position, spec_.text.size());
    spec_.text.insert(position, text);
    auto shift = [&](std::size_t& at) {
        // Equality counts too, so a caret exactly at the insertion point ends up behind the new
        // text.
        if (at >= position) {
            at += text.size();
        }
    };
    shift(sel_start_);
    shift(sel_end_);
    // A run of 0 to 4 grows to 0 to 6 when two units go in at 2. A run that ends at 2 keeps its
    // end, so new text does not take the font of the run before it.
    for (auto& run : fonts_) {
        if (run.start >= position) {
            run.start += text.size();
        }
        if (run.end > position) {
            run.end += text.size();
        }
    }
}

void Element::set_read_only(bool read_only) {
    Lock lock(owner_.desktop().mutex());
    spec_.read_only = read_only;
}

void Element::set_selected(bool selected) {
    Lock lock(owner_.desktop().mutex());
    spec_.selected = selected;
}

void Element::add_pattern(UiaPattern pattern) {
    Lock lock(owner_.desktop().mutex());
    spec_.patterns.insert(pattern);
}

void Element::remove_pattern(UiaPattern pattern) {
    Lock lock(owner_.desktop().mutex());
    spec_.patterns.erase(pattern);
}

// Runs may overlap; the one added last wins, because font_at searches from the back.
void Element::set_font(std::size_t start, std::size_t end, std::u16string name, double size) {
    Lock lock(owner_.desktop().mutex());
    fonts_.push_back({start, end, std::move(name), size});
}

// Replaces the selection and leaves a caret behind the typed text: with 2 to 4 selected in
// "abcdef", typing "X" gives "abXef" and a caret at 3.
void Element::type_text(std::u16string_view text) {
    Lock lock(owner_.desktop().mutex());
    const std::size_t start = std::min(sel_start_, spec_.text.size());
    const std::size_t end = std::min(std::max(sel_end_, start), spec_.text.size());
    spec_.text.replace(start, end - start, text);
    sel_start_ = sel_end_ = start + text.size();
}

// Cuts both ends to the text and keeps start at or before end: a start of 5 with an end of 2
// becomes a caret at 5, if the text is that long.
void Element::select(std::size_t start, std::size_t end) {
    Lock lock(owner_.desktop().mutex());
    sel_start_ = std::min(start, spec_.text.size());
    sel_end_ = std::min(std::max(end, sel_start_), spec_.text.size());
}

void Element::fail_property(ElementProperty property) {
    Lock lock(owner_.desktop().mutex());
    failing_properties_.insert(property);
}

void Element::fail_pattern(UiaPattern pattern) {
    Lock lock(owner_.desktop().mutex());
    failing_patterns_.insert(pattern);
}

// The wait applies to each later call made through a handle to this element; the direct methods
// here do not wait.
void Element::set_delay(std::chrono::milliseconds delay) {
    Lock lock(owner_.desktop().mutex());
    delay_ = delay;
}

std::u16string Element::text() const {
    Lock lock(owner_.desktop().mutex());
    return spec_.text;
}

std::pair<std::size_t, std::size_t> Element::selection() const {
    Lock lock(owner_.desktop().mutex());
    return {sel_start_, sel_end_};
}

bool Element::gone() const {
    Lock lock(owner_.desktop().mutex());
    // The mark must be tested first: remove() leaves parent_ in place, so climbing alone could
    // still reach a living window.
    if (removed_) {
        return true;
    }
    const Element* top = this;
    while (auto p = top->parent_.lock()) {
        top = p.get();
    }
    // A top without a window id belongs to no window, so its whole tree counts as gone. A closed
    // window has the same effect without any element being marked.
    return top->window_root_ == 0 || !owner_.desktop().windows().exists(top->window_root_);
}

int Element::text_reads() const {
    Lock lock(owner_.desktop().mutex());
    return text_reads_;
}

int Element::invokes() const {
    Lock lock(owner_.desktop().mutex());
    return invokes_;
}

int Element::default_actions() const {
    Lock lock(owner_.desktop().mutex());
    return default_actions_;
}

const ElementPtr Element::parent() const {
    Lock lock(owner_.desktop().mutex());
    return parent_.lock();
}

std::vector<ElementPtr> Element::children() const {
    Lock lock(owner_.desktop().mutex());
    return children_;
}

ElementSpec Element::spec() const {
    Lock lock(owner_.desktop().mutex());
    return spec_;
}

// ---------------------------------------------------------------- handles

namespace {

// The time-outs of one client, shared by everything it handed out.
struct Limits {
    // Atomic because set_timeouts writes it and Access::run reads it without holding the desktop's
    // lock.
    std::atomic<std::int64_t> transaction_ms{20000};
};
using LimitsPtr = std::shared_ptr<Limits>;

// What every call through a handle does first: the thread check, the slow
// element's delay (outside the lock, so the rest of the desktop moves on; a
// delay past the client's time-out ends the call at the time-out, as the
// system gives up on an application that does not answer), then the gone
// check under the lock.
class Access {
public:
    Access(ElementPtr element, std::thread::id thread, LimitsPtr limits)
        : element_(std::move(element)), thread_(thread), limits_(std::move(limits)) {}

    const ElementPtr& element() const { return element_; }
    std::thread::id thread() const { return thread_; }
    const LimitsPtr& limits() const { return limits_; }

    // `kind` names the call in the desktop's trace (repeats in a row fold).
    template <class T, class F>
    Result<T> run(std::string_view kind, F&& body) const {
        // Checked before anything else, so a call from the wrong thread neither waits nor leaves a
        // trace entry.
        if (std::this_thread::get_id() != thread_) {
            return wrong_thread_error();
        }
        const auto delay = delay_of();
        const std::chrono::milliseconds limit{limits_->transaction_ms.load()};
        // With the default limit, a delay of 30000 ms sleeps 20000 ms and ends in a time-out
        // without running the body. A delay equal to the limit still succeeds.
        if (delay > limit) {
            desktop().clock().sleep_for(limit);
            return timeout_error();
        }
        if (delay.count() > 0) {
            desktop().clock().sleep_for(delay);
        }
        // Held until the body returns, so a body sees and changes the tree as one step.
        Lock lock(desktop().mutex());
        // Tested after the sleep because the element may have been removed, or its window closed,
        // while the call waited.
        if (element_->gone()) {
            return gone_error();
        }
        trace_call(kind);
        return std::forward<F>(body)();
    }

    // Defined further down, since they need ElementInternals, which is declared after this class.
    Desktop& desktop() const;
    std::chrono::milliseconds delay_of() const;
    void trace_call(std::string_view kind) const;

private:
    ElementPtr element_;
    std::thread::id thread_;
    LimitsPtr limits_;
};

}  // namespace

// Friend of Element: reaches its state for the handles below.
class ElementInternals {
public:
    // None of these accessors takes the lock. Inside a body run by Access it is already held;
    // other callers have to see to it themselves where the value can change.
    static Desktop& desktop(const Element& e) { return e.owner_.desktop(); }
    static UiAutomation& owner(const Element& e) { return e.owner_; }
    static std::chrono::milliseconds delay(const Element& e) { return e.delay_; }
    static ElementSpec& spec(Element& e) { return e.spec_; }
    static WindowId window_root(const Element& e) { return e.window_root_; }
    static bool property_fails(const Element& e, ElementProperty p) { return e.failing_properties_.count(p) > 0; }
    static bool pattern_fails(const Element& e, UiaPattern p) { return e.failing_patterns_.count(p) > 0; }
    static int& text_reads(Element& e) { return e.text_reads_; }
    static int& invokes(Element& e) { return e.invokes_; }
    static int& default_actions(Element& e) { return e.default_actions_; }
    static std::size_t& sel_start(Element& e) { return e.sel_start_; }
    static int& refused_selections(Element& e) { return e.refused_selections_; }
    static int& refused_focus(Element& e) { return e.refused_focus_; }
    static std::size_t& sel_end(Element& e) { return e.sel_end_; }
    static ElementPtr parent(const Element& e) { return e.parent_.lock(); }
    static const std::vector<ElementPtr>& children(const Element& e) { return e.children_; }
    static bool removed(const Element& e) { return e.removed_; }

    // The font of one character position; the element's default where no run covers it.
    static std::pair<std::u16string, double> font_at(const Element& e, std::size_t at) {
        // Searched from the newest run back: with runs 0 to 10 and then 4 to 6, position 5 gets
        // the font of the second.
        for (auto it = e.fonts_.rbegin(); it != e.fonts_.rend(); ++it) {
            if (at >= it->start && at < it->end) {
                return {it->name, it->size};
            }
        }
        return {e.spec_.font_name, e.spec_.font_size};
    }

    // Climbs to the element without a parent, the one place where a window id is stored. For a
    // detached tree the id found there is 0.
    static const Element& top(const Element& e) {
        const Element* top = &e;
        while (auto p = top->parent_.lock()) {
            top = p.get();
        }
        return *top;
    }
};

namespace {

Desktop& Access::desktop() const {
    return ElementInternals::desktop(*element_);
}

void Access::trace_call(std::string_view kind) const {
    const WindowId window = ElementInternals::window_root(ElementInternals::top(*element_));
    // Folding keeps a loop of equal calls on one window down to a single entry with a count.
    desktop().trace().record(kActorProgram, TraceKind::uia, window, std::string(kind), true);
}

std::chrono::milliseconds Access::delay_of() const {
    // The lock covers only the reading of the delay; it must be free again before the caller
    // sleeps.
    Lock lock(desktop().mutex());
    return ElementInternals::delay(*element_);
}

using P = ElementInternals;

// Answers nothing for a property that was set to fail. The element of a window takes its name and
// class from the window table at the time of the call, so a changed title shows at once and the
// spec's own values are not used.
std::optional<UiaPropertyValue> property_value(Element& e, UiaProperty property) {
    auto& desk = P::desktop(e);
    const ElementSpec& s = P::spec(e);
    const WindowId own = P::window_root(e);
    switch (property) {
    case UiaProperty::control_type:
        if (P::property_fails(e, ElementProperty::control_type)) return std::nullopt;
        return s.control_type;
    case UiaProperty::name:
        if (P::property_fails(e, ElementProperty::name)) return std::nullopt;
        return own ? desk.windows().title(own) : s.name;
    case UiaProperty::automation_id:
        if (P::property_fails(e, ElementProperty::automation_id)) return std::nullopt;
        return s.automation_id;
    case UiaProperty::class_name:
        if (P::property_fails(e, ElementProperty::class_name)) return std::nullopt;
        return own ? desk.windows().class_name(own) : s.class_name;
    // Availability follows the set of patterns alone: a pattern that was set to fail is still
    // reported as available.
    case UiaProperty::text_pattern_available:
        return s.patterns.count(UiaPattern::text) > 0;
    case UiaProperty::value_pattern_available:
        return s.patterns.count(UiaPattern::value) > 0;
    case UiaProperty::selection_item_is_selected:
        return s.selected;
    }
    return std::nullopt;
}

// Evaluates the condition tree recursively. An all_of without parts holds and an any_of without
// parts does not.
bool matches(Element& e, const UiaCondition& c) {
    switch (c.op) {
    case UiaCondition::Op::always:
        return true;
    case UiaCondition::Op::equals: {
        const auto v = property_value(e, c.property);
        // A property that cannot be read matches no value, so a search passes over the element
        // instead of failing.
        return v && *v == c.value;
    }
    case UiaCondition::Op::all_of:
        return std::all_of(c.parts.begin(), c.parts.end(), [&](const UiaCondition& p) { return matches(e, p); });
    case UiaCondition::Op::any_of:
        return std::any_of(c.parts.begin(), c.parts.end(), [&](const UiaCondition& p) { return matches(e, p); });
    }
    return false;
}

// A half-open pair of UTF-16 offsets into the element's live text, not a copy of it. Offsets do
// not follow insertions or deletions, so methods that read the text clamp them first.
class TextRangeHandle final : public UiaTextRange {
public:
    TextRangeHandle(Access access, std::size_t start, std::size_t end)
        : access_(std::move(access)), start_(start), end_(end) {}

    const ElementPtr& element() const { return access_.element(); }
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }

    Result<std::shared_ptr<UiaTextRange>> clone() override {
        return access_.run<std::shared_ptr<UiaTextRange>>("range", [&]() -> Result<std::shared_ptr<UiaTextRange>> {
            // Asked again in each call, so a pattern set to fail later also breaks ranges handed
            // out before.
            if (auto err = pattern_error()) return *err;
            return std::shared_ptr<UiaTextRange>(std::make_shared<TextRangeHandle>(access_, start_, end_));
        });
    }

    Result<std::u16string> text(int max_length) override {
        return access_.run<std::u16string>("text", [&]() -> Result<std::u16string> {
            if (auto err = pattern_error()) return *err;
            Element& e = *element();
            // Counted before the text is cut, so a read limited to a few characters, or of an
            // empty range, counts as well.
            ++P::text_reads(e);
            clamp();
            std::u16string out = P::spec(e).text.substr(start_, end_ - start_);
            // A negative length means no limit. With a limit of 5, "hello world" comes back as
            // "hello".
            if (max_length >= 0 && out.size() > static_cast<std::size_t>(max_length)) {
                out.resize(static_cast<std::size_t>(max_length));
            }
            return out;
        });
    }

    // Tries each start position inside the range, from the front or the back, and answers a null
    // range as a success when nothing matches. In "abcabc" a search for "abc" finds 0 going
    // forward and 3 going backward.
    Result<std::shared_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward,
                                                    bool ignore_case) override {
        return access_.run<std::shared_ptr<UiaTextRange>>("range", [&]() -> Result<std::shared_ptr<UiaTextRange>> {
            if (auto err = pattern_error()) return *err;
            clamp();
            const std::u16string& text = P::spec(*element()).text;
            // The length test also protects the subtraction below: the offsets are unsigned, and a
            // needle longer than the range would wrap around.
            if (needle.empty() || end_ - start_ < needle.size()) {
                return std::shared_ptr<UiaTextRange>();
            }
            const std::size_t last = end_ - needle.size();
            // Counting steps upwards in both directions avoids lowering an unsigned position below
            // zero.
            for (std::size_t i = 0; i <= last - start_; ++i) {
                const std::size_t at = backward ? last - i : start_ + i;
                if (equal_at(text, at, needle, ignore_case)) {
                    return std::shared_ptr<UiaTextRange>(
                        std::make_shared<TextRangeHandle>(access_, at, at + needle.size()));
                }
            }
            return std::shared_ptr<UiaTextRange>();
        });
    }

    // Takes the target's endpoint as it stands, without clamping. Moving the start of 2 to 5 onto
    // 8 gives 8 to 8; moving its end onto 1 gives 1 to 1.
    Status move_endpoint_by_range(TextEndpoint endpoint, const UiaTextRange& target,
                                  TextEndpoint target_endpoint) override {
        return access_.run<std::monostate>("range", [&]() -> Status {
            if (auto err = pattern_error()) return *err;
            const auto* other = dynamic_cast<const TextRangeHandle*>(&target);
            // Offsets mean something only within one element's text, so a range of another element
            // or another implementation is refused.
            if (!other || other->element() != element()) {
                return invalid_argument_error();
            }
            const std::size_t at = target_endpoint == TextEndpoint::start ? other->start() : other->end();
            // Crossing the other endpoint drags it along, as UI Automation does.
            if (endpoint == TextEndpoint::start) {
                start_ = at;
                end_ = std::max(end_, start_);
            } else {
                end_ = at;
                start_ = std::min(start_, end_);
            }
            return ok_status();
        });
    }

    // Compares the font at each position with the one at the start and answers an empty value as
    // soon as one differs.
    Result<TextAttributeValue> attribute(TextAttribute attribute) override {
        return access_.run<TextAttributeValue>("range", [&]() -> Result<TextAttributeValue> {
            if (auto err = pattern_error()) return *err;
            clamp();
            const Element& e = *element();
            // An empty range still looks at one position, so a caret reports the font at its
            // place.
            const std::size_t last = std::max(end_, start_ + 1);
            const auto first = P::font_at(e, start_);
            for (std::size_t at = start_ + 1; at < last && at < P::spec(*element()).text.size(); ++at) {
                if (P::font_at(e, at) != first) {
                    return TextAttributeValue{};  // mixed
                }
            }
            if (attribute == TextAttribute::font_name) {
                return TextAttributeValue{first.first};
            }
            return TextAttributeValue{first.second};
        });
    }

    // Makes the range the element's selection, which type_text will then replace. It neither moves
    // the focus nor activates the window.
    Status select() override {
        return access_.run<std::monostate>("select", [&]() -> Status {
            if (auto err = pattern_error()) return *err;
            // Each refusal uses up one of the arranged failures; once the count is 0, selecting
            // works again.
            if (P::refused_selections(*element()) > 0) {
                --P::refused_selections(*element());
                return unreadable_error();
            }
            clamp();
            P::sel_start(*element()) = start_;
            P::sel_end(*element()) = end_;
            return ok_status();
        });
    }

    Result<bool> compare(const UiaTextRange& target) override {
        return access_.run<bool>("range", [&]() -> Result<bool> {
            if (auto err = pattern_error()) return *err;
            const auto* other = dynamic_cast<const TextRangeHandle*>(&target);
            if (!other || other->element() != element()) {
                return invalid_argument_error();
            }
            clamp();
            const std::size_t n = P::spec(*element()).text.size();
            // The target is const, so its clamped offsets go into locals. Without this, two ranges
            // over a text that has since shrunk could differ only in offsets past its end.
            const std::size_t other_start = std::min(other->start(), n);
            const std::size_t other_end = std::min(std::max(other->end(), other_start), n);
            return start_ == other_start && end_ == other_end;
        });
    }

private:
    std::optional<OsError> pattern_error() const {
        if (P::pattern_fails(*element(), UiaPattern::text)) {
            return unreadable_error();
        }
        return std::nullopt;
    }

    // Writes the result back, so the cut lasts: a range of 0 to 10 over a text shortened to 4
    // becomes 0 to 4 and does not widen when the text grows again.
    void clamp() {
        const std::size_t n = P::spec(*element()).text.size();
        start_ = std::min(start_, n);
        end_ = std::min(std::max(end_, start_), n);
    }

    Access access_;
    std::size_t start_;
    std::size_t end_;
};

class TextPatternHandle final : public UiaTextPattern {
public:
    explicit TextPatternHandle(Access access) : access_(std::move(access)) {}

    // The end is the length at this moment; text appended later lies outside the range until a new
    // one is asked for.
    Result<std::shared_ptr<UiaTextRange>> document_range() override {
        return access_.run<std::shared_ptr<UiaTextRange>>("text_pattern", [&]() -> Result<std::shared_ptr<UiaTextRange>> {
            if (P::pattern_fails(*access_.element(), UiaPattern::text)) return unreadable_error();
            const std::size_t n = P::spec(*access_.element()).text.size();
            return std::shared_ptr<UiaTextRange>(std::make_shared<TextRangeHandle>(access_, 0, n));
        });
    }

    // Answers exactly one range, which is empty when there is only a caret.
    Result<std::vector<std::shared_ptr<UiaTextRange>>> selection() override {
        using Ranges = std::vector<std::shared_ptr<UiaTextRange>>;
        return access_.run<Ranges>("text_pattern", [&]() -> Result<Ranges> {
            if (P::pattern_fails(*access_.element(), UiaPattern::text)) return unreadable_error();
            Element& e = *access_.element();
            return Ranges{std::make_shared<TextRangeHandle>(access_, P::sel_start(e), P::sel_end(e))};
        });
    }

private:
    Access access_;
};

class ValuePatternHandle final : public UiaValuePattern {
public:
    explicit ValuePatternHandle(Access access) : access_(std::move(access)) {}

    Result<std::u16string> value() override {
        return access_.run<std::u16string>("value", [&]() -> Result<std::u16string> {
            if (P::pattern_fails(*access_.element(), UiaPattern::value)) return unreadable_error();
            // The same counter serves text ranges and the legacy pattern, so text_reads() tells
            // how often the content was read by whichever way.
            ++P::text_reads(*access_.element());
            return P::spec(*access_.element()).text;
        });
    }

    Result<bool> is_read_only() override {
        return access_.run<bool>("value", [&]() -> Result<bool> {
            if (P::pattern_fails(*access_.element(), UiaPattern::value)) return unreadable_error();
            return P::spec(*access_.element()).read_only;
        });
    }

    Status set_value(std::u16string_view value) override {
        return access_.run<std::monostate>("set_value", [&]() -> Status {
            if (P::pattern_fails(*access_.element(), UiaPattern::value)) return unreadable_error();
            if (P::spec(*access_.element()).read_only) return not_enabled_error();
            // Goes through set_text, so the caret moves to the end and the font runs are dropped.
            // It locks the desktop's mutex again, which works because that mutex is recursive.
            access_.element()->set_text(std::u16string(value));
            return ok_status();
        });
    }

private:
    Access access_;
};

class InvokePatternHandle final : public UiaInvokePattern {
public:
    explicit InvokePatternHandle(Access access) : access_(std::move(access)) {}

    // The application hears of it after the call, as a button's click
    // handler runs once UI Automation has answered.
    Status invoke() override {
        // The counted call finishes and gives the lock back before the application is told.
        // Calling on_invoke inside the body would run the application's reaction with the desktop
        // locked.
        const Status status = access_.run<std::monostate>("invoke", [&]() -> Status {
            if (P::pattern_fails(*access_.element(), UiaPattern::invoke)) return unreadable_error();
            ++P::invokes(*access_.element());
            return ok_status();
        });
        if (status.ok()) {
            const WindowId window = P::window_root(P::top(*access_.element()));
            // A window need not belong to a fake application; the invoke then succeeds and is only
            // counted.
            if (FakeApp* app = access_.desktop().app_of_window(window)) {
                app->on_invoke(access_.element());
            }
        }
        return status;
    }

private:
    Access access_;
};

class LegacyPatternHandle final : public UiaLegacyPattern {
public:
    explicit LegacyPatternHandle(Access access) : access_(std::move(access)) {}

    Result<std::u16string> value() override {
        return access_.run<std::u16string>("value", [&]() -> Result<std::u16string> {
            if (P::pattern_fails(*access_.element(), UiaPattern::legacy_iaccessible)) return unreadable_error();
            ++P::text_reads(*access_.element());
            return P::spec(*access_.element()).text;
        });
    }

    // Only counts the action. Unlike invoke(), it does not tell the application.
    Status do_default_action() override {
        return access_.run<std::monostate>("default_action", [&]() -> Status {
            if (P::pattern_fails(*access_.element(), UiaPattern::legacy_iaccessible)) return unreadable_error();
            ++P::default_actions(*access_.element());
            return ok_status();
        });
    }

private:
    Access access_;
};

}  // namespace

// A client's view of one element. Each lookup makes a new handle, so two handles to the same
// element are different objects; compare elements by runtime id. Reads of single properties share
// read(), and requests for patterns share pattern().
class ElementHandle final : public UiaNode {
public:
    ElementHandle(ElementPtr element, std::thread::id thread, LimitsPtr limits)
        : access_(std::move(element), thread, std::move(limits)) {}

    const ElementPtr& element() const { return access_.element(); }
    const Access& access() const { return access_; }

    Result<std::int32_t> control_type() override {
        return read<std::int32_t>(ElementProperty::control_type, [](Element& e) { return P::spec(e).control_type; });
    }
    Result<std::u16string> name() override {
        return read<std::u16string>(ElementProperty::name, [](Element& e) {
            // The optional is filled here, because read() has already turned away a property that
            // was set to fail.
            return std::get<std::u16string>(*property_value(e, UiaProperty::name));
        });
    }
    Result<std::u16string> automation_id() override {
        return read<std::u16string>(ElementProperty::automation_id, [](Element& e) { return P::spec(e).automation_id; });
    }
    Result<std::u16string> class_name() override {
        return read<std::u16string>(ElementProperty::class_name, [](Element& e) {
            return std::get<std::u16string>(*property_value(e, UiaProperty::class_name));
        });
    }
    Result<Rect> bounding_rectangle() override {
        return read<Rect>(ElementProperty::rect, [](Element& e) {
            // A window's element follows the real window, so moving the window needs no set_rect;
            // the spec's rectangle counts only for elements inside.
            if (const WindowId own = P::window_root(e)) {
                return P::desktop(e).windows().window_rect(own).value_or(Rect{});
            }
            return P::spec(e).rect;
        });
    }
    Result<bool> is_enabled() override {
        return read<bool>(ElementProperty::enabled, [](Element& e) { return P::spec(e).enabled; });
    }
    Result<bool> is_offscreen() override {
        return read<bool>(ElementProperty::offscreen, [](Element& e) {
            if (const WindowId own = P::window_root(e)) {
                auto& w = P::desktop(e).windows();
                // For a window's element, hidden or minimized counts as offscreen, whatever the
                // spec says.
                return !w.is_visible(own) || w.is_minimized(own);
            }
            return P::spec(e).offscreen;
        });
    }
    Result<bool> is_password() override {
        return read<bool>(ElementProperty::password, [](Element& e) { return P::spec(e).password; });
    }
    Result<ProcessId> process_id() override {
        return read<ProcessId>(ElementProperty::process_id, [](Element& e) {
            // Asked of the window at the top of the tree, so an element deep inside reports the
            // process that owns its window.
            return P::desktop(e).windows().process_id(P::window_root(P::top(e)));
        });
    }
    Result<WindowId> native_window() override {
        return read<WindowId>(ElementProperty::native_window, [](Element& e) {
            const WindowId own = P::window_root(e);
            // An element inside a window may name a native window of its own in its spec.
            return own ? own : P::spec(e).native_window;
        });
    }
    Result<std::vector<std::int32_t>> runtime_id() override {
        return read<std::vector<std::int32_t>>(ElementProperty::runtime_id, [](Element& e) {
            // Built from the element and not from the handle, so two handles to one element give
            // equal ids.
            return std::vector<std::int32_t>{42, e.runtime_serial()};
        });
    }

    Result<bool> supports(UiaPattern pattern) override {
        return access_.run<bool>("read", [&]() -> Result<bool> { return P::spec(*element()).patterns.count(pattern) > 0; });
    }

    Result<std::shared_ptr<UiaValuePattern>> value_pattern() override {
        return pattern<UiaValuePattern, ValuePatternHandle>(UiaPattern::value);
    }
    Result<std::shared_ptr<UiaTextPattern>> text_pattern() override {
        return pattern<UiaTextPattern, TextPatternHandle>(UiaPattern::text);
    }
    Result<std::shared_ptr<UiaInvokePattern>> invoke_pattern() override {
        return pattern<UiaInvokePattern, InvokePatternHandle>(UiaPattern::invoke);
    }
    Result<std::shared_ptr<UiaLegacyPattern>> legacy_pattern() override {
        return pattern<UiaLegacyPattern, LegacyPatternHandle>(UiaPattern::legacy_iaccessible);
    }

    Status set_focus() override {
        return access_.run<std::monostate>("set_focus", [&]() -> Status {
            // Arranged refusals are used up one per call, before the focus changes.
            if (P::refused_focus(*element()) > 0) {
                --P::refused_focus(*element());
                return unreadable_error();
            }
            P::owner(*element()).set_focus_from_client(element());
            return ok_status();
        });
    }

    // Walks the tree depth first with a parent ahead of its children. The search is one call: the
    // delay of the starting element is paid once, and the tree cannot change meanwhile because the
    // lock is held throughout.
    Result<std::vector<UiaNodePtr>> find_all(UiaScope scope, const UiaCondition& condition) override {
        return access_.run<std::vector<UiaNodePtr>>("find", [&]() -> Result<std::vector<UiaNodePtr>> {
            std::vector<UiaNodePtr> out;
            collect(*element(), scope, condition, false, out);
            return out;
        });
    }

    // Finding nothing is a success with a null node, so callers have to test the node as well as
    // the status.
    Result<UiaNodePtr> find_first(UiaScope scope, const UiaCondition& condition) override {
        return access_.run<UiaNodePtr>("find", [&]() -> Result<UiaNodePtr> {
            std::vector<UiaNodePtr> out;
            collect(*element(), scope, condition, true, out);
            return out.empty() ? UiaNodePtr() : out.front();
        });
    }

private:
    // The common path of the property reads: a property set to fail answers an error, otherwise
    // the getter runs under the lock and its result is converted to T.
    template <class T, class F>
    Result<T> read(ElementProperty property, F&& get) {
        return access_.run<T>("read", [&]() -> Result<T> {
            if (P::property_fails(*element(), property)) {
                return unreadable_error();
            }
            return T(get(*element()));
        });
    }

    // An unsupported pattern is a success with a null pointer. One that is supported but set to
    // fail still yields a handle, whose calls then answer the error.
    template <class Interface, class Handle>
    Result<std::shared_ptr<Interface>> pattern(UiaPattern which) {
        return access_.run<std::shared_ptr<Interface>>("pattern", [&]() -> Result<std::shared_ptr<Interface>> {
            if (P::spec(*element()).patterns.count(which) == 0) {
                return std::shared_ptr<Interface>();
            }
            return std::shared_ptr<Interface>(std::make_shared<Handle>(access_));
        });
    }

    // For a root A with children B and D, and C inside B, children scope visits B and D, subtree
    // scope visits A, B, C and D, and any other scope visits B, C and D.
    void collect(Element& from, UiaScope scope, const UiaCondition& condition, bool first_only,
                 std::vector<UiaNodePtr>& out) {
        if (scope == UiaScope::subtree && matches(from, condition)) {
            out.push_back(std::make_shared<ElementHandle>(from.shared_from_this(), access_.thread(), access_.limits()));
            if (first_only) return;
        }
        for (const auto& child : P::children(from)) {
            // Needed at the head of the loop, because the descent for the previous child may
            // already have found the one result.
            if (first_only && !out.empty()) return;
            if (matches(*child, condition)) {
                out.push_back(std::make_shared<ElementHandle>(child, access_.thread(), access_.limits()));
                if (first_only) return;
            }
            if (scope != UiaScope::children) {
                collect_descendants(*child, condition, first_only, out);
            }
        }
    }

    // Does not test the starting element itself, since the caller already has; testing it again
    // would list a match twice.
    void collect_descendants(Element& from, const UiaCondition& condition, bool first_only,
                             std::vector<UiaNodePtr>& out) {
        for (const auto& child : P::children(from)) {
            if (first_only && !out.empty()) return;
            if (matches(*child, condition)) {
                out.push_back(std::make_shared<ElementHandle>(child, access_.thread(), access_.limits()));
                if (first_only) return;
            }
            collect_descendants(*child, condition, first_only, out);
        }
    }

    Access access_;
};

namespace {

// Serves one thread, the one it was created on. It shares its time-outs with the nodes it hands
// out, so a later set_timeouts also applies to handles already in use.
class SimClient final : public UiaClient {
public:
    SimClient(UiAutomation& uia, std::thread::id thread) : uia_(uia), thread_(thread) {}

    Status set_timeouts(const UiaTimeouts& timeouts) override {
        if (auto err = check()) return *err;
        limits_->transaction_ms = timeouts.transaction.count();
        return ok_status();
    }

    Result<UiaNodePtr> element_from_window(WindowId window) override {
        if (auto err = check()) return *err;
        // Recorded before the lookup, so an attempt on a closed window shows in the trace too. No
        // element delay applies here, because the call does not pass through Access.
        trace("element_from_window", window);
        auto root = uia_.root(window);
        if (!root) {
            return OsError{kUiaElementNotAvailable, u"The window has no automation element."};
        }
        return wrap(root);
    }

    Result<UiaNodePtr> focused_element() override {
        if (auto err = check()) return *err;
        // Looked up first, since the trace entry needs the window the element belongs to. With no
        // foreground window the entry carries window 0 and the caller gets a null node.
        auto focused = uia_.focused();
        trace("focused_element", focused ? P::window_root(P::top(*focused)) : 0);
        return wrap(focused);
    }

    Result<UiaNodePtr> element_from_point(Point point) override {
        if (auto err = check()) return *err;
        auto at = uia_.element_at(point);
        trace("element_from_point", at ? P::window_root(P::top(*at)) : 0);
        return wrap(at);
    }

    // The element of a window has no parent here, so climbing ends with a null node and not with
    // an error.
    Result<UiaNodePtr> parent(UiaNode& element) override {
        return walk(element, [](Element& e) -> ElementPtr { return P::parent(e); });
    }

    Result<UiaNodePtr> first_child(UiaNode& element) override {
        return walk(element, [](Element& e) -> ElementPtr {
            const auto& c = P::children(e);
            return c.empty() ? nullptr : c.front();
        });
    }

    Result<UiaNodePtr> next_sibling(UiaNode& element) override {
        return walk(element, [](Element& e) -> ElementPtr {
            const auto p = P::parent(e);
            if (!p) return nullptr;
            const auto& siblings = P::children(*p);
            const auto it = std::find(siblings.begin(), siblings.end(), e.shared_from_this());
            // Covers both an element its parent no longer lists and the last child; either way the
            // answer is a null node.
            if (it == siblings.end() || std::next(it) == siblings.end()) return nullptr;
            return *std::next(it);
        });
    }

private:
    void trace(std::string_view kind, WindowId window) const {
        uia_.desktop().trace().record(kActorProgram, TraceKind::uia, window, std::string(kind), true);
    }

    std::optional<OsError> check() const {
        if (std::this_thread::get_id() != thread_) {
            return wrong_thread_error();
        }
        return std::nullopt;
    }

    // A null element stays null, which lets the lookups report "nothing there" as a success.
    UiaNodePtr wrap(const ElementPtr& e) const {
        return e ? std::make_shared<ElementHandle>(e, thread_, limits_) : nullptr;
    }

    // Takes a step through the Access of the node passed in, so that element's delay and gone
    // check apply. The node it returns belongs to this client. A node of another implementation is
    // refused.
    template <class F>
    Result<UiaNodePtr> walk(UiaNode& node, F&& step) {
        if (auto err = check()) return *err;
        auto* handle = dynamic_cast<ElementHandle*>(&node);
        if (!handle) {
            return invalid_argument_error();
        }
        return handle->access().run<UiaNodePtr>("walk", [&]() -> Result<UiaNodePtr> { return wrap(step(*handle->element())); });
    }

    UiAutomation& uia_;
    std::thread::id thread_;
    LimitsPtr limits_ = std::make_shared<Limits>();
};

// Children are tried from last to first, so of two that overlap the later one wins. The search
// goes down only into that child and does not return to its siblings. An offscreen child hides
// everything below it. When no child contains the point, the element itself is the answer.
ElementPtr deepest_at(const ElementPtr& element, Point point) {
    const auto& children = P::children(*element);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const ElementSpec& s = P::spec(**it);
        if (!s.offscreen && s.rect.contains(point)) {
            return deepest_at(*it, point);
        }
    }
    return element;
}

}  // namespace

// ---------------------------------------------------------------- UiAutomation

UiAutomation::UiAutomation(Desktop& desktop) : desktop_(desktop) {}

// Waits first under a mutex of its own and takes the desktop's lock only afterwards, so the rest
// of the desktop can go on while a creation is held.
Result<std::shared_ptr<UiaClient>> UiAutomation::create_client() {
    {
        std::unique_lock hold(hold_mutex_);
        ++creations_waiting_;
        hold_cv_.notify_all();
        // Returns at once when nothing is held; the condition also guards against waking without
        // cause.
        hold_cv_.wait(hold, [&] { return !create_held_; });
        --creations_waiting_;
    }
    Lock lock(desktop_.mutex());
    // With a count of 2, the next two creations fail with the arranged error and the third
    // succeeds.
    if (fail_create_ > 0) {
        --fail_create_;
        return create_error_;
    }
    ++clients_created_;
    // The client is bound to the calling thread; its calls from other threads will be refused.
    return std::shared_ptr<UiaClient>(std::make_shared<SimClient>(*this, std::this_thread::get_id()));
}

// Makes the root on first use and keeps it, so each later call for the window gives the same
// element and the tree built under it persists.
ElementPtr UiAutomation::root(WindowId window) {
    Lock lock(desktop_.mutex());
    if (window == 0 || !desktop_.windows().exists(window)) {
        return nullptr;
    }
    auto& slot = roots_[window];
    if (!slot) {
        ElementSpec spec;
        spec.control_type = control_type::kWindow;
        slot = std::make_shared<Element>(*this, std::move(spec), window);
    }
    return slot;
}

void UiAutomation::focus(const ElementPtr& element) {
    set_focus_from_client(element);
}

// Remembers the element as its window's focus and activates that window. An element in a detached
// tree has no window, and the call then does nothing.
void UiAutomation::set_focus_from_client(const ElementPtr& element) {
    Lock lock(desktop_.mutex());
    const WindowId window = P::window_root(P::top(*element));
    if (window == 0) {
        return;
    }
    focus_[window] = element;
    desktop_.windows().activate(window);
}

void UiAutomation::hold_create_client() {
    std::lock_guard hold(hold_mutex_);
    create_held_ = true;
}

void UiAutomation::release_create_client() {
    {
        std::lock_guard hold(hold_mutex_);
        create_held_ = false;
    }
    hold_cv_.notify_all();
}

int UiAutomation::creations_waiting() const {
    std::lock_guard hold(hold_mutex_);
    // After a release, threads that have not woken yet are still in the count, so it is reported
    // as 0 once nothing is held.
    return create_held_ ? creations_waiting_ : 0;
}

// Sets the focus inside the window without activating it, so focused() shows it only once that
// window is in the foreground.
void UiAutomation::set_window_focus(const ElementPtr& element) {
    Lock lock(desktop_.mutex());
    const WindowId window = P::window_root(P::top(*element));
    if (window != 0) {
        focus_[window] = element;
    }
}

// Answers null when the window has no living focused element, where focused() falls back to the
// window's root.
ElementPtr UiAutomation::focused_in(WindowId window) {
    Lock lock(desktop_.mutex());
    const auto it = focus_.find(window);
    if (it == focus_.end()) {
        return nullptr;
    }
    auto element = it->second.lock();
    return element && !element->gone() ? element : nullptr;
}

void UiAutomation::fail_create_client(OsError error, int count) {
    Lock lock(desktop_.mutex());
    create_error_ = std::move(error);
    fail_create_ = count;
}

ElementPtr UiAutomation::focused() {
    Lock lock(desktop_.mutex());
    const WindowId front = desktop_.windows().foreground();
    if (front == 0) {
        return nullptr;
    }
    const auto it = focus_.find(front);
    if (it != focus_.end()) {
        // Both tests are needed: the weak pointer fails once the element is freed, while one
        // removed from the tree may still be kept alive by a handle.
        if (auto element = it->second.lock(); element && !element->gone()) {
            return element;
        }
    }
    return root(front);
}

int UiAutomation::clients_created() const {
    Lock lock(desktop_.mutex());
    return clients_created_;
}

// Picks the window at the point first and then searches only that window's tree; a point over no
// child element gives the window's root.
ElementPtr UiAutomation::element_at(Point point) {
    Lock lock(desktop_.mutex());
    const WindowId window = desktop_.windows().window_at(point);
    if (window == 0) {
        return nullptr;
    }
    return deepest_at(root(window), point);
}

}  // namespace tessal::platform::sim
