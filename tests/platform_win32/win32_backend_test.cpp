// The Win32 backend against the real calls, run under Wine in CI.
#include "platform/win32/win32_os.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/shared_library.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal::platform;

namespace {

// Goes out as the extra information of each key event the tests send and is compared again at the
// hook, so the tests see that it survives the trip.
constexpr std::uintptr_t kMarker = 0x54534C48;
// In the range Windows leaves to applications, so DefWindowProc gives it no meaning and the answer
// can only come from the test's own procedure.
constexpr UINT kAppMessage = WM_APP + 7;
// The capture test looks for the same colour in reverse byte order, because the captured pixels
// store blue first: 0x99, 0x66, 0x33.
constexpr COLORREF kPaint = RGB(0x33, 0x66, 0x99);

// File names keep their case on Windows but are compared without it, so both sides of a comparison
// are brought to lower case.
std::wstring lower(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    MSG msg;
    // The queue is emptied at least once, even for a duration of zero. The short sleep leaves the
    // processor to other threads, so the call may last a few milliseconds longer than asked.
    do {
        // A null window takes the messages of all windows of this thread. PeekMessage also
        // delivers what other threads have sent to them, so a window of the test answers only
        // while its thread is in here.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds budget = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + budget;
    // The condition is tried before the clock, so one that already holds returns at once, and one
    // that came true during the last wait still counts. It runs on the calling thread between two
    // rounds of pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        pump_for(10ms);
    }
    return true;
}

LRESULT CALLBACK test_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint marks the area as painted. Without it the area would stay invalid and
        // WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(kPaint);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Here the caller brings the drawing surface in wparam and there is no invalid area, so
    // BeginPaint is not used. The fill matches the one above, so a printed window looks the same
    // as one on the screen.
    if (message == WM_PRINTCLIENT) {
        HBRUSH brush = CreateSolidBrush(kPaint);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 0;
    }
    if (message == kAppMessage) {
        // A number that DefWindowProc would not return, so the sender can tell that the message
        // reached this procedure.
        return 4242;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A visible top-level window of this test, painted in one colour.
class TestWindow {
public:
    explicit TestWindow(const wchar_t* title, int x = 100, int y = 100) {
        // A class name can be registered only once in a process, so this runs for the first window
        // alone. Initialising a local static is thread-safe in C++, which matters because
        // ThreadWindow builds its windows on threads of their own.
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = test_window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TessalTestWindow";
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            return RegisterClassW(&wc);
        }();
        (void)atom;
        // 400 by 300 is the outer size, frame included, and the enumeration test expects exactly
        // these numbers. The window belongs to the thread that runs this line, which must also
        // pump for it.
        hwnd_ = CreateWindowExW(0, L"TessalTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Has the first paint done now instead of when the queue is next idle.
        UpdateWindow(hwnd_);
        pump_for(50ms);
    }
    ~TestWindow() {
        // Windows lets only the thread that created a window destroy it, so an object of this
        // class has to end where it was made.
        DestroyWindow(hwnd_);
        pump_for(10ms);
    }
    // A copy would destroy the same window a second time.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    WindowId id() const { return win32::from_hwnd(hwnd_); }

private:
    HWND hwnd_ = nullptr;
};

class Win32Test : public ::testing::Test {
protected:
    win32::Win32Os os;
};

}  // namespace

TEST(Win32SharedLibrary, TheFirstNameThatLoadsAnswersItsSymbols) {
    std::string error;
    // The names are tried in turn, so the missing first one must not end the search. The error
    // text is used only if none of them loads.
    const auto library = SharedLibrary::open({"tessal-no-such-library.dll", "kernel32.dll"}, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(library->symbol("GetTickCount"), nullptr);
    // An unknown symbol is a null pointer, not a failed library.
    EXPECT_EQ(library->symbol("TessalNoSuchFunction"), nullptr);
    EXPECT_EQ(SharedLibrary::open({"tessal-no-such-library.dll"}, error), nullptr);
    EXPECT_NE(error.find("tessal-no-such-library.dll"), std::string::npos) << error;
}

// A library of the wanted name left in the current folder is not loaded.
TEST(Win32SharedLibrary, TheCurrentFolderIsNotSearched) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // The process id keeps two runs at the same time out of each other's folder.
    const std::wstring folder = std::wstring(temp) + L"tessal-planted-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring planted = folder + L"\\tessal-planted.dll";
    // The test program itself is copied under the library's name: it is a valid image that the
    // loader can map, and no extra file has to be built for the test.
    ASSERT_TRUE(::CopyFileW(self, planted.c_str(), FALSE));
    wchar_t before[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

    std::string error;
    const auto library = SharedLibrary::open({"tessal-planted.dll"}, error);
    // The loader's plain search would take it from here.
    HMODULE plain = library ? nullptr : ::LoadLibraryW(L"tessal-planted.dll");

    ::SetCurrentDirectoryW(before);
    // The old current folder is back and the copy unloaded before the clean-up, since Windows
    // deletes neither a mapped image nor a folder that a process has as its current one.
    if (plain != nullptr) {
        ::FreeLibrary(plain);
    }
    EXPECT_EQ(library, nullptr);
    ::DeleteFileW(planted.c_str());
    ::RemoveDirectoryW(folder.c_str());
    // The plain load is the control. If it does not find the copy either, the null library above
    // proves nothing about the backend, so the test is reported as skipped.
    if (plain == nullptr) {
        GTEST_SKIP() << "this loader does not load from the current folder at all";
    }
}

TEST_F(Win32Test, EnumeratesAndDescribesItsOwnWindow) {
    // The accented letter shows that the title comes back as UTF-16 and not through a code page.
    TestWindow window(L"Tessal test window \u00e9");
    ASSERT_NE(window.hwnd(), nullptr);
    std::vector<WindowId> seen;
    ASSERT_TRUE(os.windows().enumerate([&](WindowId id) {
        seen.push_back(id);
        // True asks for the next window and false ends the walk.
        return true;
    }));
    EXPECT_NE(std::find(seen.begin(), seen.end(), window.id()), seen.end());

    // Stopping early is not an error.
    int visited = 0;
    // The first visit raises the count to 1, and 1 < 1 is false, so the walk ends after a single
    // window and must still report success.
    EXPECT_TRUE(os.windows().enumerate([&](WindowId) { return ++visited < 1; }));
    EXPECT_EQ(visited, 1);

    auto& w = os.windows();
    EXPECT_TRUE(w.exists(window.id()));
    EXPECT_TRUE(w.is_visible(window.id()));
    EXPECT_FALSE(w.is_minimized(window.id()));
    EXPECT_EQ(w.title(window.id()), u"Tessal test window \u00e9");
    EXPECT_EQ(w.class_name(window.id()), u"TessalTestWindow");
    EXPECT_EQ(w.process_id(window.id()), GetCurrentProcessId());
    EXPECT_EQ(w.thread_id(window.id()), GetCurrentThreadId());
    // A window without an owner gives a present 0, which is different from no answer. The fallback
    // of 1 makes a missing answer fail.
    EXPECT_EQ(w.owner(window.id()).value_or(1), 0u);
    EXPECT_EQ(w.root(window.id()), window.id());
    EXPECT_EQ(w.find_by_class(u"TessalTestWindow"), window.id());
    const auto rect = w.window_rect(window.id());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->width(), 400);
    EXPECT_EQ(rect->height(), 300);
    const auto client = w.client_rect(window.id());
    ASSERT_TRUE(client);
    EXPECT_GT(client->width(), 0);
    // The client area lies inside the frame, so it can be at most as wide as the 400 of the whole
    // window.
    EXPECT_LE(client->width(), 400);
    const auto origin = w.client_to_screen(window.id(), {0, 0});
    ASSERT_TRUE(origin);
    // Client coordinate 0,0 lies inside the frame, so on the screen it cannot be left of the
    // window's own edge.
    EXPECT_GE(origin->x, rect->left);
    EXPECT_FALSE(w.exists(0));
    EXPECT_EQ(w.title(0), u"");
}

TEST_F(Win32Test, ActivatesAWindow) {
    TestWindow first(L"Tessal first", 100, 100);
    TestWindow second(L"Tessal second", 300, 200);
    auto& w = os.windows();
    // The first window is put in front before anything is checked, so the step to the second is a
    // real change whichever was in front after creation.
    w.bring_to_top(first.id());
    w.set_foreground(first.id());
    ASSERT_TRUE(pump_until([&] { return w.foreground() == first.id(); }))
        << "foreground is " << w.foreground();
    w.bring_to_top(second.id());
    EXPECT_TRUE(w.set_foreground(second.id()));
    // The switch may finish after the call has returned, and the windows have to handle messages
    // meanwhile, so the result is waited for.
    EXPECT_TRUE(pump_until([&] { return w.foreground() == second.id(); }));

    // Minimised, restored, in front again.
    ShowWindow(first.hwnd(), SW_MINIMIZE);
    pump_for(50ms);
    EXPECT_TRUE(w.is_minimized(first.id()));
    // The window was minimised through the system directly, so only the way back is asked of the
    // backend.
    EXPECT_TRUE(w.restore(first.id()));
    pump_for(50ms);
    EXPECT_FALSE(w.is_minimized(first.id()));
    w.set_foreground(first.id());
    EXPECT_TRUE(pump_until([&] { return w.foreground() == first.id(); }));
}

namespace {

// A top-level window owned by a thread of its own that pumps its messages,
// like another program's window in front.
class ThreadWindow {
public:
    explicit ThreadWindow(const wchar_t* title) {
        // The window is made, pumped and destroyed inside this one thread, as Windows requires.
        // The title is captured as a bare pointer, but the window already exists when id_ is set,
        // and the constructor does not return before that.
        thread_ = std::thread([this, title] {
            TestWindow window(title, 200, 150);
            id_ = window.id();
            thread_id_ = GetCurrentThreadId();
            while (!quit_) {
                pump_for(10ms);
            }
        });
        // Once the constructor returns, id() is valid and the window can be put in front.
        while (id_ == 0) {
            Sleep(1);
        }
    }
    ~ThreadWindow() {
        // The thread leaves its loop within about one round of pumping and destroys its window as
        // the lambda ends. The join keeps the members alive until then.
        quit_ = true;
        thread_.join();
    }
    WindowId id() const { return id_; }

private:
    // The thread starts in the constructor's body and not in an initialiser, so the atomics
    // declared after it are ready before it touches them.
    std::thread thread_;
    std::atomic<WindowId> id_{0};
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> quit_{false};
};

}  // namespace

// The calls the activation makes, in its order: attach to the thread in
// front, bring to top, set foreground, detach; then the fallback's switch.
// The test thread stands for the worker: neither window is its own.
TEST_F(Win32Test, ActivationWithAttachedInputAndTheSwitchFallback) {
    ThreadWindow other(L"Tessal other thread");
    ThreadWindow target(L"Tessal activation target");
    auto& w = os.windows();
    // Puts the first window in front, so the thread to attach to is known and is not the test's
    // own.
    w.set_foreground(other.id());
    ASSERT_TRUE(pump_until([&] { return w.foreground() == other.id(); })) << "foreground is " << w.foreground();

    const ThreadId fg_thread = w.thread_id(w.foreground());
    const ThreadId me = w.current_thread_id();
    ASSERT_NE(fg_thread, me);
    // While two threads share their input state, Windows treats the caller as part of the
    // foreground thread and lets it hand the foreground on.
    EXPECT_TRUE(w.attach_thread_input(me, fg_thread, true));
    w.bring_to_top(target.id());
    EXPECT_TRUE(w.set_foreground(target.id()));
    // Shared input also shares the wait: a thread that stays attached can be held up by the other,
    // so the detach comes before the pumping.
    EXPECT_TRUE(w.attach_thread_input(me, fg_thread, false)) << "detached before any waiting";
    EXPECT_TRUE(pump_until([&] { return w.foreground() == target.id(); })) << "foreground is " << w.foreground();

    // The fallback: switch to the window, then the same attempt again.
    w.set_foreground(other.id());
    ASSERT_TRUE(pump_until([&] { return w.foreground() == other.id(); }));
    EXPECT_TRUE(w.switch_to(target.id()));
    pump_for(50ms);
    // Only printed, since a system may decline the switch by itself. What is asserted is the
    // second full attempt below.
    std::cout << "[ figure   ] switch_to alone brought the window in front: " << (w.foreground() == target.id() ? "yes" : "no")
              << "\n";
    const ThreadId again = w.thread_id(w.foreground());
    // The switch may have left no window in front, which gives thread 0, and a thread cannot be
    // attached to itself. In both cases the attempt goes on without attaching.
    const bool attached = again != 0 && again != me && w.attach_thread_input(me, again, true);
    w.bring_to_top(target.id());
    EXPECT_TRUE(w.set_foreground(target.id()));
    // Detaches only what was attached, as a detach without an attach would be reported as a
    // failure.
    if (attached) {
        EXPECT_TRUE(w.attach_thread_input(me, again, false));
    }
    EXPECT_TRUE(pump_until([&] { return w.foreground() == target.id(); })) << "foreground is " << w.foreground();
}

// The shell's open verb on a web address. No browser is required: the call
// must come back, and a refusal must carry the system's error.
TEST_F(Win32Test, ShellOpenOfAnHttpAddressComesBack) {
    // Only Wine's ntdll exports this name, so on Windows the registry is left alone.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        // Wine hands web addresses to its browser helper: point it at nothing.
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            const wchar_t none[] = L"tessal-no-browser";
            // The size counts the terminating zero, which a REG_SZ value is expected to contain.
            RegSetValueExW(key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(none), sizeof(none));
            RegCloseKey(key);
        }
    }
    // The flag and the result are shared by value with the thread, so they remain even if the test
    // gives up waiting and returns first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<Status>(ok_status());
    std::thread call([&os = os, done, result] {
        *result = os.shell().open(u"http://127.0.0.1:9/tessal-open-check");
        *done = true;
    });
    const bool came_back = pump_until([&] { return done->load(); }, 15000ms);
    // Destroying a std::thread that was neither joined nor detached ends the program. A call that
    // did not return cannot be joined without hanging, so it is let go.
    came_back ? call.join() : call.detach();
    ASSERT_TRUE(came_back) << "Shell::open did not return";
    // Both outcomes pass, because a machine may have no browser. Only a refusal without an error
    // code fails.
    if (*result) {
        std::cout << "[ figure   ] Shell::open(http://...) accepted by the shell\n";
        RecordProperty("shell_open", "accepted");
    } else {
        std::cout << "[ figure   ] Shell::open(http://...) refused: error " << result->error().code << "\n";
        RecordProperty("shell_open", "refused");
        EXPECT_NE(result->error().code, 0u);
    }
}

