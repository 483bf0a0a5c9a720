#include "platform/sim/sim_clipboard.h"

#include "platform/clock.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessal::platform::sim {

namespace {

// What OLE answers when the data object offers no Unicode text (DV_E_FORMATETC).
constexpr std::uint32_t kNoSuchFormat = 0x80040064;

std::u16string lower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

}  // namespace

std::u16string unicode_text_of(const Bytes& bytes) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        out += unit;
    }
    return out;
}

Bytes unicode_text_bytes(std::u16string_view text) {
    Bytes out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

SimClipboard::SimClipboard(const Clock& clock) : clock_(clock) {}

void SimClipboard::set_trace(std::shared_ptr<Trace> trace, std::function<std::string(WindowId)> actor_of) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
    actor_of_ = std::move(actor_of);
}

// Recorded with no lock of the clipboard held: a trace hook may use the clipboard.
void SimClipboard::trace(std::string_view actor, TraceKind kind, WindowId window, std::string what) {
    std::shared_ptr<Trace> trace;
    {
        std::lock_guard lock(mutex_);
        trace = trace_;
    }
    if (trace) {
        trace->record(actor, kind, window, std::move(what));
    }
}

std::string SimClipboard::label_locked(ClipboardFormat format) const {
    switch (format) {
    case FORMAT_TEXT: return "text";
    case FORMAT_BITMAP: return "bitmap";
    case FORMAT_OEMTEXT: return "oem_text";
    case FORMAT_DIB: return "dib";
    case FORMAT_UNICODE_TEXT: return "unicode_text";
    case FORMAT_HDROP: return "hdrop";
    case FORMAT_LOCALE: return "locale";
    case FORMAT_DIBV5: return "dibv5";
    default: break;
    }
    if (auto it = names_.find(format); it != names_.end()) {
        return utf16_to_utf8(it->second);
    }
    return "format" + std::to_string(format);
}

std::string SimClipboard::labels_locked() const {
    std::string out;
    for (const auto& e : entries_) {
        out += (out.empty() ? "" : ",") + label_locked(e.format);
    }
    return out;
}

bool SimClipboard::held_by_other_locked() const {
    if (held_forever_) {
        return true;
    }
    return held_until_.count() != 0 && clock_.monotonic() < held_until_;
}

bool SimClipboard::opened_by_caller_locked() const {
    return opener_ && *opener_ == std::this_thread::get_id();
}

SimClipboard::Entry* SimClipboard::find_locked(ClipboardFormat format) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
    return it == entries_.end() ? nullptr : &*it;
}

const SimClipboard::Entry* SimClipboard::find_locked(ClipboardFormat format) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
    return it == entries_.end() ? nullptr : &*it;
}

bool SimClipboard::open(WindowId owner_window) {
    std::function<void()> before;
    {
        std::lock_guard lock(mutex_);
        before = std::exchange(on_next_open_, nullptr);
    }
    if (before) {
        before();
    }
    std::function<void()> refused;
    {
        std::lock_guard lock(mutex_);
        if (!shut_down_ && !held_by_other_locked() && (!opener_ || opened_by_caller_locked())) {
            if (!opener_) {
                session_emptied_ = false;
                session_formats_.clear();
            }
            opener_ = std::this_thread::get_id();
            open_window_ = owner_window;
            return true;
        }
        refused = std::exchange(on_refused_open_, nullptr);
    }
    if (refused) {
        refused();
    }
    return false;
}

void SimClipboard::on_next_open(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    on_next_open_ = std::move(action);
}

void SimClipboard::on_next_owner_read(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    on_next_owner_read_ = std::move(action);
}

void SimClipboard::on_next_refused_open(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    on_refused_open_ = std::move(action);
}

void SimClipboard::close() {
    std::string what;
    TraceKind kind = TraceKind::clipboard_write;
    WindowId owner = 0;
    {
        std::lock_guard lock(mutex_);
        if (!opened_by_caller_locked()) {
            return;
        }
        opener_.reset();
        if (!session_emptied_ && session_formats_.empty()) {
            return;
        }
        owner = owner_;
        if (session_formats_.empty()) {
            kind = TraceKind::clipboard_clear;
        } else {
            what = "formats=";
            for (std::size_t i = 0; i < session_formats_.size(); ++i) {
                what += (i ? "," : "") + label_locked(session_formats_[i]);
            }
            what += ' ';
        }
        what += "owner=" + hex_id(owner);
        session_emptied_ = false;
        session_formats_.clear();
    }
    trace(kActorProgram, kind, owner, std::move(what));
}

