/*
 * Finds and drives controls in other programs' windows through UI Automation: buttons, edits,
 * browser tabs and page addresses, labels, and the points to click in a report editor. A typical
 * lookup takes the calling thread's client, gets the window's root element, searches or walks from
 * there, and turns a UiaFailure into a log line and an empty result. An ordinary read error mostly
 * counts as "not found", while a time-out is thrown so that it ends the lookup. The clients sit in
 * a shared State keyed by thread, which the warm-up thread and the thread-end actions reach too.
 */
#include "core/uia.h"

#include "core/log.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/os.h"
#include "platform/threads.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>

namespace tessal::core {

using platform::Point;
using platform::Rect;
using platform::UiaClient;
using platform::UiaCondition;
using platform::UiaNode;
using platform::UiaNodePtr;
using platform::UiaProperty;
using platform::UiaScope;
using platform::WindowId;
namespace ct = platform::control_type;

namespace {

// A serial number per thread for its whole life; unlike std::thread::id it is
// never reused by a later thread, whose apartment would differ.
std::uint64_t thread_serial() {
    // fetch_add gives two threads that arrive together different numbers, and the thread_local
    // initialiser runs once per thread, so later calls on a thread return the number it already
    // has.
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t serial = next.fetch_add(1);
    return serial;
}

std::u16string u16(const QString& text) {
    return text.toStdU16String();
}

// The id is lowered before the search, so the constant can match only when it is itself in small
// letters. inside_window and click_safe ask this of the element and then its ancestors, so one
// excluded ancestor is enough to refuse what lies within it.
bool is_excluded(UiaNode& element) {
    if (class_name_of(element) == QStringView(PSONE_EXCLUDED_CLASSES)) {
        return true;
    }
    return automation_id_of(element).toLower().contains(QStringView(PSONE_EXCLUDED_ID_PARTS));
}

// PowerScribe One's caret input box. The focus test also takes an all-zero
// rectangle, which the box sometimes reports while focused.
bool is_caret_like(UiaNode& element, bool allow_zero) {
    if (control_type_of(element) != ct::kEdit || class_name_of(element) != QStringView(PSONE_CARET_CLASS)) {
        return false;
    }
    const auto rect = element.bounding_rectangle();
    if (!rect.ok()) {
        throw_if_timed_out(rect.error());
        return false;
    }
    const Rect& r = rect.value();
    if (allow_zero && r == Rect{}) {
        return true;
    }
    // The caret box is a thin upright strip: 2 by 20 passes, while a one-line input field 200 wide
    // fails on its width.
    return r.width() >= 1 && r.width() <= 8 && r.height() >= 8 && r.height() <= 80;
}

// Gives nothing when the rectangle cannot be read, so a caller can tell that from a rectangle that
// really is all zeros. A time-out is thrown instead.
std::optional<Rect> bounding_of(UiaNode& element) {
    auto r = element.bounding_rectangle();
    if (!r.ok()) {
        throw_if_timed_out(r.error());
        return std::nullopt;
    }
    return r.value();
}

// The types in_row takes as a sign that a label belongs to one entry of a list or table rather
// than to the window as a whole.
bool is_row_container(std::int32_t type) {
    switch (type) {
    case ct::kList: case ct::kTree: case ct::kDataGrid: case ct::kTable: case ct::kDataItem: case ct::kListItem:
        return true;
    default:
        return false;
    }
}

// Visits the element, then its control-view ancestors, `steps` elements at
// most, until `visit` gives an answer. A failed step, the top of the tree or
// the step limit give nothing.
template <class F>
std::optional<bool> walk_up(UiaClient& client, UiaNodePtr element, int steps, F&& visit) {
    // The element is tested before its parent is fetched, so the starting element counts as the
    // first step. Callers decide what no answer means: inside_window and click_safe take it as a
    // refusal.
    for (int step = 0; element && step < steps; ++step) {
        if (const std::optional<bool> answer = visit(*element)) {
            return answer;
        }
        auto parent = client.parent(*element);
        if (!parent.ok()) {
            throw_if_timed_out(parent.error());
            return std::nullopt;
        }
        element = parent.value();
    }
    return std::nullopt;
}

// Integer division drops the half: left 10 and right 15 give 12.
Point centre(const Rect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Runs what a thread registered when that thread ends: each thread's
// automation objects are let go with it rather than kept for the process's
// life (COM stays initialised on the thread, so releasing them is safe).
class AtThreadEnd {
public:
    ~AtThreadEnd() {
        for (auto& action : actions_) {
            action();
        }
    }
    void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

private:
    std::vector<std::function<void()>> actions_;
};

AtThreadEnd& at_thread_end() {
    // Built on a thread's first call and destroyed when that thread ends, which is what runs the
    // actions.
    thread_local AtThreadEnd actions;
    return actions;
}

}  // namespace

// Held by shared_ptr, so the warm-up thread can keep it alive by itself, while thread-end actions
// hold only a weak reference. `os` and `windows` are plain references and must outlive it.
struct Uia::State : std::enable_shared_from_this<Uia::State> {
    State(platform::Os& os_in, Windows& windows_in) : os(os_in), windows(windows_in) {}

    platform::Os& os;
    Windows& windows;
    std::mutex clients_mutex;
    // One client per thread, keyed by thread_serial(); read and changed only under clients_mutex.
    std::map<std::uint64_t, std::shared_ptr<UiaClient>> clients;
    // Loading the client is serialised: on Windows the first load builds the
    // client's interfaces for the whole process.
    std::mutex build_mutex;