TEST(Win32Handles, AHandleWithBit31SetIsWidenedLikeEveryOtherWindowId) {
    const auto raw = static_cast<std::int32_t>(0x80001234u);
    // The 32-bit value is negative, so widening it through LONG_PTR fills the upper half with
    // ones, giving 0xFFFFFFFF80001234. Through an unsigned type the upper half would be zero and
    // the ids would not match.
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(raw));
    const WindowId id = win32::from_handle32(raw);
    EXPECT_EQ(id, win32::from_hwnd(hwnd));
    EXPECT_EQ(id, 0xFFFFFFFF80001234ull) << "sign-extended, as 64-bit Windows widens handles";
    EXPECT_EQ(win32::to_hwnd(id), hwnd);
    // Narrowing keeps the low 32 bits, so the way there and back gives the same number again.
    EXPECT_EQ(HandleToLong(win32::to_hwnd(id)), raw);
    // With bit 31 clear the sign extension adds only zeros, and the value stays as it is.
    EXPECT_EQ(win32::from_handle32(0x00012345), 0x12345u);

    TestWindow window(L"Tessal handle");
    EXPECT_EQ(win32::from_handle32(HandleToLong(window.hwnd())), window.id())
        << "a real window's 32-bit handle names the same window";
}

TEST_F(Win32Test, SendMessageReachesTheWindowProcedure) {
    TestWindow window(L"Tessal messages");
    // The window belongs to this thread, so the system calls its procedure directly and no pumping
    // is needed for the answer.
    const auto answer = os.windows().send_message(window.id(), kAppMessage, 0, 0, 2000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value(), 4242);
    // WM_NULL asks nothing of a window; a success only says that it answered in time.
    EXPECT_TRUE(os.windows().send_message(window.id(), kWmNull, 0, 0, 100ms));
    // An id that names no window has to fail with the system's code and a message, not pass for an
    // answer of 0.
    const auto bad = os.windows().send_message(0xDEAD0, kWmNull, 0, 0, 100ms);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, kErrorInvalidWindowHandle);
    EXPECT_FALSE(bad.error().message.empty());
}

