// A real browser reads the feed: a page on an admitted loopback origin follows
// the event stream and posts the ready ping; a page on another origin is refused.

#include "powerscribe/feed_fixture.h"

#include <QTemporaryDir>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <thread>

namespace tessal::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono;

const char* const CHROMIUM = "/usr/bin/chromium";

// Serves the test pages on two loopback addresses and records what they report.
class PageServer {
public:
    using Pages = std::map<std::string, std::string>;

    // Port 0 lets the system pick a free port, which is then read back. Both accepts are queued
    // before the thread starts, because `run()` returns at once when it has no work.
    explicit PageServer(Pages pages) : pages_(std::move(pages)) {
        for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
            auto& acceptor = acceptors_.emplace_back(ioc_, tcp::endpoint(asio::ip::make_address_v4(address), 0));
            ports_.push_back(acceptor.local_endpoint().port());
            accept(acceptor);
        }
        thread_ = std::thread([this] { ioc_.run(); });
    }
    // An accept is normally pending, so `run()` would not return by itself; the stop has to come
    // before the join.
    ~PageServer() {
        ioc_.stop();
        thread_.join();
    }

    std::uint16_t port(int i) const { return ports_[static_cast<std::size_t>(i)]; }
    // Separate from the constructor because the pages contain the server's own ports, known only
    // once it listens. The lock is needed as the server thread may already be answering.
    void set_pages(Pages pages) {
        std::lock_guard lock(mutex_);
        pages_ = std::move(pages);
    }

    // Waits until every name has been reported; the reports so far.
    std::map<std::string, std::string> wait_for(const std::vector<std::string>& names, milliseconds budget) {
        std::unique_lock lock(mutex_);
        // The outcome of the wait is not returned: after a timeout the caller gets whatever
        // arrived and must check for each name itself.
        reported_.wait_for(lock, budget, [&] {
            return std::all_of(names.begin(), names.end(), [&](const auto& n) { return reports_.count(n) > 0; });
        });
        return reports_;
    }

private:
    // Each accepted connection queues the next accept on the same acceptor. An error ends that
    // chain, and the address then takes no more connections.
    void accept(tcp::acceptor& acceptor) {
        acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
            if (ec) {
                return;
            }
            serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
            accept(acceptor);
        });
    }

    // Handles one request per connection. The read returns before anything has arrived, so the
    // stream, buffer and request are shared pointers held by the handler until it has run.
    void serve(std::shared_ptr<beast::tcp_stream> stream) {
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto req = std::make_shared<http::request<http::string_body>>();
        http::async_read(*stream, *buffer, *req, [this, stream, buffer, req](beast::error_code ec, std::size_t) {
            if (ec) {
                return;
            }
            // The response also has to outlive this handler, so the write's own handler keeps it.
            auto res = std::make_shared<http::response<http::string_body>>(answer(*req));
            http::async_write(*stream, *res, [stream, res](beast::error_code, std::size_t) {
                beast::error_code ignored;
                stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
            });
        });
    }

    http::response<http::string_body> answer(const http::request<http::string_body>& req) {
        const std::string target(req.target());
        http::response<http::string_body> res{http::status::ok, 11};
        res.set(http::field::cache_control, "no-store");
        // Held to the end of the function, since both the reports and the pages are shared with
        // the test's thread.
        std::lock_guard lock(mutex_);
        if (target.starts_with("/report?")) {
            // 8 is the length of "/report?". From "/report?state=blocked" this leaves
            // "state=blocked", with the name "state" and the value "blocked". A query without "="
            // is stored as a name with an empty value, and a repeated name replaces the earlier
            // report.
            const std::string query = target.substr(8);
            const auto eq = query.find('=');
            reports_[query.substr(0, eq)] = eq == std::string::npos ? "" : unescape(query.substr(eq + 1));
            reported_.notify_all();
            res.result(http::status::no_content);
        } else if (const auto page = pages_.find(target); page != pages_.end()) {
            res.set(http::field::content_type, "text/html; charset=utf-8");
            res.body() = page->second;
        } else {
            res.result(http::status::not_found);
        }
        res.prepare_payload();
        return res;
    }

    // Undoes `encodeURIComponent`: "%7B" becomes "{". A "%" without two characters after it is
    // copied as it stands, and "+" is left alone because that function writes a space as "%20".
    static std::string unescape(const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }

    asio::io_context ioc_;
    std::list<tcp::acceptor> acceptors_;  // stable addresses: handlers hold them
    std::vector<std::uint16_t> ports_;
    // Started in the constructor's body, when the members below already exist, and joined in the
    // destructor's body, before any of them is destroyed.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable reported_;
    Pages pages_;
    std::map<std::string, std::string> reports_;
};

