#pragma once

#include "platform/uia.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessal::platform::sim {

class Desktop;
class UiAutomation;

// What one simulated automation element shows. Tests and fake applications
// arrange it; rectangles are screen pixels.
struct ElementSpec {
    std::int32_t control_type = control_type::kPane;
    std::u16string name{};
    std::u16string automation_id{};
    std::u16string class_name{};
    Rect rect{};
    bool enabled = true;
    bool offscreen = false;
    bool password = false;
    WindowId native_window = 0;
    std::set<UiaPattern> patterns{};
    // What the Text, Value and LegacyIAccessible patterns show.
    std::u16string text{};
    bool read_only = false;
    // A selectable item (a tab) that is the selected one.
    bool selected = false;
    std::u16string font_name = u"Calibri";
    double font_size = 11.0;
};

// Element properties a fault can make unreadable.
enum class ElementProperty {
    control_type,
    name,
    automation_id,
    class_name,
    rect,
    enabled,
    offscreen,
    password,
    process_id,
    native_window,
    runtime_id,
};

// One element of a window's automation tree. Shared by the tree and by every
// handle code under test holds; all access goes through the desktop's lock.
class Element : public std::enable_shared_from_this<Element> {
public:
    Element(UiAutomation& owner, ElementSpec spec, WindowId window_root);

    // --- arrange ---
    // Appends a child (last in tree order, drawn on top of its siblings).
    std::shared_ptr<Element> add(ElementSpec spec);
    // Takes the element and its subtree out of the tree: every later call on
    // any of them fails as UI Automation does for a vanished element.
    void remove();
    void set_rect(Rect rect);
    void set_offscreen(bool offscreen);
    void set_name(std::u16string name);
    void set_automation_id(std::u16string id);
    void set_text(std::u16string text);
    // Inserts at a position (clamped), moving a selection behind it along.
    void insert_text(std::size_t position, std::u16string_view text);
    void set_read_only(bool read_only);
    void set_selected(bool selected);
    void add_pattern(UiaPattern pattern);
    void remove_pattern(UiaPattern pattern);
    // A font for [start, end) of the text, over the element's default font.
    void set_font(std::size_t start, std::size_t end, std::u16string name, double size);
    // Types text at the selection as a user would (replacing the selection).
    void type_text(std::u16string_view text);
    void select(std::size_t start, std::size_t end);

    // --- faults ---
    void fail_property(ElementProperty property);
    // The pattern is still reported, but every call on it fails.
    void fail_pattern(UiaPattern pattern);
    // Every call on the element (and its patterns and ranges) takes this long.
    void set_delay(std::chrono::milliseconds delay);
    // The next `count` range selections fail, the text untouched (an editor
    // that is busy for a moment).
    void refuse_selections(int count) { refused_selections_ = count; }
    // The next `count` SetFocus calls fail, the focus left where it was.
    void refuse_focus(int count) { refused_focus_ = count; }

    // --- inspect ---
    std::u16string text() const;
    std::pair<std::size_t, std::size_t> selection() const;
    bool gone() const;
    // How often its text was read through a pattern or a text range.
    int text_reads() const;
    int invokes() const;
    int default_actions() const;
    const std::shared_ptr<Element> parent() const;
    std::vector<std::shared_ptr<Element>> children() const;
    std::int32_t runtime_serial() const { return serial_; }
    ElementSpec spec() const;

private:
    friend class ElementInternals;

    UiAutomation& owner_;
    ElementSpec spec_;
    WindowId window_root_;  // non-zero for a window's own element: its live window facts
    std::int32_t serial_;
    std::weak_ptr<Element> parent_;
    std::vector<std::shared_ptr<Element>> children_;
    bool removed_ = false;
    std::set<ElementProperty> failing_properties_;
    std::set<UiaPattern> failing_patterns_;
    std::chrono::milliseconds delay_{0};
    int refused_selections_ = 0;
    int refused_focus_ = 0;
    std::size_t sel_start_ = 0;
    std::size_t sel_end_ = 0;
    struct FontRun {
        std::size_t start;
        std::size_t end;
        std::u16string name;
        double size;
    };
    std::vector<FontRun> fonts_;
    int text_reads_ = 0;
    int invokes_ = 0;
    int default_actions_ = 0;
};

using ElementPtr = std::shared_ptr<Element>;

// The simulated UI Automation client: one tree per top-level window, rooted in
// the window's own element, a keyboard focus per window, and hit tests by
// rectangle over the desktop's z-order.
class UiAutomation final : public platform::UiAutomation {
public:
    explicit UiAutomation(Desktop& desktop);

    Result<std::shared_ptr<UiaClient>> create_client() override;

    // --- arrange ---
    // The window's own element (created on first use; null for no window).
    ElementPtr root(WindowId window);
    // Gives the element the keyboard focus and brings its window in front,
    // as a click by the user would.
    void focus(const ElementPtr& element);
    // The element the window's keyboard focus sits on, without bringing the
    // window in front (where an application's focus is when it starts).
    void set_window_focus(const ElementPtr& element);
    // The window's focused element, in front or not (null when none was set).
    ElementPtr focused_in(WindowId window);
    // The next `count` client creations fail with this error.
    void fail_create_client(OsError error, int count = 1);
    // Client creations block until released, like a first load of the
    // automation client that takes its time.
    void hold_create_client();
    void release_create_client();

    // --- inspect ---
    // The element with the keyboard focus, as focused_element() reports it.
    ElementPtr focused();
    int clients_created() const;
    // Creations blocked by hold_create_client right now.
    int creations_waiting() const;

    // For the handles.
    Desktop& desktop() const { return desktop_; }
    std::int32_t next_serial() { return ++serial_; }
    ElementPtr element_at(Point point);
    void set_focus_from_client(const ElementPtr& element);

private:
    Desktop& desktop_;
    std::map<WindowId, ElementPtr> roots_;
    std::map<WindowId, std::weak_ptr<Element>> focus_;
    std::int32_t serial_ = 0;
    int fail_create_ = 0;
    OsError create_error_;
    int clients_created_ = 0;
    // The hold has its own lock: a held creation must not block the desktop.
    mutable std::mutex hold_mutex_;
    std::condition_variable hold_cv_;
    bool create_held_ = false;
    int creations_waiting_ = 0;
};

}  // namespace tessal::platform::sim
