/*
 * Tests the loopback HTTP server that offers a web page the current state, a stream of events and
 * a way to send a ready ping. Most tests start it with start_feed(), send raw request text with
 * ask() or a RawClient over real sockets, and compare the status line, the header names in order
 * and the body. The fixture holds the server, its port and the pings that reached the callback. A
 * virtual desktop, where one is passed, controls the server's clock but not the sockets. Later
 * tests fill the server with connections, use up descriptors and contest its port.
 */
#include "powerscribe/feed_fixture.h"

#include "core/log.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/thread_names.h"
#include "platform/sim/clocks.h"

#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tessal::test {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using FeedServer = FeedFixture;

// A ping that passes each check. Tests that expect a refusal for another reason use it so that the
// body cannot be the cause.
const std::string PING_BODY = R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcdef01234567"})";

// The length is taken from the body given here, but the body itself is not sent. A test can
// therefore announce a body and then hold it back.
std::vector<std::string> ping_headers(const std::string& body, const std::string& type = "application/json") {
    return {"Origin: https://tessal.ai", "Content-Type: " + type, "Content-Length: " + std::to_string(body.size())};
}

void expect_refusal(const HttpAnswer& a, const std::string& status_line) {
    EXPECT_EQ(a.status_line, status_line);
    // The exact list matters: a refusal must carry no Access-Control-Allow-Origin, so a page in a
    // browser cannot read it.
    EXPECT_THAT(a.names(), ElementsAre("Content-Length", "Cache-Control"));
    EXPECT_EQ(a.header("Content-Length"), "0");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    EXPECT_EQ(a.body, "");
}

TEST_F(FeedServer, StateAnswersThePayloadWithTheSiteOriginWhenNoneWasSent) {
    start_feed();
    set_current({12, R"({"v": 2, "eventSeq": 12})"});
    // The query is no part of the path, so "/state?x=1" is answered like "/state".
    const auto a = ask(request("GET", "/state?x=1"));
    EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK");
    // names() leaves out Server and Date, which are sent as well and are checked on their own
    // below.
    EXPECT_THAT(a.names(), ElementsAre("Access-Control-Allow-Origin", "Content-Type", "Cache-Control", "Content-Length"));
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "https://tessal.ai");
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    // The length of the payload text in bytes, counting its braces, quotes and spaces.
    EXPECT_EQ(a.header("Content-Length"), "24");
    EXPECT_EQ(a.body, R"({"v": 2, "eventSeq": 12})");
    EXPECT_EQ(a.header("Server"), "TessalHub/1.3.27");
    // std::regex: gtest's own regex on Windows knows no {n}.
    const std::string date = a.header("Date").value_or("");
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} GMT")))
        << date;
}

TEST_F(FeedServer, HostHeaderMustNameTheLoopbackAndOurPort) {
    start_feed();
    struct Case {
        std::string host;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"localhost:" + std::to_string(port_), true},
        {"127.0.0.1", true},
        {"LocalHost", true},
        {"  localhost  ", true},
        {"localhost:" + std::to_string(port_ == 65535 ? 1 : port_ + 1), false},
        {"localhost:0" + std::to_string(port_), false},  // six digits
        {"127.0.0.1:", false},
        {"evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.2", false},
        {"[::1]:" + std::to_string(port_), false},
    };
    for (const auto& c : cases) {
        // Written out by hand, since request() puts in a valid Host line of its own.
        const auto a = ask("GET /state HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        if (c.admitted) {
            EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK") << c.host;
        } else {
            SCOPED_TRACE(c.host);
            expect_refusal(a, "HTTP/1.0 403 Forbidden");
        }
    }
    SCOPED_TRACE("missing or doubled Host");
    // HTTP/1.0 does not require a Host header, but this server does.
    expect_refusal(ask("GET /state HTTP/1.0\r\n\r\n"), "HTTP/1.0 403 Forbidden");
    // The first of the two would be admitted alone; a doubled header is refused whichever value
    // comes first.
    expect_refusal(ask("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n"),
                   "HTTP/1.0 403 Forbidden");
}