    // Guards warm_running and warm_thread, which the callers of warm_up(), the destructor and the
    // warm-up thread share.
    mutable std::mutex warm_mutex;
    std::condition_variable warm_done;
    bool warm_running = false;
    std::thread warm_thread;

    // Returns the thread's stored client or builds one. clients_mutex is released during the COM
    // set-up and the build, so a slow build does not hold up threads that already have a client.
    // No other thread can add an entry under this serial in the meantime, because the serial
    // belongs to this thread alone.
    std::shared_ptr<UiaClient> client_for_this_thread() {
        const auto serial = thread_serial();
        {
            std::lock_guard lock(clients_mutex);
            const auto it = clients.find(serial);
            if (it != clients.end()) {
                return it->second;
            }
        }
        // A failure is logged and set-up goes on: the client may still work.
        try {
            const auto com = os.com().initialize_thread();
            if (!com.ok) {
                uia_log(QStringLiteral("CoInitialize: ") + QString::fromStdString(com.error));
            }
        } catch (const std::exception& e) {
            uia_log(QStringLiteral("CoInitialize: ") + QString::fromUtf8(e.what()));
        }
        std::shared_ptr<UiaClient> created;
        {
            std::lock_guard lock(build_mutex);
            created = take(os.ui_automation().create_client());
        }
        // A creation that reports success but gives no object becomes a failure too, so callers
        // never receive a null client. Its code 0 makes kind() answer "error".
        if (!created) {
            throw UiaFailure(platform::OsError{0, u"no automation client"});
        }
        {
            std::lock_guard lock(clients_mutex);
            clients[serial] = created;
        }
        // Registered only when a client is built, so once per thread for this State. If the thread
        // outlives the State, lock() gives null and there is no map left to erase from; a strong
        // reference here would keep the State alive until the thread ended.
        at_thread_end().add([weak = weak_from_this(), serial] {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->clients_mutex);
                state->clients.erase(serial);
            }
        });
        return created;
    }
};

void uia_log(const QString& message) {
    log(QStringLiteral("uia"), message);
}

bool is_editor_sized(const Rect& r) {
    return r.width() >= EDITOR_MIN_W && r.height() >= EDITOR_MIN_H;
}

// Measured from the left and bottom edges of the Bold button. psone_editor also takes the x of
// this point for its whole column of fallback points, so a change to the offset moves them all.
Point psone_editor_anchor(const Rect& bold) {
    return {bold.left + PSONE_COLUMN_X_OFFSET, bold.bottom + PSONE_COLUMN_OFFSET};
}

// Within the known range a type is refused unless it is listed as one that can hold or surround
// the report. Values outside the range, such as the fallback 0 of control_type_of, are not refused
// here. Edits and tab items pass because click_safe goes on to judge them by their rectangles.
bool psone_click_refused_type(std::int32_t type) {
    if (type < ct::kButton || type > ct::kAppBar) {
        return false;
    }
    switch (type) {
    case ct::kEdit: case ct::kTab: case ct::kTabItem: case ct::kCustom: case ct::kGroup:
    case ct::kDocument: case ct::kWindow: case ct::kPane:
        return false;
    default:
        return true;
    }
}

// what() carries only a fixed text. The system's code and message stay in error_, so a handler
// that wants the cause must ask text() or kind().
UiaFailure::UiaFailure(platform::OsError error) : std::runtime_error("ui automation failure"), error_(std::move(error)) {}

QString UiaFailure::text() const {
    return QString::fromStdU16String(error_.text());
}

QString UiaFailure::kind() const {
    // Code 0 marks a failure without a system code, such as the missing client above. Other codes
    // are padded to eight hexadecimal digits: 5 gives 0x00000005.
    if (error_.code == 0) {
        return QStringLiteral("error");
    }
    return QStringLiteral("0x%1").arg(error_.code, 8, 16, QChar(u'0'));
}

// The form for calls that return no value: success passes quietly, and failure becomes the
// exception the lookups catch.
void take(const platform::Status& status) {
    if (!status.ok()) {
        throw UiaFailure(status.error());
    }
}

