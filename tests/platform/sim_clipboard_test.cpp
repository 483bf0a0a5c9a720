/*
 * Drives the simulated clipboard from both sides: through the Clipboard interface a program uses,
 * and through the desktop's controls, which play other programs, inject failures and delay
 * rendering. A reader or writer opens the clipboard, works on it and closes it, and the open state
 * belongs to a thread. Owner, formats and sequence number can be read without opening. Tests of
 * delayed text turn virtual time off, because a reader there really blocks in another thread until
 * the owner renders, is unstalled or goes away with its desktop.
 */
#include "platform/sim/sim_clipboard.h"

#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;
using tessal::platform::Bytes;
using tessal::platform::FORMAT_UNICODE_TEXT;
using tessal::platform::OleTextRead;
using tessal::platform::sim::Desktop;
using tessal::platform::sim::SimClipboard;
using tessal::platform::sim::unicode_text_bytes;

namespace {

// Writes in the order the clipboard demands: open, empty, hand over, close. If emptying fails the
// data is not handed over, and the clipboard is closed on either outcome, since leaving it open
// would shut out other threads.
bool write_text_as_program(tessal::platform::Clipboard& cb, std::u16string_view text) {
    if (!cb.open(0)) {
        return false;
    }
    const bool ok = cb.empty() && cb.set_data(FORMAT_UNICODE_TEXT, unicode_text_bytes(text));
    cb.close();
    return ok;
}

}  // namespace

TEST(SimClipboard, OpeningIsPerThreadAndContended) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    ASSERT_TRUE(cb->open(0));
    EXPECT_TRUE(cb->open(0)) << "the opener may open again";
    // The window passed is 0 on both threads, so the refusal can only come from the thread being a
    // different one.
    std::thread other([&] { EXPECT_FALSE(cb->open(0)); });
    other.join();
    // One close ends both opens: they are not counted, and the next thread gets in.
    cb->close();
    std::thread after([&] {
        EXPECT_TRUE(cb->open(0));
        cb->close();
    });
    after.join();
}

TEST(SimClipboard, HeldOpenByAnotherProgramUntilItsTimeRunsOut) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    desk.hold_clipboard_open(100ms);
    EXPECT_FALSE(cb->open(0));
    EXPECT_FALSE(desk.clipboard().copy_text(7, u"x")) << "no program can write while it is held";
    // The clock is virtual here, so this ends the 100 ms hold without sleeping.
    desk.advance(100ms);
    EXPECT_TRUE(cb->open(0));
    cb->close();
}

TEST(SimClipboard, EveryWriteChangesTheSequenceEvenForTheSameText) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    const auto s0 = cb->sequence_number();
    // The same text is written twice, so a watcher that compared texts would miss the second copy;
    // the sequence number shows it.
    ASSERT_TRUE(write_text_as_program(*cb, u"same"));
    const auto s1 = cb->sequence_number();
    ASSERT_TRUE(write_text_as_program(*cb, u"same"));
    EXPECT_NE(s0, s1);
    EXPECT_NE(s1, cb->sequence_number());
    EXPECT_EQ(desk.clipboard_text(), u"same");
}

TEST(SimClipboard, WritesNeedTheClipboardOpenOnTheCallingThread) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    // Nothing has opened the clipboard yet. Emptying and writing answer false, while reading
    // reports the failure in the result's error text.
    EXPECT_FALSE(cb->empty());
    EXPECT_FALSE(cb->set_data(FORMAT_UNICODE_TEXT, unicode_text_bytes(u"x")));
    EXPECT_FALSE(cb->get_data(FORMAT_UNICODE_TEXT).error.empty());
}

TEST(SimClipboard, RegisteredNamesAreCaseInsensitiveAndNamed) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    const auto png = cb->register_format(u"PNG");
    ASSERT_GE(png, tessal::platform::FIRST_REGISTERED_FORMAT);
    // The lookup ignores case but the name keeps the spelling it was first registered with, so PNG
    // comes back even after a request for png.
    EXPECT_EQ(cb->register_format(u"png"), png);
    EXPECT_NE(cb->register_format(u"Rich Text Format"), png);
    EXPECT_EQ(cb->format_name(png), u"PNG");
    // A predefined format has no registered name, which is an absent value and not an empty
    // string.
    EXPECT_FALSE(cb->format_name(FORMAT_UNICODE_TEXT).has_value());
    desk.clipboard().refuse_registration(true);
    EXPECT_EQ(cb->register_format(u"Another"), 0u);
    EXPECT_EQ(cb->register_format(u"PNG"), png) << "known names still answer";
}

