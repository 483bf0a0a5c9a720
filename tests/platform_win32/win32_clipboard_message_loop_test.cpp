// The clipboard and message-loop facets against the real calls, run under Wine in CI.
#include "platform/win32/win32_os.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal::platform;

namespace {

// Carried in the extra-info field of the keys injected below, so the hook test can tell its own
// F23 from one that came from elsewhere.
constexpr std::uintptr_t kInjectedMarker = 0x54534C48;

// Lays the text out as little-endian UTF-16 with a two-byte terminator, the form Windows expects
// for Unicode clipboard text. U+00E4 becomes the bytes E4 00, and an empty text still gives two
// zero bytes.
Bytes text_bytes(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Stops at the first zero unit because a clipboard block can come back longer than what was
// written. The bound `i + 1 < size` skips an odd last byte and lets an empty block give an empty
// string.
std::u16string text_of(const Bytes& bytes) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) {
            break;
        }
        out += c;
    }
    return out;
}

// When the open is refused it returns without closing, since the clipboard is then not ours to
// close. Emptying comes before setting because that is what makes `owner` the clipboard's owner;
// if it fails, `&&` skips the write, and the close runs either way. It holds no assertion, so
// other threads can call it and pass the result back.
bool write_text(Clipboard& cb, WindowId owner, std::u16string_view text) {
    if (!cb.open(owner)) {
        return false;
    }
    const bool ok = cb.empty() && cb.set_data(FORMAT_UNICODE_TEXT, text_bytes(text));
    cb.close();
    return ok;
}

// Pumps the calling thread's queue through the facet until `done` or a deadline.
template <class Pred>
bool pump_until(MessageLoop& loop, Pred done, std::chrono::milliseconds budget = 2000ms) {
    const auto end = std::chrono::steady_clock::now() + budget;
    // The predicate is tested before the clock, so a condition that already holds returns true
    // even with no budget left.
    while (!done()) {
        // Windows runs a low-level hook's callback while the installing thread is retrieving
        // messages, so this peek lets the hook fire even when the queue itself is empty.
        while (auto m = loop.peek_message(0, 0xFFFFFFFF)) {
            loop.dispatch_message(*m);
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // Peeking does not wait for a message; without the pause the loop would spin until the
        // deadline.
        Sleep(5);
    }
    return true;
}

// Gives each test a window that can own the clipboard. The window belongs to the test's thread, so
// tests that need a second party create another window of the same class on a thread of their own.
class Win32ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler answers nothing itself: an empty optional leaves the message to the default
        // handling.
        ASSERT_TRUE(os.message_loop().register_window_class(u"TessalClipTest", [](WindowId, std::uint32_t, std::uintptr_t,
                                                                                    std::intptr_t) {
            return std::optional<std::intptr_t>();
        }));
        window = os.message_loop().create_message_window(u"TessalClipTest", u"clip").value();
    }
    // The window goes before its class, because Windows does not unregister a class that still has
    // a window.
    void TearDown() override {
        (void)os.message_loop().destroy_window(window);
        (void)os.message_loop().unregister_window_class(u"TessalClipTest");
    }
    win32::Win32Os os;
    WindowId window = 0;
};

}  // namespace

TEST_F(Win32ClipboardTest, WritesAreSeenBySequenceNumberAndReadBack) {
    auto cb = os.clipboard();
    // The test asks only that the number differs, not that it grows by one, since a single write
    // both empties the clipboard and sets data.
    const auto s0 = cb->sequence_number();
    ASSERT_TRUE(write_text(*cb, window, u"Befund \u00e4"));
    const auto s1 = cb->sequence_number();
    EXPECT_NE(s0, s1);
    ASSERT_TRUE(write_text(*cb, window, u"Befund \u00e4"));
    EXPECT_NE(s1, cb->sequence_number()) << "the same text twice is two changes";

    // Ownership was taken by `empty()` during the write and outlasts the close.
    EXPECT_EQ(cb->owner(), window);
    EXPECT_TRUE(cb->is_format_available(FORMAT_UNICODE_TEXT));
    // Reading needs the clipboard open but no window, and opening without emptying leaves the
    // content in place.
    ASSERT_TRUE(cb->open(0));
    const auto data = cb->get_data(FORMAT_UNICODE_TEXT);
    cb->close();
    ASSERT_TRUE(data.bytes.has_value());
    // The text has 8 characters, so with its terminator the block must hold at least 9 × 2 = 18
    // bytes.
    EXPECT_GE(data.bytes->size(), text_bytes(u"Befund \u00e4").size()) << "the whole block, its padding included";
    EXPECT_EQ(text_of(*data.bytes), u"Befund \u00e4");
}