QString to_qstring(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Returns quietly for other errors, leaving the caller to treat the property as unreadable.
// Without the throw for time-outs, a window that has stopped answering could cost a full time-out
// for each element read.
void throw_if_timed_out(const platform::OsError& error) {
    if (error.code == platform::kUiaTimeout) {
        throw UiaFailure(error);
    }
}

// The fallback 0 equals none of the control types compared here, so an element with an unreadable
// type fails those tests.
std::int32_t control_type_of(UiaNode& element) {
    return neutral_or_timeout(element.control_type(), 0);
}

QString class_name_of(UiaNode& element) {
    return to_qstring(neutral_or_timeout(element.class_name(), std::u16string()));
}

QString name_of(UiaNode& element) {
    return to_qstring(neutral_or_timeout(element.name(), std::u16string()));
}

QString automation_id_of(UiaNode& element) {
    return to_qstring(neutral_or_timeout(element.automation_id(), std::u16string()));
}

// The fallback is true, so a field whose flag cannot be read is treated as a password field and
// psone_focus_test turns it down.
bool is_password_of(UiaNode& element) {
    return neutral_or_timeout(element.is_password(), true);
}

// Gives nothing for an element that is off screen and also for one whose flag or rectangle cannot
// be read, so doubt counts as hidden. The flag is read first, which saves the rectangle call for
// hidden elements.
std::optional<Rect> visible_rect(UiaNode& element) {
    auto offscreen = element.is_offscreen();
    if (!offscreen.ok()) {
        throw_if_timed_out(offscreen.error());
        return std::nullopt;
    }
    if (offscreen.value()) {
        return std::nullopt;
    }
    return bounding_of(element);
}

// Many elements have no window of their own and give 0, which is why callers look for a handle by
// walking up the ancestors.
WindowId native_window_of(UiaNode& element) {
    return neutral_or_timeout(element.native_window(), WindowId{0});
}

// ---------------------------------------------------------------- UiaElement

UiaElement::UiaElement(std::shared_ptr<UiaClient> client, UiaNodePtr element)
    : client_(std::move(client)), element_(std::move(element)) {}

QString UiaElement::name() const {
    return name_of(*element_);
}

QString UiaElement::automation_id() const {
    return automation_id_of(*element_);
}

// An unreadable rectangle comes back as all zeros. A time-out still leaves as a UiaFailure, unlike
// in focus(), set_value() and invoke(), which log a failed call and return false.
Rect UiaElement::rect() const {
    return bounding_of(*element_).value_or(Rect{});
}

bool UiaElement::focus() const {
    const auto st = element_->set_focus();
    if (!st.ok()) {
        uia_log(QStringLiteral("SetFocus failed: ") + to_qstring(st.error().text()));
        return false;
    }
    return true;
}

bool UiaElement::set_value(const QString& text) const {
    auto pattern = element_->value_pattern();
    if (!pattern.ok()) {
        uia_log(QStringLiteral("SetValue failed: ") + to_qstring(pattern.error().text()));
        return false;
    }
    // The request worked but the element offers no value pattern, so this is a plain refusal and
    // nothing is logged.
    if (!pattern.value()) {
        return false;
    }
    const auto st = pattern.value()->set_value(u16(text));
    if (!st.ok()) {
        uia_log(QStringLiteral("SetValue failed: ") + to_qstring(st.error().text()));
        return false;
    }
    return true;
}

// Tries the invoke pattern first and the legacy default action second. The second is reached
// whether the first pattern was absent, could not be fetched or failed when used, so a logged
// "Invoke failed" can still be followed by a result of true.
bool UiaElement::invoke() const {
    auto invoke = element_->invoke_pattern();
    if (!invoke.ok()) {
        uia_log(QStringLiteral("Invoke failed: ") + to_qstring(invoke.error().text()));
    } else if (invoke.value()) {
        const auto st = invoke.value()->invoke();
        if (st.ok()) {
            return true;
        }
        uia_log(QStringLiteral("Invoke failed: ") + to_qstring(st.error().text()));
    }
    auto legacy = element_->legacy_pattern();
    if (!legacy.ok()) {
        uia_log(QStringLiteral("DoDefaultAction failed: ") + to_qstring(legacy.error().text()));
        return false;
    }
    if (!legacy.value()) {
        return false;
    }
    const auto st = legacy.value()->do_default_action();
    if (!st.ok()) {
        uia_log(QStringLiteral("DoDefaultAction failed: ") + to_qstring(st.error().text()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- Uia

Uia::Uia(platform::Os& os, Windows& windows) : state_(std::make_shared<State>(os, windows)) {}

Uia::~Uia() {
    // Joined, never left behind: the warm-up uses the OS layer and the log,
    // neither of which outlives the program's shutdown.
    std::thread warm;
    {
        std::lock_guard lock(state_->warm_mutex);
        // Moved out under the lock but joined after its release: the warm-up thread takes
        // warm_mutex at its end to clear warm_running, so a join with the lock held would wait for
        // ever.
        warm = std::move(state_->warm_thread);
    }
    if (warm.joinable()) {
        warm.join();
    }
}

platform::Os& Uia::os() const {
    return state_->os;
}

Windows& Uia::windows() const {
    return state_->windows;
}

// Seconds on the monotonic clock, so deadlines do not shift when the wall clock is set. Only
// differences between two readings mean anything.
double Uia::now_s() const {
    return std::chrono::duration<double>(state_->os.clock().monotonic()).count();
}

// There is one client object per thread, so the limit set here also applies to whoever already
// holds it on this thread. Each call sets the limit again, so a short one from an earlier lookup
// does not linger into the next.
std::shared_ptr<UiaClient> Uia::client(double call_limit_s) {
    auto c = state_->client_for_this_thread();
    // A spent budget can arrive here as zero or a negative number; the clamp raises it to the
    // floor, so the call still gets a short time to answer.
    const double limit = std::clamp(call_limit_s, UIA_CALL_FLOOR_S, UIA_CALL_LIMIT_S);
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.2506 s gives 251, not 250.
    const std::chrono::milliseconds ms{static_cast<std::int64_t>(limit * 1000.0 + 0.5)};
    platform::UiaTimeouts timeouts;
    timeouts.transaction = ms;
    // The connection limit keeps its default unless the call limit is shorter, so it is lowered
    // here but never raised.
    timeouts.connection = std::min(ms, timeouts.connection);
    // A system without settable time-outs keeps its own; the calls still work.
    (void)c->set_timeouts(timeouts);
    return c;
}

// Builds a client on a helper thread, so that the process-wide part of the loading is paid for
// before the first real lookup. That client belongs to the helper thread and is dropped when it
// ends; other threads still build their own. A call during a running warm-up does nothing, and a
// call after one has ended starts another.
void Uia::warm_up() {
    std::lock_guard lock(state_->warm_mutex);
    if (state_->warm_running) {
        return;
    }
    // A finished thread must be joined before the assignment below, since assigning over a
    // joinable std::thread ends the program. Joining under the lock cannot deadlock here:
    // warm_running is false, so the old thread has already let go of warm_mutex for the last time.
    if (state_->warm_thread.joinable()) {
        state_->warm_thread.join();
    }
    // Set before the thread starts and under the lock that the thread needs to clear it, so the
    // clearing cannot come first and leave the flag stuck at true.
    state_->warm_running = true;
    state_->warm_thread = std::thread([state = state_] {
        state->os.threads().set_current_name(u"uia-warmup");
        const auto started = state->os.clock().monotonic();
        // An exception that leaves a thread function ends the process, so failures stop here as
        // log lines, and the flag below is cleared after a failed warm-up as well.
        try {
            state->client_for_this_thread();
            const double s = std::chrono::duration<double>(state->os.clock().monotonic() - started).count();
            uia_log(QStringLiteral("warm-up complete (%1s)").arg(s, 0, 'f', 2));
        } catch (const UiaFailure& e) {
            uia_log(QStringLiteral("warm-up failed: ") + e.text());
        } catch (const std::exception&) {
            uia_log(QStringLiteral("warm-up failed: unexpected error"));
        }
        std::lock_guard done(state->warm_mutex);
        state->warm_running = false;
        state->warm_done.notify_all();
    });
}

bool Uia::warm_up_running() const {
    std::lock_guard lock(state_->warm_mutex);
    return state_->warm_running;
}

// Takes the handle of the nearest element, from the start upwards, that has a window of its own,
// and then asks for that window's root. Gives 0 when no handle turns up within ANCESTOR_STEPS;
// when no root is known, the handle found stands in for it.
WindowId Uia::top_level_window(UiaClient& client, const UiaNodePtr& element) {
    WindowId handle = 0;
    walk_up(client, element, ANCESTOR_STEPS, [&](UiaNode& e) -> std::optional<bool> {
        handle = native_window_of(e);
        return handle != 0 ? std::optional<bool>(true) : std::nullopt;
    });
    if (handle == 0) {
        return 0;
    }
    const WindowId root = state_->windows.root_window(handle);
    return root != 0 ? root : handle;
}

// ---------------------------------------------------------------- buttons

std::optional<UiaElement> Uia::find_button(WindowId window, const QString& name_contains,
                                           const QString& automation_id) {
    // The automation id outranks the name: an exact id match returns at once, while the first name
    // match is only kept until the other buttons have been checked for the id.
    if (window == 0) {
        return std::nullopt;
    }
    try {
        auto c = client();
        auto root = take(c->element_from_window(window));
        if (!root) {
            return std::nullopt;
        }
        // Alternatives are split at "|" and then into words, and a name matches when it contains
        // all the words of one alternative, in any order. "sign report|finalize" takes both
        // "Report: Sign" and "Finalize now". Blank alternatives are dropped, because all_of over
        // no words is true and would match every button.
        std::vector<QStringList> alternatives;
        for (const auto& alt : name_contains.toLower().split(u'|')) {
            auto words = alt.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (!words.isEmpty()) {
                alternatives.push_back(words);
            }
        }
        const auto buttons = take(root->find_all(UiaScope::descendants, UiaCondition::of_type(ct::kButton)));
        UiaNodePtr name_match;
        for (const auto& button : buttons) {
            if (!automation_id.isEmpty() && automation_id_of(*button) == automation_id) {
                return UiaElement(c, button);
            }
            // Once a name match is held, the remaining buttons matter only for their ids, so their
            // names are not read.
            if (name_match || alternatives.empty()) {
                continue;
            }
            const QString name = name_of(*button).toLower();
            const bool matches = std::any_of(alternatives.begin(), alternatives.end(), [&](const QStringList& words) {
                return std::all_of(words.begin(), words.end(), [&](const QString& w) { return name.contains(w); });
            });
            if (matches) {
                // With no id to wait for, the first name match is already the answer.
                if (automation_id.isEmpty()) {
                    return UiaElement(c, button);
                }
                name_match = button;
            }
        }
        if (name_match) {
            return UiaElement(c, name_match);
        }
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("find_button '%1' failed: %2").arg(name_contains, e.text()));
    }
    return std::nullopt;
}

bool Uia::invoke_button(WindowId window, const QString& name_contains, const QString& automation_id) {
    const auto button = find_button(window, name_contains, automation_id);
    if (!button) {
        uia_log(QStringLiteral("button containing '%1' not found").arg(name_contains));
        return false;
    }
    return button->invoke();
}

// Unlike find_button, this hands the name to the search as an equality condition, so part of a
// name is not enough, and the element found may be of any control type. Only the first match is
// tried.
bool Uia::invoke_button_exact(WindowId window, const QString& name) {
    if (window == 0) {
        return false;
    }
    try {
        auto c = client();
        auto root = take(c->element_from_window(window));
        if (!root) {
            return false;
        }
        auto found = take(root->find_first(UiaScope::descendants, UiaCondition::equals(UiaProperty::name, u16(name))));
        if (!found) {
            return false;
        }
        return UiaElement(c, found).invoke();
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("UIA button '%1' click failed: %2").arg(name, e.text()));
    }
    return false;
}

// ---------------------------------------------------------------- edits

std::optional<UiaElement> Uia::find_edit(WindowId window, const QString& name_contains,
                                         std::optional<bool> is_password, double timeout_s) {
    if (window == 0) {
        return std::nullopt;
    }
    // A time-out of zero or less still gives one full search, because the deadline is checked only
    // at the end of a round.
    const double deadline = now_s() + std::max(0.0, timeout_s);
    const QString wanted = name_contains.toLower();
    while (true) {
        // Each round fetches the root again, so controls that appear while the window is still
        // opening are seen. A failure, time-outs included, is logged and costs only its own round.
        try {
            auto c = client();
            auto root = take(c->element_from_window(window));
            if (root) {
                for (const auto& edit : take(root->find_all(UiaScope::descendants, UiaCondition::of_type(ct::kEdit)))) {
                    if (is_password) {
                        // Only a flag that reads exactly as asked: an unreadable
                        // flag must not turn a plain field into the password field.
                        const auto flag = edit->is_password();
                        if (!flag.ok() || flag.value() != *is_password) {
                            continue;
                        }
                    }
                    const auto offscreen = edit->is_offscreen();
                    if (!offscreen.ok()) {
                        throw_if_timed_out(offscreen.error());
                    }
                    if (!offscreen.ok() || offscreen.value()) {
                        continue;
                    }
                    // The text may be in the name or in the automation id. With no text given, the
                    // first visible edit that passes the password test is taken.
                    if (!wanted.isEmpty() && !name_of(*edit).toLower().contains(wanted) &&
                        !automation_id_of(*edit).toLower().contains(wanted)) {
                        continue;
                    }
                    return UiaElement(c, edit);
                }
            }
        } catch (const UiaFailure& e) {
            uia_log(QStringLiteral("find_edit failed: ") + e.text());
        }
        // The pause is cut to the time left, so the last search starts at about the deadline
        // rather than up to a whole poll interval after it.
        const double left = deadline - now_s();
        if (left <= 0) {
            return std::nullopt;
        }
        state_->os.clock().sleep_for(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::min(left, EDIT_POLL_S))));
    }
}

// ---------------------------------------------------------------- page addresses

void Uia::walk_browser(WindowId window, double budget_s, const BrowserVisit& visit) {
    // Goes breadth first, so the browser's own controls near the top are met before deeply nested
    // ones. It ends when `visit` returns true, the queue is empty, or the element limit or
    // deadline is reached. A budget of 0 is raised to 0.05 s. Failures to get the root and
    // time-outs on a type leave as UiaFailure, so callers need their own catch.
    const double deadline = now_s() + std::max(0.05, budget_s);
    auto c = client(std::max(0.05, budget_s));
    auto root = take(c->element_from_window(window));
    if (!root) {
        return;
    }
    std::deque<UiaNodePtr> queue{root};
    int visited = 0;
    while (!queue.empty() && visited < PAGE_URL_MAX_ELEMENTS && now_s() < deadline) {
        UiaNodePtr element = queue.front();
        queue.pop_front();
        ++visited;
        const auto type = element->control_type();
        if (!type.ok()) {
            throw_if_timed_out(type.error());
            // An element with an unreadable type is dropped together with everything below it,
            // since its children are never queued.
            continue;
        }
        if (visit(*element, type.value())) {
            return;
        }
        if (type.value() == ct::kDocument) {
            continue;  // never expanded: the page's own content stays unread
        }
        std::vector<UiaNodePtr> children;
        bool failed = false;
        auto child = c->first_child(*element);
        while (true) {
            if (!child.ok()) {
                failed = true;
                break;
            }
            // Counts the waiting elements together with the children gathered so far, so a very
            // long row of siblings cannot grow the queue past the limit.
            if (!child.value() || queue.size() + children.size() >= static_cast<size_t>(PAGE_URL_MAX_ELEMENTS)) {
                break;
            }
            children.push_back(child.value());
            child = c->next_sibling(*children.back());
        }
        // A failed step among the siblings discards all the children gathered for this element,
        // not just the rest of them; the walk goes on with what was already queued.
        if (!failed) {
            queue.insert(queue.end(), children.begin(), children.end());
        }
    }
}

QStringList Uia::page_urls(WindowId window, double budget_s) {
    QStringList urls;
    if (window == 0) {
        return urls;
    }
    try {
        // The visitor returns false throughout, even after a hit, so that a window showing several
        // documents gives all their addresses, in the order of the walk.
        walk_browser(window, budget_s, [&](UiaNode& element, std::int32_t type) {
            if (type != ct::kDocument) {
                return false;
            }
            const auto offscreen = element.is_offscreen();
            if (!offscreen.ok()) {
                throw_if_timed_out(offscreen.error());
            }
            // A document that is off screen, or whose state is unknown, is passed over, so only
            // pages in view are reported.
            if (!offscreen.ok() || offscreen.value()) {
                return false;
            }
            QString value;
            auto pattern = element.value_pattern();
            // If the pattern or its value cannot be read, the text stays empty and is then turned
            // away by the scheme test below.
            if (pattern.ok() && pattern.value()) {
                auto v = pattern.value()->value();
                if (v.ok()) {
                    value = to_qstring(v.value()).trimmed();
                }
            }
            const QString lower = value.toLower();
            // The schemes are compared with the lowered text and so must be in small letters
            // themselves. The address returned keeps its own case.
            const bool is_address = std::any_of(PAGE_URL_SCHEMES.begin(), PAGE_URL_SCHEMES.end(),
                                                [&](const char16_t* s) { return lower.startsWith(QStringView(s)); });
            if (is_address && !urls.contains(value)) {
                urls << value;
            }
            return false;
        });
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("page_urls failed: ") + e.text());
        // Addresses already gathered are thrown away on a failure, so the caller gets the result
        // of a walk without a failure or nothing at all.
        return {};
    }
    return urls;
}

