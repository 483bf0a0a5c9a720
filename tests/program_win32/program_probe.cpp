// What the checks of the real TessalHub.exe under Wine need from inside
// Windows (scripts/test-windows-program.sh):
//   program_probe info <exe>            the subsystem, version, icon and manifest of an executable
//   program_probe close <class>         WM_CLOSE to the window of that class, as taskkill sends it
//   program_probe end-session <class>   the sign-out's WM_QUERYENDSESSION and WM_ENDSESSION to every
//                                       top-level window of the process that has a window of that
//                                       class, then the process ended right after the last end
//                                       message returned, as Windows may end it
//   program_probe box <title> <seconds> the text of the message box with that title, then its OK
//   program_probe unprotect <base64>    the clear text of bytes the user's data protection sealed
//   program_probe foreground            the caption of the window in front
//   program_probe keylog <title> <seconds> <file>
//                                       a window with that caption in front, standing in for the
//                                       editor or the PACS: every key-down it receives is appended
//                                       to the file as "<microseconds> <chord>" ("Ctrl+Numpad0"),
//                                       until the time is up or it is closed
//   program_probe keylog <title> <seconds> <file> unsignable|late-box|form
//                                       the same, answering F12 with its own message box "The report
//                                       has unfilled fields. Sign anyway?", as an editor whose report
//                                       cannot be signed yet does: at once (unsignable), 600 ms later
//                                       as a server's refusal comes (late-box), or as a window of its
//                                       own owned by the logger, of a WinForms class (form)
//   program_probe keylog <title> <seconds> <file> owned
//                                       the same, with a window of its own over it (WinForms' window
//                                       class, owned by the logger, in front), as PowerScribe's spelling
//                                       window is; its keys go to the same file
//   program_probe keylog <title> <seconds> <file> yield:<caption>
//                                       the same, handing the front to the window with that caption once
//                                       Ctrl and Shift have been held down together for 150 ms, as a
//                                       program taking the front while the user still holds a chord does
// Answers go to standard output, one fact a line; exit code 0 when the step worked.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int info(const wchar_t* exe) {
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        say("cannot open the executable");
        return 1;
    }
    // The subsystem from the file's own header.
    if (FILE* file = _wfopen(exe, L"rb")) {
        IMAGE_DOS_HEADER dos{};
        IMAGE_NT_HEADERS64 nt{};
        if (std::fread(&dos, sizeof dos, 1, file) == 1 && std::fseek(file, dos.e_lfanew, SEEK_SET) == 0 &&
            std::fread(&nt, sizeof nt, 1, file) == 1) {
            const WORD sub = nt.OptionalHeader.Subsystem;
            say(std::string("subsystem ") + (sub == IMAGE_SUBSYSTEM_WINDOWS_GUI   ? "gui"
                                             : sub == IMAGE_SUBSYSTEM_WINDOWS_CUI ? "console"
                                                                                  : "other"));
        }
        std::fclose(file);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
    std::vector<char> block(size);
    if (size && GetFileVersionInfoW(exe, 0, size, block.data())) {
        for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName", L"OriginalFilename"}) {
            wchar_t* value = nullptr;
            UINT length = 0;
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
            if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
                say(utf8(name) + " " + utf8(std::wstring(value)));
            }
        }
    }
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    if (group) {
        const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
        say("icon images " + std::to_string(dir ? dir[2] : 0));
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (manifest) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        const std::string xml(text, SizeofResource(module, manifest));
        for (const char* fact : {"PerMonitorV2", "Microsoft.Windows.Common-Controls", "asInvoker"}) {
            if (xml.find(fact) != std::string::npos) {
                say(std::string("manifest ") + fact);
            }
        }
    }
    FreeLibrary(module);
    return 0;
}

// Waits up to 15 s: a program that just started answers its feed before it
// makes its session window.
HWND find_window(const wchar_t* window_class) {
    for (int waited = 0; waited < 150; ++waited) {
        if (HWND hwnd = FindWindowW(window_class, nullptr)) {
            return hwnd;
        }
        Sleep(100);
    }
    return nullptr;
}

int close_window(const wchar_t* window_class) {
    HWND hwnd = find_window(window_class);
    if (!hwnd) {
        say("no window of that class");
        return 1;
    }
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    say("close sent");
    return 0;
}