TEST_F(FeedServer, OriginMustBeTheSiteOrALocalDevelopmentPageAsAWhole) {
    auto options = short_options();
    // Without this the localhost origins below would be refused along with the rest.
    options.local_dev_origins = true;
    start_feed(options);
    // The whole text of the origin is compared. A trailing slash or a path is enough to refuse it,
    // and the site is admitted over https alone. A local page may use either scheme, but a port
    // must lie between 1 and 65535. Unlike in the Host header, LOCALHOST in upper case does not
    // pass.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://tessal.ai", true},
        {"https://www.tessal.ai", true},
        {"http://localhost:3000", true},
        {"https://127.0.0.1", true},
        {"http://localhost:65535", true},
        {"http://tessal.ai", false},
        {"https://tessal.ai/", false},
        {"https://tessal.ai.evil.example", false},
        {"https://evil.tessal.ai", false},
        {"http://localhost:3000/app", false},
        {"http://localhost:0", false},
        {"http://localhost:65536", false},
        {"http://localhost:123456", false},
        {"http://LOCALHOST:3000", false},
        {"http://localhost:", false},
        {"null", false},
        {"file://", false},
    };
    for (const auto& [origin, admitted] : cases) {
        SCOPED_TRACE(origin);
        const auto a = ask(request("GET", "/state", {"Origin: " + origin}));
        if (admitted) {
            EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK");
            // The answer repeats the origin that asked, as a browser accepts only its own origin
            // there.
            EXPECT_EQ(a.header("Access-Control-Allow-Origin"), origin);
        } else {
            expect_refusal(a, "HTTP/1.0 403 Forbidden");
        }
    }
    // Two Origin lines are refused, although the first one is admitted when sent alone.
    expect_refusal(ask(request("GET", "/state", {"Origin: https://tessal.ai", "Origin: https://evil.example"})),
                   "HTTP/1.0 403 Forbidden");
}

TEST_F(FeedServer, LocalDevelopmentPagesAreRefusedUnlessTheSettingAdmitsThem) {
    start_feed();  // the default: off
    const std::vector<std::string> local = {"http://localhost:3000", "https://127.0.0.1", "http://127.0.0.1:8080"};
    // Builds its own headers because ping_headers() names the site as the origin.
    const auto ping = [&](const std::string& origin) {
        return ask(request("POST", "/ready",
                           {"Origin: " + origin, "Content-Type: application/json",
                            "Content-Length: " + std::to_string(PING_BODY.size())},
                           PING_BODY));
    };
    for (const auto& origin : local) {
        SCOPED_TRACE(origin);
        expect_refusal(ask(request("GET", "/state", {"Origin: " + origin})), "HTTP/1.0 403 Forbidden");
        expect_refusal(ask(request("GET", "/events", {"Origin: " + origin})), "HTTP/1.0 403 Forbidden");
        expect_refusal(ping(origin), "HTTP/1.0 403 Forbidden");
    }
    // The origin is checked before the callback, so a refused ping leaves no trace here.
    EXPECT_TRUE(pings().empty());
    EXPECT_EQ(ask(request("GET", "/state", {"Origin: https://tessal.ai"})).status_line, "HTTP/1.0 200 OK");

    // A reload that turns it on admits them from the next request.
    server_->set_local_dev_origins(true);
    for (const auto& origin : local) {
        SCOPED_TRACE(origin);
        const auto a = ask(request("GET", "/state", {"Origin: " + origin}));
        EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK");
        EXPECT_EQ(a.header("Access-Control-Allow-Origin"), origin);
    }
    EXPECT_EQ(ping(local[0]).status_line, "HTTP/1.0 202 Accepted");
    // The one ping sent after the setting was turned on; those refused earlier are not delivered
    // late.
    EXPECT_EQ(pings().size(), 1u);
    // Turning it off takes effect on the running server too, without a restart.
    server_->set_local_dev_origins(false);
    expect_refusal(ask(request("GET", "/state", {"Origin: " + local[0]})), "HTTP/1.0 403 Forbidden");
}