std::optional<BrowserTab> Uia::selected_tab(WindowId window, double budget_s) {
    if (window == 0) {
        return std::nullopt;
    }
    std::optional<BrowserTab> found;
    try {
        walk_browser(window, budget_s, [&](UiaNode& element, std::int32_t type) {
            if (type != ct::kTab) {
                return false;
            }
            // One search asks for an item that is both a tab and selected, instead of reading the
            // flag of each tab in turn. A strip without such an item does not end the walk, and
            // the next strip is tried.
            const auto item = element.find_first(
                UiaScope::descendants,
                UiaCondition::all_of({UiaCondition::of_type(ct::kTabItem),
                                      UiaCondition::equals(UiaProperty::selection_item_is_selected, true)}));
            if (!item.ok()) {
                throw_if_timed_out(item.error());
                return false;
            }
            if (!item.value()) {
                return false;
            }
            // Without a runtime id the tab cannot be told from another of the same title.
            const auto id = item.value()->runtime_id();
            if (!id.ok()) {
                throw_if_timed_out(id.error());
                return false;
            }
            if (id.value().empty()) {
                return false;
            }
            found = BrowserTab{id.value(), name_of(*item.value())};
            return true;
        });
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("selected_tab failed: ") + e.text());
        return std::nullopt;
    }
    return found;
}

