// The lock between the writers of one file: the real byte-range locks of
// this system through several handles, and its waiting line over a scripted
// system that queues no wait.
#include "core/file_lock.h"

#include "platform/text.h"
#include "support/eventually.h"
#include "support/system_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tessal::core::FileLock;
using tessal::platform::ByteRange;
using tessal::platform::ByteRangeLock;
using tessal::platform::Result;
using tessal::platform::utf16_to_utf8;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tessal-lock-" + std::to_string(std::random_device()()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

namespace {

std::unique_ptr<FileLock> open_lock(const fs::path& file) {
    auto opened = FileLock::open(tessal::test::system_locks(), file.u16string());
    EXPECT_TRUE(opened) << (opened ? "" : utf16_to_utf8(opened.error().text()));
    return opened ? std::move(opened.value()) : nullptr;
}

// How many writers have drawn a place in the lock's line: the ticket counter
// the lock keeps in its file (eight bytes at offset 8, least significant
// first). A writer's place is fixed once drawn, so this and not a pause tells
// a test that a writer stands in line. Unreadable for the moment while a
// writer draws (Windows refuses reads of a locked range): 0.
std::uint64_t places_drawn(const fs::path& lock_file) {
    std::ifstream in(lock_file, std::ios::binary);
    unsigned char bytes[8] = {};
    if (!in.seekg(8) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        return 0;
    }
    std::uint64_t drawn = 0;
    for (int i = 7; i >= 0; --i) {
        drawn = drawn << 8 | bytes[i];
    }
    return drawn;
}

bool in_line(const fs::path& lock_file, std::uint64_t writers) {
    return tessal::test::eventually([&] { return places_drawn(lock_file) >= writers; }, 20s);
}

}  // namespace

// Each handle is a writer of its own, in one process as between processes.
TEST(FileLock, AWaitEndsWithTheLockWhenTheHolderLetsGo) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto waiter = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && waiter);
    ASSERT_TRUE(holder->try_lock().value_or(false));
    EXPECT_FALSE(waiter->try_lock().value_or(true));
    std::promise<Result<bool>> got;
    std::thread wait([&] { got.set_value(waiter->lock_for(20s)); });
    std::this_thread::sleep_for(100ms);  // in its wait by now
    holder->unlock();
    const Result<bool> held = got.get_future().get();
    wait.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.value());
    EXPECT_FALSE(holder->try_lock().value_or(true)) << "the waiter holds it now";
    waiter->unlock();
    EXPECT_TRUE(holder->try_lock().value_or(false));
}

// A wait that runs out is withdrawn: the lock the holder lets go later goes
// to whoever asks next, not to the writer that gave up.
TEST(FileLock, AWaitThatRunsOutHoldsNothingThenOrLater) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto waiter = open_lock(dir.path / "audit.lock");
    const auto next = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && waiter && next);
    ASSERT_TRUE(holder->try_lock().value_or(false));
    for (const auto wait : {0ms, 150ms}) {
        const Result<bool> held = waiter->lock_for(wait);
        ASSERT_TRUE(held);
        EXPECT_FALSE(held.value()) << wait.count() << " ms";
    }
    holder->unlock();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(next->try_lock().value_or(false));
}

// Writers are served in the order they asked: a holder that lets go and asks
// again at once goes behind the two already waiting, on both systems (Linux
// wakes its waiters without handing the lock over; Wine queues no wait).
TEST(FileLock, AHolderThatAsksAgainGoesBehindTheWritersAlreadyWaiting) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto first = open_lock(dir.path / "audit.lock");
    const auto second = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && first && second);
    ASSERT_TRUE(holder->lock_for(1s).value_or(false));
    std::mutex mutex;
    std::vector<std::string> served;
    const auto take_turn = [&](FileLock& lock, const std::string& name) {
        const Result<bool> held = lock.lock_for(20s);
        {
            std::lock_guard guard(mutex);
            served.push_back(held && held.value() ? name : name + " not served");
        }
        std::this_thread::sleep_for(20ms);  // a record's write
        lock.unlock();
    };
    std::thread a([&] { take_turn(*first, "first"); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 2));
    std::thread b([&] { take_turn(*second, "second"); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 3));
    holder->unlock();
    take_turn(*holder, "holder");
    a.join();
    b.join();
    EXPECT_EQ(served, (std::vector<std::string>{"first", "second", "holder"}));
}