TEST_F(FeedServer, PreflightsNameTheMethodsAndThePrivateNetworkGrant) {
    start_feed();
    // Preflights ignore the query as well.
    const auto ready = ask(request("OPTIONS", "/ready?q", {"Origin: https://www.tessal.ai"}));
    EXPECT_EQ(ready.status_line, "HTTP/1.0 204 No Content");
    EXPECT_THAT(ready.names(), ElementsAre("Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                           "Access-Control-Allow-Headers", "Access-Control-Max-Age",
                                           "Access-Control-Allow-Private-Network"));
    EXPECT_EQ(ready.header("Access-Control-Allow-Origin"), "https://www.tessal.ai");
    EXPECT_EQ(ready.header("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(ready.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(ready.header("Access-Control-Max-Age"), "600");
    // Browsers that guard local addresses ask for this grant before they let a public page reach
    // the loopback.
    EXPECT_EQ(ready.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(ready.body, "");

    const auto state = ask(request("OPTIONS", "/state", {"Origin: https://tessal.ai"}));
    EXPECT_EQ(state.status_line, "HTTP/1.0 204 No Content");
    // Reading the state needs no special request header, so neither Allow-Headers nor Max-Age is
    // sent for it.
    EXPECT_THAT(state.names(), ElementsAre("Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                           "Access-Control-Allow-Private-Network"));
    EXPECT_EQ(state.header("Access-Control-Allow-Methods"), "GET");

    expect_refusal(ask(request("OPTIONS", "/ready", {"Origin: https://evil.example"})), "HTTP/1.0 403 Forbidden");
}

TEST_F(FeedServer, OtherPathsAndMethodsAreRefusedWithoutCors) {
    start_feed();
    // Even an admitted origin gets no CORS header with a refusal; expect_refusal checks that
    // through the exact header list.
    expect_refusal(ask(request("GET", "/favicon.ico", {"Origin: https://tessal.ai"})), "HTTP/1.0 404 Not Found");
    expect_refusal(ask(request("PUT", "/state", {"Origin: https://tessal.ai", "Content-Length: 0"})),
                   "HTTP/1.0 501 Not Implemented");
    expect_refusal(ask(request("HEAD", "/state")), "HTTP/1.0 501 Not Implemented");
    expect_refusal(ask("GARBAGE\r\n\r\n"), "HTTP/1.0 400 Bad Request");
    // One header line of over 9000 bytes is more than the server reads, so it answers before it
    // looks at the rest of the request.
    expect_refusal(ask(request("GET", "/state", {"X-Big: " + std::string(9000, 'a')})),
                   "HTTP/1.0 431 Request Header Fields Too Large");
}

TEST_F(FeedServer, ReadyPingIsCheckedInOrderAndOnlyAWellFormedOneReachesTheCallback) {
    start_feed();
    const std::string site = "Origin: https://tessal.ai";
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    // Leaves the path at /ready unless a case is about the path, and computes no Content-Length,
    // so a case can leave it out or give a false one.
    const auto post = [&](const std::vector<std::string>& headers, const std::string& body, const std::string& path = "/ready") {
        return request("POST", path, headers, body);
    };
    const std::string key24 = "0123456789abcdef01234567";
    const auto body_with = [](const std::string& inner) { return "{" + inner + "}"; };
    // Some cases are wrong in more than one way and so show the order of the checks. The wrong
    // host also has no content type and gets 403, not 415. The missing type comes with a body that
    // is no ping and gets 415, not 400. When adding a case, keep the earlier checks satisfied, or
    // it tests one of those instead.
    const std::vector<Case> cases = {
        {"wrong host", "POST /ready HTTP/1.1\r\nHost: evil.example\r\n" + site + "\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.0 403 Forbidden"},
        {"wrong path", post(ping_headers(PING_BODY), PING_BODY, "/state"), "HTTP/1.0 404 Not Found"},
        {"no origin", post({"Content-Type: application/json", "Content-Length: 2"}, "{}"), "HTTP/1.0 403 Forbidden"},
        {"foreign origin", post({"Origin: https://evil.example", "Content-Type: application/json", "Content-Length: 2"}, "{}"),
         "HTTP/1.0 403 Forbidden"},
        {"chunked", post({site, "Content-Type: application/json", "Transfer-Encoding: chunked"}, "2\r\n{}\r\n0\r\n\r\n"),
         "HTTP/1.0 411 Length Required"},
        {"no length", post({site, "Content-Type: application/json"}, ""), "HTTP/1.0 411 Length Required"},
        {"length not a number", post({site, "Content-Type: application/json", "Content-Length: ten"}, ""),
         "HTTP/1.0 411 Length Required"},
        {"257 bytes", post(ping_headers(std::string(257, ' ')), std::string(257, ' ')), "HTTP/1.0 413 Payload Too Large"},
        // Integers all the same: too large, not missing.
        {"length below 0", post({site, "Content-Type: application/json", "Content-Length: -5"}, ""),
         "HTTP/1.0 413 Payload Too Large"},
        {"length beyond 64 bits", post({site, "Content-Type: application/json", "Content-Length: 99999999999999999999999"}, ""),
         "HTTP/1.0 413 Payload Too Large"},
        {"length 1.5", post({site, "Content-Type: application/json", "Content-Length: 1.5"}, ""),
         "HTTP/1.0 411 Length Required"},
        {"wrong type", post(ping_headers(PING_BODY, "application/x-www-form-urlencoded"), PING_BODY),
         "HTTP/1.0 415 Unsupported Media Type"},
        {"no type", post({site, "Content-Length: 2"}, "{}"), "HTTP/1.0 415 Unsupported Media Type"},
        {"not JSON", post(ping_headers("{v:1}"), "{v:1}"), "HTTP/1.0 400 Bad Request"},
        {"not an object", post(ping_headers("[1]"), "[1]"), "HTTP/1.0 400 Bad Request"},
        {"extra member",
         post(ping_headers(body_with(R"("v": 1, "kind": "polished", "studyKey": ")" + key24 + R"(", "text": "x")")),
              body_with(R"("v": 1, "kind": "polished", "studyKey": ")" + key24 + R"(", "text": "x")")),
         "HTTP/1.0 400 Bad Request"},
        {"missing member", post(ping_headers(R"({"v": 1, "kind": "polished"})"), R"({"v": 1, "kind": "polished"})"),
         "HTTP/1.0 400 Bad Request"},
        // A member given twice is no ping either, whichever value a reader would keep.
        {"v twice, true then 1",
         post(ping_headers(body_with(R"("v": true, "kind": "polished", "studyKey": ")" + key24 + R"(", "v": 1)")),
              body_with(R"("v": true, "kind": "polished", "studyKey": ")" + key24 + R"(", "v": 1)")),
         "HTTP/1.0 400 Bad Request"},
        {"studyKey twice",
         post(ping_headers(body_with(R"("v": 1, "kind": "polished", "studyKey": "x", "studyKey": ")" + key24 + "\"")),
              body_with(R"("v": 1, "kind": "polished", "studyKey": "x", "studyKey": ")" + key24 + "\"")),
         "HTTP/1.0 400 Bad Request"},
        {"v true",
         post(ping_headers(body_with(R"("v": true, "kind": "polished", "studyKey": ")" + key24 + "\"")),
              body_with(R"("v": true, "kind": "polished", "studyKey": ")" + key24 + "\"")),
         "HTTP/1.0 400 Bad Request"},
        {"v 2",
         post(ping_headers(body_with(R"("v": 2, "kind": "polished", "studyKey": ")" + key24 + "\"")),
              body_with(R"("v": 2, "kind": "polished", "studyKey": ")" + key24 + "\"")),
         "HTTP/1.0 400 Bad Request"},
        {"other kind",
         post(ping_headers(body_with(R"("v": 1, "kind": "draft", "studyKey": ")" + key24 + "\"")),
              body_with(R"("v": 1, "kind": "draft", "studyKey": ")" + key24 + "\"")),
         "HTTP/1.0 400 Bad Request"},
        {"15 digits", post(ping_headers(R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcde"})"),
                           R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcde"})"),
         "HTTP/1.0 400 Bad Request"},
        {"65 digits",
         post(ping_headers(body_with(R"("v": 1, "kind": "polished", "studyKey": ")" + std::string(65, 'a') + "\"")),
              body_with(R"("v": 1, "kind": "polished", "studyKey": ")" + std::string(65, 'a') + "\"")),
         "HTTP/1.0 400 Bad Request"},
        {"not hex", post(ping_headers(R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcdeg"})"),
                         R"({"v": 1, "kind": "polished", "studyKey": "0123456789abcdeg"})"),
         "HTTP/1.0 400 Bad Request"},
        {"bad UTF-8", post(ping_headers("{\"v\": 1, \"kind\": \"pol\xff\"}"), "{\"v\": 1, \"kind\": \"pol\xff\"}"),
         "HTTP/1.0 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refusal(ask(c.request), c.status);
    }
    // None of the refused requests got as far as the callback.
    EXPECT_TRUE(pings().empty());

    // Upper-case 24 digits, a charset parameter and the site's other origin all pass.
    const std::string upper = R"({"studyKey": "0123456789ABCDEF01234567", "kind": "polished", "v": 1})";
    // Text/Plain is taken as well as JSON, in any letter case and with a parameter after it. The
    // members of the body may come in any order.
    const auto a = ask(request("POST", "/ready?from=page",
                               {"Origin: https://www.tessal.ai", "Content-Type: Text/Plain ; charset=UTF-8",
                                "Content-Length: " + std::to_string(upper.size())},
                               upper));
    EXPECT_EQ(a.status_line, "HTTP/1.0 202 Accepted");
    EXPECT_THAT(a.names(), ElementsAre("Access-Control-Allow-Origin", "Content-Length", "Cache-Control"));
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "https://www.tessal.ai");
    EXPECT_EQ(a.header("Content-Length"), "0");
    ASSERT_EQ(pings().size(), 1u);
    // Sent with ABCDEF in upper case; the callback gets the key in lower case, so later
    // comparisons need not care.
    EXPECT_EQ(pings()[0].study_key, "0123456789abcdef01234567");
    EXPECT_EQ(pings()[0].kind, "polished");
}