TEST_F(Win32Test, TopmostAndOpacity) {
    TestWindow window(L"Tessal styles");
    auto& w = os.windows();
    ASSERT_TRUE(w.set_topmost(window.id(), true));
    // Read back through the extended style, so the check does not rest on the setter's own word.
    EXPECT_TRUE(w.ex_style(window.id()) & kWsExTopmost);
    ASSERT_TRUE(w.set_topmost(window.id(), false));
    EXPECT_FALSE(w.ex_style(window.id()) & kWsExTopmost);
    // Windows accepts an alpha value only for a window that has the layered style, so the style
    // comes first. The other bits are read and put back, since the call replaces the whole style.
    ASSERT_TRUE(w.set_ex_style(window.id(), w.ex_style(window.id()) | kWsExLayered));
    EXPECT_TRUE(w.ex_style(window.id()) & kWsExLayered);
    EXPECT_TRUE(w.set_layered_alpha(window.id(), 150));
    // Without the style the alpha has no effect any more, and the redraw brings the window back
    // opaque.
    ASSERT_TRUE(w.set_ex_style(window.id(), w.ex_style(window.id()) & ~kWsExLayered));
    EXPECT_TRUE(w.redraw(window.id()));
}

namespace {

struct HookedKey {
    DWORD vk;
    bool up;
    bool injected;
    std::uintptr_t extra;
    DWORD time;
};

// The hook writes the list on its own thread while the test reads it, so both take this mutex.
std::mutex g_hook_mutex;
std::vector<HookedKey> g_hooked;

void clear_hooked() {
    std::lock_guard lock(g_hook_mutex);
    // The list is global and would otherwise still hold the keys of an earlier test, which would
    // spoil the counts and positions checked.
    g_hooked.clear();
}

// One key event as the input layer builds it: the layout's scan code, our marker.
InputEvent marked_key(win32::Win32Os& os, std::uint16_t vk, bool up) {
    // A press has no flag, a release has kKeyUp. The marker is the last field and travels with the
    // event.
    return InputEvent(KeyInput{vk, os.input().scan_code(vk), up ? kKeyUp : 0u, kMarker});
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
    // For other codes Windows asks a hook to pass the call on without looking at its data.
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        std::lock_guard lock(g_hook_mutex);
        // While Alt is held, keys arrive as WM_SYSKEYUP instead of WM_KEYUP, so a release is
        // recognised by either. The paced chord, which holds Alt, depends on this.
        g_hooked.push_back({info->vkCode, wparam == WM_KEYUP || wparam == WM_SYSKEYUP,
                            (info->flags & LLKHF_INJECTED) != 0, static_cast<std::uintptr_t>(info->dwExtraInfo),
                            info->time});
    }
    // The event is passed on unchanged, so the hook only listens and the key still reaches the
    // window.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A thread that owns a low-level keyboard hook and pumps its messages, as the
// hotkey thread does.
class HookThread {
public:
    HookThread() {
        thread_ = std::thread([this] {
            // Windows calls a low-level hook on the thread that installed it, and only while that
            // thread handles messages. That is why the hook and its loop share this thread.
            HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
            thread_id_ = GetCurrentThreadId();
            installed_ = hook != nullptr;
            // Set last, so whoever sees ready_ also sees the thread id and whether the hook was
            // installed.
            ready_ = true;
            MSG msg;
            // GetMessage gives 0 for WM_QUIT and -1 for an error, and the comparison ends the loop
            // for both. Without a hook the loop is not entered and the thread ends at once.
            while (hook && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                DispatchMessageW(&msg);
            }
            if (hook) {
                UnhookWindowsHookEx(hook);
            }
        });
        while (!ready_) {
            Sleep(1);
        }
    }
    ~HookThread() {
        // WM_QUIT ends the loop, after which the thread removes its own hook. Once the join
        // returns, no further event is added to the list.
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool installed() const { return installed_; }

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> installed_{false};
    std::atomic<bool> ready_{false};
};

}  // namespace

TEST_F(Win32Test, ChordArrivesMarkedAtALowLevelHook) {
    TestWindow window(L"Tessal hook target");
    // The test's own window takes the keyboard, so the chord does not land in another program.
    os.windows().set_foreground(window.id());
    pump_for(50ms);
    clear_hooked();
    HookThread hook;
    if (!hook.installed()) {
        GTEST_SKIP() << "this system refused a low-level keyboard hook";
    }
    const std::uint16_t vk_control = VK_CONTROL;
    const std::uint16_t vk_key = 'K';
    auto key = [&](std::uint16_t vk, bool up) { return marked_key(os, vk, up); };
    // Each event goes out in a call of its own, with pumping after it so the window can take the
    // key.
    for (const auto& event : {key(vk_control, false), key(vk_key, false), key(vk_key, true), key(vk_control, true)}) {
        ASSERT_TRUE(os.input().send(std::span<const InputEvent>(&event, 1)));
        pump_for(20ms);
    }
    // The lock is held only while counting. Kept during the pumping, it would hold up the hook,
    // and the count could not grow.
    const bool arrived = pump_until([] {
        std::lock_guard lock(g_hook_mutex);
        return g_hooked.size() >= 4;
    });
    std::lock_guard lock(g_hook_mutex);
    ASSERT_TRUE(arrived) << "hook saw " << g_hooked.size() << " events";
    const std::vector<std::pair<DWORD, bool>> expected{{VK_CONTROL, false}, {'K', false}, {'K', true}, {VK_CONTROL, true}};
    // The size must match exactly, so a repeated or foreign key fails the test as well as a
    // missing one.
    ASSERT_EQ(g_hooked.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Ctrl may arrive as its left-hand code.
        const bool same_key = g_hooked[i].vk == expected[i].first ||
                              (expected[i].first == VK_CONTROL && g_hooked[i].vk == VK_LCONTROL);
        EXPECT_TRUE(same_key) << "event " << i << " was vk " << g_hooked[i].vk;
        EXPECT_EQ(g_hooked[i].up, expected[i].second) << "event " << i;
        EXPECT_TRUE(g_hooked[i].injected) << "event " << i;
        EXPECT_EQ(g_hooked[i].extra, kMarker) << "event " << i;
    }
}

TEST_F(Win32Test, KeyboardAndCursorState) {
    EXPECT_NE(os.input().scan_code('A'), 0);
    EXPECT_TRUE(os.input().last_input_tick().has_value());
    ASSERT_TRUE(os.input().set_cursor_pos({123, 234}));
    const auto pos = os.input().cursor_pos();
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, (Point{123, 234}));
    // The top bit says that the key is down at this moment. F23 is missing on ordinary keyboards,
    // so it should be up.
    EXPECT_EQ(static_cast<std::uint16_t>(os.input().async_key_state(VK_F23)) & 0x8000, 0);
    // C++ has no array of length zero, so one unused element backs an empty span. Sending nothing
    // must count as success.
    const InputEvent none[1] = {};
    EXPECT_TRUE(os.input().send(std::span<const InputEvent>(none, 0)));
}

