#pragma once

#include "platform/clipboard.h"
#include "platform/sim/trace.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tessal::platform {
class Clock;
}

namespace tessal::platform::sim {

// The simulated clipboard: formats in offer order, a sequence number, an owner
// window, per-thread opening with contention, registered formats, and delayed
// rendering by owners that are quick, slow (real time) or never answer until
// released. Shared (shared_ptr) because a reader blocked in a render may
// outlive the desktop; once the desktop shuts it down every blocked render
// returns empty and the clock is never touched again.
class SimClipboard final : public Clipboard {
public:
    explicit SimClipboard(const Clock& clock);

    // Where its effects go, and how another program's owner window is named there.
    void set_trace(std::shared_ptr<Trace> trace, std::function<std::string(WindowId)> actor_of);

    bool open(WindowId owner_window) override;
    void close() override;
    bool empty() override;
    bool set_data(ClipboardFormat format, const Bytes& bytes) override;
    ClipboardData get_data(ClipboardFormat format) override;
    ClipboardFormat register_format(std::u16string_view name) override;
    std::optional<std::u16string> format_name(ClipboardFormat format) override;
    std::uint32_t sequence_number() override;
    WindowId owner() override;
    bool is_format_available(ClipboardFormat format) override;
    std::optional<std::vector<ClipboardFormat>> available_formats() override;
    OleTextRead ole_unicode_text() override;

    // --- another program's side of the clipboard (arrange) ---
    // Another program copies: empties, becomes owner, places the formats. False
    // (nothing changes) while the clipboard is open, as for a real program.
    bool copy(WindowId owner_window, std::vector<std::pair<ClipboardFormat, Bytes>> formats);
    bool copy_text(WindowId owner_window, std::u16string_view text);
    // Offers Unicode text for delayed rendering: a read waits `render_time` of
    // real time for the owner to produce it.
    bool copy_delayed_text(WindowId owner_window, std::u16string text, std::chrono::milliseconds render_time);
    // Offers formats for delayed rendering: each is rendered when first read,
    // after `render_time` of real time (0: at once). The owner's effect trace
    // shows every render.
    bool copy_delayed(WindowId owner_window, std::vector<std::pair<ClipboardFormat, Bytes>> formats,
                      std::chrono::milliseconds render_time = std::chrono::milliseconds(0));
    // Offers Unicode text whose owner never answers until unstall().
    bool copy_stalled_text(WindowId owner_window, std::u16string text);
    // Another program reads one format (as its paste does, through OLE: the
    // classic clipboard stays closed), rendering a delayed one first.
    std::optional<Bytes> read_as(std::string_view actor, WindowId reader_window, ClipboardFormat format);
    // The owner does not answer the next empty() (the message an empty sends
    // it) until unstall(): the emptying call blocks.
    void hang_next_empty();
    // Lets every stalled render finish with its text, and a hung empty go on.
    void unstall();
    // Another program keeps the clipboard open for `duration` of the desktop's clock.
    void hold_open(std::chrono::nanoseconds duration);
    void hold_open_until_released();
    void release_hold();
    // Runs `action` once, on the caller's thread and outside the clipboard's
    // lock, right after the next open() that finds the clipboard taken: the
    // world moving on while a writer waits for the clipboard.
    void on_next_refused_open(std::function<void()> action);
    // Runs `action` once, on the caller's thread and outside the lock, right
    // before the next open() tries: another program copying just then.
    void on_next_open(std::function<void()> action);
    // Runs `action` once, on the caller's thread and outside the lock, right
    // before the next owner() reads the owner: a copy landing between a
    // look's reads of the sequence and of the owner.
    void on_next_owner_read(std::function<void()> action);

    // --- faults ---
    // The next `count` set_data calls (of `only` that format, when given) are refused.
    void refuse_set_data(int count, std::optional<ClipboardFormat> only = std::nullopt);
    // Registration of new names is refused (answers 0).
    void refuse_registration(bool refuse);
    // Every OLE read fails at `step` with `code` (Step::none restores it).
    void fail_ole(OleTextRead::Step step, std::uint32_t code = 0);
    // The format list cannot be read.
    void fail_format_list(bool fail);

    // --- inspect ---
    // The Unicode text on the clipboard (up to its NUL), without opening it or
    // rendering; nothing when none is rendered.
    std::optional<std::u16string> text() const;
    std::optional<Bytes> data(ClipboardFormat format) const;
    std::vector<ClipboardFormat> formats() const;
    std::optional<ClipboardFormat> registered_id(std::u16string_view name) const;
    bool is_open() const;
    // Reads currently blocked waiting for an owner to render.
    int renders_waiting() const;
    // Empties currently blocked waiting for the owner to answer.
    int empties_waiting() const;

    // Ends every render and refuses everything from now on (the desktop is going).
    void shut_down();

private:
    struct Render {
        enum class Kind { none, slow, stalled };
        Kind kind = Kind::none;
        std::chrono::milliseconds delay{0};
        Bytes result;
    };
    struct Entry {
        ClipboardFormat format = 0;
        std::optional<Bytes> bytes;
        Render render;
    };

    bool held_by_other_locked() const;
    bool opened_by_caller_locked() const;
    Entry* find_locked(ClipboardFormat format);
    const Entry* find_locked(ClipboardFormat format) const;
    bool replace_locked(WindowId owner_window, std::vector<Entry> entries);
    // The trace's name of a format (never its content).
    std::string label_locked(ClipboardFormat format) const;
    std::string labels_locked() const;
    void trace(std::string_view actor, TraceKind kind, WindowId window, std::string what);
    bool copy_traced(WindowId owner_window, std::vector<Entry> entries);
    // Waits (without the lock) for the owner to render; true when it did.
    bool render_locked(std::unique_lock<std::mutex>& lock, ClipboardFormat format, std::uint64_t generation);

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    std::uint64_t generation_ = 0;  // bumps whenever the contents are replaced
    std::uint32_t sequence_ = 0x1000;
    WindowId owner_ = 0;
    std::optional<std::thread::id> opener_;
    WindowId open_window_ = 0;
    std::chrono::nanoseconds held_until_{0};
    bool held_forever_ = false;
    std::map<std::u16string, ClipboardFormat> registered_;  // lower-case name
    std::map<ClipboardFormat, std::u16string> names_;
    ClipboardFormat next_registered_ = FIRST_REGISTERED_FORMAT + 0x100;
    int refuse_set_data_ = 0;
    std::optional<ClipboardFormat> refuse_only_;
    bool refuse_registration_ = false;
    OleTextRead::Step ole_failure_ = OleTextRead::Step::none;
    std::uint32_t ole_failure_code_ = 0;
    bool fail_format_list_ = false;
    std::uint64_t stall_epoch_ = 0;  // bumps on every unstall()
    int renders_waiting_ = 0;
    bool hang_next_empty_ = false;
    int empties_waiting_ = 0;
    bool shut_down_ = false;
    std::shared_ptr<Trace> trace_;
    std::function<std::string(WindowId)> actor_of_;
    std::string owner_actor_;  // the trace's name of the current owner
    // This program's open session: whether it emptied and what it placed.
    bool session_emptied_ = false;
    std::vector<ClipboardFormat> session_formats_;
    std::function<void()> on_refused_open_;
    std::function<void()> on_next_open_;
    std::function<void()> on_next_owner_read_;
};

// UTF-16 text with its terminating NUL, as the Unicode text format holds it.
Bytes unicode_text_bytes(std::u16string_view text);
// And back: the text up to its NUL (or the block's end).
std::u16string unicode_text_of(const Bytes& bytes);

}  // namespace tessal::platform::sim