TEST_F(FeedServer, ReadyPingsAreLimitedToThirtyInASlidingMinute) {
    platform::sim::Desktop virtual_desk;  // virtual time for the clock, real sockets
    auto& clock = *virtual_desk.virtual_clock();
    // The limit is measured on the virtual clock, so the test passes a minute without waiting for
    // it.
    start_feed(short_options(), true, &virtual_desk);
    const auto ping = [&] { return ask(request("POST", "/ready", ping_headers(PING_BODY), PING_BODY)); };
    for (int i = 0; i < 30; ++i) {
        // The pings fall at 0, 100, 200 and so on up to 2900 ms, and the clock stands at 3000 ms
        // when the loop ends.
        ASSERT_EQ(ping().status_line, "HTTP/1.0 202 Accepted") << i;
        clock.advance(milliseconds(100));
    }
    // The thirty-first within the minute. It is not a plain refusal, as Retry-After tells the page
    // when to come back.
    const auto limited = ping();
    EXPECT_EQ(limited.status_line, "HTTP/1.0 429 Too Many Requests");
    EXPECT_THAT(limited.names(), ElementsAre("Retry-After", "Content-Length", "Cache-Control"));
    EXPECT_EQ(limited.header("Retry-After"), "60");
    // The window slides: once the first ping is a minute old one more passes, not two.
    clock.advance(seconds(60) - milliseconds(3000));
    // The clock now stands at 60,000 ms. The ping from 0 has left the window and the one from 100
    // ms has not, so a single place is free. The ping refused at 3000 ms took no place, or this
    // one would be refused too.
    EXPECT_EQ(ping().status_line, "HTTP/1.0 202 Accepted");
    EXPECT_EQ(ping().status_line, "HTTP/1.0 429 Too Many Requests");
    // Thirty from the loop and the one that passed after the window moved.
    EXPECT_EQ(pings().size(), 31u);
}

