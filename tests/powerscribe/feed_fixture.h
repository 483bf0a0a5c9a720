/*
 * Runs a real StateServer for each test that calls start_feed and talks to it over TCP. The server
 * pulls its payload from current_ and reports pings into pings_, both through callbacks that take
 * mutex_, so a test can change the one and read the other while the server runs. start_feed must
 * come before host, request or ask, since it fills in port_.
 */
#pragma once

#include "powerscribe/feed_client.h"
#include "powerscribe/stateserver.h"

#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessal::test {

// A running feed on an ephemeral loopback port, serving a payload the test sets,
// with short time-outs and the pings it received recorded.
class FeedFixture : public ::testing::Test {
protected:
    struct Ping {
        std::string study_key;
        std::string kind;
    };

    void TearDown() override {
        // mutex_, current_ and pings_ are declared after server_ and so destroyed before it; the
        // callbacks use them, hence the stop here while they still exist.
        if (server_) {
            server_->stop();
        }
    }

    void start_feed(ps::StateServer::Options options = short_options(), bool accept_pings = true,
                    platform::sim::Desktop* desk = nullptr) {
        ps::StateServer::ReadyCallback on_ready;
        if (accept_pings) {
            on_ready = [this](const std::string& key, const std::string& kind) {
                std::lock_guard lock(mutex_);
                pings_.push_back({key, kind});
                if (ping_hook_) {
                    ping_hook_();
                }
            };
        }
        server_ = std::make_unique<ps::StateServer>(
            desk ? desk->os() : desk_.os(),
            [this] {
                std::lock_guard lock(mutex_);
                return current_;
            },
            on_ready, options);
        server_->start();
        // A failed ASSERT leaves only start_feed, and the calling test goes on.
        ASSERT_TRUE(server_->wait_ready(std::chrono::seconds(5)));
        ASSERT_TRUE(server_->bound_port().has_value()) << server_->error();
        port_ = *server_->bound_port();
    }

    static ps::StateServer::Options short_options() {
        ps::StateServer::Options o;
        o.port = 0;
        // Shorter than the 3000 ms that send_request waits by default.
        o.request_timeout = std::chrono::milliseconds(2000);
        o.keepalive_interval = std::chrono::milliseconds(5000);
        return o;
    }

    void set_current(ps::FeedPayload payload) {
        std::lock_guard lock(mutex_);
        current_ = std::move(payload);
    }

    std::vector<Ping> pings() {
        std::lock_guard lock(mutex_);
        return pings_;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // A request with the given extra header lines ("Name: value"), Host first.
    std::string request(const std::string& method, const std::string& target,
                        const std::vector<std::string>& headers = {}, const std::string& body = {},
                        bool with_host = true) const {
        // No Content-Length is added: a test that sends a body gives that header itself, and may
        // give a wrong one.
        std::string r = method + " " + target + " HTTP/1.1\r\n";
        if (with_host) {
            r += "Host: " + host() + "\r\n";
        }
        for (const auto& h : headers) {
            r += h + "\r\n";
        }
        return r + "\r\n" + body;
    }

    HttpAnswer ask(const std::string& raw_request) {
        // send_request reads up to the close, so a target that keeps its connection open takes the
        // full time-out.
        const auto answer = parse_answer(send_request(port_, raw_request));
        EXPECT_TRUE(answer.has_value()) << "no HTTP answer";
        return answer.value_or(HttpAnswer{});
    }

    platform::sim::Desktop desk_{platform::sim::Desktop::Options{.virtual_time = false}};
    std::unique_ptr<ps::StateServer> server_;
    std::uint16_t port_ = 0;
    // It runs with mutex_ held, so a hook that calls pings() or set_current() would deadlock.
    std::function<void()> ping_hook_;  // runs inside on_ready

private:
    std::mutex mutex_;
    ps::FeedPayload current_{7, R"({"v": 2, "eventSeq": 7})"};
    std::vector<Ping> pings_;
};

}  // namespace tessal::test