// The clipboard service opens with no owner window: the write must still
// land, be seen by the sequence number and leave no owner behind.
TEST_F(Win32ClipboardTest, AWriteOpenedWithoutAnOwnerWindowLands) {
    auto cb = os.clipboard();
    // Puts a real owner in place first, so that the owner of 0 checked further down can only come
    // from the second write.
    ASSERT_TRUE(write_text(*cb, window, u"from a window"));
    const auto before = cb->sequence_number();
    ASSERT_TRUE(cb->open(0));
    // Emptying after an open with window 0 leaves the clipboard without an owner, and the two
    // `set_data` calls that follow must work in that state.
    EXPECT_TRUE(cb->empty());
    EXPECT_TRUE(cb->set_data(FORMAT_UNICODE_TEXT, text_bytes(u"Befund ohne Fenster")));
    const auto privacy = cb->register_format(u"ExcludeClipboardContentFromMonitorProcessing");
    // Zero is what a failed registration returns, so it must be ruled out before the id is used as
    // a format.
    ASSERT_NE(privacy, 0u);
    // The test looks only at whether this format is present; its four bytes are never read back.
    EXPECT_TRUE(cb->set_data(privacy, Bytes(4, 0)));
    cb->close();
    EXPECT_NE(cb->sequence_number(), before);
    EXPECT_EQ(cb->owner(), 0u) << "emptied with no owner window";
    EXPECT_TRUE(cb->is_format_available(privacy));
    ASSERT_TRUE(cb->open(0));
    const auto data = cb->get_data(FORMAT_UNICODE_TEXT);
    cb->close();
    ASSERT_TRUE(data.bytes.has_value());
    EXPECT_EQ(text_of(*data.bytes), u"Befund ohne Fenster");
}

