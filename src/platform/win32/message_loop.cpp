#include "platform/win32/message_loop.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace tessal::platform::win32 {

namespace {

std::wstring class_key(std::u16string_view name) {
    std::wstring key = wide(name);
    CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// Window procedures by lower-case class name. Kept for the life of the
// process (never destroyed), so a late message never meets a dead map.
struct ProcTable {
    std::mutex mutex;
    std::map<std::wstring, WindowProc> procs;
};

ProcTable& proc_table() {
    static ProcTable* table = new ProcTable;
    return *table;
}

LRESULT CALLBACK window_trampoline(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    wchar_t name[256];
    const int n = GetClassNameW(hwnd, name, 256);
    WindowProc proc;
    if (n > 0) {
        std::wstring key(name, static_cast<std::size_t>(n));
        CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
        ProcTable& table = proc_table();
        std::lock_guard lock(table.mutex);
        if (auto it = table.procs.find(key); it != table.procs.end()) {
            proc = it->second;
        }
    }
    if (proc) {
        if (const auto result = proc(from_hwnd(hwnd), message, wparam, lparam)) {
            return *result;
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Hook slots: one entry point each, so the system's per-hook calls reach the
// procedure that hook was installed with.
constexpr std::size_t kHookSlots = 4;

struct HookSlot {
    HHOOK hook = nullptr;
    KeyboardHookProc proc;
};

struct HookTable {
    std::mutex mutex;
    std::array<HookSlot, kHookSlots> slots;
};

HookTable& hook_table() {
    static HookTable* table = new HookTable;
    return *table;
}

template <std::size_t Slot>
LRESULT CALLBACK hook_trampoline(int code, WPARAM wparam, LPARAM lparam) {
    KeyboardHookProc proc;
    {
        HookTable& table = hook_table();
        std::lock_guard lock(table.mutex);
        proc = table.slots[Slot].proc;
    }
    if (code >= 0 && proc) {
        const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        LowLevelKey key;
        key.vk = event->vkCode;
        key.scan = event->scanCode;
        key.flags = event->flags;
        key.time = event->time;
        key.extra_info = static_cast<std::uintptr_t>(event->dwExtraInfo);
        if (proc(code, static_cast<std::uint32_t>(wparam), key)) {
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

constexpr std::array<HOOKPROC, kHookSlots> kHookProcs = {hook_trampoline<0>, hook_trampoline<1>, hook_trampoline<2>,
                                                         hook_trampoline<3>};

Message from_msg(const MSG& m) {
    return Message{from_hwnd(m.hwnd), m.message, static_cast<std::uintptr_t>(m.wParam),
                   static_cast<std::intptr_t>(m.lParam), static_cast<std::uint32_t>(m.time)};
}

Status status_of(BOOL ok) {
    return ok ? ok_status() : Status(last_error());
}

}  // namespace

Status MessageLoop::register_window_class(std::u16string_view class_name, WindowProc proc) {
    const std::wstring name = wide(class_name);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_trampoline;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name.c_str();
    {
        ProcTable& table = proc_table();
        std::lock_guard lock(table.mutex);
        table.procs[class_key(class_name)] = std::move(proc);
    }
    if (!RegisterClassW(&wc)) {
        const OsError error = last_error();
        if (error.code != ERROR_CLASS_ALREADY_EXISTS) {
            ProcTable& table = proc_table();
            std::lock_guard lock(table.mutex);
            table.procs.erase(class_key(class_name));
        }
        return error;
    }
    return ok_status();
}

Status MessageLoop::unregister_window_class(std::u16string_view class_name) {
    if (!UnregisterClassW(wide(class_name).c_str(), GetModuleHandleW(nullptr))) {
        return last_error();
    }
    ProcTable& table = proc_table();
    std::lock_guard lock(table.mutex);
    table.procs.erase(class_key(class_name));
    return ok_status();
}

Result<WindowId> MessageLoop::create_message_window(std::u16string_view class_name, std::u16string_view title) {
    HWND hwnd = CreateWindowExW(0, wide(class_name).c_str(), wide(title).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        return last_error();
    }
    return from_hwnd(hwnd);
}

Status MessageLoop::destroy_window(WindowId window) {
    return status_of(DestroyWindow(to_hwnd(window)));
}

Status MessageLoop::post_message(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return status_of(PostMessageW(to_hwnd(window), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)));
}

Status MessageLoop::post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam) {
    return status_of(PostThreadMessageW(thread, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)));
}

void MessageLoop::post_quit_message(int exit_code) {
    PostQuitMessage(exit_code);
}

Result<Message> MessageLoop::get_message() {
    MSG m{};
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == -1) {
        return last_error();
    }
    if (got == 0) {
        return Message{0, kWmQuit, static_cast<std::uintptr_t>(m.wParam), 0, static_cast<std::uint32_t>(m.time)};
    }
    return from_msg(m);
}

std::optional<Message> MessageLoop::peek_message(std::uint32_t first, std::uint32_t last) {
    MSG m{};
    if (!PeekMessageW(&m, nullptr, first, last, PM_REMOVE)) {
        return std::nullopt;
    }
    return from_msg(m);
}

void MessageLoop::dispatch_message(const Message& message) {
    MSG m{};
    m.hwnd = to_hwnd(message.window);
    m.message = message.message;
    m.wParam = static_cast<WPARAM>(message.wparam);
    m.lParam = static_cast<LPARAM>(message.lparam);
    m.time = message.time;
    DispatchMessageW(&m);
}

Status MessageLoop::register_hotkey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t vk) {
    return status_of(RegisterHotKey(to_hwnd(window), id, modifiers, vk));
}

Status MessageLoop::unregister_hotkey(WindowId window, int id) {
    return status_of(UnregisterHotKey(to_hwnd(window), id));
}

Result<HookId> MessageLoop::install_keyboard_hook(KeyboardHookProc proc) {
    HookTable& table = hook_table();
    std::lock_guard lock(table.mutex);
    for (std::size_t slot = 0; slot < kHookSlots; ++slot) {
        if (table.slots[slot].hook || table.slots[slot].proc) {
            continue;
        }
        table.slots[slot].proc = std::move(proc);
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, kHookProcs[slot], GetModuleHandleW(nullptr), 0);
        if (!hook) {
            table.slots[slot].proc = nullptr;
            return last_error();
        }
        table.slots[slot].hook = hook;
        return static_cast<HookId>(reinterpret_cast<std::uintptr_t>(hook));
    }
    return OsError{ERROR_NOT_ENOUGH_MEMORY, u"Every keyboard hook slot of this program is in use."};
}

Status MessageLoop::remove_keyboard_hook(HookId hook_id) {
    HHOOK hook = reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(hook_id));
    HookTable& table = hook_table();
    std::lock_guard lock(table.mutex);
    for (auto& slot : table.slots) {
        if (slot.hook == hook) {
            const BOOL removed = UnhookWindowsHookEx(hook);
            const OsError error = removed ? OsError{} : last_error();
            slot.hook = nullptr;
            slot.proc = nullptr;
            return removed ? ok_status() : Status(error);
        }
    }
    return OsError{ERROR_INVALID_HOOK_HANDLE, u"Invalid hook handle."};
}

ThreadId MessageLoop::current_thread_id() {
    return GetCurrentThreadId();
}

bool MessageLoop::raise_thread_priority() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != FALSE;
}

}  // namespace tessal::platform::win32