bool SimClipboard::empty() {
    std::unique_lock lock(mutex_);
    if (shut_down_ || !opened_by_caller_locked()) {
        return false;
    }
    if (std::exchange(hang_next_empty_, false)) {
        ++empties_waiting_;
        const std::uint64_t epoch = stall_epoch_;
        cv_.wait(lock, [&] { return shut_down_ || stall_epoch_ != epoch; });
        --empties_waiting_;
        if (shut_down_) {
            return false;
        }
    }
    entries_.clear();
    ++generation_;
    ++sequence_;
    owner_ = open_window_;  // emptying makes the opener the owner
    owner_actor_ = kActorProgram;
    session_emptied_ = true;
    session_formats_.clear();
    cv_.notify_all();
    return true;
}

bool SimClipboard::set_data(ClipboardFormat format, const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    if (shut_down_ || !opened_by_caller_locked() || format == 0) {
        return false;
    }
    if (refuse_set_data_ > 0 && (!refuse_only_ || *refuse_only_ == format)) {
        --refuse_set_data_;
        return false;
    }
    if (Entry* e = find_locked(format)) {
        e->bytes = bytes;
        e->render = {};
    } else {
        entries_.push_back(Entry{format, bytes, {}});
    }
    ++sequence_;
    session_formats_.push_back(format);
    return true;
}

bool SimClipboard::render_locked(std::unique_lock<std::mutex>& lock, ClipboardFormat format, std::uint64_t generation) {
    Entry* e = find_locked(format);
    if (!e || e->render.kind == Render::Kind::none) {
        return true;
    }
    ++renders_waiting_;
    const auto still_same = [&] { return generation_ == generation; };
    if (e->render.kind == Render::Kind::slow) {
        const auto deadline = std::chrono::steady_clock::now() + e->render.delay;
        cv_.wait_until(lock, deadline, [&] { return shut_down_ || !still_same(); });
    } else {
        const std::uint64_t epoch = stall_epoch_;
        cv_.wait(lock, [&] { return shut_down_ || !still_same() || stall_epoch_ != epoch; });
    }
    --renders_waiting_;
    cv_.notify_all();
    if (shut_down_ || !still_same()) {
        return false;
    }
    e = find_locked(format);
    if (!e) {
        return false;
    }
    if (e->render.kind != Render::Kind::none) {
        e->bytes = std::move(e->render.result);
        e->render = {};
    }
    return true;
}

ClipboardData SimClipboard::get_data(ClipboardFormat format) {
    ClipboardData out;
    std::string label;
    std::string render_actor;
    WindowId owner = 0;
    {
        std::unique_lock lock(mutex_);
        if (shut_down_) {
            return {};
        }
        if (!opened_by_caller_locked()) {
            return {std::nullopt, u"clipboard not open (error 1418)"};
        }
        label = label_locked(format);
        owner = owner_;
        const Entry* before = find_locked(format);
        const bool delayed = before && before->render.kind != Render::Kind::none;
        const std::string actor = owner_actor_;
        if (render_locked(lock, format, generation_)) {
            if (delayed) {
                render_actor = actor;
            }
            if (const Entry* e = find_locked(format); e && e->bytes) {
                out.bytes = e->bytes;
            }
        }
    }
    if (!render_actor.empty()) {
        trace(render_actor, TraceKind::clipboard_render, owner, label);
    }
    trace(kActorProgram, TraceKind::clipboard_read, owner, label);
    return out;
}

ClipboardFormat SimClipboard::register_format(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    if (name.empty()) {
        return 0;
    }
    const std::u16string key = lower(name);
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    if (refuse_registration_ || next_registered_ == 0xFFFF) {
        return 0;
    }
    const ClipboardFormat id = next_registered_++;
    registered_.emplace(key, id);
    names_.emplace(id, std::u16string(name));
    return id;
}