struct ProcessWindows {
    DWORD pid = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect_process_window(HWND hwnd, LPARAM param) {
    auto* found = reinterpret_cast<ProcessWindows*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == found->pid) {
        found->windows.push_back(hwnd);
    }
    return TRUE;
}

std::string class_of(HWND hwnd) {
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    return utf8(cls);
}

// As Windows signs out: WM_QUERYENDSESSION to every top-level window of the
// process (hidden ones too, the toolkit's own among them), then, all having
// said yes, WM_ENDSESSION to each in the same order. The sign-out waits for
// the last answer; Windows' limit is 5 s for the whole.
int end_session(const wchar_t* window_class) {
    HWND hwnd = find_window(window_class);
    if (!hwnd) {
        say("no window of that class");
        return 1;
    }
    ProcessWindows found;
    GetWindowThreadProcessId(hwnd, &found.pid);
    EnumWindows(collect_process_window, reinterpret_cast<LPARAM>(&found));
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, found.pid);
    say("top-level windows " + std::to_string(found.windows.size()));
    bool yes = true;
    for (HWND window : found.windows) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer)) {
            say("no answer to the query from " + class_of(window));
            return 1;
        }
        yes = yes && answer != 0;
    }
    say(std::string("query answered ") + (yes ? "yes" : "no"));
    const ULONGLONG began = GetTickCount64();
    bool ended = true;
    for (HWND window : found.windows) {
        const std::string name = class_of(window);  // before the window may go
        const ULONGLONG sent = GetTickCount64();
        DWORD_PTR ignored = 0;
        // A window gone meanwhile (the program ending) answers nothing, which is no failure.
        const BOOL answered = SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, &ignored);
        if (!answered && IsWindow(window)) {
            ended = false;
        }
        say("  " + name + " answered in " + std::to_string(GetTickCount64() - sent) + " ms");
    }
    const ULONGLONG took = GetTickCount64() - began;
    // Windows may end the process as soon as the last message returns: what
    // was not done by then is lost.
    if (process) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 0xE5);
            WaitForSingleObject(process, 5000);
        }
        CloseHandle(process);
    }
    say(ended ? "end answered in " + std::to_string(took) + " ms, then the process was ended"
              : "end not answered in time");
    return ended ? 0 : 1;
}

BOOL CALLBACK collect_text(HWND child, LPARAM param) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Static") == 0) {
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        if (text[0]) {
            reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
        }
    }
    return TRUE;
}

int answer_box(const wchar_t* title, int seconds) {
    for (int waited = 0; waited < seconds * 10; ++waited) {
        HWND box = FindWindowW(L"#32770", title);
        if (box) {
            std::vector<std::wstring> texts;
            EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&texts));
            for (const std::wstring& text : texts) {
                say("text " + utf8(text));
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(100);
    }
    say("no box");
    return 1;
}