TEST_F(Win32Test, SnapshotFindsThisProgram) {
    const auto snapshot = os.processes().snapshot();
    ASSERT_TRUE(snapshot) << std::string(snapshot.error().message.begin(), snapshot.error().message.end());
    const ProcessId self = os.processes().current_process_id();
    EXPECT_EQ(self, GetCurrentProcessId());
    bool found = false;
    for (const auto& entry : snapshot.value()) {
        if (entry.pid == self) {
            found = true;
            // The snapshot gives only the file name, while image_path below gives the whole path,
            // so this one is compared in full and that one is searched.
            EXPECT_EQ(lower(std::wstring(entry.exe_file.begin(), entry.exe_file.end())), L"platform_win32_tests.exe");
        }
    }
    EXPECT_TRUE(found);
    const auto path = os.processes().image_path(self);
    ASSERT_TRUE(path);
    const std::wstring image(path->begin(), path->end());
    EXPECT_NE(lower(image).find(L"platform_win32_tests.exe"), std::wstring::npos);
    // Process id 0 is the system's idle process, which has no image to name, so the answer is
    // empty.
    EXPECT_FALSE(os.processes().image_path(0));
}

TEST_F(Win32Test, ElevationOfThisProcessMatchesItsOwnTokenAndIdZeroGivesNothing) {
    // The expected value is read straight from this process's token, so the test holds whether or
    // not it runs elevated.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION own{};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &own, sizeof(own), &size);
    // Closed before the assertion, which would leave the function and the handle open on a
    // failure.
    CloseHandle(token);
    ASSERT_TRUE(read);
    const auto elevated = os.processes().elevated(os.processes().current_process_id());
    ASSERT_TRUE(elevated.has_value()) << "this process can always read its own token";
    EXPECT_EQ(*elevated, own.TokenIsElevated != 0);
    // An unknown process gives no answer at all, which callers can tell from a clear "not
    // elevated".
    EXPECT_EQ(os.processes().elevated(0), std::nullopt);
}