#ifndef _WIN32
// Headless Chromium on one address, in a fresh profile; killed with its whole
// process group when the test is done.
class Browser {
public:
    Browser(const std::string& url, const QString& profile) {
        // Everything is made before fork: the child of a threaded process only execs.
        const std::string home = profile.toStdString();
        args_ = {CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-crash-reporter", "--disable-extensions", "--user-data-dir=" + home + "/profile", url};
        env_ = {"HOME=" + home, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv;
        std::vector<char*> envp;
        // The pointers refer into the strings of `args_` and `env_`, so both lists must be
        // complete before this point; growing them later could move the strings.
        for (auto& a : args_) {
            argv.push_back(a.data());
        }
        for (auto& e : env_) {
            envp.push_back(e.data());
        }
        // `execve` finds the end of each array by its null pointer.
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Close-on-exec applies to this descriptor only. The copies made by `dup2` do not inherit
        // the flag, so the browser keeps its redirected output.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);  // its D-Bus complaints
        pid_ = fork();
        if (pid_ == 0) {
            // Child and parent both set the group, so it exists whichever of them runs first, and
            // the destructor can rely on it.
            setpgid(0, 0);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execve(CHROMIUM, argv.data(), envp.data());
            // Reached only if the exec failed. `_exit` leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        if (pid_ > 0) {
            setpgid(pid_, pid_);
        }
        close(quiet);
    }
    ~Browser() {
        if (pid_ > 0) {
            // The negative number signals the whole group, which includes the helper processes
            // Chromium starts; the wait then reaps the direct child.
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    // Stays -1 if the fork fails, and the destructor then signals nobody.
    pid_t pid_ = -1;
};
#endif

using BrowserFeed = FeedFixture;

TEST_F(BrowserFeed, AdmittedPageFollowsTheStreamAndPingsWhileAnotherOriginIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the browser here is Linux's Chromium, which a Windows program cannot start";
#else
    if (!std::filesystem::exists(CHROMIUM)) {
        GTEST_SKIP() << "Chromium is not installed at " << CHROMIUM << " (scripts/install-deps.sh installs it)";
    }
    // The page is served from this computer, as while developing it.
    auto options = short_options();
    options.local_dev_origins = true;
    start_feed(options);
    // Set before the browser starts, so the stream has a state to deliver when the page connects.
    set_current({3, R"({"v": 2, "studyKey": "0123456789abcdef01234567", "eventSeq": 3})"});
    const std::string feed = "http://127.0.0.1:" + std::to_string(port_);

    // Starts empty: the frame's address needs the second port, which exists only once the server
    // is up.
    PageServer pages({});
    const std::string other_origin = "http://127.0.0.2:" + std::to_string(pages.port(1));
    // The page sends the key back in upper case, while the ping is expected in lower case below,
    // so the feed has to convert it.
    const std::string ping_body =
        "JSON.stringify({v: 1, kind: 'polished', studyKey: JSON.parse(e.data).studyKey.toUpperCase()})";
    // The page closes its stream on the first event, which also stops the browser from
    // reconnecting, and pings only after that event has been reported. The framed page tries a
    // read and a ping, and reports "blocked" when the browser rejects the fetch.
    pages.set_pages({
        {"/page.html", "<!doctype html><html><body><script>\n"
                       "const feed = '" + feed + "';\n"
                       "const report = (k, v) => fetch('/report?' + k + '=' + encodeURIComponent(v));\n"
                       "const es = new EventSource(feed + '/events');\n"
                       "es.onmessage = async (e) => {\n"
                       "  es.close();\n"
                       "  await report('event', e.data);\n"
                       "  const r = await fetch(feed + '/ready', {method: 'POST',\n"
                       "    headers: {'Content-Type': 'application/json'}, body: " + ping_body + "});\n"
                       "  await report('ready', r.status);\n"
                       "};\n"
                       "es.onerror = () => report('event_error', es.readyState);\n"
                       "</script><iframe src='" + other_origin + "/refused.html'></iframe></body></html>"},
        {"/refused.html", "<!doctype html><html><body><script>\n"
                          "const feed = '" + feed + "';\n"
                          "const report = (k, v) => fetch('/report?' + k + '=' + encodeURIComponent(v));\n"
                          "fetch(feed + '/state').then(r => report('state', r.status), () => report('state', 'blocked'));\n"
                          "fetch(feed + '/ready', {method: 'POST', headers: {'Content-Type': 'application/json'},\n"
                          "  body: JSON.stringify({v: 1, kind: 'polished', studyKey: '0123456789abcdef'})})\n"
                          "  .then(r => report('ping', r.status), () => report('ping', 'blocked'));\n"
                          "</script></body></html>"},
    });

    // Declared before the browser, so it is destroyed after it: the processes are killed before
    // their profile directory is removed.
    QTemporaryDir profile;
    Browser browser("http://localhost:" + std::to_string(pages.port(0)) + "/page.html", profile.path());
    const auto reports = pages.wait_for({"event", "ready", "state", "ping"}, seconds(30));

    ASSERT_EQ(reports.count("event"), 1u) << "the page received no state event";
    EXPECT_EQ(reports.at("event"), R"({"v": 2, "studyKey": "0123456789abcdef01234567", "eventSeq": 3})");
    // A missing report compares as an empty string, so the check fails with a message where `at()`
    // would throw.
    EXPECT_EQ(reports.count("ready") ? reports.at("ready") : "", "202");
    ASSERT_EQ(pings().size(), 1u);  // the refused page's ping never arrived
    EXPECT_EQ(pings()[0].study_key, "0123456789abcdef01234567");
    // The feed grants this origin no access, so the fetch rejects and the page never sees a
    // status. The JSON content type makes the browser ask permission before the POST, so the ping
    // body is not sent at all.
    EXPECT_EQ(reports.count("state") ? reports.at("state") : "", "blocked");
    EXPECT_EQ(reports.count("ping") ? reports.at("ping") : "", "blocked");
    EXPECT_TRUE(server_->seconds_since_request().has_value());
#endif
}

}  // namespace
}  // namespace tessal::test
