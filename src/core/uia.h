#pragma once

#include "platform/result.h"
#include "platform/types.h"
#include "platform/uia.h"

#include <QString>
#include <QStringList>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

class Windows;

// The program's one door to UI Automation. Every thread gets its own
// automation object on first use; every lookup runs on the calling thread,
// never throws (except through with_uia), logs its failures under `uia` and
// gives a neutral value. Lookups read names, AutomationIds, control types,
// rectangles and page addresses only: report text never passes through here.

inline constexpr int EDITOR_MIN_W = 150;
inline constexpr int EDITOR_MIN_H = 80;
inline constexpr char16_t PS360_EDITOR_AUTOMATION_ID[] = u"rtbReport";
inline constexpr char16_t PSONE_BOLD_AUTOMATION_ID[] = u"AutId_FormatToolBar_BoldButton";
inline constexpr char16_t PSONE_CARET_CLASS[] = u"TextBox";
inline constexpr char16_t PSONE_EXCLUDED_CLASSES[] = u"RadRtbViewer";
inline constexpr char16_t PSONE_EXCLUDED_ID_PARTS[] = u"priorreport";
inline constexpr int PSONE_COLUMN_X_OFFSET = 8;
inline constexpr int PSONE_COLUMN_OFFSET = 45;
inline constexpr std::array<double, 4> PSONE_COLUMN_FRACTIONS{0.35, 0.55, 0.2, 0.75};
inline constexpr int PSONE_MAX_POINTS = 4;
inline constexpr int PAGE_URL_MAX_ELEMENTS = 500;
inline constexpr std::array<const char16_t*, 6> PAGE_URL_SCHEMES{u"http://", u"https://", u"about:",
                                                                 u"blob:",   u"data:",    u"file:"};
inline constexpr int COLLECT_MAX_ELEMENTS = 400;
inline constexpr int LABEL_MAX_CHARS = 160;
inline constexpr int ROW_ANCESTOR_STEPS = 15;
inline constexpr int ANCESTOR_STEPS = 40;
inline constexpr double EDIT_POLL_S = 0.25;
// The longest any one automation call may take when the operation making it
// has no budget of its own; the system's own default would be 20 s.
inline constexpr double UIA_CALL_LIMIT_S = 3.0;
// No call is bounded tighter than this: connecting to a busy application
// alone can take that long.
inline constexpr double UIA_CALL_FLOOR_S = 0.05;

// One line of the shared log under component "uia".
void uia_log(const QString& message);

// At least EDITOR_MIN_W by EDITOR_MIN_H: a report editor, not a search or
// patient-data field.
bool is_editor_sized(const platform::Rect& r);
// Where PowerScribe One's report editor lies below its Bold toolbar button:
// the first point of the click column and the editor read's anchor.
platform::Point psone_editor_anchor(const platform::Rect& bold);

// A click path through one of these control types is unsafe: every type from
// Button to AppBar except Edit, Tab, TabItem, Custom, Group, Document, Window, Pane.
bool psone_click_refused_type(std::int32_t control_type);

// An automation failure on its way to the operation that reports it.
class UiaFailure : public std::runtime_error {
public:
    explicit UiaFailure(platform::OsError error);
    const platform::OsError& error() const { return error_; }
    // The platform's description, for "<error>" in log lines.
    QString text() const;
    // A short kind ("0x80040201"), for the editor read's lines.
    QString kind() const;

private:
    platform::OsError error_;
};

// The value, or a UiaFailure carrying the error.
template <class T>
T take(platform::Result<T> result) {
    if (!result.ok()) {
        throw UiaFailure(result.error());
    }
    return std::move(result.value());
}
void take(const platform::Status& status);

QString to_qstring(const std::u16string& text);

// A call cut at its time-out (kUiaTimeout) throws UiaFailure, so the
// operation making it ends there instead of spending another call's bound on
// each read that follows; every other failure gives the neutral value.
void throw_if_timed_out(const platform::OsError& error);
template <class T>
T neutral_or_timeout(platform::Result<T> result, T neutral) {
    if (!result.ok()) {
        throw_if_timed_out(result.error());
        return neutral;
    }
    return std::move(result.value());
}

// Element reads: each swallows its own failure (but a time-out, above) and
// gives the neutral value.
std::int32_t control_type_of(platform::UiaNode& element);  // 0
QString class_name_of(platform::UiaNode& element);         // blank
QString name_of(platform::UiaNode& element);               // blank
QString automation_id_of(platform::UiaNode& element);      // blank
// A flag that cannot be read counts as a password field.
bool is_password_of(platform::UiaNode& element);
// The bounding rectangle unless the element is off screen; nothing on failure.
std::optional<platform::Rect> visible_rect(platform::UiaNode& element);
platform::WindowId native_window_of(platform::UiaNode& element);  // 0

// A live element with what it came from; usable on the finding thread only.
class UiaElement {
public:
    UiaElement(std::shared_ptr<platform::UiaClient> client, platform::UiaNodePtr element);

    const platform::UiaNodePtr& raw() const { return element_; }
    const std::shared_ptr<platform::UiaClient>& client() const { return client_; }
    QString name() const;
    QString automation_id() const;
    platform::Rect rect() const;  // zeros on failure
    bool focus() const;
    bool set_value(const QString& text) const;
    // Invoke pattern, else LegacyIAccessible's default action.
    bool invoke() const;

private:
    std::shared_ptr<platform::UiaClient> client_;
    platform::UiaNodePtr element_;
};

