#include "platform/win32/facets.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/wide.h"

#include <chrono>
#include <optional>
#include <vector>

namespace tessal::platform::win32 {

namespace {

std::optional<std::uint32_t> session_of(DWORD pid) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(session);
}

// The creation time, read with limited query rights (granted on most
// processes of other users too); nothing when the process refuses.
std::optional<std::chrono::system_clock::time_point> started_of(DWORD pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        return std::nullopt;
    }
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return std::nullopt;
    }
    // 100 ns units since 1601; the Unix epoch is 11644473600 s later.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;
    if (ticks < kUnixEpochTicks) {
        return std::nullopt;
    }
    const auto since_epoch = std::chrono::nanoseconds(static_cast<std::int64_t>((ticks - kUnixEpochTicks) * 100));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

Result<std::vector<ProcessEntry>> Processes::snapshot() {
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) {
        return last_error();
    }
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snap.get(), &entry)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NO_MORE_FILES) {
            return out;
        }
        return os_error(code);
    }
    do {
        out.push_back({entry.th32ProcessID, narrow16(entry.szExeFile), session_of(entry.th32ProcessID),
                       started_of(entry.th32ProcessID)});
        entry.dwSize = sizeof(entry);
    } while (Process32NextW(snap.get(), &entry));
    return out;
}

std::optional<std::u16string> Processes::image_path(ProcessId pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        return std::nullopt;
    }
    std::vector<wchar_t> buffer(1024);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) {
        return std::nullopt;
    }
    return narrow16(std::wstring_view(buffer.data(), size));
}

ProcessId Processes::current_process_id() {
    return GetCurrentProcessId();
}

namespace {

// The token of `pid`'s process, opened to be queried; not valid when the
// process or its token refuses. An elevated process often refuses even
// limited query rights to a normal one: that is "cannot tell", not "not
// elevated".
Handle query_token(ProcessId pid) {
    if (pid == 0) {
        return Handle(nullptr);
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    HANDLE raw_token = nullptr;
    if (!process.valid() || !OpenProcessToken(process.get(), TOKEN_QUERY, &raw_token)) {
        return Handle(nullptr);
    }
    return Handle(raw_token);
}

}  // namespace

std::optional<bool> Processes::elevated(ProcessId pid) {
    const Handle token = query_token(pid);
    if (!token.valid()) {
        return std::nullopt;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
        return std::nullopt;
    }
    return elevation.TokenIsElevated != 0;
}

std::optional<std::uint32_t> Processes::integrity_level(ProcessId pid) {
    const Handle token = query_token(pid);
    if (!token.valid()) {
        return std::nullopt;
    }
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL) || size > 4096) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    PSID sid = label->Label.Sid;
    if (!sid || !IsValidSid(sid)) {
        return std::nullopt;
    }
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) {
        return std::nullopt;
    }
    // The level is the SID's last sub-authority (0x2000 medium, 0x3000 high).
    return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1));
}

TerminateResult Processes::terminate(ProcessId pid, std::uint32_t exit_code) {
    Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process.valid()) {
        return TerminateResult::cannot_open;
    }
    if (!TerminateProcess(process.get(), exit_code)) {
        return TerminateResult::failed;
    }
    // TerminateProcess only starts the end: until the process is gone it is
    // still in a snapshot, and a caller that lists again would think it lives.
    constexpr DWORD kEndWaitMs = 2000;
    return WaitForSingleObject(process.get(), kEndWaitMs) == WAIT_OBJECT_0 ? TerminateResult::terminated
                                                                           : TerminateResult::failed;
}

Result<ProcessId> Processes::start_detached(const StartRequest& request) {
    std::wstring application = wide(request.application);
    std::wstring command_line = wide(request.command_line);  // CreateProcessW may write into it
    std::wstring folder = wide(request.working_dir);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    // Detached: no console, its own process group, no inherited handles (so
    // its standard streams are connected to nothing).
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr,
                        FALSE, flags, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return last_error();
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<ProcessId>(info.dwProcessId);
}

}  // namespace tessal::platform::win32