TEST_F(Win32Test, BacktickSitsLeftOfOneOnAUsLayout) {
    // VK_OEM_3 is the key left of 1 on a US layout: scan code 41.
    char name[KL_NAMELENGTH] = {};
    // 00000409 is the US English layout. On other layouts the same virtual key can sit elsewhere,
    // so the number below would mean nothing.
    if (!GetKeyboardLayoutNameA(name) || std::string(name) != "00000409") {
        GTEST_SKIP() << "the keyboard layout is not US (" << name << ")";
    }
    EXPECT_EQ(os.input().scan_code(VK_OEM_3), 41);
}

TEST(Win32CommandLine, SplitsLikeTheSystem) {
    // The arguments cover what makes quoting hard: blanks, a tab, quotes inside, a backslash at
    // the end, an empty argument and a path that starts with two backslashes. Joined carelessly,
    // the second would break up at its blanks and --evil would arrive as an argument of its own.
    const std::vector<std::u16string> argv{
        u"C:\\Program Files\\Edge\\msedge.exe", u"https://example.org/a\" --evil \"b\\", u"plain",
        u"trailing\\", u"", u"tab\tinside", u"\\\\server\\share",
    };
    const std::u16string line = join_command_line(argv);
    int count = 0;
    const std::wstring wline(line.begin(), line.end());
    // Windows reads the first part by simpler rules than the others, with no backslash escapes, so
    // the program's path comes first as it would in a real call.
    LPWSTR* parts = CommandLineToArgvW(wline.c_str(), &count);
    ASSERT_NE(parts, nullptr);
    std::vector<std::u16string> system;
    for (int i = 0; i < count; ++i) {
        system.push_back(win32::narrow16(parts[i]));
    }
    LocalFree(parts);
    // The system's parser and the project's own split must both give back the original list, so
    // the two sides cannot share one mistake unnoticed.
    EXPECT_EQ(system, argv);
    EXPECT_EQ(split_command_line(line), argv);
}

namespace {

std::wstring temp_file(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // GetTempPath ends its answer with a backslash, so the name can follow directly.
    return std::wstring(folder) + name;
}

}  // namespace

TEST_F(Win32Test, StartsADetachedChildThatSeesItsArgumentsWhole) {
    const std::wstring report = temp_file(L"tessal_child_args.txt");
    // A report left by an earlier run already has its lines and would satisfy the wait before the
    // child has written anything.
    DeleteFileW(report.c_str());
    const auto exe = os.environment().executable_path();
    // The order follows what main() looks for: the program, the switch at index 1 and the file at
    // index 2. With the address that makes four arguments, hence four lines.
    const std::vector<std::u16string> argv{exe, u"--child-report", win32::narrow16(report),
                                           u"https://example.org/x\" --remote-debugging-port=9222 \"y"};
    const auto started = os.processes().start_detached({exe, join_command_line(argv), u""});
    ASSERT_TRUE(started) << std::string(started.error().message.begin(), started.error().message.end());

    std::wstring lines;
    const bool reported = pump_until(
        [&] {
            std::wifstream in(std::string(report.begin(), report.end()));
            std::wstring line, all;
            int n = 0;
            while (std::getline(in, line)) {
                all += line + L"\n";
                ++n;
            }
            lines = all;
            // The child may still be writing, so the file is read again from the start until all
            // four lines are there.
            return n >= 4;
        },
        10000ms);
    EXPECT_TRUE(reported);
    // The line break belongs to the search: it shows that the argument ends there and was not
    // followed by more text or cut at its blanks.
    EXPECT_NE(lines.find(L"https://example.org/x\" --remote-debugging-port=9222 \"y\n"), std::wstring::npos) << "got: "
        << std::string(lines.begin(), lines.end());
    // The child sleeps after its report, so it is still running and can really be terminated.
    EXPECT_EQ(os.processes().terminate(started.value(), 1), TerminateResult::terminated);
    // Terminated means gone: a snapshot right after no longer lists it.
    const auto after = os.processes().snapshot();
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::none_of(after.value().begin(), after.value().end(),
                             [&](const ProcessEntry& e) { return e.pid == started.value(); }));
    // An id with no process behind it gives a result of its own, so a caller can tell it from a
    // process that was ended.
    EXPECT_EQ(os.processes().terminate(0xFFFFFFF0, 1), TerminateResult::cannot_open);
    DeleteFileW(report.c_str());
}

TEST_F(Win32Test, RegistryValuesRoundTrip) {
    const std::u16string key = u"Software\\TessalHubBackendTest";
    auto& reg = os.registry();
    // The empty name is the key's default value. Each kind of value is written once, so reading
    // back also checks that the type is kept.
    ASSERT_TRUE(reg.write(RegistryHive::current_user, RegistryView::default_view, key, u"",
                          RegistryValue::string(u"C:\\Edge\\msedge.exe")));
    ASSERT_TRUE(reg.write(RegistryHive::current_user, RegistryView::default_view, key, u"Count",
                          RegistryValue::dword(7)));
    ASSERT_TRUE(reg.write(RegistryHive::current_user, RegistryView::default_view, key, u"Path",
                          RegistryValue::expand_string(u"%SystemRoot%\\x")));
    EXPECT_EQ(reg.read(RegistryHive::current_user, RegistryView::default_view, key, u""),
              RegistryValue::string(u"C:\\Edge\\msedge.exe"));
    // Written as "Count" and read as "count" through another view: value names ignore case, and
    // the view makes no difference for this key of the current user.
    EXPECT_EQ(reg.read(RegistryHive::current_user, RegistryView::view_64, key, u"count"), RegistryValue::dword(7));
    // The text comes back with %SystemRoot% still in it. Expanding it is left to the caller.
    EXPECT_EQ(reg.read(RegistryHive::current_user, RegistryView::default_view, key, u"Path"),
              RegistryValue::expand_string(u"%SystemRoot%\\x"));
    EXPECT_TRUE(reg.remove(RegistryHive::current_user, RegistryView::default_view, key, u"Count"));
    EXPECT_FALSE(reg.read(RegistryHive::current_user, RegistryView::default_view, key, u"Count"));
    // Removing a value a second time is an error with the file-not-found code, not a silent
    // success.
    const auto again = reg.remove(RegistryHive::current_user, RegistryView::default_view, key, u"Count");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, kErrorFileNotFound);
    EXPECT_FALSE(reg.read(RegistryHive::local_machine, RegistryView::view_32, u"Software\\NoSuchKeyAnywhere", u""));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TessalHubBackendTest");
}