TEST_F(Win32ClipboardTest, RegisteredFormatsRoundTripWithTheirNames) {
    auto cb = os.clipboard();
    const auto png = cb->register_format(u"PNG");
    // Registered ids lie in a range apart from the predefined formats such as
    // `FORMAT_UNICODE_TEXT`, so the two kinds cannot collide.
    ASSERT_GE(png, FIRST_REGISTERED_FORMAT);
    EXPECT_EQ(cb->register_format(u"png"), png) << "names compare without case";
    // Asking again with the spelling "png" did not rename the format.
    EXPECT_EQ(cb->format_name(png), u"PNG");
    const auto privacy = cb->register_format(u"ExcludeClipboardContentFromMonitorProcessing");

    // All three formats go in under one open and one `empty()`. Calling `write_text` for the text
    // afterwards would empty the clipboard again and drop the others.
    ASSERT_TRUE(cb->open(window));
    ASSERT_TRUE(cb->empty());
    ASSERT_TRUE(cb->set_data(FORMAT_UNICODE_TEXT, text_bytes(u"x")));
    ASSERT_TRUE(cb->set_data(png, Bytes{0x89, 'P', 'N', 'G'}));
    ASSERT_TRUE(cb->set_data(privacy, Bytes(4, 0)));
    cb->close();

    const auto formats = cb->available_formats();
    ASSERT_TRUE(formats.has_value());
    // Looks for each format instead of comparing the whole list, because Windows adds formats it
    // can convert to, such as ANSI text beside Unicode text.
    for (auto f : {FORMAT_UNICODE_TEXT, png, privacy}) {
        EXPECT_NE(std::find(formats->begin(), formats->end(), f), formats->end()) << f;
    }
    ASSERT_TRUE(cb->open(0));
    const auto data = cb->get_data(png);
    cb->close();
    ASSERT_TRUE(data.bytes.has_value());
    // Compares only the first four bytes, since the returned block may be longer than the data
    // that was set.
    EXPECT_EQ(Bytes(data.bytes->begin(), data.bytes->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
}

TEST_F(Win32ClipboardTest, AnotherThreadHoldingItOpenMakesOpeningFail) {
    auto cb = os.clipboard();
    // The two promises fix the order: `opened` stops this thread from trying before the holder has
    // opened, and `release` stops the holder from closing until that try is over.
    std::promise<void> opened, release;
    std::thread holder([&] {
        // A clipboard manager of its own, with its own window.
        const auto own = os.message_loop().create_message_window(u"TessalClipTest", u"holder").value();
        // Opening is refused when a different window holds the clipboard, so the holder passes its
        // own window and not the fixture's.
        const bool ok = cb->open(own);
        opened.set_value();
        release.get_future().wait();
        if (ok) {
            cb->close();
        }
        (void)os.message_loop().destroy_window(own);
    });
    opened.get_future().wait();
    // The result is kept and checked after the join. An assertion that returned at this point
    // would destroy a joinable thread, which terminates the whole process.
    const bool second = cb->open(window);
    if (second) {
        cb->close();
    }
    release.set_value();
    holder.join();
    EXPECT_FALSE(second) << "held by the other window";
    // The same window succeeds once the holder has closed, so the refusal above came from the
    // holder and did not last.
    EXPECT_TRUE(cb->open(window));
    cb->close();
}

// The guarded wipe compares the sequence number with the clipboard open and
// empties it before closing: nobody can copy in between.
TEST_F(Win32ClipboardTest, WhileOpenNoCopyLandsSoTheComparedSequenceHoldsUntilTheEmpty) {
    auto cb = os.clipboard();
    // Plays the user copying in another program, with a window on its own thread. The join makes
    // the copy finish, or fail, before the lambda returns, so each call is one complete attempt at
    // a known point in the sequence.
    auto copy_from_another_thread = [&] {
        bool ok = false;
        std::thread other([&] {
            const auto own = os.message_loop().create_message_window(u"TessalClipTest", u"user").value();
            ok = write_text(*cb, own, u"the user's copy");
            (void)os.message_loop().destroy_window(own);
        });
        other.join();
        return ok;
    };

    ASSERT_TRUE(write_text(*cb, window, u"report"));
    const auto armed = cb->sequence_number();
    ASSERT_TRUE(cb->open(window));
    // Opening alone is not a change. If it were, the number taken before the open could never
    // match.
    EXPECT_EQ(cb->sequence_number(), armed);
    EXPECT_FALSE(copy_from_another_thread()) << "refused while we hold it open";
    EXPECT_EQ(cb->sequence_number(), armed) << "so the compare still holds";
    ASSERT_TRUE(cb->empty());
    cb->close();
    // The wipe itself moves the number, so a value taken before it no longer matches.
    EXPECT_NE(cb->sequence_number(), armed);
    EXPECT_FALSE(cb->is_format_available(FORMAT_UNICODE_TEXT));

    // A copy that lands before the open shows in the compare, and nothing is emptied.
    ASSERT_TRUE(write_text(*cb, window, u"report"));
    // Taken before the other thread copies, so the compare under the next open must fail. The test
    // then closes without emptying, as a guarded wipe would, and the user's text is still there to
    // read.
    const auto again = cb->sequence_number();
    ASSERT_TRUE(copy_from_another_thread());
    ASSERT_TRUE(cb->open(window));
    EXPECT_NE(cb->sequence_number(), again);
    cb->close();
    ASSERT_TRUE(cb->open(0));
    const auto data = cb->get_data(FORMAT_UNICODE_TEXT);
    cb->close();
    ASSERT_TRUE(data.bytes.has_value());
    EXPECT_EQ(text_of(*data.bytes), u"the user's copy");
}

TEST_F(Win32ClipboardTest, OleReadGivesTheUnicodeText) {
    auto cb = os.clipboard();
    ASSERT_TRUE(write_text(*cb, window, u"ole text"));
    OleTextRead read;
    // The thread writes `read` and this one looks at it only after the join, so no lock is needed.
    std::thread reader([&] { read = cb->ole_unicode_text(); });  // OLE on a thread of its own
    reader.join();
    // Failing in either of these two steps counts as something the environment lacks and skips the
    // test; a failure in a later step is a real one.
    if (read.failed_at == OleTextRead::Step::initialize || read.failed_at == OleTextRead::Step::get_clipboard) {
        GTEST_SKIP() << "this Wine has no OLE clipboard (hr " << std::hex << read.code << ")";
    }
    ASSERT_EQ(read.failed_at, OleTextRead::Step::none) << std::hex << read.code;
    ASSERT_TRUE(read.bytes.has_value());
    EXPECT_EQ(text_of(*read.bytes), u"ole text");
}

// No test step opens the clipboard first. The refusal must come back as text in `error`, not as an
// empty result that looks like a clipboard without text.
TEST_F(Win32ClipboardTest, ReadingAnUnopenedClipboardIsAnError) {
    EXPECT_FALSE(os.clipboard()->get_data(FORMAT_UNICODE_TEXT).error.empty());
}

TEST(Win32MessageLoop, MessageOnlyWindowReceivesPostsAndCloseDestroysIt) {
    win32::Win32Os os;
    auto& loop = os.message_loop();
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(loop.register_window_class(u"TessalLoopTest", [&](WindowId, std::uint32_t msg, std::uintptr_t,
                                                                  std::intptr_t) -> std::optional<std::intptr_t> {
        // Records three messages only; those Windows sends while creating the window would
        // otherwise spoil the exact list compared at the end.
        if (msg == kWmApp + 1 || msg == kWmClose || msg == kWmDestroy) {
            seen.push_back(msg);
        }
        if (msg == kWmDestroy) {
            // Puts the quit message in this thread's queue, which is what ends the loop below;
            // without it `get_message` would wait for ever.
            PostQuitMessage(0);
            return 0;
        }
        // Leaves the close message to the default handling, which destroys the window and so
        // brings the destroy message.
        return std::nullopt;
    }));
    const auto window = loop.create_message_window(u"TessalLoopTest", u"Tessal Hub hotkeys");
    ASSERT_TRUE(window);
    EXPECT_EQ(GetParent(reinterpret_cast<HWND>(window.value())), nullptr);
    ASSERT_TRUE(loop.post_message(window.value(), kWmApp + 1, 1, 2));
    // Both posts are queued before the loop starts and are retrieved in the order posted, which
    // fixes the order expected in `seen`.
    ASSERT_TRUE(loop.post_message(window.value(), kWmClose, 0, 0));
    while (true) {
        const auto m = loop.get_message();
        ASSERT_TRUE(m);
        if (m.value().message == kWmQuit) {
            break;
        }
        loop.dispatch_message(m.value());
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{kWmApp + 1, kWmClose, kWmDestroy}));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(window.value())));
    // Succeeds only because the window is already gone by now.
    EXPECT_TRUE(loop.unregister_window_class(u"TessalLoopTest"));
}

