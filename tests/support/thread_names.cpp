#include "support/thread_names.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <QDir>
#include <QFile>
#endif

namespace tessal::test {

#ifdef _WIN32

namespace {

// Linux keeps the first 15 bytes of a name, never cutting inside a character.
QString kernel_length(const QString& name) {
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > 15) {
        qsizetype cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.truncate(cut);
    }
    return QString::fromUtf8(bytes);
}

}  // namespace

QStringList thread_names() {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up, as the backend does: older systems lack the export.
    static const auto describe = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    QStringList out;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE || describe == nullptr) {
        if (snapshot != INVALID_HANDLE_VALUE) {
            CloseHandle(snapshot);
        }
        return out;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != self) {
            continue;
        }
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;  // ended since the snapshot
        }
        PWSTR description = nullptr;
        if (SUCCEEDED(describe(thread, &description)) && description != nullptr) {
            const QString name = QString::fromWCharArray(description);
            if (!name.isEmpty()) {
                out << kernel_length(name);
            }
            LocalFree(description);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    out.sort();
    return out;
}

#else

QStringList thread_names() {
    QStringList out;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) {
            out << QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    out.sort();
    return out;
}

#endif

}  // namespace tessal::test
