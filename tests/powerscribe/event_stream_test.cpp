#include "powerscribe/feed_fixture.h"

#include "powerscribe/event_stream_queue.h"
#include "platform/thread_name.h"
#include "support/eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace tessal::test {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;

using EventStream = FeedFixture;

ps::FeedPayload payload(std::uint64_t seq) {
    return {seq, "{\"eventSeq\": " + std::to_string(seq) + "}"};
}

std::string event_of(std::uint64_t seq) {
    return "data: {\"eventSeq\": " + std::to_string(seq) + "}\n\n";
}

// Opens /events and reads its header and first event.
std::unique_ptr<RawClient> subscribe(std::uint16_t port, const std::string& request, std::string* header = nullptr) {
    auto client = std::make_unique<RawClient>(port);
    EXPECT_TRUE(client->send_all(request));
    const std::string head = client->read_until("\r\n\r\n", milliseconds(3000));
    if (header) {
        *header = head;
    }
    return client;
}

// Waits until `n` streams are registered (their first event was taken).
bool wait_streams(ps::StateServer& server, std::size_t n) {
    const auto until = steady_clock::now() + seconds(3);
    while (steady_clock::now() < until) {
        if (server.listener_count() == n) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
}

TEST_F(EventStream, StartsWithTheCurrentStateThenSendsEachPublishedOneInOrder) {
    start_feed();
    set_current(payload(7));
    std::string head;
    auto client = subscribe(port_, request("GET", "/events?since=3", {"Origin: https://www.tessal.ai"}), &head);
    const auto answer = parse_answer(head);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status_line, "HTTP/1.0 200 OK");
    EXPECT_THAT(answer->names(), ElementsAre("Access-Control-Allow-Origin", "Content-Type", "Cache-Control"));
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "https://www.tessal.ai");
    EXPECT_EQ(answer->header("Content-Type"), "text/event-stream");
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(7));
    ASSERT_TRUE(wait_streams(*server_, 1));

    server_->publish(payload(8));
    server_->publish(payload(9));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(8));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(9));
}

TEST_F(EventStream, PayloadOlderThanTheLastPublishedIsNotSent) {
    start_feed();
    set_current(payload(1));
    auto client = subscribe(port_, request("GET", "/events"));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(1));
    ASSERT_TRUE(wait_streams(*server_, 1));
    // A listener call for event 4 that lost the race to the one for event 5.
    server_->publish(payload(5));
    server_->publish(payload(4));
    server_->publish(payload(5));  // the same state again is harmless but not resent
    server_->publish(payload(6));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(5));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(6));
}

TEST_F(EventStream, QuietStreamSendsTheKeepAliveComment) {
    auto options = short_options();
    options.keepalive_interval = milliseconds(60);
    start_feed(options);
    auto client = subscribe(port_, request("GET", "/events"));
    client->read_until("\n\n", seconds(3));
    const auto t0 = steady_clock::now();
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), ": ping\n\n");
    EXPECT_GE(steady_clock::now() - t0, milliseconds(40));
    server_->publish(payload(8));
    EXPECT_EQ(client->read_until("\n\n", seconds(3)), event_of(8));
}