int unprotect(const wchar_t* base64) {
    DWORD size = 0;
    if (!CryptStringToBinaryW(base64, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
        say("not base64");
        return 1;
    }
    std::vector<BYTE> sealed(size);
    CryptStringToBinaryW(base64, 0, CRYPT_STRING_BASE64, sealed.data(), &size, nullptr, nullptr);
    DATA_BLOB in{size, sealed.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        say("cannot unprotect");
        return 1;
    }
    say("clear " + std::string(reinterpret_cast<const char*>(out.pbData), out.cbData));
    LocalFree(out.pbData);
    return 0;
}

int foreground() {
    wchar_t title[256] = {};
    GetWindowTextW(GetForegroundWindow(), title, 256);
    say("foreground " + utf8(title));
    return 0;
}

// The chord of a key-down as the hotkey settings spell it (Win, Ctrl, Alt,
// Shift first), modifiers as they are down while the message is read. Pure modifiers give nothing: the chord
// they belong to follows.
std::string chord_of(WPARAM vk) {
    static constexpr WPARAM modifiers[] = {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL,
                                           VK_MENU,  VK_LMENU,  VK_RMENU,  VK_LWIN,    VK_RWIN};
    if (std::find(std::begin(modifiers), std::end(modifiers), vk) != std::end(modifiers)) {
        return {};
    }
    std::string key;
    if (vk >= VK_F1 && vk <= VK_F24) {
        key = "F" + std::to_string(vk - VK_F1 + 1);
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        key = "Numpad" + std::to_string(vk - VK_NUMPAD0);
    } else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        key = std::string(1, static_cast<char>(vk));
    } else {
        static const std::pair<WPARAM, const char*> names[] = {
            {VK_TAB, "Tab"},       {VK_RETURN, "Enter"},   {VK_SPACE, "Space"}, {VK_BACK, "Backspace"},
            {VK_ESCAPE, "Escape"}, {VK_OEM_3, "Backtick"}, {VK_END, "End"},     {VK_HOME, "Home"},
            {VK_DELETE, "Delete"}, {VK_INSERT, "Insert"},  {VK_LEFT, "Left"},   {VK_RIGHT, "Right"},
            {VK_UP, "Up"},         {VK_DOWN, "Down"},      {VK_CAPITAL, "CapsLock"},
        };
        for (const auto& [code, name] : names) {
            if (code == vk) {
                key = name;
            }
        }
        if (key.empty()) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(vk));
            key = std::string("VK") + hex;
        }
    }
    const auto down = [](int code) { return (GetKeyState(code) & 0x8000) != 0; };
    std::string chord;
    if (down(VK_LWIN) || down(VK_RWIN)) {
        chord += "Win+";
    }
    if (down(VK_CONTROL)) {
        chord += "Ctrl+";
    }
    if (down(VK_MENU)) {
        chord += "Alt+";
    }
    if (down(VK_SHIFT)) {
        chord += "Shift+";
    }
    return chord + key;
}

FILE* key_file = nullptr;
enum class F12Answer { none, box, late_box, form };
F12Answer f12_answer = F12Answer::none;
std::wstring yield_to;
int held_ticks = 0;  // of the yield timer, with Ctrl and Shift down
constexpr UINT_PTR kEndTimer = 1;
constexpr UINT_PTR kYieldTimer = 3;
constexpr UINT kShowBox = WM_APP + 1;
constexpr UINT_PTR kLateBoxTimer = 2;
constexpr wchar_t kFormClass[] = L"WindowsForms10.Window.8.app.0.probe";

LRESULT CALLBACK form_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The editor's own form by its report window: "Sign anyway?" as a WinForms program shows it.
void show_form(HWND owner) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = form_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kFormClass;
    RegisterClassW(&cls);
    RECT r{};
    GetWindowRect(owner, &r);
    // Shown without taking the keyboard, as a form beside the report does: the report window stays in front.
    HWND form = CreateWindowExW(WS_EX_NOACTIVATE, kFormClass, L"Sign anyway?", WS_OVERLAPPED | WS_CAPTION, r.left,
                                r.top - 120, 240, 100, owner, nullptr, cls.hInstance, nullptr);
    if (form) {
        ShowWindow(form, SW_SHOWNOACTIVATE);
    }
}

LRESULT CALLBACK key_logger(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (const std::string chord = chord_of(wparam); !chord.empty()) {
            // A time on the one clock of every process, so two loggers' lines can be ordered.
            LARGE_INTEGER now{};
            LARGE_INTEGER rate{};
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&rate);
            const auto micros = static_cast<long long>(static_cast<double>(now.QuadPart) * 1e6 / rate.QuadPart);
            std::fprintf(key_file, "%lld %s\n", micros, chord.c_str());
            std::fflush(key_file);
            if (chord == "F12") {
                // After this key's handling, as an editor's command runs.
                if (f12_answer == F12Answer::box || f12_answer == F12Answer::form) {
                    PostMessageW(hwnd, kShowBox, 0, 0);
                } else if (f12_answer == F12Answer::late_box) {
                    SetTimer(hwnd, kLateBoxTimer, 600, nullptr);
                }
            }
        }
        return 0;
    case kShowBox: {
        if (f12_answer == F12Answer::form) {
            show_form(hwnd);
            return 0;
        }
        wchar_t caption[128]{};
        GetWindowTextW(hwnd, caption, 128);
        MessageBoxW(hwnd, L"The report has unfilled fields. Sign anyway?", caption, MB_YESNO | MB_ICONQUESTION);
        return 0;
    }
    case WM_SYSKEYUP:
        return 0;  // no Alt+F4, no menu mode after a lone Alt: the logger only listens
    case WM_TIMER:
        if (wparam == kLateBoxTimer) {
            KillTimer(hwnd, kLateBoxTimer);
            PostMessageW(hwnd, kShowBox, 0, 0);
            return 0;
        }
        if (wparam == kYieldTimer) {
            const bool held = (GetAsyncKeyState(VK_CONTROL) & 0x8000) && (GetAsyncKeyState(VK_SHIFT) & 0x8000);
            held_ticks = held ? held_ticks + 1 : 0;
            if (held_ticks * 20 >= 150) {
                KillTimer(hwnd, kYieldTimer);
                if (HWND other = FindWindowW(nullptr, yield_to.c_str())) {
                    SetForegroundWindow(other);
                }
            }
            return 0;
        }
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