TEST_F(Win32Test, MonitorsAndWorkAreas) {
    TestWindow window(L"Tessal monitor");
    auto& m = os.monitors();
    const auto primary = m.primary();
    ASSERT_NE(primary, 0u);
    const auto info = m.info(primary);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->primary);
    EXPECT_FALSE(info->bounds.empty());
    EXPECT_FALSE(info->work.empty());
    EXPECT_NE(m.from_window(window.id()), 0u);
    EXPECT_NE(m.from_point({10, 10}), 0u);
    EXPECT_FALSE(m.all().empty());
    EXPECT_GT(m.screen_size().x, 0);
    // 96 is the value for 100% scaling.
    EXPECT_GE(m.dpi_for_window(window.id()), 96u);
}

namespace {

// Child mode: what the program does first thing at start, before any window
// exists. Exit code: ten times the first call's answer, plus 0 when the
// process is per-monitor aware afterwards and a second call did not set it
// again, 1 when the system has no such call, 2 when it has one but the
// answer was "unsupported", 3 when a second call set it again, 4 when the
// process is not per-monitor aware afterwards.
int dpi_child() {
    win32::Win32Os os;
    // Awareness belongs to a whole process and can be set only once, so this runs in a fresh child
    // and not in the test program, where an earlier call could have settled it.
    const auto first = os.monitors().make_per_monitor_dpi_aware();
    const auto second = os.monitors().make_per_monitor_dpi_aware();
    const int answer = static_cast<int>(first) * 10;
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Tested first, since without the call the later checks have nothing to look at. With
    // "unsupported" as answer 2, a system that lacks the function gives 21.
    if (first == DpiAwareness::unsupported) {
        return answer + (GetProcAddress(user32, "SetProcessDpiAwarenessContext") == nullptr ? 1 : 2);
    }
    if (second == DpiAwareness::set) {
        return answer + 3;
    }
    using GetContextFn = HANDLE(WINAPI*)();
    using AwarenessFn = int(WINAPI*)(HANDLE);
    // Looked up by name at run time, so the program still starts on a system whose user32 lacks
    // these functions.
    const auto context = reinterpret_cast<GetContextFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<AwarenessFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    // DPI_AWARENESS_PER_MONITOR_AWARE: a refusal is fine only when the
    // process already had that awareness (a manifest, or Wine's default).
    return answer + (context && awareness && awareness(context()) == 2 ? 0 : 4);
}

}  // namespace

TEST_F(Win32Test, PerMonitorDpiAwarenessIsSetAtStartAndHolds) {
    const std::u16string exe = os.environment().executable_path();
    // The path is quoted because it may contain blanks. CreateProcessW may write to its command
    // line, so it gets the string's own buffer and not a literal.
    std::wstring command = L"\"" + std::wstring(exe.begin(), exe.end()) + L"\" --dpi-child";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    // If the exit code could not be read, 99 stays, and its last digit of 9 fails the check below.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The last digit is the child's verdict and the tens are its first answer. An exit code of 10
    // therefore passes: the call was refused, but the process was per-monitor aware already.
    if (code % 10 == 1) {
        GTEST_SKIP() << "this system has no SetProcessDpiAwarenessContext";
    }
    const char* first[] = {"set", "refused", "unsupported"};
    std::cout << "[ figure   ] make_per_monitor_dpi_aware at start: " << (code / 10 < 3 ? first[code / 10] : "?") << "\n";
    EXPECT_EQ(code % 10, 0u) << "2: unsupported though the call exists, 3: set twice, 4: not per-monitor aware afterwards";
}

TEST_F(Win32Test, CapturesAPaintedClientArea) {
    TestWindow window(L"Tessal capture");
    // The fallback copies from the screen, where a window in front would be copied instead, so
    // this one is brought forward first.
    os.windows().set_foreground(window.id());
    pump_for(100ms);
    const auto client = os.windows().client_rect(window.id());
    ASSERT_TRUE(client);
    auto surface = os.capture().client_surface(window.id(), client->width(), client->height());
    ASSERT_TRUE(surface);
    auto painted = [&](const std::vector<std::uint8_t>& px) {
        // The offset of the middle pixel at four bytes each. For an area of 100 by 50 it is (25 *
        // 100 + 50) * 4 = 10200. The size is checked before the bytes are read, so a short buffer
        // counts as not painted.
        const std::size_t mid = (static_cast<std::size_t>(client->height() / 2) * client->width() + client->width() / 2) * 4;
        return px.size() > mid + 2 && px[mid] == 0x99 && px[mid + 1] == 0x66 && px[mid + 2] == 0x33;
    };
    // PrintWindow is tried first. It may report success and still leave the surface blank, so the
    // pixels decide and not the return value alone.
    const bool printed = surface->print_window() && painted(surface->pixels());
    if (!printed) {
        const auto origin = os.windows().client_to_screen(window.id(), {0, 0});
        ASSERT_TRUE(origin);
        ASSERT_TRUE(surface->copy_from_screen(*origin));
        if (!painted(surface->pixels())) {
            GTEST_SKIP() << "neither PrintWindow nor a screen copy returns window pixels on this system";
        }
    }
    // Four bytes per pixel and no padding at the end of a row.
    EXPECT_EQ(surface->pixels().size(), static_cast<std::size_t>(client->width()) * client->height() * 4);
}

TEST_F(Win32Test, EnvironmentAndFolders) {
    auto& env = os.environment();
    // Set through the system directly, so only the backend's reading is tested.
    SetEnvironmentVariableW(L"TESSAL_BACKEND_TEST", L"v\u00e9");
    EXPECT_EQ(env.variable(u"TESSAL_BACKEND_TEST"), u"v\u00e9");
    EXPECT_EQ(env.variable(u"tessal_backend_test"), u"v\u00e9") << "names ignore case on Windows";
    // A null value removes the variable. Reading it must then give no value, not an empty text.
    SetEnvironmentVariableW(L"TESSAL_BACKEND_TEST", nullptr);
    EXPECT_FALSE(env.variable(u"TESSAL_BACKEND_TEST"));
    const auto exe = env.executable_path();
    EXPECT_NE(lower(std::wstring(exe.begin(), exe.end())).find(L"platform_win32_tests.exe"), std::wstring::npos);
    EXPECT_FALSE(env.local_appdata_dir().empty());
    EXPECT_FALSE(env.home_dir().empty());
}

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it gives the
// upper of the two middle values: of four, the third.
double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

