#pragma once

#include "platform/system.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

struct MessageBoxRecord {
    WindowId owner = 0;
    std::u16string text{};
    std::u16string caption{};
    std::uint32_t style = 0;
};

struct SystemOptions {
    // Named mutexes are lock files shared by the whole session (the Linux
    // program), not this desktop's in-memory table (tests).
    bool session_mutexes = false;
    // Each message box is also written to standard error: on Linux nobody
    // else would see it.
    bool boxes_to_stderr = false;
};

// Message boxes (answered from a script, kIdOk by default), beeps, named
// mutexes of this desktop, and the taskbar identity.
class System final : public platform::System {
public:
    explicit System(Desktop& desktop, SystemOptions options = {});

    int message_box(WindowId owner, std::u16string_view text, std::u16string_view caption,
                    std::uint32_t style) override;
    bool beep(Beep sound) override;
    Result<std::unique_ptr<NamedMutex>> create_mutex(std::u16string_view name) override;
    Status set_app_user_model_id(std::u16string_view id) override;
    Result<std::unique_ptr<SessionWatch>> watch_session(SessionHandlers handlers) override;
    std::u16string ansi_to_utf16(std::string_view bytes) override;

    // Act as Windows on the caller's thread: the session ends, or another
    // program asks the program to close. False when no watch lives.
    bool end_session();
    bool request_close();

    // Arrange: the answers of the next message boxes, in order.
    void answer_message_boxes(std::vector<int> answers);
    // Another process holds the mutex (as a running instance would).
    void hold_mutex(std::u16string name);
    // An elevated process holds it: opening it from here is refused with
    // access denied, as Windows refuses a copy of a lower integrity level.
    void hold_mutex_elevated(std::u16string name);

    // Arrange: the ANSI code page, by number: 1252 (Western European, the
    // default); under any other every byte above 0x7F reads as U+FFFD.
    void set_ansi_code_page(std::uint32_t code_page);

    // Inspect.
    std::vector<MessageBoxRecord> message_boxes() const;
    std::vector<Beep> beeps() const;
    std::u16string app_user_model_id() const;
    bool mutex_held(std::u16string_view name) const;
    // The reason shown for holding up the session's end: the one of the
    // session-end handler running now (empty when none runs), and every one
    // shown so far, in order.
    std::u16string shutdown_block_reason() const;
    std::vector<std::u16string> shutdown_block_reasons_shown() const;

    // The live session watches (shared with them).
    struct Watches;

private:
    struct MutexTable;

    Desktop& desktop_;
    SystemOptions options_;
    std::vector<MessageBoxRecord> boxes_;
    std::deque<int> answers_;
    std::vector<Beep> beeps_;
    std::u16string app_id_{};
    std::uint32_t code_page_ = 1252;
    std::shared_ptr<MutexTable> mutexes_;
    std::shared_ptr<Watches> watches_;
};

}  // namespace tessal::platform::sim
