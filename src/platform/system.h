#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessal::platform {

// MessageBeep sounds.
enum class Beep : std::uint32_t {
    default_sound = 0x00,
    exclamation = 0x30,
    asterisk = 0x40,
};

// Message box styles and answers (MessageBox uType and return values).
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbOkCancel = 0x01;
inline constexpr std::uint32_t kMbYesNo = 0x04;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// A named mutex of the session; released when destroyed.
class NamedMutex {
public:
    virtual ~NamedMutex() = default;
    // True when the mutex existed before this process opened it.
    virtual bool already_existed() const = 0;
};

// What the program does when Windows ends the session (sign-out, shut-down,
// restart) and when another program asks it to close (WM_CLOSE to its window,
// as taskkill without /F sends). Both run on the thread that made the watch,
// from its message loop.
struct SessionHandlers {
    // The session ends: Windows may end the process as soon as this returns,
    // so everything worth keeping is saved before it returns.
    std::function<void()> on_session_end;
    std::function<void()> on_close_request;
    // Shown by Windows while on_session_end runs, should the sign-out wait
    // for it, instead of a bare "this app is preventing sign-out".
    std::u16string end_reason;
};

// The program's hidden top-level window that receives those requests (a
// message-only window gets no session messages); gone when destroyed, which
// happens on the thread that made it.
class SessionWatch {
public:
    virtual ~SessionWatch() = default;
};

// Odds and ends of the system: message boxes, beeps, named mutexes, the
// taskbar identity, the session's end.
class System {
public:
    virtual ~System() = default;

    // Modal; returns the button pressed (kIdOk, kIdYes, ...), 0 on failure.
    virtual int message_box(WindowId owner, std::u16string_view text, std::u16string_view caption,
                            std::uint32_t style) = 0;
    virtual bool beep(Beep sound) = 0;
    virtual Result<std::unique_ptr<NamedMutex>> create_mutex(std::u16string_view name) = 0;
    // The process's explicit AppUserModelID (taskbar grouping and toasts).
    virtual Status set_app_user_model_id(std::u16string_view id) = 0;
    // Never vetoes the session's end: the handlers run, and the answer to
    // "may the session end" is always yes.
    virtual Result<std::unique_ptr<SessionWatch>> watch_session(SessionHandlers handlers) = 0;
    // Bytes in the system's ANSI code page (the one older Windows programs
    // wrote their settings files in) as UTF-16; a byte the page lacks becomes
    // U+FFFD.
    virtual std::u16string ansi_to_utf16(std::string_view bytes) = 0;
};

}  // namespace tessal::platform