// The pacing waits must not round up to the 15.6 ms timer tick (20 ms waits
// would become 31 ms, every one of them). The shortest of the waits decides:
// a busy machine wakes a sleeper late, never early, so one prompt wake-up
// shows the precise sleep and a tick-rounded wait has none.
TEST_F(Win32Test, SleepsArePreciseToAboutAMillisecond) {
    std::vector<double> slept;
    for (int i = 0; i < 25; ++i) {
        const auto t0 = os.clock().monotonic();
        os.clock().sleep_for(20ms);
        slept.push_back(std::chrono::duration<double, std::milli>(os.clock().monotonic() - t0).count());
    }
    const double median = median_ms(slept);
    std::cout << "[ figure   ] sleep_for(20ms): median " << median << " ms, min " << *std::min_element(slept.begin(), slept.end())
              << " ms, max " << *std::max_element(slept.begin(), slept.end()) << " ms\n";
    const double shortest = *std::min_element(slept.begin(), slept.end());
    // Half a millisecond is allowed below the 20 ms asked for. The upper limit of 27 lies between
    // a precise wait and the 31 ms of a rounded one.
    EXPECT_GE(shortest, 19.5);
    EXPECT_LT(shortest, 27.0) << "rounded up to the timer tick? shortest " << shortest << " ms, median " << median << " ms";
}

// A chord paced as the input layer paces it (20 ms after each modifier
// press, 30 ms between the key's press and release, 20 ms before each
// release), while the precise sleep is in force; the gaps are measured
// between the calls and as the low-level hook saw the events.
TEST_F(Win32Test, PacedChordKeepsItsGaps) {
    TestWindow window(L"Tessal paced chord");
    os.windows().set_foreground(window.id());
    pump_for(50ms);
    clear_hooked();
    HookThread hook;
    auto key = [&](std::uint16_t vk, bool up) { return marked_key(os, vk, up); };
    // F13 is rarely bound to anything, so the chord is unlikely to set off a shortcut on the
    // machine.
    const std::uint16_t ctrl = VK_CONTROL, alt = VK_MENU, k = VK_F13;
    // Each event is paired with the wait that follows it. Six events have five gaps between them,
    // and nominal below repeats the first five waits; the last wait is 0 because nothing follows.
    const std::vector<std::pair<InputEvent, std::chrono::milliseconds>> steps{
        {key(ctrl, false), 20ms}, {key(alt, false), 20ms}, {key(k, false), 30ms},
        {key(k, true), 20ms},     {key(alt, true), 20ms},  {key(ctrl, true), 0ms}};
    const std::vector<double> nominal{20, 20, 30, 20, 20};
    std::vector<std::vector<double>> sent_gaps(nominal.size());
    constexpr int kChords = 5;
    for (int chord = 0; chord < kChords; ++chord) {
        std::vector<std::chrono::nanoseconds> at;
        for (const auto& [event, wait] : steps) {
            ASSERT_TRUE(os.input().send(std::span<const InputEvent>(&event, 1)));
            // Taken when the send has returned, so a gap is the wait plus the next send. There is
            // no pumping in this part, as it would lengthen the gaps.
            at.push_back(os.clock().monotonic());
            os.clock().sleep_for(wait);
        }
        // Written as i + 1 < size because size() - 1 would wrap round for an empty list. Six times
        // give five gaps.
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            sent_gaps[i].push_back(std::chrono::duration<double, std::milli>(at[i + 1] - at[i]).count());
        }
        // Between chords the window catches up with the keys that queued during the timing.
        pump_for(30ms);
    }
    std::cout << "[ figure   ] chord gaps between calls (median of " << kChords << " chords, nominal 20/20/30/20/20 ms):";
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const double median = median_ms(sent_gaps[i]);
        const double shortest = *std::min_element(sent_gaps[i].begin(), sent_gaps[i].end());
        std::cout << " " << median;
        EXPECT_GE(shortest, nominal[i] - 0.5) << "gap " << i << ": shortest " << shortest << " ms";
        if (nominal[i] == 20) {
            // The tick would make every one 31 ms (a 30 ms wait rounds to 31 ms
            // too, so only the 20 ms waits can tell).
            EXPECT_LT(shortest, 27.0) << "gap " << i << " rounded up to the timer tick? shortest " << shortest
                                      << " ms, median " << median << " ms";
        }
    }
    std::cout << " ms\n";

    if (!hook.installed()) {
        std::cout << "[ figure   ] (no low-level hook on this system: gaps as received not measured)\n";
        // Without a hook the gaps between the calls have already been checked, so the test ends as
        // passed and not as skipped.
        return;
    }
    const bool arrived = pump_until([] {
        std::lock_guard lock(g_hook_mutex);
        return g_hooked.size() >= 6 * kChords;
    });
    std::lock_guard lock(g_hook_mutex);
    ASSERT_TRUE(arrived) << "hook saw " << g_hooked.size() << " events";
    std::vector<std::vector<double>> seen_gaps(nominal.size());
    for (std::size_t c = 0; c < kChords; ++c) {
        for (std::size_t i = 0; i < nominal.size(); ++i) {
            // Each chord fills six places in the list. Gap 3 of chord 2 lies between events 15 and
            // 16, and the index stops at the fifth gap, so the pause between two chords is not
            // counted.
            const auto& a = g_hooked[c * 6 + i];
            const auto& b = g_hooked[c * 6 + i + 1];
            // The times are unsigned milliseconds, so the difference stays right even if the
            // system's counter wraps round between the two events.
            seen_gaps[i].push_back(static_cast<double>(b.time - a.time));
        }
    }
    std::cout << "[ figure   ] chord gaps as the hook saw them (event times, ms):";
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        // Printed only. The limits are applied to the gaps between the calls, which the test's own
        // clock measures more finely.
        std::cout << " " << median_ms(seen_gaps[i]);
    }
    std::cout << "\n";
}

TEST_F(Win32Test, ClockFollowsTheSystem) {
    const auto before = os.clock().monotonic();
    const auto tick = os.clock().tick_count();
    os.clock().sleep_for(20ms);
    // Looser than the 20 ms slept, because this test asks only whether the clock moves with the
    // system; the precision has its own test.
    EXPECT_GE(os.clock().monotonic() - before, 15ms);
    EXPECT_LE(tick, GetTickCount());
    // A tick count from some other origin would give a huge difference here. Five seconds leave
    // room for a slow machine.
    EXPECT_LE(GetTickCount() - tick, 5000u);
}