TEST_F(EventStream, ThirtyThirdStreamIsRefusedUntilOneCloses) {
    start_feed();
    set_current(payload(7));
    std::vector<std::unique_ptr<RawClient>> open;
    for (std::size_t i = 0; i < ps::MAX_EVENT_LISTENERS; ++i) {
        open.push_back(subscribe(port_, request("GET", "/events")));
        open.back()->read_until("\n\n", seconds(3));
    }
    ASSERT_TRUE(wait_streams(*server_, 32));
    const auto refused = ask(request("GET", "/events", {"Origin: https://tessal.ai"}));
    EXPECT_EQ(refused.status_line, "HTTP/1.0 503 Service Unavailable");
    EXPECT_THAT(refused.names(), ElementsAre("Retry-After", "Content-Length", "Cache-Control"));
    EXPECT_EQ(refused.header("Retry-After"), "5");
    // /state still answers, the page's fallback.
    EXPECT_EQ(ask(request("GET", "/state")).status_line, "HTTP/1.0 200 OK");

    // A client that went away is noticed when a write fails (the first one after
    // the close may still be taken by the kernel) and frees its place.
    open.front()->close();
    std::uint64_t seq = 8;
    const auto until = steady_clock::now() + seconds(3);
    while (server_->listener_count() == 32 && steady_clock::now() < until) {
        server_->publish(payload(seq++));
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(server_->listener_count(), 31u);
    auto again = subscribe(port_, request("GET", "/events"));
    EXPECT_EQ(again->read_until("\n\n", seconds(3)), event_of(7));
}

// Pages that went away with nothing published and no keep-alive due: each
// stream notices its client's close at once, so a page coming back is not
// refused until the next keep-alive.
TEST_F(EventStream, StreamsWhosePagesWentAwayFreeTheirPlacesAtOnce) {
    auto options = short_options();
    options.keepalive_interval = seconds(60);  // no write would notice for a minute
    start_feed(options);
    set_current(payload(7));
    std::vector<std::unique_ptr<RawClient>> open;
    for (std::size_t i = 0; i < ps::MAX_EVENT_LISTENERS; ++i) {
        open.push_back(subscribe(port_, request("GET", "/events")));
        open.back()->read_until("\n\n", seconds(3));
    }
    ASSERT_TRUE(wait_streams(*server_, 32));
    open.clear();
    EXPECT_TRUE(eventually([&] { return server_->listener_count() == 0; }, seconds(10)))
        << server_->listener_count() << " streams still held";
    auto again = subscribe(port_, request("GET", "/events"));
    EXPECT_EQ(again->read_until("\n\n", seconds(3)), event_of(7));
    server_->publish(payload(8));
    EXPECT_EQ(again->read_until("\n\n", seconds(3)), event_of(8)) << "a live stream still hears what is published";
}

// Every open stream is one thread serving it and nothing more: a time-out
// of its own would cost Windows a timer thread per stream as well.
TEST_F(EventStream, EachOpenStreamCostsOneThread) {
    start_feed();
    set_current(payload(7));
    const std::size_t before = platform::running_thread_names().size();
    std::vector<std::unique_ptr<RawClient>> open;
    for (std::size_t i = 0; i < ps::MAX_EVENT_LISTENERS; ++i) {
        open.push_back(subscribe(port_, request("GET", "/events")));
        open.back()->read_until("\n\n", seconds(3));
    }
    ASSERT_TRUE(wait_streams(*server_, 32));
    const std::size_t during = platform::running_thread_names().size();
    std::printf("threads: %zu before the streams, %zu with %zu streams open\n", before, during,
                ps::MAX_EVENT_LISTENERS);
    // A few more for the system's own pools, which come and go.
    EXPECT_LE(during, before + ps::MAX_EVENT_LISTENERS + 8);
}

TEST_F(EventStream, StopClosesOpenStreamsSoThePageReconnects) {
    start_feed();
    auto client = subscribe(port_, request("GET", "/events"));
    client->read_until("\n\n", seconds(3));
    ASSERT_TRUE(wait_streams(*server_, 1));
    // An open stream left to the stop's deadline would hold it that long; a
    // quiet machine stops in a few milliseconds.
    const auto t0 = steady_clock::now();
    server_->stop(milliseconds(20'000));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    EXPECT_LT(took, milliseconds(10'000)) << took.count() << " ms";
    bool closed = false;
    client->read_until_close(milliseconds(2000), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(server_->listener_count(), 0u);
    EXPECT_FALSE(RawClient(port_).connected());  // nothing listens on the old port
}

TEST_F(EventStream, StopEndsAConnectionMidRequest) {
    start_feed();
    RawClient slow(port_);
    ASSERT_TRUE(slow.send_all("GET /state HTTP/1.1\r\n"));  // waits for the rest of its header
    std::this_thread::sleep_for(milliseconds(20));
    const auto t0 = steady_clock::now();
    server_->stop(milliseconds(20'000));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
    EXPECT_LT(took, milliseconds(10'000)) << took.count() << " ms";
    bool closed = false;
    slow.read_until_close(milliseconds(1000), &closed);
    EXPECT_TRUE(closed);
}

TEST_F(EventStream, StopWaitsForARunningCallbackAndNoneRunsAfterIt) {
    start_feed();
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    ping_hook_ = [&] {
        inside = true;
        std::this_thread::sleep_for(milliseconds(200));
        finished = true;
    };
    const std::string body = R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcdef"})";
    RawClient client(port_);
    ASSERT_TRUE(client.send_all(request("POST", "/ready",
                                        {"Origin: https://tessal.ai", "Content-Type: application/json",
                                         "Content-Length: " + std::to_string(body.size())},
                                        body)));
    const auto until = steady_clock::now() + seconds(3);
    while (!inside && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(inside);
    server_->stop(milliseconds(2000));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(server_->deliver_ready("0123456789abcdef", "polished"));
    EXPECT_EQ(pings().size(), 1u);
}

TEST(EventStreamQueue, HoldsAtMostSixtyFourAndDropsTheRest) {
    ps::EventStreamQueue queue;
    for (std::uint64_t i = 0; i < 70; ++i) {
        EXPECT_EQ(queue.offer(std::make_shared<ps::FeedPayload>(payload(i))), i < 64) << i;
    }
    EXPECT_EQ(queue.size(), 64u);
    auto first = queue.take(milliseconds(0));
    ASSERT_TRUE(std::holds_alternative<ps::EventStreamQueue::Item>(first));
    EXPECT_EQ(std::get<ps::EventStreamQueue::Item>(first)->event_seq, 0u);
    // Caught up by one: the next offer fits again.
    EXPECT_TRUE(queue.offer(std::make_shared<ps::FeedPayload>(payload(70))));
    queue.close();
    EXPECT_TRUE(std::holds_alternative<ps::EventStreamQueue::Closed>(queue.take(milliseconds(0))));
    EXPECT_FALSE(queue.offer(std::make_shared<ps::FeedPayload>(payload(71))));
}

TEST(EventStreamQueue, TakeWaitsForAnOfferOrTimesOut) {
    ps::EventStreamQueue queue;
    EXPECT_TRUE(std::holds_alternative<ps::EventStreamQueue::TimedOut>(queue.take(milliseconds(10))));
    std::thread offerer([&] {
        std::this_thread::sleep_for(milliseconds(10));
        queue.offer(std::make_shared<ps::FeedPayload>(payload(3)));
    });
    const auto taken = queue.take(seconds(5));
    offerer.join();
    ASSERT_TRUE(std::holds_alternative<ps::EventStreamQueue::Item>(taken));
    EXPECT_EQ(std::get<ps::EventStreamQueue::Item>(taken)->event_seq, 3u);
}

TEST_F(EventStream, SlowStreamMissesPayloadsAloneWhileOthersGetThemAll) {
    start_feed();
    auto fast = server_->add_listener();
    auto slow = server_->add_listener();
    ASSERT_TRUE(fast && slow);
    std::vector<std::uint64_t> fast_seen;
    for (std::uint64_t seq = 1; seq <= 100; ++seq) {
        server_->publish(payload(seq));
        auto taken = fast->take(milliseconds(0));
        fast_seen.push_back(std::get<ps::EventStreamQueue::Item>(taken)->event_seq);
    }
    EXPECT_EQ(fast_seen.size(), 100u);
    EXPECT_EQ(fast_seen.back(), 100u);
    EXPECT_EQ(slow->size(), ps::EventStreamQueue::CAPACITY);
    EXPECT_EQ(std::get<ps::EventStreamQueue::Item>(slow->take(milliseconds(0)))->event_seq, 1u);
    server_->remove_listener(fast);
    server_->remove_listener(slow);
    EXPECT_EQ(server_->listener_count(), 0u);
}

TEST_F(EventStream, NoMoreThanThirtyTwoQueuesAreHandedOut) {
    start_feed();
    std::vector<std::shared_ptr<ps::EventStreamQueue>> queues;
    for (std::size_t i = 0; i < ps::MAX_EVENT_LISTENERS; ++i) {
        queues.push_back(server_->add_listener());
        ASSERT_TRUE(queues.back());
    }
    EXPECT_EQ(server_->add_listener(), nullptr);
    server_->remove_listener(queues.back());
    EXPECT_NE(server_->add_listener(), nullptr);
}

}  // namespace
}  // namespace tessal::test