// ---------------------------------------------------------------- labels

std::pair<QString, QString> Uia::automation_id_text(WindowId window, const QString& automation_id) {
    // Gives the window's own automation id together with the first visible, non-blank name among
    // the elements with the id asked for. When no such name is found, the first part is still
    // filled in, so the caller can tell which window was read; a failure leaves both parts empty.
    if (window == 0) {
        return {};
    }
    try {
        auto c = client();
        auto root = take(c->element_from_window(window));
        if (!root) {
            return {};
        }
        const QString own = automation_id_of(*root);
        const auto found = take(root->find_all(UiaScope::descendants,
                                               UiaCondition::equals(UiaProperty::automation_id, u16(automation_id))));
        for (const auto& element : found) {
            const auto offscreen = element->is_offscreen();
            if (!offscreen.ok()) {
                throw_if_timed_out(offscreen.error());
            }
            if (!offscreen.ok() || offscreen.value()) {
                continue;
            }
            const QString name = name_of(*element).trimmed();
            if (!name.isEmpty()) {
                return {own, name};
            }
        }
        return {own, QString()};
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("automation_id_text failed: ") + e.text());
    }
    return {};
}

bool Uia::in_row(UiaClient& client, const UiaNodePtr& element, std::int32_t own_type) {
    // The caller knows the type from its search and passes it in, which saves a call. The element
    // itself must not be null, as the loop below starts from it without a test.
    if (is_row_container(own_type)) {
        return true;
    }
    UiaNodePtr current = element;
    // Written out rather than built on walk_up, which gives the same empty answer for a failed
    // step, the top of the tree and the step limit. Here a failed step must count as being in a
    // row, while the other two mean it is not.
    for (int step = 0; step < ROW_ANCESTOR_STEPS; ++step) {
        auto parent = client.parent(*current);
        if (!parent.ok()) {
            throw_if_timed_out(parent.error());
            return true;  // a label of an earlier study taken for the open exam would be wrong
        }
        if (!parent.value()) {
            return false;
        }
        current = parent.value();
        if (is_row_container(control_type_of(*current))) {
            return true;
        }
    }
    return false;
}