TEST_F(FeedServer, ReadyPingWithoutACallbackIsUnavailable) {
    // The second argument leaves the callback out. The ping itself is well formed, so 503 can only
    // come from there being nobody to hand it to.
    start_feed(short_options(), false);
    expect_refusal(ask(request("POST", "/ready", ping_headers(PING_BODY), PING_BODY)),
                   "HTTP/1.0 503 Service Unavailable");
}

TEST_F(FeedServer, FailingCallbackIsLoggedWithoutTheTokenAndThePingStillAccepted) {
    // Set up before the server starts, so that the line about listening is caught as well.
    LogCapture log;
    start_feed();
    // Runs when the ping is handed over. The exception must not reach the connection, and its text
    // is expected in the log.
    ping_hook_ = [] { throw std::runtime_error("round trip gone"); };
    const auto a = ask(request("POST", "/ready", ping_headers(PING_BODY), PING_BODY));
    EXPECT_EQ(a.status_line, "HTTP/1.0 202 Accepted");
    EXPECT_TRUE(log.contains("state server: ready ping callback failed: round trip gone")) << log.text().toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString("state server: listening on http://127.0.0.1:" + std::to_string(port_))));
    // The start of the study key in PING_BODY: neither the failure nor the ping itself may put it
    // in the log.
    EXPECT_FALSE(log.text().contains("0123456789abcdef"));
}

