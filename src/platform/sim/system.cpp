/*
 * Plays the operating system's part for a simulated desktop: scripted message boxes, beeps, named
 * mutexes, code-page text and session events. What the program does is recorded, and the
 * inspecting methods hand back copies. State held in System itself is guarded by the desktop's
 * recursive mutex. The mutex table and the session watches live in shared blocks with locks of
 * their own, since handles given to callers keep using them. Session handlers are copied out under
 * the lock and run after it is released.
 */
#include "platform/sim/system.h"

#include "platform/sim/desktop.h"
#include "platform/sim/session_mutex.h"
#include "platform/sim/trace.h"
#include "platform/text.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

namespace tessal::platform::sim {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

// Open counts per name; shared with the handles so that a handle outliving
// the desktop stays safe.
struct System::MutexTable {
    std::mutex mutex;
    // A name is present only while its count is above zero, so mutex_held can test for the key
    // alone.
    std::map<std::u16string, int, std::less<>> opens;
    std::set<std::u16string, std::less<>> elevated;
};

// The live watches' handlers; shared with the watches, so that one outliving
// the desktop stays safe.
struct System::Watches {
    std::mutex mutex;
    // Ids only grow, so walking the map calls handlers in the order the watches were made.
    std::map<std::uint64_t, SessionHandlers> live;
    std::uint64_t next = 1;
    std::u16string block_reason;  // set while a session-end handler runs
    std::vector<std::u16string> reasons_shown;
};

namespace {

// Gives its open back on destruction through a function that carries the shared table with it, so
// the handle needs no pointer to System.
class SimMutex final : public NamedMutex {
public:
    SimMutex(std::function<void()> release, bool existed) : release_(std::move(release)), existed_(existed) {}
    ~SimMutex() override { release_(); }
    bool already_existed() const override { return existed_; }

private:
    std::function<void()> release_;
    bool existed_;
};

}  // namespace

// Ends its subscription on destruction by taking its handlers out of the shared map.
class SimSessionWatch final : public SessionWatch {
public:
    SimSessionWatch(std::shared_ptr<System::Watches> watches, std::uint64_t id)
        : watches_(std::move(watches)), id_(id) {}
    ~SimSessionWatch() override {
        std::lock_guard lock(watches_->mutex);
        watches_->live.erase(id_);
    }

private:
    std::shared_ptr<System::Watches> watches_;
    std::uint64_t id_;
};

System::System(Desktop& desktop, SystemOptions options)
    : desktop_(desktop),
      options_(options),
      mutexes_(std::make_shared<MutexTable>()),
      watches_(std::make_shared<Watches>()) {}

// Does not wait for anyone: it records the box, then takes the next scripted answer from the
// front. With two answers queued, the third box gets kIdOk.
int System::message_box(WindowId owner, std::u16string_view text, std::u16string_view caption,
                        std::uint32_t style) {
    Lock lock(desktop_.mutex());
    boxes_.push_back({owner, std::u16string(text), std::u16string(caption), style});
    if (options_.boxes_to_stderr) {
        const std::string line = utf16_to_utf8(caption) + ": " + utf16_to_utf8(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (answers_.empty()) {
        return kIdOk;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

bool System::beep(Beep sound) {
    Lock lock(desktop_.mutex());
    beeps_.push_back(sound);
    desktop_.trace().record(kActorProgram, TraceKind::beep, 0, std::to_string(static_cast<int>(sound)));
    return true;
}

// With session_mutexes set, the in-memory table is bypassed, so hold_mutex and mutex_held say
// nothing about names opened this way.
Result<std::unique_ptr<NamedMutex>> System::create_mutex(std::u16string_view name) {
    if (options_.session_mutexes) {
        return open_session_mutex(session_mutex_file(desktop_.os().environment(), name));
    }
    // A copy of the shared pointer, so that the release function below captures the table itself
    // and not this System.
    auto table = mutexes_;
    std::lock_guard lock(table->mutex);
    const std::u16string key(name);
    if (table->elevated.count(key) != 0) {
        return OsError{kErrorAccessDenied, u"Access is denied."};
    }
    // The count is compared before it is raised: the first opener sees 0 and gets false, the
    // second sees 1 and gets true.
    const bool existed = table->opens[key]++ > 0;
    auto release = [table, key] {
        std::lock_guard inner(table->mutex);
        if (--table->opens[key] <= 0) {
            table->opens.erase(key);
        }
    };
    return std::unique_ptr<NamedMutex>(std::make_unique<SimMutex>(release, existed));
}

void System::set_ansi_code_page(std::uint32_t code_page) {
    Lock lock(desktop_.mutex());
    code_page_ = code_page;
}

// Gives one UTF-16 unit for each byte. Under 1252, byte 0x80 takes entry 0 of the table, U+20AC,
// and 0xE9 becomes U+00E9; under another page both become U+FFFD.
std::u16string System::ansi_to_utf16(std::string_view bytes) {
    // Windows-1252 is Latin-1 but for 0x80 to 0x9F; the five holes stay U+FFFD.
    static constexpr char16_t kHigh1252[32] = {
        u'\u20AC', u'\uFFFD', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
        u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\uFFFD', u'\u017D', u'\uFFFD',
        u'\uFFFD', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
        u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\uFFFD', u'\u017E', u'\u0178'};
    // The page is copied under the lock, so the conversion runs without it and uses one page
    // throughout.
    std::uint32_t page = 0;
    {
        Lock lock(desktop_.mutex());
        page = code_page_;
    }
    std::u16string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // A plain char may be signed; without the cast 0x80 could be negative, pass the ASCII test
        // and come out wrong.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
        } else if (page != 1252) {
            out += u'\uFFFD';
        } else if (b < 0xA0) {
            out += kHigh1252[b - 0x80];
        } else {
            out += static_cast<char16_t>(b);
        }
    }
    return out;
}

Status System::set_app_user_model_id(std::u16string_view id) {
    Lock lock(desktop_.mutex());
    app_id_ = std::u16string(id);
    return ok_status();
}

Result<std::unique_ptr<SessionWatch>> System::watch_session(SessionHandlers handlers) {
    std::lock_guard lock(watches_->mutex);
    const std::uint64_t id = watches_->next++;
    watches_->live.emplace(id, std::move(handlers));
    return std::unique_ptr<SessionWatch>(std::make_unique<SimSessionWatch>(watches_, id));
}

namespace {

// Each live watch's handler, called outside the lock: a handler may end its
// own watch.
bool call_each(System::Watches& watches, std::function<void()> SessionHandlers::*which) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(watches.mutex);
        for (const auto& [id, handlers] : watches.live) {
            if (handlers.*which) {
                calls.push_back(handlers.*which);
            }
        }
    }
    for (const auto& call : calls) {
        call();
    }
    // True when at least one handler was called; a live watch that left this handler empty does
    // not count.
    return !calls.empty();
}

}  // namespace

// Runs the handlers one after another on the caller's thread. Each function is copied together
// with its reason, so the pair stays matched even if a handler ends a watch meanwhile.
bool System::end_session() {
    desktop_.trace().record(kActorUser, TraceKind::session, 0, "end");
    std::vector<std::pair<std::function<void()>, std::u16string>> calls;
    {
        std::lock_guard lock(watches_->mutex);
        for (const auto& [id, handlers] : watches_->live) {
            if (handlers.on_session_end) {
                calls.emplace_back(handlers.on_session_end, handlers.end_reason);
            }
        }
    }
    // As Windows does, each handler's reason is shown while it runs.
    for (const auto& [call, reason] : calls) {
        {
            std::lock_guard lock(watches_->mutex);
            watches_->block_reason = reason;
            if (!reason.empty()) {
                watches_->reasons_shown.push_back(reason);
            }
        }
        // The watch lock is not recursive, so it must be free here: a handler may ask for the
        // block reason or destroy its own watch, and both take it.
        call();
        std::lock_guard lock(watches_->mutex);
        watches_->block_reason.clear();
    }
    return !calls.empty();
}

std::u16string System::shutdown_block_reason() const {
    std::lock_guard lock(watches_->mutex);
    return watches_->block_reason;
}

std::vector<std::u16string> System::shutdown_block_reasons_shown() const {
    std::lock_guard lock(watches_->mutex);
    return watches_->reasons_shown;
}

bool System::request_close() {
    desktop_.trace().record(kActorUser, TraceKind::session, 0, "close");
    return call_each(*watches_, &SessionHandlers::on_close_request);
}

// Replaces answers still waiting from an earlier call instead of adding to them.
void System::answer_message_boxes(std::vector<int> answers) {
    Lock lock(desktop_.mutex());
    answers_.assign(answers.begin(), answers.end());
}

// Raises the count without a handle that would lower it, so a later create_mutex of this name
// reports that it already existed.
void System::hold_mutex(std::u16string name) {
    std::lock_guard lock(mutexes_->mutex);
    ++mutexes_->opens[std::move(name)];
}

void System::hold_mutex_elevated(std::u16string name) {
    std::lock_guard lock(mutexes_->mutex);
    // The name is copied here and moved only in the next step. Both entries are needed: the count
    // makes mutex_held true, the set makes create_mutex refuse.
    ++mutexes_->opens[name];
    mutexes_->elevated.insert(std::move(name));
}

std::vector<MessageBoxRecord> System::message_boxes() const {
    Lock lock(desktop_.mutex());
    return boxes_;
}

std::vector<Beep> System::beeps() const {
    Lock lock(desktop_.mutex());
    return beeps_;
}

std::u16string System::app_user_model_id() const {
    Lock lock(desktop_.mutex());
    return app_id_;
}

bool System::mutex_held(std::u16string_view name) const {
    std::lock_guard lock(mutexes_->mutex);
    return mutexes_->opens.count(name) != 0;
}

}  // namespace tessal::platform::sim