QStringList Uia::collect_element_names(WindowId window, double budget_s, const NameTest& accept, bool skip_rows) {
    QStringList names;
    if (window == 0) {
        return names;
    }
    const double deadline = now_s() + std::max(0.05, budget_s);
    // The order decides which names are kept when the time or the count runs out: plain texts are
    // gathered first and panes last.
    static constexpr std::array<std::int32_t, 7> kTypes{ct::kText,     ct::kTabItem, ct::kHeaderItem, ct::kDataItem,
                                                         ct::kListItem, ct::kGroup,   ct::kPane};
    try {
        // Each search is bounded by what is left of the budget, so seven
        // whole-window searches of a slow window end with the budget too.
        auto c = client(deadline - now_s());
        auto root = take(c->element_from_window(window));
        if (!root) {
            return names;
        }
        QSet<QString> seen;
        // Checked before each search and again before each element, because reading the elements
        // of one large result can use up the budget by itself.
        auto exhausted = [&] { return now_s() >= deadline || names.size() >= COLLECT_MAX_ELEMENTS; };
        for (const auto type : kTypes) {
            if (exhausted()) {
                break;
            }
            (void)client(deadline - now_s());
            // The call above shortens the limit on the same client object that `c` holds, so this
            // search is given only the time still left.
            const auto elements = take(root->find_all(UiaScope::descendants, UiaCondition::of_type(type)));
            for (const auto& element : elements) {
                if (exhausted()) {
                    return names;
                }
                const auto offscreen = element->is_offscreen();
                if (!offscreen.ok()) {
                    throw_if_timed_out(offscreen.error());
                }
                if (!offscreen.ok() || offscreen.value()) {
                    continue;
                }
                const QString name = name_of(*element).trimmed();
                // These tests need only the name already read, so they come before `accept` and
                // the ancestor walk. A name seen before is skipped whatever element carries it.
                if (name.isEmpty() || name.size() > LABEL_MAX_CHARS || seen.contains(name)) {
                    continue;
                }
                if (accept && !accept(name)) {
                    continue;
                }
                // After `accept`, so the costly ancestor walks stay few.
                if (skip_rows && in_row(*c, element, type)) {
                    continue;
                }
                // Only accepted names are remembered. A text refused because it sat in a row can
                // therefore still be taken from another element outside any row.
                seen.insert(name);
                names << name;
            }
        }
    } catch (const UiaFailure& e) {
        if (e.error().code == platform::kUiaTimeout) {
            return names;  // the budget ran out inside a call: what was collected stands
        }
        uia_log(QStringLiteral("collect_element_names failed: ") + e.text());
        return {};
    }
    return names;
}