std::optional<std::u16string> SimClipboard::format_name(ClipboardFormat format) {
    std::lock_guard lock(mutex_);
    if (auto it = names_.find(format); it != names_.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::uint32_t SimClipboard::sequence_number() {
    std::lock_guard lock(mutex_);
    return sequence_;
}

WindowId SimClipboard::owner() {
    std::function<void()> before;
    {
        std::lock_guard lock(mutex_);
        before = std::exchange(on_next_owner_read_, nullptr);
    }
    if (before) {
        before();
    }
    std::lock_guard lock(mutex_);
    return owner_;
}

bool SimClipboard::is_format_available(ClipboardFormat format) {
    std::lock_guard lock(mutex_);
    return find_locked(format) != nullptr;
}

std::optional<std::vector<ClipboardFormat>> SimClipboard::available_formats() {
    std::lock_guard lock(mutex_);
    if (fail_format_list_) {
        return std::nullopt;
    }
    std::vector<ClipboardFormat> out;
    for (const auto& e : entries_) {
        out.push_back(e.format);
    }
    return out;
}

OleTextRead SimClipboard::ole_unicode_text() {
    trace(kActorProgram, TraceKind::clipboard_read, owner(), "ole unicode_text");
    std::unique_lock lock(mutex_);
    OleTextRead read;
    if (shut_down_) {
        read.failed_at = OleTextRead::Step::other;
        read.error = u"desktop shut down";
        return read;
    }
    if (ole_failure_ != OleTextRead::Step::none) {
        read.failed_at = ole_failure_;
        read.code = ole_failure_code_;
        return read;
    }
    if (!find_locked(FORMAT_UNICODE_TEXT)) {
        read.failed_at = OleTextRead::Step::get_data;
        read.code = kNoSuchFormat;
        return read;
    }
    // The data object asks the owner directly; the classic clipboard stays closed.
    if (!render_locked(lock, FORMAT_UNICODE_TEXT, generation_)) {
        read.failed_at = OleTextRead::Step::get_data;
        read.code = kNoSuchFormat;
        return read;
    }
    if (const Entry* e = find_locked(FORMAT_UNICODE_TEXT)) {
        read.bytes = e->bytes;
    }
    return read;
}

bool SimClipboard::replace_locked(WindowId owner_window, std::vector<Entry> entries) {
    if (shut_down_ || opener_ || held_by_other_locked()) {
        return false;
    }
    entries_ = std::move(entries);
    ++generation_;
    sequence_ += 1 + static_cast<std::uint32_t>(entries_.size());
    owner_ = owner_window;
    cv_.notify_all();
    return true;
}

// Another program's copy, named in the trace by its owner window's program.
bool SimClipboard::copy_traced(WindowId owner_window, std::vector<Entry> entries) {
    std::function<std::string(WindowId)> actor_of;
    {
        std::lock_guard lock(mutex_);
        actor_of = actor_of_;
    }
    const std::string actor = actor_of ? actor_of(owner_window) : std::string("other");
    std::string labels;
    {
        std::lock_guard lock(mutex_);
        if (!replace_locked(owner_window, std::move(entries))) {
            return false;
        }
        owner_actor_ = actor;
        labels = labels_locked();
    }
    trace(actor, TraceKind::clipboard_write, owner_window, "formats=" + labels + " owner=" + hex_id(owner_window));
    return true;
}

std::optional<Bytes> SimClipboard::read_as(std::string_view actor, WindowId reader_window, ClipboardFormat format) {
    std::optional<Bytes> out;
    std::string label;
    std::string render_actor;
    WindowId owner = 0;
    {
        std::unique_lock lock(mutex_);
        if (shut_down_) {
            return std::nullopt;
        }
        label = label_locked(format);
        owner = owner_;
        const Entry* before = find_locked(format);
        if (!before) {
            return std::nullopt;
        }
        const bool delayed = before->render.kind != Render::Kind::none;
        const std::string owner_actor = owner_actor_;
        if (render_locked(lock, format, generation_)) {
            if (delayed) {
                render_actor = owner_actor;
            }
            if (const Entry* e = find_locked(format); e && e->bytes) {
                out = e->bytes;
            }
        }
    }
    if (!render_actor.empty()) {
        trace(render_actor, TraceKind::clipboard_render, owner, label);
    }
    trace(actor, TraceKind::clipboard_read, reader_window, label);
    return out;
}

bool SimClipboard::copy(WindowId owner_window, std::vector<std::pair<ClipboardFormat, Bytes>> formats) {
    std::vector<Entry> entries;
    for (auto& [format, bytes] : formats) {
        entries.push_back(Entry{format, std::move(bytes), {}});
    }
    return copy_traced(owner_window, std::move(entries));
}

bool SimClipboard::copy_delayed(WindowId owner_window, std::vector<std::pair<ClipboardFormat, Bytes>> formats,
                                std::chrono::milliseconds render_time) {
    std::vector<Entry> entries;
    for (auto& [format, bytes] : formats) {
        entries.push_back(Entry{format, std::nullopt, {Render::Kind::slow, render_time, std::move(bytes)}});
    }
    return copy_traced(owner_window, std::move(entries));
}

bool SimClipboard::copy_text(WindowId owner_window, std::u16string_view text) {
    return copy(owner_window, {{FORMAT_UNICODE_TEXT, unicode_text_bytes(text)}});
}

bool SimClipboard::copy_delayed_text(WindowId owner_window, std::u16string text, std::chrono::milliseconds render_time) {
    std::vector<Entry> entries;
    entries.push_back(Entry{FORMAT_UNICODE_TEXT, std::nullopt, {Render::Kind::slow, render_time, unicode_text_bytes(text)}});
    return copy_traced(owner_window, std::move(entries));
}

bool SimClipboard::copy_stalled_text(WindowId owner_window, std::u16string text) {
    std::vector<Entry> entries;
    entries.push_back(Entry{FORMAT_UNICODE_TEXT, std::nullopt, {Render::Kind::stalled, {}, unicode_text_bytes(text)}});
    return copy_traced(owner_window, std::move(entries));
}

void SimClipboard::hang_next_empty() {
    std::lock_guard lock(mutex_);
    hang_next_empty_ = true;
}

void SimClipboard::unstall() {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (e.render.kind == Render::Kind::stalled) {
            e.bytes = std::move(e.render.result);
            e.render = {};
        }
    }
    ++stall_epoch_;
    cv_.notify_all();
}

void SimClipboard::hold_open(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    held_until_ = clock_.monotonic() + duration;
}

void SimClipboard::hold_open_until_released() {
    std::lock_guard lock(mutex_);
    held_forever_ = true;
}

void SimClipboard::release_hold() {
    std::lock_guard lock(mutex_);
    held_forever_ = false;
    held_until_ = std::chrono::nanoseconds(0);
}

void SimClipboard::refuse_set_data(int count, std::optional<ClipboardFormat> only) {
    std::lock_guard lock(mutex_);
    refuse_set_data_ = count;
    refuse_only_ = only;
}

void SimClipboard::refuse_registration(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_registration_ = refuse;
}

void SimClipboard::fail_ole(OleTextRead::Step step, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    ole_failure_ = step;
    ole_failure_code_ = code;
}

void SimClipboard::fail_format_list(bool fail) {
    std::lock_guard lock(mutex_);
    fail_format_list_ = fail;
}

std::optional<std::u16string> SimClipboard::text() const {
    std::lock_guard lock(mutex_);
    const Entry* e = find_locked(FORMAT_UNICODE_TEXT);
    if (!e || !e->bytes) {
        return std::nullopt;
    }
    return unicode_text_of(*e->bytes);
}

std::optional<Bytes> SimClipboard::data(ClipboardFormat format) const {
    std::lock_guard lock(mutex_);
    const Entry* e = find_locked(format);
    if (!e || !e->bytes) {
        return std::nullopt;
    }
    return e->bytes;
}

std::vector<ClipboardFormat> SimClipboard::formats() const {
    std::lock_guard lock(mutex_);
    std::vector<ClipboardFormat> out;
    for (const auto& e : entries_) {
        out.push_back(e.format);
    }
    return out;
}

std::optional<ClipboardFormat> SimClipboard::registered_id(std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    if (auto it = registered_.find(lower(name)); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool SimClipboard::is_open() const {
    std::lock_guard lock(mutex_);
    return opener_.has_value();
}

int SimClipboard::renders_waiting() const {
    std::lock_guard lock(mutex_);
    return renders_waiting_;
}

int SimClipboard::empties_waiting() const {
    std::lock_guard lock(mutex_);
    return empties_waiting_;
}

void SimClipboard::shut_down() {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    actor_of_ = nullptr;
    cv_.notify_all();
}

}  // namespace tessal::platform::sim