TEST(Win32MessageLoop, SecondRegistrationOfAChordIsAlreadyRegistered) {
    win32::Win32Os os;
    auto& loop = os.message_loop();
    ASSERT_TRUE(loop.register_hotkey(0, 0x100, 0x2 | 0x4 | kModNoRepeat, VK_F22));
    // A new id and the missing `kModNoRepeat` do not make this a different chord: modifiers and
    // key are the same, so it is refused.
    const auto again = loop.register_hotkey(0, 0x101, 0x2 | 0x4, VK_F22);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, kErrorHotkeyAlreadyRegistered);
    EXPECT_TRUE(loop.unregister_hotkey(0, 0x100));
    // The first call freed the id, so a second one finds nothing to remove.
    EXPECT_FALSE(loop.unregister_hotkey(0, 0x100));
}

TEST(Win32MessageLoop, LowLevelHookSeesTheInjectedMarkerOnItsOwnThread) {
    win32::Win32Os os;
    auto& loop = os.message_loop();
    std::atomic<int> marked{0};
    std::atomic<DWORD> hook_thread{0};
    const auto hook = loop.install_keyboard_hook([&](int code, std::uint32_t message, const LowLevelKey& key) {
        // Of the injected pair only the press matches. The release fails the `kWmKeyDown` test and
        // returns false, so one pair raises `marked` by one.
        if (code == kHcAction && key.vk == VK_F23 && message == kWmKeyDown && (key.flags & kLlkhfInjected) &&
            key.extra_info == kInjectedMarker) {
            ++marked;
            hook_thread = GetCurrentThreadId();
            return true;  // swallowed: nothing else sees F23
        }
        return false;
    });
    ASSERT_TRUE(hook);
    const InputEvent events[] = {KeyInput{VK_F23, 0, 0, kInjectedMarker}, KeyInput{VK_F23, 0, kKeyUp, kInjectedMarker}};
    ASSERT_TRUE(os.input().send(events));
    const bool seen = pump_until(loop, [&] { return marked > 0; });
    // Removed before the skip is decided, so the hook does not outlive the wait on either outcome.
    ASSERT_TRUE(loop.remove_keyboard_hook(hook.value()));
    if (!seen) {
        GTEST_SKIP() << "this Wine delivered no injected key to a low-level hook";
    }
    EXPECT_EQ(hook_thread.load(), GetCurrentThreadId()) << "the hook runs on the thread that installed it";
    EXPECT_FALSE(loop.remove_keyboard_hook(hook.value()));
}