int key_log(const wchar_t* title, int seconds, const wchar_t* path, bool owned) {
    key_file = _wfopen(path, L"ab");
    if (!key_file) {
        say("cannot open the key file");
        return 1;
    }
    WNDCLASSW cls{};
    cls.lpfnWndProc = key_logger;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = L"ProgramProbeKeyLog";
    RegisterClassW(&cls);
    // Small, along the bottom of the screen, beside a logger already there:
    // the program's own window stays in sight for the screenshots.
    const int width = 320;
    const int height = 80;
    const int x = FindWindowW(cls.lpszClassName, nullptr) ? width + 10 : 0;
    HWND hwnd = CreateWindowExW(0, cls.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x,
                                GetSystemMetrics(SM_CYSCREEN) - height, width, height, nullptr, nullptr,
                                cls.hInstance, nullptr);
    if (!hwnd) {
        say("cannot make the window");
        return 1;
    }
    HWND front = hwnd;
    if (owned) {
        WNDCLASSW forms = cls;
        forms.lpszClassName = L"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1";
        RegisterClassW(&forms);
        front = CreateWindowExW(0, forms.lpszClassName, L"Spelling", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, x,
                                GetSystemMetrics(SM_CYSCREEN) - 2 * height - 10, width, height, hwnd, nullptr,
                                cls.hInstance, nullptr);
        if (!front) {
            say("cannot make the owned window");
            return 1;
        }
    }
    SetForegroundWindow(front);
    SetTimer(hwnd, kEndTimer, static_cast<UINT>(seconds) * 1000, nullptr);
    if (!yield_to.empty()) {
        SetTimer(hwnd, kYieldTimer, 20, nullptr);
    }
    say("logging");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);  // no TranslateMessage: key-downs are all it reads
    }
    std::fclose(key_file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"info" && argc == 3) {
        return info(argv[2]);
    }
    if (mode == L"close" && argc == 3) {
        return close_window(argv[2]);
    }
    if (mode == L"end-session" && argc == 3) {
        return end_session(argv[2]);
    }
    if (mode == L"box" && argc == 4) {
        return answer_box(argv[2], _wtoi(argv[3]));
    }
    if (mode == L"unprotect" && argc == 3) {
        return unprotect(argv[2]);
    }
    if (mode == L"foreground" && argc == 2) {
        return foreground();
    }
    const std::wstring variant = argc == 6 ? argv[5] : L"";
    const bool yields = variant.rfind(L"yield:", 0) == 0 && variant.size() > 6;
    if (mode == L"keylog" && (argc == 5 || argc == 6)) {
        f12_answer = variant == L"unsignable" ? F12Answer::box
                     : variant == L"late-box" ? F12Answer::late_box
                     : variant == L"form"     ? F12Answer::form
                                              : F12Answer::none;
        if (argc == 6 && f12_answer == F12Answer::none && variant != L"owned" && !yields) {
            std::fputs("keylog: unknown answer\n", stderr);
            return 2;
        }
        yield_to = yields ? variant.substr(6) : std::wstring();
        return key_log(argv[2], _wtoi(argv[3]), argv[4], variant == L"owned");
    }
    std::fputs("usage: program_probe info|close|end-session|box|unprotect|foreground|keylog ...\n", stderr);
    return 2;
}