TEST_F(Win32Test, NamedMutexSeesAnotherHolder) {
    auto first = os.system().create_mutex(u"TessalHub_BackendTest_Mutex");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first.value()->already_existed());
    {
        // The second handle is opened while the first is still held, and it closes at the end of
        // the block. The name then hangs on the first handle alone.
        auto second = os.system().create_mutex(u"TessalHub_BackendTest_Mutex");
        ASSERT_TRUE(second);
        EXPECT_TRUE(second.value()->already_existed());
    }
    // Closes the last handle, and with it Windows drops the named object, so the third creation
    // starts anew.
    first.value().reset();
    auto third = os.system().create_mutex(u"TessalHub_BackendTest_Mutex");
    ASSERT_TRUE(third);
    EXPECT_FALSE(third.value()->already_existed()) << "released with its last handle";
}

// An older tool's settings file saved in the system's code page reads in it:
// the curly quotes and accents of Windows-1252, which UTF-8 cannot take.
TEST_F(Win32Test, AnsiTextReadsInTheSystemsCodePage) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
    }
    // In Windows-1252 byte E9 is the accented e, and 93 and 94 are the curly quotes. The x between
    // them is no hex digit, so it ends the escape before it.
    EXPECT_EQ(os.system().ansi_to_utf16("caf\xE9 \x93x\x94"), u"caf\u00E9 \u201Cx\u201D");
    EXPECT_EQ(os.system().ansi_to_utf16(""), u"");
}

TEST_F(Win32Test, TaskbarIdentity) {
    const auto status = os.system().set_app_user_model_id(u"Tessal.Hub");
    // A system without the function reports that its name was not found, which says nothing about
    // the backend, so it counts as skipped.
    if (!status && status.error().code == ERROR_PROC_NOT_FOUND) {
        GTEST_SKIP() << "this system has no SetCurrentProcessExplicitAppUserModelID";
    }
    EXPECT_TRUE(status);
}

// The hidden window hears the session's end and close requests, as Windows
// and taskkill send them, and never vetoes the sign-out.
TEST_F(Win32Test, SessionWatchHearsTheSessionEndAndCloseRequests) {
    // The handlers keep references to these counters, so they are declared before the watch and
    // outlive it.
    int ended = 0;
    int closes = 0;
    SessionHandlers handlers;
    handlers.on_session_end = [&] { ++ended; };
    handlers.on_close_request = [&] { ++closes; };
    auto watch = os.system().watch_session(std::move(handlers));
    ASSERT_TRUE(watch);
    // FindWindow sees only top-level windows, and those are the ones Windows sends the session
    // messages to. A message-only window would not be found and would not hear them.
    HWND hwnd = FindWindowW(reinterpret_cast<const wchar_t*>(win32::kSessionWindowClass), nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetParent(hwnd), nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    // TRUE agrees to the end of the session. The question alone must not run the handler, since
    // another program may still refuse.
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // WM_ENDSESSION tells in wparam whether the session really ends, and FALSE takes the question
    // back.
    SendMessageW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(ended, 0) << "another program vetoed: the session goes on";
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(ended, 1);

    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(hwnd)) << "a close request leaves the window listening";

    watch.value().reset();
    // The window belongs to the watch and goes with it, so no handler can be called after the
    // counters are gone.
    EXPECT_FALSE(IsWindow(hwnd));
}

// Windows sends the end to every top-level window of the process, in an
// order of its own: a toolkit window that hears it before the session window
// finds the program's handler already run, and it runs once.
int g_ended_when_other_heard = -1;
// Points to a counter in the running test and is null at other times, so the procedure below
// leaves it alone outside that test.
int* g_ended = nullptr;

LRESULT CALLBACK other_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ENDSESSION && g_ended) {
        // Keeps the count as it was when this procedure got the message. A 1 means the handler had
        // run before, a 0 that it had not, and the starting -1 that the message never came here.
        g_ended_when_other_heard = *g_ended;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(Win32Test, SessionWatchRunsTheEndAtTheFirstWindowOfTheThreadToHearIt) {
    int ended = 0;
    g_ended = &ended;
    SessionHandlers handlers;
    handlers.on_session_end = [&] { ++ended; };
    auto watch = os.system().watch_session(std::move(handlers));
    ASSERT_TRUE(watch);
    WNDCLASSW wc{};
    wc.lpfnWndProc = other_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessalTest.ToolkitWindow";
    RegisterClassW(&wc);
    // A window of the same thread that the session watch knows nothing about, in the place of one
    // made by a GUI toolkit.
    HWND other = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(other, nullptr);
    HWND session = FindWindowW(reinterpret_cast<const wchar_t*>(win32::kSessionWindowClass), nullptr);
    ASSERT_NE(session, nullptr);

    // As another process sends it: from a thread of its own.
    SendMessageW(other, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(ended, 0) << "another program vetoed: the session goes on";
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        DWORD_PTR ignored = 0;
        // The other window is told first and the session window second, so the handler has to run
        // at the first and stay quiet at the second. The limit of 5 s keeps the sender from
        // hanging if this thread stops answering.
        SendMessageTimeoutW(other, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &ignored);
        SendMessageTimeoutW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &ignored);
        sent = true;
    });
    // Sent messages arrive while this thread waits for messages.
    while (!sent) {
        // Wakes for a message or after 10 ms, whichever is first, so the loop also notices when
        // the sender has finished without another message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    sender.join();
    EXPECT_EQ(g_ended_when_other_heard, 1) << "the handler ran before the other window's own procedure";
    EXPECT_EQ(ended, 1) << "once, though two windows heard it";
    // Cleared before the local counter goes out of scope, and before the window is destroyed,
    // which sends it further messages.
    g_ended = nullptr;
    DestroyWindow(other);
}

int main(int argc, char** argv) {
    // Child mode of the detached-start test: write the arguments as this
    // process received them, one a line, then wait to be ended.
    int wargc = 0;
    // The wide command line is split by the system because argv holds text in the code page, which
    // could lose characters. The child tests need the arguments exactly as they were passed.
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargc >= 3 && std::wstring(wargv[1]) == L"--child-report") {
        std::wofstream out(std::string(wargv[2], wargv[2] + wcslen(wargv[2])));
        for (int i = 0; i < wargc; ++i) {
            out << wargv[i] << L"\n";
        }
        // Closed before the sleep, so that the whole report is on disk while the parent polls for
        // it.
        out.close();
        // Stays alive for the parent to terminate. If the parent never does, the child still ends
        // by itself after 30 s.
        Sleep(30000);
        return 0;
    }
    // Has to come before the test framework starts and before any window is made, since the
    // awareness must be set at the very start of the process.
    if (wargc >= 2 && std::wstring(wargv[1]) == L"--dpi-child") {
        LocalFree(wargv);
        return dpi_child();
    }
    LocalFree(wargv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