TEST(Win32MessageLoop, InjectedChordReachesAThreadHotkey) {
    win32::Win32Os os;
    auto& loop = os.message_loop();
    // With window 0 the hotkey belongs to this thread, and its message arrives in this thread's
    // queue, where the loop below looks for it.
    ASSERT_TRUE(loop.register_hotkey(0, 0xBFF0, 0x1 | 0x2 | 0x4 | kModNoRepeat, VK_F24));
    // The modifiers go down first and are released after F24 in reverse order, so none is left
    // pressed for whatever runs next.
    const InputEvent chord[] = {KeyInput{VK_CONTROL, 0, 0, kInjectedMarker}, KeyInput{VK_MENU, 0, 0, kInjectedMarker},
                                KeyInput{VK_SHIFT, 0, 0, kInjectedMarker},   KeyInput{VK_F24, 0, 0, kInjectedMarker},
                                KeyInput{VK_F24, 0, kKeyUp, kInjectedMarker}, KeyInput{VK_SHIFT, 0, kKeyUp, kInjectedMarker},
                                KeyInput{VK_MENU, 0, kKeyUp, kInjectedMarker}, KeyInput{VK_CONTROL, 0, kKeyUp, kInjectedMarker}};
    ASSERT_TRUE(os.input().send(chord));
    bool got = false;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (!got && std::chrono::steady_clock::now() < end) {
        // The range filter takes out hotkey messages only. `wparam` carries the hotkey's id, so a
        // message for another id is drained without counting.
        while (auto m = loop.peek_message(kWmHotkey, kWmHotkey)) {
            got = got || m->wparam == 0xBFF0;
        }
        Sleep(10);
    }
    (void)loop.unregister_hotkey(0, 0xBFF0);
    if (!got) {
        GTEST_SKIP() << "this Wine matches no hotkey against injected keys";
    }
    SUCCEED();
}
