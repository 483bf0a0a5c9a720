/*
 * Names the calling thread and lists the names of the process's threads through the thread
 * description functions of kernel32. Both functions are looked up at run time, once each, and kept
 * in function-local statics. Where they are missing, naming does nothing and the listing still has
 * an entry for each thread found, only empty.
 */
#include "platform/win32/thread_names.h"

#include "platform/text.h"
#include "platform/thread_name.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/wide.h"

#include <string>
#include <vector>

namespace tessal::platform::win32 {

namespace {

// Looked up by name: older systems lack these exports.
template <class Fn>
Fn kernel32_function(const char* name) {
    // kernel32 is loaded in every Windows process, so the handle needs no load and no matching
    // free.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

SetThreadDescriptionFn set_thread_description() {
    static const auto fn = kernel32_function<SetThreadDescriptionFn>("SetThreadDescription");
    return fn;
}

GetThreadDescriptionFn get_thread_description() {
    static const auto fn = kernel32_function<GetThreadDescriptionFn>("GetThreadDescription");
    return fn;
}

}  // namespace

void ThreadNames::set_current_name(std::u16string_view name) {
    if (const auto fn = set_thread_description()) {
        // A view need not end in a null, so the name is copied into a string that does.
        const std::wstring wide(name.begin(), name.end());
        fn(GetCurrentThread(), wide.c_str());
    }
}

}  // namespace tessal::platform::win32

namespace tessal::platform {

// Windows keeps the whole name.
void set_current_thread_name(const std::string& name) {
    const std::u16string wide = utf8_to_utf16(name);
    win32::ThreadNames().set_current_name(wide);
}

// Every thread of this process in a snapshot of the system's threads, each
// named by its description (empty where Windows has none to give).
std::vector<std::string> running_thread_names() {
    std::vector<std::string> names;
    const win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid()) {
        return names;
    }
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // A thread snapshot covers the whole system whatever process id it is given, so other
        // processes' threads are skipped here.
        if (entry.th32OwnerProcessID != self) {
            continue;
        }
        std::string name;
        const auto get = win32::get_thread_description();
        win32::Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        PWSTR text = nullptr;
        if (get != nullptr && thread.valid() && SUCCEEDED(get(thread.get(), &text)) && text != nullptr) {
            name = utf16_to_utf8(win32::narrow16(text));
            // The description is allocated by Windows for the caller, who must free it with
            // LocalFree.
            LocalFree(text);
        }
        // Added even when empty, so a thread that has ended or cannot be opened still counts.
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tessal::platform