TEST(SimClipboard, OwnerAndFormatsAreReadWithoutOpening) {
    Desktop desk;
    // The formats are listed later in the order in which they were placed here.
    ASSERT_TRUE(desk.clipboard().copy(0x1234, {{8, Bytes{1, 2}}, {FORMAT_UNICODE_TEXT, unicode_text_bytes(u"a")}}));
    auto cb = desk.os().clipboard();
    EXPECT_EQ(cb->owner(), 0x1234u);
    EXPECT_EQ(cb->available_formats(), (std::vector<std::uint32_t>{8, FORMAT_UNICODE_TEXT}));
    EXPECT_TRUE(cb->is_format_available(8));
    EXPECT_FALSE(cb->is_format_available(2));
    EXPECT_FALSE(desk.clipboard().is_open());
    // A failed listing gives no value, so a caller can tell it from an empty clipboard.
    desk.clipboard().fail_format_list(true);
    EXPECT_FALSE(cb->available_formats().has_value());
}

// The hook lets a copy land between a reader's look at the sequence and its
// look at the owner, once.
TEST(SimClipboard, ACopyCanLandRightBeforeTheNextOwnerRead) {
    Desktop desk;
    ASSERT_TRUE(desk.clipboard().copy_text(0x10, u"first"));
    auto cb = desk.os().clipboard();
    const auto sequence = cb->sequence_number();
    // Sequence and owner are two separate reads. A reader that needs a matching pair has to read
    // the sequence again after the owner and compare, as this test does.
    desk.clipboard().on_next_owner_read([&] { desk.clipboard().copy_text(0x20, u"second"); });
    EXPECT_EQ(cb->owner(), 0x20u) << "the copy landed before the owner was read";
    EXPECT_NE(cb->sequence_number(), sequence);
    const auto after = cb->sequence_number();
    EXPECT_EQ(cb->owner(), 0x20u);
    EXPECT_EQ(cb->sequence_number(), after) << "it runs once";
}

TEST(SimClipboard, EmptyingMakesTheOpenerTheOwner) {
    Desktop desk;
    ASSERT_TRUE(desk.clipboard().copy_text(0x99, u"x"));
    auto cb = desk.os().clipboard();
    // The window given to open() becomes the owner once empty() runs: 0x42 replaces 0x99 although
    // no data is placed afterwards, and the old text is gone.
    ASSERT_TRUE(cb->open(0x42));
    ASSERT_TRUE(cb->empty());
    cb->close();
    EXPECT_EQ(cb->owner(), 0x42u);
    EXPECT_FALSE(desk.clipboard_text().has_value());
}

TEST(SimClipboard, RefusedHandOverPlacesNothing) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    // The argument counts refusals: with 1, the first hand-over fails and the second succeeds
    // within the same open.
    desk.clipboard().refuse_set_data(1);
    ASSERT_TRUE(cb->open(0));
    ASSERT_TRUE(cb->empty());
    EXPECT_FALSE(cb->set_data(FORMAT_UNICODE_TEXT, unicode_text_bytes(u"x")));
    EXPECT_TRUE(cb->set_data(FORMAT_UNICODE_TEXT, unicode_text_bytes(u"y")));
    cb->close();
    EXPECT_EQ(desk.clipboard_text(), u"y");
}