// How keys can reach PowerScribe One's report editor.
struct PsOneEditor {
    bool focused = false;                 // the report editor has the keyboard focus now
    std::vector<platform::Point> points;  // safe places to click into the report, best first
    bool anchor = false;                  // the Bold toolbar button was found on screen
};

// A browser's tab as automation tells it: its runtime id, which stays the
// tab's for as long as it is open and is never another's meanwhile, and its
// name (the page's title, never logged).
struct BrowserTab {
    std::vector<std::int32_t> runtime_id;
    QString name;
};

// Accepts or rejects one collected label.
using NameTest = std::function<bool(const QString&)>;

class Uia {
public:
    // `windows` answers the window questions (root windows, window facts).
    Uia(platform::Os& os, Windows& windows);
    // Waits for a running warm-up to end.
    ~Uia();
    Uia(const Uia&) = delete;
    Uia& operator=(const Uia&) = delete;

    platform::Os& os() const;
    Windows& windows() const;

    // The calling thread's automation object, set up on first use (COM
    // initialised on the thread and never uninitialised). Throws UiaFailure
    // when the automation object cannot be created.
    //
    // The one rule for how long automation may take: every call made through
    // the client from now on is bounded by the platform to `call_limit_s`
    // (UIA_CALL_LIMIT_S at most, UIA_CALL_FLOOR_S at least), so an operation
    // with a budget passes its budget here and one call that hangs costs it at
    // most that; its own deadline, checked between calls, decides when to
    // stop asking. A call past its bound fails with kUiaTimeout.
    std::shared_ptr<platform::UiaClient> client(double call_limit_s = UIA_CALL_LIMIT_S);

    // Runs `action` with the calling thread's automation object; what it
    // throws (and a failed set-up) reaches the caller.
    template <class F>
    auto with_uia(F&& action) {
        auto c = client(UIA_CALL_LIMIT_S);
        return std::forward<F>(action)(*c);
    }

    // Starts the "uia-warmup" thread unless one still runs, so the first
    // transfer does not pay for loading the automation client.
    void warm_up();
    // True while a warm-up thread runs (for tests and shutdown).
    bool warm_up_running() const;

    std::optional<UiaElement> find_button(platform::WindowId window, const QString& name_contains,
                                          const QString& automation_id = {});
    bool invoke_button(platform::WindowId window, const QString& name_contains, const QString& automation_id = {});
    bool invoke_button_exact(platform::WindowId window, const QString& name);
    // is_password: nothing takes any Edit; true or false only an Edit whose
    // flag reads exactly that (an unreadable flag matches neither).
    std::optional<UiaElement> find_edit(platform::WindowId window, const QString& name_contains = {},
                                        std::optional<bool> is_password = std::nullopt, double timeout_s = 0.0);
    QStringList page_urls(platform::WindowId window, double budget_s = 0.6);
    // The selected tab of a browser window's tab strip; nothing when automation
    // shows no tab strip there, no tab in it is selected or the tab has no
    // runtime id.
    std::optional<BrowserTab> selected_tab(platform::WindowId window, double budget_s = 0.6);
    // (the window's own AutomationId, the trimmed Name of the first on-screen
    // descendant with exactly that AutomationId and a non-blank Name).
    std::pair<QString, QString> automation_id_text(platform::WindowId window, const QString& automation_id);
    QStringList collect_element_names(platform::WindowId window, double budget_s = 0.35, const NameTest& accept = {},
                                      bool skip_rows = false);
    bool has_visible_document(platform::WindowId window);
    // product: "psone", "ps360" or blank.
    std::optional<platform::Point> editor_click_point(platform::WindowId window, const QString& product);
    PsOneEditor psone_editor(platform::WindowId window, bool points_when_focused = false);
    bool psone_editor_focused(platform::WindowId window);

    // Shared with the editor read and the probe.
    // The top-level window of an element: the first native window handle up
    // the control view (40 steps at most), then its root window; 0 on failure.
    platform::WindowId top_level_window(platform::UiaClient& client, const platform::UiaNodePtr& element);
    // The on-screen rectangle of PowerScribe One's Bold button, or nothing.
    std::optional<platform::Rect> psone_bold_rect(platform::UiaNode& window_element);
    // Seconds on the monotonic clock.
    double now_s() const;

private:
    struct State;

    std::optional<platform::Rect> ps360_editor_rect(platform::UiaNode& root, bool largest_only);
    bool psone_focus_test(platform::UiaClient& client, platform::WindowId window);
    bool inside_window(platform::UiaClient& client, const platform::UiaNodePtr& element, platform::WindowId window);
    bool click_safe(platform::UiaClient& client, platform::WindowId window, platform::Point point);
    bool in_row(platform::UiaClient& client, const platform::UiaNodePtr& element, std::int32_t own_type);
    // Walks a browser window's own elements breadth first within the budget,
    // visiting each (with its control type) and never entering a page
    // (Document); a visit that answers true ends the walk. Throws UiaFailure.
    using BrowserVisit = std::function<bool(platform::UiaNode&, std::int32_t)>;
    void walk_browser(platform::WindowId window, double budget_s, const BrowserVisit& visit);

    std::shared_ptr<State> state_;
};

}  // namespace tessal::core