// ---------------------------------------------------------------- PowerScribe 360

std::optional<Rect> Uia::ps360_editor_rect(UiaNode& root, bool largest_only) {
    // An editor found by its id is used only when it is visible and large enough; otherwise the
    // search by size below still runs. With `largest_only` the id is not looked at.
    if (!largest_only) {
        auto editor = take(root.find_first(
            UiaScope::descendants, UiaCondition::equals(UiaProperty::automation_id, std::u16string(PS360_EDITOR_AUTOMATION_ID))));
        if (editor) {
            const auto r = visible_rect(*editor);
            if (r && is_editor_sized(*r)) {
                return r;
            }
        }
    }
    // The largest text control can be the read-only viewer of prior reports,
    // which is why the editor's own id comes first.
    std::optional<Rect> best;
    std::int64_t best_area = 0;
    for (const auto type : {ct::kDocument, ct::kEdit}) {
        for (const auto& element : take(root.find_all(UiaScope::descendants, UiaCondition::of_type(type)))) {
            const auto r = visible_rect(*element);
            if (!r || !is_editor_sized(*r)) {
                continue;
            }
            // Widened to 64 bits before multiplying, so the product is not cut to 32. The
            // comparison is strict, so of two equal areas the first found stays, and documents are
            // searched before edits.
            const std::int64_t area = std::int64_t{r->width()} * r->height();
            if (!best || area > best_area) {
                best = r;
                best_area = area;
            }
        }
    }
    return best;
}

bool Uia::has_visible_document(WindowId window) {
    if (window == 0) {
        return false;
    }
    try {
        auto c = client();
        auto root = take(c->element_from_window(window));
        // Asks for the search by size alone, so any visible document or edit of editor size
        // counts, whatever its id.
        return root && ps360_editor_rect(*root, true).has_value();
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("has_visible_document failed: ") + e.text());
    }
    return false;
}

// ---------------------------------------------------------------- PowerScribe One

bool Uia::inside_window(UiaClient& client, const UiaNodePtr& element, WindowId window) {
    // The exclusion is tested before the handle, so an excluded element is refused even if the
    // window handle is its own. A walk that ends without meeting the window counts as outside.
    return walk_up(client, element, ANCESTOR_STEPS, [&](UiaNode& e) -> std::optional<bool> {
               if (is_excluded(e)) {
                   return false;
               }
               if (native_window_of(e) == window) {
                   return true;
               }
               return std::nullopt;
           })
        .value_or(false);
}

// Focus counts when the element is the caret box or an edit or document of editor size, is not a
// password field, and lies inside this window. The ancestor walk comes last because it can take
// many calls. Time-outs leave as UiaFailure for the two callers to handle.
bool Uia::psone_focus_test(UiaClient& client, WindowId window) {
    auto focused = take(client.focused_element());
    if (!focused) {
        return false;
    }
    bool shaped = is_caret_like(*focused, true);
    if (!shaped) {
        const auto type = control_type_of(*focused);
        const auto r = bounding_of(*focused);
        shaped = (type == ct::kEdit || type == ct::kDocument) && r && is_editor_sized(*r);
    }
    return shaped && !is_password_of(*focused) && inside_window(client, focused, window);
}

bool Uia::psone_editor_focused(WindowId window) {
    if (window == 0) {
        return false;
    }
    try {
        auto c = client();
        return psone_focus_test(*c, window);
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("PS One focus check failed: ") + e.text());
    }
    return false;
}

// The Bold button is the landmark from which psone_editor measures its fallback points, so a
// hidden button or an empty rectangle gives nothing to measure from.
std::optional<Rect> Uia::psone_bold_rect(UiaNode& window_element) {
    auto bold = take(window_element.find_first(
        UiaScope::descendants, UiaCondition::equals(UiaProperty::automation_id, std::u16string(PSONE_BOLD_AUTOMATION_ID))));
    if (!bold) {
        return std::nullopt;
    }
    const auto r = visible_rect(*bold);
    if (!r || r->empty()) {
        return std::nullopt;
    }
    return r;
}