TEST(SimClipboard, SlowOwnerRendersAfterItsDelayWhileTheReaderHoldsItOpen) {
    // The delay is measured with the steady clock, so the desktop has to run in real time.
    Desktop desk({.virtual_time = false});
    auto cb = desk.os().clipboard();
    ASSERT_TRUE(desk.clipboard().copy_delayed_text(5, u"late", 30ms));
    EXPECT_TRUE(cb->is_format_available(FORMAT_UNICODE_TEXT));
    // The format is announced at once, but its data does not exist until get_data() asks for it.
    // Looking through the desktop does not start the render.
    EXPECT_FALSE(desk.clipboard_text().has_value()) << "not rendered yet";
    ASSERT_TRUE(cb->open(0));
    const auto t0 = std::chrono::steady_clock::now();
    const auto data = cb->get_data(FORMAT_UNICODE_TEXT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
    cb->close();
    ASSERT_TRUE(data.bytes.has_value());
    EXPECT_EQ(*data.bytes, unicode_text_bytes(u"late"));
    // Once rendered, the text stays on the clipboard and can be seen without asking the owner
    // again.
    EXPECT_EQ(desk.clipboard_text(), u"late");
}

TEST(SimClipboard, StalledOwnerBlocksUntilUnstalled) {
    Desktop desk({.virtual_time = false});
    auto cb = desk.os().clipboard();
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(5, u"never"));
    // The shared pointer is captured by value, so the reader's thread keeps the clipboard object
    // alive by itself.
    auto reader = std::async(std::launch::async, [cb] {
        if (!cb->open(0)) {
            return std::optional<Bytes>();
        }
        auto data = cb->get_data(FORMAT_UNICODE_TEXT);
        cb->close();
        return data.bytes;
    });
    // A thread may take long to start (Wine under load): wait for it to block
    // in the render rather than guess a time.
    while (desk.clipboard().renders_waiting() == 0) {
        std::this_thread::yield();
    }
    // The render is already waiting, so a timeout here means that the reader is truly blocked and
    // not merely slow to start.
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    EXPECT_EQ(desk.clipboard().renders_waiting(), 1);
    EXPECT_FALSE(cb->open(0)) << "the blocked reader keeps it open";
    // Has to come before get(), which would otherwise wait for a render that never finishes.
    desk.clipboard().unstall();
    EXPECT_EQ(reader.get(), unicode_text_bytes(u"never"));
}

TEST(SimClipboard, ABlockedReaderOutlivesTheDesktopSafely) {
    // Both are declared outside the block so that they outlive the desktop; the reader is still
    // blocked when the desktop is destroyed.
    std::shared_ptr<tessal::platform::Clipboard> cb;
    std::future<bool> reader;
    {
        Desktop desk({.virtual_time = false});
        cb = desk.os().clipboard();
        ASSERT_TRUE(desk.clipboard().copy_stalled_text(5, u"never"));
        reader = std::async(std::launch::async, [cb] { return cb->ole_unicode_text().bytes.has_value(); });
        // The desktop must not go before the reader has reached the render, or the test would end
        // without trying the blocked case.
        while (desk.clipboard().renders_waiting() == 0) {
            std::this_thread::yield();
        }
    }
    // Destroying the desktop wakes the reader with no bytes. The clipboard object is still valid,
    // but refuses to open from then on.
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(cb->open(0));
}

TEST(SimClipboard, OleReadDoesNotOpenTheClipboardAndReportsFailures) {
    Desktop desk;
    auto cb = desk.os().clipboard();
    // An empty clipboard fails at the step that fetches the data, which sets it apart from failing
    // to reach the clipboard at all.
    auto missing = cb->ole_unicode_text();
    EXPECT_EQ(missing.failed_at, OleTextRead::Step::get_data);
    ASSERT_TRUE(desk.clipboard().copy_text(5, u"ole"));
    // Another program holds the clipboard open for the whole read, and the read succeeds all the
    // same.
    desk.hold_clipboard_open(1s);
    auto read = cb->ole_unicode_text();
    EXPECT_EQ(read.failed_at, OleTextRead::Step::none);
    EXPECT_EQ(read.bytes, unicode_text_bytes(u"ole"));
    // The injected step and code must reach the caller unchanged, even though text is there to be
    // read.
    desk.clipboard().fail_ole(OleTextRead::Step::get_clipboard, 0x800401D0);
    auto failed = cb->ole_unicode_text();
    EXPECT_EQ(failed.failed_at, OleTextRead::Step::get_clipboard);
    EXPECT_EQ(failed.code, 0x800401D0u);
}
