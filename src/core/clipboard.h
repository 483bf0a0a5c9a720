#pragma once

#include "core/clipboard_mark.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace tessal::platform {
class Clipboard;
class Os;
}  // namespace tessal::platform

namespace tessal::core {

inline constexpr int OPEN_RETRIES = 10;
inline constexpr double OPEN_RETRY_SLEEP_S = 0.03;
// Registered formats that keep a copy out of clipboard history, cloud upload and
// clipboard monitors; each is placed with a 4-byte zero.
inline constexpr std::array<std::u16string_view, 3> PRIVACY_FORMAT_NAMES = {
    u"CanIncludeInClipboardHistory",
    u"CanUploadToCloudClipboard",
    u"ExcludeClipboardContentFromMonitorProcessing",
};
inline constexpr double DEFAULT_LEASE_WAIT_S = 3.0;

// The outcome of a budgeted read: the text (or nothing), and whether the read
// gave up while the owner was still rendering.
struct BudgetedRead {
    std::optional<QString> text;
    bool still_rendering = false;
};

struct PngRead {
    std::optional<QByteArray> png;
    QString source;  // how the image was obtained; blank when there is none
};

struct DibInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down rows
    std::uint32_t pixel_offset = 0;  // of the pixel bits from the start of the DIB
};

class Clipboard;
class Windows;

// The cooperative clipboard lease for one scope: acquired on construction,
// released on destruction (also when the scope is left by an exception) with
// the hold time current at that moment.
class Lease {
public:
    Lease(Clipboard& clipboard, QString owner, double hold_after_s = 0.0, double wait_s = DEFAULT_LEASE_WAIT_S);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const QString owner;
    double hold_after_s;  // may be changed while the scope is open
    const double wait_s;

private:
    Clipboard& clipboard_;
};

// The program's one clipboard service: change detection by sequence number,
// budgeted reads that survive a slow delayed-rendering owner, text and rich-text
// writes, clearing, images and the lease. One instance per process, shared by
// every thread. Content never reaches a log line: only counts, format names,
// the owner window and timings.
class Clipboard {
public:
    // `windows` names the owner's process in the diagnostic line ("?" without it).
    explicit Clipboard(platform::Os& os, Windows* windows = nullptr);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    std::uint32_t sequence();
    // The Unicode text up to its first NUL (or the end of its data); nothing when
    // there is none, it cannot be read or the clipboard stays busy.
    std::optional<QString> get_text();
    std::optional<QByteArray> get_bytes(std::uint32_t format);

    // Refused while another owner (or no owner) meets a held or lingering lease,
    // and while a reader is stuck. The mark of what was written, its sequence
    // read while the clipboard was still open, so no other write can pass for
    // ours; nothing when not written.
    std::optional<ClipboardMark> write_text(const QString& text, const std::optional<QString>& owner = std::nullopt);
    std::optional<ClipboardMark> write_rich(const QString& text, const QString& rtf,
                                            const std::optional<QString>& owner = std::nullopt);
    // The same, for callers that need only whether it was written.
    bool set_text(const QString& text, const std::optional<QString>& owner = std::nullopt);
    bool set_rich(const QString& text, const QString& rtf, const std::optional<QString>& owner = std::nullopt);
    bool clear(const std::optional<QString>& owner = std::nullopt);
    // Empties the clipboard only while its sequence number is still
    // `sequence`, compared with the clipboard open, so no copy can land
    // between the check and the wipe. Refused like clear.
    enum class GuardedClear { cleared, changed, refused };
    GuardedClear clear_if_unchanged(std::uint32_t sequence, const std::optional<QString>& owner = std::nullopt);

    // Whether every change since the clipboard's sequence was `sequence` was
    // this program's own write or clear (no change at all included), as far
    // back as the last OWN_CHANGES_KEPT of them.
    bool only_own_changes_since(std::uint32_t sequence);

    // The sequence and the owner's process as one coherent pair: the sequence
    // is read again after the owner and the look retried until both agree, so
    // a write landing in between never pairs an old sequence with a new owner.
    // Never opens the clipboard.
    ClipboardLook look();
    // Waits for an awaited copy: the mark once it holds (another program's
    // write meanwhile does not count; the wait goes on), nothing at the timeout.
    std::optional<ClipboardMark> wait_for(const ClipboardMark& awaited, double timeout_s);
    // Watches `mark` for `seconds` without reading the clipboard: false at the
    // first look where it no longer holds.
    bool keeps(const ClipboardMark& mark, double seconds);
    // The read runs on its own thread; the caller waits at most its budget (twice
    // it when a stuck reader ends late). A reader still blocked at the end is
    // parked as the one stuck reader.
    BudgetedRead read_with_budget(double budget_s);
    bool reader_stuck() const;
    // The process that owned the clipboard when the stuck read began (the one
    // that has not rendered its copy); 0 when no read is stuck or no window owned it.
    std::uint32_t stuck_owner_process() const;
    // "owner=0x<hwnd> <process> formats=[<names>]", read without opening.
    QString owner_and_formats();
    // The process whose window owns the clipboard now, asked without opening
    // it (so no delayed format is rendered). 0 when no window owns it (a write
    // made without an owner window, ours included) or its process is gone.
    std::uint32_t owner_process_id();

    PngRead read_png();
    bool has_image();
    static std::optional<DibInfo> dib_header_info(const QByteArray& dib);
    static std::optional<QByteArray> dib_to_png(const QByteArray& dib);

    Lease lease(const QString& owner, double hold_after_s = 0.0);
    void acquire(const QString& owner, double wait_s = DEFAULT_LEASE_WAIT_S);
    void release(const QString& owner, double hold_after_s = 0.0);
    std::optional<QString> leased_by();
    // Waits while `owner` holds the lease, held or lingering; false when it
    // still does after `timeout_s`.
    bool wait_lease_left_by(const QString& owner, double timeout_s);

    platform::Os& os() { return os_; }

    void set_fast_read(bool on);
    bool fast_read_enabled() const;
    void set_privacy_formats(bool on);
    bool privacy_formats_enabled() const;

    struct ReadTask;  // one reader thread's shared state

private:
    bool lease_allows(const char* operation, const std::optional<QString>& owner, bool name_requester);
    GuardedClear clear_opened(const char* operation, const std::optional<QString>& owner,
                              std::optional<std::uint32_t> unless_changed_from);
    bool write_allowed(const char* operation, const std::optional<QString>& owner, bool name_requester);
    void add_privacy_formats();
    // Asks `done` every 20 ms and once more at the deadline.
    bool poll_until(double timeout_s, const std::function<bool()>& done);
    std::optional<QString> holder_locked();
    QString format_label(std::uint32_t format);
    QString owner_process(std::uint64_t window);

    platform::Os& os_;
    Windows* windows_;
    std::shared_ptr<platform::Clipboard> clipboard_;
    std::uint32_t png_format_ = 0;

    std::atomic<bool> fast_read_{false};
    std::atomic<bool> privacy_formats_{false};

    std::timed_mutex reader_mutex_;
    std::atomic<std::shared_ptr<ReadTask>> stuck_;

    std::function<void(std::uint32_t, std::uint32_t)> own_change_recorder();
    static constexpr std::size_t OWN_CHANGES_KEPT = 64;
    std::mutex own_mutex_;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> own_changes_;  // (from, to), oldest first

    std::mutex lease_mutex_;
    std::optional<QString> lease_owner_;
    int lease_held_ = 0;
    std::int64_t lease_until_ns_ = 0;
};

}  // namespace tessal::core