// A hit test that reads no Names: the point must land on PowerScribe One
// itself, inside the report rather than on a tab, button, label or field.
bool Uia::click_safe(UiaClient& client, WindowId window, Point point) {
    auto hit = client.element_from_point(point);
    // Any failure here, a time-out included, refuses the point without throwing, so one bad hit
    // test does not end the search through the other candidates.
    if (!hit.ok() || !hit.value()) {
        return false;
    }
    if (top_level_window(client, hit.value()) != window) {
        return false;  // another window covers the point
    }
    return walk_up(client, hit.value(), ANCESTOR_STEPS, [&](UiaNode& e) -> std::optional<bool> {
               const auto type = control_type_of(e);
               // The refusals stand before the handle test at the end, because a match there
               // answers yes and stops the walk. A walk that reaches neither is refused as well.
               if (psone_click_refused_type(type) || is_excluded(e)) {
                   return false;
               }
               // A tab item can be an ancestor of the report, so its type alone is no reason to
               // refuse. Only when its rectangle holds the point is the click taken to be on the
               // header.
               if (type == ct::kTabItem) {
                   const auto r = bounding_of(e);
                   if (r && r->contains(point)) {
                       return false;  // a tab header
                   }
               }
               // The caret box is far below editor size and has to be let through by its shape;
               // any other edit must be of editor size to count as the report.
               if (type == ct::kEdit && !is_caret_like(e, false)) {
                   const auto r = bounding_of(e);
                   if (!r || !is_editor_sized(*r)) {
                       return false;  // an input field
                   }
               }
               if (native_window_of(e) == window) {
                   return true;
               }
               return std::nullopt;
           })
        .value_or(false);
}

// The result holds the focus answer, then the points worth clicking in order of preference. Its
// last member is false when the root or a visible Bold button is missing, and can be true with no
// points at all when every candidate was turned down.
PsOneEditor Uia::psone_editor(WindowId window, bool points_when_focused) {
    if (window == 0) {
        return {};
    }
    try {
        auto c = client();
        bool focused = false;
        // Has its own catch, so a failed focus check counts as not focused and the search for
        // points still goes on.
        try {
            focused = psone_focus_test(*c, window);
        } catch (const UiaFailure& e) {
            uia_log(QStringLiteral("PS One focus check failed: ") + e.text());
        }
        if (focused && !points_when_focused) {
            return {true, {}, true};
        }
        auto root = take(c->element_from_window(window));
        if (!root) {
            return {focused, {}, false};
        }
        const auto bold = psone_bold_rect(*root);
        if (!bold) {
            return {focused, {}, false};
        }
        std::vector<Point> candidates;
        // Caret boxes are added before the computed points, and the order matters:
        // editor_click_point takes the first point that survives.
        for (const auto& edit : take(root->find_all(UiaScope::descendants, UiaCondition::of_type(ct::kEdit)))) {
            // A click on the caret box leaves the insertion point where the user had it.
            if (!is_caret_like(*edit, false) || !inside_window(*c, edit, window)) {
                continue;
            }
            const auto r = visible_rect(*edit);
            if (r) {
                candidates.push_back(centre(*r));
            }
        }
        const Rect win = take(root->bounding_rectangle());
        const Point anchor = psone_editor_anchor(*bold);
        const int x = anchor.x;
        candidates.push_back(anchor);
        // With the button's bottom at 200 and the window's at 1000, `below` is 800, and a fraction
        // of 0.5 puts a point at y = 600. The max keeps the distance from going negative when the
        // button is reported lower than the window's edge.
        const int below = std::max(0, win.bottom - bold->bottom);
        for (const double f : PSONE_COLUMN_FRACTIONS) {
            candidates.push_back({x, bold->bottom + static_cast<int>(below * f)});
        }
        PsOneEditor result{focused, {}, true};
        for (const auto& p : candidates) {
            if (static_cast<int>(result.points.size()) >= PSONE_MAX_POINTS) {
                break;
            }
            // Repeats and points outside the window are dropped first, since these tests are plain
            // arithmetic while click_safe makes calls into the other program.
            if (std::find(result.points.begin(), result.points.end(), p) != result.points.end() || !win.contains(p)) {
                continue;
            }
            if (click_safe(*c, window, p)) {
                result.points.push_back(p);
            }
        }
        return result;
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("PS One editor lookup failed: ") + e.text());
    }
    return {};
}

std::optional<Point> Uia::editor_click_point(WindowId window, const QString& product) {
    if (window == 0) {
        return std::nullopt;
    }
    auto psone_point = [&]() -> std::optional<Point> {
        // Not the largest-control rule: file dialogs and speech windows also
        // have large text controls.
        const auto editor = psone_editor(window, true);
        if (editor.points.empty()) {
            return std::nullopt;
        }
        return editor.points.front();
    };
    // For "psone" the other editor is never looked for. Any other value, an empty one included,
    // tries the other editor first and falls back to this same lookup.
    if (product == u"psone") {
        return psone_point();
    }
    try {
        auto c = client();
        auto root = take(c->element_from_window(window));
        if (root) {
            // A failure in this strategy is logged under its own text and does not return, so
            // control still reaches the fallback at the end.
            try {
                if (const auto r = ps360_editor_rect(*root, false)) {
                    // Aims 60 below the top edge, or at the middle if that is higher: top 100 and
                    // bottom 900 give y = 160, while top 100 and bottom 180 give 140. A low editor
                    // is thus never clicked below its middle.
                    return Point{(r->left + r->right) / 2, std::min(r->top + 60, (r->top + r->bottom) / 2)};
                }
            } catch (const UiaFailure& e) {
                uia_log(QStringLiteral("editor strategy ps360 failed: ") + e.text());
            }
        }
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("editor click point lookup failed: ") + e.text());
    }
    return psone_point();
}

}  // namespace tessal::core