TEST_F(FeedServer, RefusedLargeBodyIsReadOnlyUpTo64KiBSoTheAnswerArrives) {
    auto options = short_options();
    // Longer than the client's wait of 20 seconds, so a close seen within that wait cannot be the
    // time-out.
    options.request_timeout = milliseconds(60'000);
    start_feed(options);
    RawClient client(port_);
    // Declares a megabyte, sends exactly 64 KiB and waits: a server reading the
    // whole declared body would sit on the socket until its time-out, far past
    // the client's wait (a quiet machine answers in a few milliseconds).
    ASSERT_TRUE(client.send_all(request("POST", "/ready", ping_headers(std::string(1'000'000, 'x')))));
    ASSERT_TRUE(client.send_all(std::string(65536, 'x')));
    const auto t0 = steady_clock::now();
    bool closed = false;
    const auto raw = client.read_until_close(milliseconds(20'000), &closed);
    EXPECT_TRUE(closed) << "still open after " << duration_cast<milliseconds>(steady_clock::now() - t0).count() << " ms";
    const auto a = parse_answer(raw);
    ASSERT_TRUE(a);
    expect_refusal(*a, "HTTP/1.0 413 Payload Too Large");
}

TEST_F(FeedServer, BytesLeftUnreadAfterTheRequestDoNotResetTheAnswer) {
    // A socket closed with unread bytes sends a reset, and a reset that reaches
    // the client first throws away the answer it had not read yet.
    start_feed();
    set_current({3, R"({"v": 2})"});
    RawClient client(port_);
    // A GET without a length has no body, so the 50,000 bytes after it belong to nothing the
    // server has to read.
    ASSERT_TRUE(client.send_all(request("GET", "/state") + std::string(50'000, 'x')));
    std::this_thread::sleep_for(milliseconds(200));  // the server has answered and closed by now
    bool closed = false;
    const auto a = parse_answer(client.read_until_close(milliseconds(3000), &closed));
    EXPECT_TRUE(closed);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(a->body, R"({"v": 2})");
}

TEST_F(FeedServer, ClientThatSendsNothingIsClosedAtTheTimeOut) {
    auto options = short_options();
    // Short enough for a test, and far from the default, so the time measured below shows which of
    // the two was used.
    options.request_timeout = milliseconds(150);
    start_feed(options);
    RawClient idle(port_);
    // This one starts its request and stops before the blank line, so it shows that the limit
    // covers the whole head and not just the first byte.
    RawClient half(port_);
    ASSERT_TRUE(half.send_all("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n"));  // never finishes its header
    const auto t0 = steady_clock::now();
    bool idle_closed = false;
    bool half_closed = false;
    // An unfinished request gets no answer at all, just the close.
    EXPECT_EQ(idle.read_until_close(milliseconds(8000), &idle_closed), "");
    EXPECT_EQ(half.read_until_close(milliseconds(8000), &half_closed), "");
    EXPECT_TRUE(idle_closed);
    EXPECT_TRUE(half_closed);
    // Closed at this time-out, not the default 10 s one; a quiet machine takes 150 ms.
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - t0);
    // The wait is measured from after both clients had connected, so it can come out a little
    // under the full 150 ms.
    EXPECT_GE(waited, milliseconds(140)) << waited.count() << " ms";
    EXPECT_LT(waited, milliseconds(5000)) << waited.count() << " ms";
}

TEST_F(FeedServer, TwoHundredIdleConnectionsLeaveTheServerAnswering) {
    // The idle sockets outlast the request's wait, so an answer proves it
    // was served beside all of them, not after some timed out. The wait is
    // long for Wine, where each connection's threads take milliseconds to start.
    auto options = short_options();
    options.request_timeout = seconds(30);
    start_feed(options);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        // Kept in the vector because a RawClient that goes out of scope would close its socket and
        // free the place.
        idle.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    // The wait of 25 seconds ends before the 30 seconds after which the first idle connections
    // would be dropped.
    const auto answer = parse_answer(send_request(port_, request("GET", "/state"), seconds(25)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status_line, "HTTP/1.0 200 OK");
}

// Every stream taken and every other connection a ping whose body never
// comes: a stalled body is as idle as a silent socket, so the page's next
// request still gets its answer.
TEST_F(FeedServer, ThirtyTwoStreamsAndThirtyTwoStalledPingBodiesDoNotShutThePageOut) {
    auto options = short_options();
    options.request_timeout = seconds(30);  // the stalls outlast the test
    start_feed(options);
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < ps::MAX_EVENT_LISTENERS; ++i) {
        held.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(held.back()->send_all(request("GET", "/events", {"Origin: https://tessal.ai"})));
        // Waiting for the stream's first event makes sure the server has taken it on as a listener
        // before the next one is opened.
        ASSERT_NE(held.back()->read_until("\n\n", seconds(10)), "") << i;
    }
    // Takes up the places that the streams leave, so that the server is at its limit when the loop
    // ends.
    for (std::size_t i = 0; i < ps::MAX_CONNECTIONS - ps::MAX_EVENT_LISTENERS; ++i) {
        held.push_back(std::make_unique<RawClient>(port_));
        // The head of a ping, and never its body.
        ASSERT_TRUE(held.back()->send_all(request("POST", "/ready", ping_headers(PING_BODY)))) << i;
    }
    EXPECT_TRUE(eventually([&] { return server_->listener_count() == ps::MAX_EVENT_LISTENERS; }, seconds(10)));
    // Without this wait some pings might still count as connections with no request yet, and the
    // test would not show that one stalled in its body can be given up.
    EXPECT_TRUE(eventually([&] { return server_->heads_read() == ps::MAX_CONNECTIONS; }, seconds(10)))
        << "every ping's head is in, its body awaited";
    // One connection more than the limit, so room has to be made for it. The streams are in use,
    // which leaves the stalled pings.
    const auto answer = parse_answer(send_request(port_, request("GET", "/state", {"Origin: https://tessal.ai"}),
                                                  seconds(20)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status_line, "HTTP/1.0 200 OK");
}

// Idle sockets by the hundred: past the limit each new connection closes the
// oldest idle one, so the threads stay bounded and the page is still answered.
TEST_F(FeedServer, AFloodOfIdleConnectionsKeepsThreadsBoundedAndTheFeedAnswering) {
    auto options = short_options();
    options.request_timeout = seconds(30);  // the flood outlasts the test
    // Far below the 150 connections that follow, so most of them arrive with the limit already
    // reached.
    options.max_connections = 8;
    start_feed(options);
    // Counts threads by name across the process, so it works only as long as the server gives each
    // of its threads this name.
    const auto feed_threads = [] { return thread_names().count(QStringLiteral("StateServer")); };
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 150; ++i) {
        flood.push_back(std::make_unique<RawClient>(port_));
        // The system completes a connection before the server decides on it, so even one that is
        // soon closed counts as connected here.
        ASSERT_TRUE(flood.back()->connected()) << i;
    }
    const auto during = parse_answer(send_request(port_, request("GET", "/state"), seconds(10)));
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->status_line, "HTTP/1.0 200 OK");
    // The accept thread, a connection thread per open connection and the few
    // kept waiting for the next one.
    EXPECT_TRUE(eventually([&] { return feed_threads() <= 1 + 8 + 8; }, seconds(10))) << feed_threads();
    bool closed = false;
    // Five seconds of waiting against a time-out of thirty: a close seen here was made to free a
    // place.
    flood.front()->read_until_close(milliseconds(5000), &closed);
    EXPECT_TRUE(closed) << "the oldest idle connection was closed";
    // Closes the clients that are left in one go; the server must get over that and still answer.
    flood.clear();
    const auto after = parse_answer(send_request(port_, request("GET", "/state"), seconds(10)));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status_line, "HTTP/1.0 200 OK");
    // Closing idle connections at the limit is normal work and must not show up as an error.
    EXPECT_EQ(server_->error(), "");
}

// Every connection answered and lingering for its client's close (a page
// that keeps its sockets open): at the limit the oldest of them gives way to
// a new client, which is answered, not refused.
TEST_F(FeedServer, AtTheLimitAnAnsweredLingeringConnectionGivesWayToANewClient) {
    auto options = short_options();
    options.max_connections = 4;
    options.linger_time = seconds(60);  // they outlast the test
    start_feed(options);
    std::vector<std::unique_ptr<RawClient>> answered;
    for (int i = 0; i < 4; ++i) {
        answered.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(answered.back()->send_all(request("GET", "/state")));
        // Reads as far as the payload and not to the close, because the server keeps the
        // connection open for its linger time.
        ASSERT_NE(answered.back()->read_until("eventSeq", seconds(10)).find("200 OK"), std::string::npos) << i;
    }
    const auto next = parse_answer(send_request(port_, request("GET", "/state"), seconds(10)));
    ASSERT_TRUE(next.has_value()) << "the new client was closed without an answer";
    EXPECT_EQ(next->status_line, "HTTP/1.0 200 OK");
    bool closed = false;
    // The linger time is a minute, so a close within five seconds comes from the new client taking
    // the place.
    answered.front()->read_until_close(milliseconds(5000), &closed);
    EXPECT_TRUE(closed) << "the oldest lingering connection gave way";
}

// Out of file descriptors just as a connection came in: the feed says it
// cannot take connections, keeps trying, and answers again once they are
// free. (Linux: the process's descriptor limit is lowered for the test.)
TEST_F(FeedServer, RunningOutOfDescriptorsDoesNotStopTheFeedForGood) {
#ifdef _WIN32
    GTEST_SKIP() << "the descriptor limit is a Linux one; Windows sockets have none to run out of here";
#else
    start_feed();
    // Shows that the feed worked before the descriptors ran out.
    ASSERT_EQ(ask(request("GET", "/state")).status_line, "HTTP/1.0 200 OK");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Entries in this folder are the descriptors the process holds now, including the one used to
    // list them.
    const auto open_now = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator());
    rlimit lowered = before;
    // Lowers the soft limit alone. The hard limit stays as it was, so the old value can be put
    // back without special rights.
    lowered.rlim_cur = static_cast<rlim_t>(open_now + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held;
    // Opens files until the system refuses, which uses up what the lowered limit leaves.
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
        held.push_back(fd);
    }
    // Room for one connection at a time: its client socket and the socket the
    // feed accepts, but none for what the feed makes to serve the next. (The
    // log's writer opens and closes its file meanwhile, so a round may find a
    // descriptor more; the next one then runs out.)
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> clients;
    bool said = false;
    // Each round gives back two descriptors, and the size check keeps held.back() valid. The
    // clients of earlier rounds stay open, so what they took is not free again.
    for (int round = 0; round < 8 && !said && held.size() >= 2; ++round) {
        for (int i = 0; i < 2; ++i) {
            ::close(held.back());
            held.pop_back();
        }
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        clients.push_back(client);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        // Gives the feed up to a second to notice and say so before the next round is tried.
        said = eventually([&] { return !server_->error().empty(); }, seconds(1));
    }
    // Copied while descriptors are still short, since the feed clears its error once it can take
    // connections again.
    const std::string said_error = server_->error();
    for (const int client : clients) {
        ::close(client);
    }
    for (const int fd : held) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(said) << "Check my setup must be able to tell that the feed takes no connections";
    EXPECT_THAT(said_error, HasSubstr("cannot take connections"));

    const auto again = parse_answer(send_request(port_, request("GET", "/state"), seconds(5)));
    ASSERT_TRUE(again.has_value()) << "the feed answers again";
    EXPECT_EQ(again->status_line, "HTTP/1.0 200 OK");
    // Recovery shows in the error as well as in the answer, though the error may take a moment
    // longer to clear.
    EXPECT_TRUE(eventually([&] { return server_->error().empty(); }));
#endif
}

TEST_F(FeedServer, SecondServerOnAHeldPortReportsTheBindErrorInsteadOfSharing) {
    start_feed();
    LogCapture log;
    auto options = short_options();
    options.port = port_;
    ps::StateServer second(desk_.os(), [] { return ps::FeedPayload{}; }, nullptr, options);
    second.start();
    // Ready means that the attempt to bind is over, not that it worked, so this is true for the
    // failed server too.
    ASSERT_TRUE(second.wait_ready(seconds(5)));
    EXPECT_FALSE(second.bound_port().has_value());
    EXPECT_FALSE(second.error().empty());
    second.stop();
    // The error can still be read after stop(), and the log line ends with the same text.
    EXPECT_TRUE(log.contains(QString::fromStdString("state server: could not bind 127.0.0.1:" + std::to_string(port_) +
                                                    ": " + second.error())))
        << log.text().toStdString();
    // The first one still owns the port.
    EXPECT_EQ(ask(request("GET", "/state")).status_line, "HTTP/1.0 200 OK");
}

TEST_F(FeedServer, PortSharedByAnotherProgramIsNeverJoined) {
    // Another program listening with every reuse option its system has.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor other(io);
    other.open(boost::asio::ip::tcp::v4());
    other.set_option(boost::asio::socket_base::reuse_address(true));
#ifdef SO_REUSEPORT
    // Windows does not define this option, hence the guard. Asio has no public name for it, so the
    // option is built from its detail template.
    other.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
#endif
    // Port 0 lets the system choose a free port, and the feed is then told to use that same one.
    other.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    other.listen(4);
    auto options = short_options();
    options.port = other.local_endpoint().port();
    ps::StateServer feed(desk_.os(), [] { return ps::FeedPayload{}; }, nullptr, options);
    feed.start();
    ASSERT_TRUE(feed.wait_ready(seconds(5)));
    // Had the feed set a reuse option as well, the system might let both listen on one port and
    // share the connections between them.
    EXPECT_FALSE(feed.bound_port().has_value());
    EXPECT_FALSE(feed.error().empty());
}

TEST_F(FeedServer, RestartOnTheSamePortBindsWhileOldConnectionsLinger) {
    start_feed();
    for (int i = 0; i < 3; ++i) {
        // Each answered request leaves behind a connection that the server has closed on its port.
        ASSERT_EQ(ask(request("GET", "/state")).status_line, "HTTP/1.0 200 OK");
    }
    server_->stop();
    // The server closed those connections first, so they sit in TIME_WAIT on our port.
    auto options = short_options();
    // port_ is still the port from the first start, so this asks for the very one the old
    // connections are on.
    options.port = port_;
    // The first server is already stopped when this assignment destroys it. The new one answers
    // "{}", which tells the two apart.
    server_ = std::make_unique<ps::StateServer>(desk_.os(), [] { return ps::FeedPayload{1, "{}"}; }, nullptr,
                                                options);
    server_->start();
    ASSERT_TRUE(server_->wait_ready(seconds(5)));
    EXPECT_EQ(server_->bound_port(), port_) << server_->error();
    EXPECT_EQ(ask(request("GET", "/state")).body, "{}");
}

TEST_F(FeedServer, PageRequestTimeIsNotedOnlyForRequestsWithAnOrigin) {
    platform::sim::Desktop virtual_desk;  // virtual time for the clock, real sockets
    auto& clock = *virtual_desk.virtual_clock();
    start_feed(short_options(), true, &virtual_desk);
    ask(request("GET", "/state"));
    // The request was answered, but it named no origin, so it does not count as coming from a
    // page.
    EXPECT_FALSE(server_->seconds_since_request().has_value());
    ask(request("GET", "/state", {"Origin: https://tessal.ai"}));
    clock.advance(seconds(4));
    ASSERT_TRUE(server_->seconds_since_request().has_value());
    // The virtual clock moved by exactly four seconds, so the value can be compared without a
    // margin.
    EXPECT_DOUBLE_EQ(*server_->seconds_since_request(), 4.0);
}

TEST_F(FeedServer, EveryThreadOfTheFeedIsNamedStateServerAndEndsAtStop) {
    const auto running = [] { return thread_names().count(QStringLiteral("StateServer")); };
    // Counts the names given out through the desktop's thread registry, while running() asks for
    // the threads that exist in the process. The two must agree, so a thread started some other
    // way would show.
    const auto given = [this] {
        const auto names = desk_.thread_registry().names();
        return std::count(names.begin(), names.end(), u"StateServer");
    };
    start_feed();
    // Sends nothing, so stop() finds a thread in the middle of waiting and has to end it as well.
    RawClient open(port_);  // one connection thread waiting for its request
    // The connection's thread starts only after the accept, so the count may need a moment to
    // reach two.
    EXPECT_TRUE(eventually([&] { return given() == 2; }));  // the accept thread and the connection's
    EXPECT_EQ(running(), 2);
    server_->stop();
    EXPECT_TRUE(eventually([&] { return running() == 0; }));
}

}  // namespace
}  // namespace tessal::test
