#include "powerscribe/feed_fixture.h"

#include "support/eventually.h"

#include <curl/curl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace tessal::test {
namespace {

using namespace std::chrono;
using ::testing::Contains;

using CurlClient = FeedFixture;

struct Transfer {
    long status = 0;
    std::vector<std::string> header_lines;
    std::string body;
    CURLcode result = CURLE_OK;
    // Returns false to end a stream early.
    std::function<bool(const std::string& body_so_far)> on_data;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (!line.empty()) {
        t->header_lines.push_back(line);
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.append(data, size * n);
    if (t->on_data && !t->on_data(t->body)) {
        return 0;  // ends the transfer
    }
    return size * n;
}

Transfer perform(const std::string& url, const std::vector<std::string>& headers, const std::string* post_body = nullptr,
                 std::function<bool(const std::string&)> on_data = {}) {
    Transfer t;
    t.on_data = std::move(on_data);
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers) {
        list = curl_slist_append(list, h.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (post_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    t.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return t;
}

TEST_F(CurlClient, ReadsTheStateAsAPageWould) {
    start_feed();
    const auto t = perform("http://localhost:" + std::to_string(port_) + "/state", {"Origin: https://tessal.ai"});
    ASSERT_EQ(t.result, CURLE_OK) << curl_easy_strerror(t.result);
    EXPECT_EQ(t.status, 200);
    ASSERT_FALSE(t.header_lines.empty());
    EXPECT_EQ(t.header_lines.front(), "HTTP/1.0 200 OK");
    EXPECT_THAT(t.header_lines, Contains("Access-Control-Allow-Origin: https://tessal.ai"));
    EXPECT_THAT(t.header_lines, Contains("Content-Type: application/json"));
    EXPECT_EQ(t.body, R"({"v": 2, "eventSeq": 7})");
}

TEST_F(CurlClient, PostsTheReadyPing) {
    start_feed();
    const std::string body = R"({"v": 1, "kind": "polished", "studyKey": "AbCdEf0123456789"})";
    const auto t = perform("http://127.0.0.1:" + std::to_string(port_) + "/ready",
                           {"Origin: https://tessal.ai", "Content-Type: application/json"}, &body);
    ASSERT_EQ(t.result, CURLE_OK) << curl_easy_strerror(t.result);
    EXPECT_EQ(t.status, 202);
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_EQ(pings()[0].study_key, "abcdef0123456789");
}

TEST_F(CurlClient, FollowsTheEventStream) {
    auto options = short_options();
    options.keepalive_interval = milliseconds(50);  // notices the client left at the next comment
    start_feed(options);
    std::thread publisher([this] {
        if (eventually([this] { return server_->listener_count() == 1; })) {
            server_->publish({8, R"({"eventSeq": 8})"});
        }
    });
    const auto t = perform("http://127.0.0.1:" + std::to_string(port_) + "/events", {"Origin: https://tessal.ai"},
                           nullptr, [](const std::string& so_far) { return so_far.find("eventSeq\": 8") == std::string::npos; });
    publisher.join();
    EXPECT_EQ(t.result, CURLE_WRITE_ERROR);  // we ended it once the second event came
    EXPECT_THAT(t.header_lines, Contains("Content-Type: text/event-stream"));
    EXPECT_EQ(t.body.substr(0, t.body.find(": ping")), "data: {\"v\": 2, \"eventSeq\": 7}\n\ndata: {\"eventSeq\": 8}\n\n");
    EXPECT_TRUE(eventually([this] { return server_->listener_count() == 0; }));
}

}  // namespace
}  // namespace tessal::test