// A writer that leaves the line, by giving up or by closing its handle (as a
// process that ends does), lets the one behind it move up, but never in
// while the lock is still held.
TEST(FileLock, AWriterLeavingTheLineLetsTheOneBehindMoveUpButNotIn) {
    TempDir dir;
    auto holder = open_lock(dir.path / "audit.lock");
    const auto quitter = open_lock(dir.path / "audit.lock");
    auto closer = open_lock(dir.path / "audit.lock");
    const auto last = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && quitter && closer && last);
    ASSERT_TRUE(holder->lock_for(1s).value_or(false));
    std::promise<Result<bool>> quit;
    std::thread quitting([&] { quit.set_value(quitter->lock_for(300ms)); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 2));
    std::thread closing([&] { (void)closer->lock_for(60s); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 3));
    std::promise<Result<bool>> got;
    std::atomic<bool> served{false};
    std::thread waiting([&] {
        got.set_value(last->lock_for(20s));
        served = true;
    });
    const Result<bool> gave_up = quit.get_future().get();
    quitting.join();
    ASSERT_TRUE(gave_up);
    EXPECT_FALSE(gave_up.value());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(served) << "in while the holder still holds the lock";
    holder->unlock();
    closing.join();  // served once the holder let go; it now holds the lock
    EXPECT_FALSE(served) << "in while the closer holds the lock";
    closer.reset();
    const Result<bool> held = got.get_future().get();
    waiting.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.value());
    EXPECT_FALSE(holder->try_lock().value_or(true));
}


namespace {

// One file's ranges and bytes as a system that never queues a lock wait
// keeps them (Wine 8): every wait is answered not_queued at once, and a
// range is free again only when its holder lets go.
struct UnqueuedFile {
    std::mutex mutex;
    std::map<std::uint64_t, const void*> holders;  // range start -> handle
    std::vector<unsigned char> bytes;
    int waits_asked = 0;
};

class UnqueuedRanges final : public ByteRangeLock {
public:
    explicit UnqueuedRanges(UnqueuedFile& file) : file_(file) {}
    ~UnqueuedRanges() override {
        std::lock_guard lock(file_.mutex);
        std::erase_if(file_.holders, [this](const auto& h) { return h.second == this; });
    }

    Result<bool> try_lock(ByteRange range) override {
        std::lock_guard lock(file_.mutex);
        const auto [it, fresh] = file_.holders.try_emplace(range.start, this);
        return fresh || it->second == this;
    }
    Result<Wait> wait_lock(ByteRange, Clock::time_point) override {
        std::lock_guard lock(file_.mutex);
        ++file_.waits_asked;
        return Wait::not_queued;
    }
    void unlock(ByteRange range) override {
        std::lock_guard lock(file_.mutex);
        if (auto it = file_.holders.find(range.start); it != file_.holders.end() && it->second == this) {
            file_.holders.erase(it);
        }
    }
    Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override {
        std::lock_guard lock(file_.mutex);
        const std::size_t got = offset >= file_.bytes.size() ? 0 : std::min(size, file_.bytes.size() - offset);
        std::memcpy(bytes, file_.bytes.data() + offset, got);
        return got;
    }
    tessal::platform::Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
        std::lock_guard lock(file_.mutex);
        file_.bytes.resize(std::max<std::size_t>(file_.bytes.size(), offset + size));
        std::memcpy(file_.bytes.data() + offset, bytes, size);
        return tessal::platform::ok_status();
    }

private:
    UnqueuedFile& file_;
};

}  // namespace

// Where the system queues no wait, a writer still gets the lock the moment
// the holder lets go, by trying at a steady pace; the system is asked to
// queue once and never again by any lock sharing what was seen.
TEST(FileLock, WhereNoWaitIsQueuedAWriterTriesAgainUntilTheHolderLetsGo) {
    UnqueuedFile file;
    std::atomic<bool> unqueued{false};
    FileLock holder(std::make_unique<UnqueuedRanges>(file), unqueued);
    FileLock waiter(std::make_unique<UnqueuedRanges>(file), unqueued);
    ASSERT_TRUE(holder.lock_for(1s).value_or(false));
    EXPECT_TRUE(unqueued.load()) << "seen at the first wait";
    const Result<bool> timed_out = waiter.lock_for(30ms);
    ASSERT_TRUE(timed_out);
    EXPECT_FALSE(timed_out.value());

    std::promise<Result<bool>> got;
    std::thread wait([&] { got.set_value(waiter.lock_for(20s)); });
    std::this_thread::sleep_for(50ms);
    const auto let_go = std::chrono::steady_clock::now();
    holder.unlock();
    const Result<bool> held = got.get_future().get();
    const auto waited = std::chrono::steady_clock::now() - let_go;
    wait.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.value());
    EXPECT_LT(waited, 5s) << "served once the holder let go, not at the deadline";
    EXPECT_FALSE(holder.try_lock().value_or(true)) << "the waiter holds it now";
    EXPECT_EQ(file.waits_asked, 1);
}
