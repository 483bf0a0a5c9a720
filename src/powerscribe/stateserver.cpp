#include "powerscribe/stateserver.h"

#include "core/app_info.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/threads.h"
#include "powerscribe/feed_admission.h"
#include "powerscribe/owner_gate.h"
#include "powerscribe/ready_ping.h"

#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace tessal::ps {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono;

namespace {

constexpr std::uint32_t MAX_HEADER_BYTES = 8192;
// A refused body is read and thrown away up to this much, so that the client
// receives the answer rather than a reset.
constexpr std::size_t DRAIN_LIMIT = 65536;
constexpr std::size_t DRAIN_PIECE = 8192;
// After the answer, what the client still sends is read for the linger time
// and up to this much before the close.
constexpr std::size_t LINGER_LIMIT = 65536;
constexpr std::size_t LINGER_PIECE = 8192;
constexpr auto READY_WINDOW = seconds(60);
constexpr int RETRY_STREAMS_S = 5;
constexpr int RETRY_READY_S = 60;
constexpr int PREFLIGHT_MAX_AGE_S = 600;
constexpr auto ACCEPT_RETRY = milliseconds(50);
// Threads kept waiting for the next connection, and as many served
// connections kept with their loops: a page's burst of requests, or a load
// of many at once, neither starts a thread nor makes a loop per request.
constexpr std::size_t MAX_IDLE_THREADS = MAX_CONNECTIONS;
// How long an idle thread waits before it ends, taking a kept connection with it.
constexpr auto THREAD_IDLE_KEEP = seconds(10);

const QString COMPONENT = QStringLiteral("state server");
constexpr std::u16string_view THREAD_NAME = u"StateServer";

void log_line(const QString& message) {
    core::log(COMPONENT, message);
}

QString qtext(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const std::string& server_name() {
    static const std::string name = QString::fromUtf16(core::APP_ID).toStdString() + "/" +
                                    QString::fromUtf16(core::APP_VERSION).toStdString();
    return name;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string http_date(system_clock::time_point t) {
    static constexpr std::array<const char*, 7> WEEKDAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const weekday wd{day};
    const hh_mm_ss hms{secs - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", WEEKDAYS[wd.c_encoding()],
                  static_cast<unsigned>(ymd.day()), MONTHS[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<long>(hms.hours().count()),
                  static_cast<long>(hms.minutes().count()), static_cast<long>(hms.seconds().count()));
    return text;
}

std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// After the parser refused a Content-Length, the buffer starts at that line.
// A length written as an integer below 0 or above the ping's limit (one the
// parser refuses before it can be compared: a sign, or more than 64 bits) is
// too large, not missing.
bool length_is_out_of_range(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    text = text.substr(0, text.find("\r\n"));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !beast::iequals(text.substr(0, colon), "content-length")) {
        return false;
    }
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    const bool negative = !value.empty() && value.front() == '-';
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        value.remove_prefix(1);
    }
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    const std::size_t first = value.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return false;  // zero, however written
    }
    const std::string_view digits = value.substr(first);
    const bool above_limit = digits.size() > 3 || (digits.size() == 3 && digits > "256");
    return negative || above_limit;
}

bool same_category(const beast::error_code& ec, http::error sample) {
    return ec.category() == http::make_error_code(sample).category();
}

// One accepted connection, on an event loop of its own that only the thread
// serving it runs, one operation at a time, so the code reads as blocking I/O
// while every read and write keeps its own time-out. The socket is accepted
// straight into that loop: on Windows a socket belongs to the completion port
// it was first bound to, and handing it over to another loop is not possible
// everywhere (Wine cannot).
struct Connection {
    explicit Connection(milliseconds op_timeout) : stream(ioc), timeout(op_timeout) {}

    // Set once its whole request was read; until then it is idle, and the
    // first to close when connections run out.
    std::atomic<bool> heard{false};
    // Set once its answer is out and it only waits for the client to close:
    // the first to give way to a new client.
    std::atomic<bool> lingering{false};
    bool evicted = false;  // under the server's connection lock
    steady_clock::time_point accepted_at = steady_clock::now();
    // Which connection this object serves: a close posted for an earlier
    // one must not reach the next.
    std::atomic<std::uint64_t> serial{0};

    struct Result {
        beast::error_code ec;
        std::size_t bytes = 0;
    };

    template <class Start>
    Result run(Start&& start) {
        return run_for(timeout, std::forward<Start>(start));
    }

    // The loop's own bounded run is the time-out, and one that runs out
    // closes the socket. No timer: on Windows every loop that holds one gets
    // a thread of its own to run its timers, one more per open stream.
    template <class Start>
    Result run_for(milliseconds limit, Start&& start) {
        Result result;
        bool done = false;
        start([&](beast::error_code ec, std::size_t n) {
            result = {ec, n};
            done = true;
        });
        // One handler at a time until this operation's: an event stream keeps
        // a read of its own waiting beside it.
        const auto until = steady_clock::now() + limit;
        ioc.restart();
        while (!done && ioc.run_one_until(until) > 0) {
        }
        if (!done) {
            beast::error_code ignored;
            stream.close(ignored);
            ioc.restart();
            ioc.run();  // the closed operation's handler, at once
            result.ec = asio::error::timed_out;
        }
        return result;
    }

    // The answer is sent: the sending side is shut and what the client still
    // sends is read until it closes, so the close carries no unread bytes. (A
    // socket closed with unread bytes sends a reset, and a reset that arrives
    // first makes the client drop the answer it has not read yet.)
    void finish(milliseconds linger) {
        lingering = true;
        beast::error_code ec;
        stream.shutdown(tcp::socket::shutdown_send, ec);
        buffer.consume(buffer.size());
        std::array<char, LINGER_PIECE> piece;
        std::size_t left = LINGER_LIMIT;
        const auto until = steady_clock::now() + linger;
        while (!ec && left > 0) {
            const auto remaining = duration_cast<milliseconds>(until - steady_clock::now());
            if (remaining <= milliseconds::zero()) {
                break;
            }
            const auto got = run_for(remaining, [&](auto handler) {
                stream.async_read_some(asio::buffer(piece.data(), std::min(left, piece.size())), handler);
            });
            ec = got.ec;
            left -= std::min(left, got.bytes);
        }
        close();
    }

    void close() {
        beast::error_code ignored;
        stream.shutdown(tcp::socket::shutdown_both, ignored);
        stream.close(ignored);
    }

    // Closed and served: made ready for the next connection. Its loop is kept,
    // since making and ending one costs more than answering /state; what was
    // still posted to it runs now, against the connection it was meant for.
    void recycle() {
        ioc.restart();
        ioc.poll();
        ++serial;
        heard = false;
        lingering = false;
        evicted = false;
        buffer.consume(buffer.size());
    }

    // Closes the connection this object serves now, on its own thread, when it
    // still serves it then.
    static void post_close(const std::shared_ptr<Connection>& c) {
        asio::post(c->ioc, [weak = std::weak_ptr<Connection>(c), serial = c->serial.load()] {
            if (const auto conn = weak.lock(); conn && conn->serial == serial) {
                conn->close();
            }
        });
    }

    asio::io_context ioc{1};
    tcp::socket stream;
    beast::flat_buffer buffer;
    milliseconds timeout;
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct Admission {
    bool ok = false;
    std::string origin;  // empty: the request carried none
};

// The request's Origin when allowed, else the site's first.
std::string allow_origin(const Admission& adm) {
    return adm.origin.empty() ? site_origins()[0] : adm.origin;
}

}  // namespace

struct StateServer::Impl : std::enable_shared_from_this<StateServer::Impl> {
    Impl(platform::Os& os, PayloadProvider provider, ReadyCallback ready_cb, Options opts)
        : clock(os.clock()), threads(os.threads()), current(std::move(provider)), on_ready(std::move(ready_cb)),
          options(opts), local_dev_origins(opts.local_dev_origins) {}

    // Everything of the caller's (OS facets, provider, callback) is reached through
    // here, so that none of it is touched once stop() has returned.
    template <class F>
    bool guarded(F&& f) {
        return gate.run(std::forward<F>(f));
    }

    std::optional<nanoseconds> monotonic() {
        std::optional<nanoseconds> now;
        guarded([&] { now = clock.monotonic(); });
        return now;
    }

    void run();
    void bind_and_listen(beast::error_code& ec);
    void accept_next();
    void accept_failed(const std::string& why);
    void admit_connection(std::shared_ptr<Connection> conn);
    void hand_over(std::shared_ptr<Connection> conn);
    void connection_thread();
    void stop(milliseconds deadline);

    void serve(Connection& c);
    void answer_bad_request(Connection& c, const beast::error_code& ec);
    Admission admit(const Request& req) const;
    void handle_get(Connection& c, const Request& req, const Admission& adm);
    void handle_events(Connection& c, const Admission& adm);
    void handle_options(Connection& c, const Request& req, const Admission& adm);
    void handle_post(Connection& c, http::request_parser<http::string_body>& parser, const Admission& adm);

    Response response(http::status status);
    void refuse(Connection& c, http::status status, std::optional<int> retry_after = std::nullopt);
    bool send(Connection& c, Response& res);
    void drain(Connection& c, std::size_t limit);
    void drain_chunked(Connection& c, http::request_parser<http::string_body>& parser);
    std::optional<FeedPayload> current_payload();

    std::shared_ptr<EventStreamQueue> add_listener();
    void remove_listener(const std::shared_ptr<EventStreamQueue>& queue);
    void broadcast_locked(const std::shared_ptr<const FeedPayload>& item);
    void note_site_request();
    bool ready_allowed();
    bool deliver_ready(const std::string& study_key, const std::string& kind);

    platform::Clock& clock;
    platform::Threads& threads;
    const PayloadProvider current;
    const ReadyCallback on_ready;
    const Options options;

    OwnerGate gate;

    mutable std::mutex bind_mutex;
    mutable std::condition_variable bind_done;
    bool bind_finished = false;
    std::optional<std::uint16_t> bound;
    std::string bind_error;
    std::atomic<bool> local_dev_origins;  // changed by a settings reload

    asio::io_context accept_ioc{1};
    tcp::acceptor acceptor{accept_ioc};
    asio::steady_timer accept_retry{accept_ioc};
    bool accept_failing = false;  // accept thread only
    std::string accept_error;     // under bind_mutex; empty while connections are taken
    bool at_limit = false;        // under conns_mutex: the limit was met and said so
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> heads_read{0};

    mutable std::mutex streams_mutex;
    std::vector<std::shared_ptr<EventStreamQueue>> streams;
    std::optional<std::uint64_t> last_published_seq;

    std::mutex ready_mutex;
    std::deque<nanoseconds> ready_times;

    mutable std::mutex site_mutex;
    std::optional<nanoseconds> last_site_request;

    std::mutex conns_mutex;
    std::condition_variable conns_changed;
    std::condition_variable work_ready;
    std::set<std::shared_ptr<Connection>> conns;  // being served
    std::deque<std::shared_ptr<Connection>> pending;  // accepted, waiting for a thread
    std::vector<std::shared_ptr<Connection>> spare;   // served, each kept with its loop for the next
    std::size_t idle_threads = 0;                    // threads free for the next connection
    std::size_t live_threads = 0;
};

// ---- listening ---------------------------------------------------------

void StateServer::Impl::bind_and_listen(beast::error_code& ec) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        return;
    }
#if defined(_WIN32)
    // On Windows SO_REUSEADDR would let another process take over a bound port;
    // exclusive use makes a port already held a bind error.
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    // On POSIX systems SO_REUSEADDR only lets the port be bound again while old
    // connections of ours linger in TIME_WAIT (a restart); a port another socket
    // listens on stays a bind error. SO_REUSEPORT, which shares a port, is never set.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (ec) {
        return;
    }
    acceptor.bind(endpoint, ec);
    if (ec) {
        return;
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

void StateServer::Impl::run() {
    guarded([&] { threads.set_current_name(THREAD_NAME); });
    beast::error_code ec;
    if (stopping) {
        ec = asio::error::operation_aborted;
    } else {
        bind_and_listen(ec);
    }
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        std::lock_guard lock(bind_mutex);
        bind_error = ec.message();
        bind_finished = true;
        log_line(QStringLiteral("could not bind 127.0.0.1:%1: %2").arg(options.port).arg(qtext(bind_error)));
        bind_done.notify_all();
        return;
    }
    {
        std::lock_guard lock(bind_mutex);
        bound = acceptor.local_endpoint().port();
        bind_finished = true;
        log_line(QStringLiteral("listening on http://127.0.0.1:%1").arg(*bound));
        bind_done.notify_all();
    }
    accept_next();
    // Nothing that fails in the accept path may end it: the port would stay
    // bound with nobody taking its connections.
    for (;;) {
        try {
            accept_ioc.run();
            break;
        } catch (const std::exception& e) {
            if (stopping) {
                break;
            }
            accept_ioc.restart();
            accept_failed(e.what());
        }
    }
    if (!stopping) {
        log_line(QStringLiteral("stopped taking connections"));
        std::lock_guard lock(bind_mutex);
        accept_error = "stopped taking connections";
    }
}

void StateServer::Impl::accept_failed(const std::string& why) {
    if (!accept_failing) {
        log_line(QStringLiteral("accept failed: %1").arg(qtext(why)));
        accept_failing = true;
        std::lock_guard lock(bind_mutex);
        accept_error = "cannot take connections: " + why;
    }
    // Out of descriptors and the like: try again shortly rather than spin.
    accept_retry.expires_after(ACCEPT_RETRY);
    accept_retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && acceptor.is_open()) {
            accept_next();
        }
    });
}

void StateServer::Impl::accept_next() {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(conns_mutex);
        if (!spare.empty()) {
            conn = std::move(spare.back());
            spare.pop_back();
        }
    }
    try {
        // Each connection's own loop takes descriptors of its own.
        if (!conn) {
            conn = std::make_shared<Connection>(options.request_timeout);
        }
    } catch (const std::exception& e) {
        accept_failed(e.what());
        return;
    }
    auto& peer = conn->stream;
    acceptor.async_accept(peer, [this, conn = std::move(conn)](beast::error_code ec) mutable {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (ec) {
            accept_failed(ec.message());
            return;
        }
        conn->accepted_at = steady_clock::now();
        if (accept_failing) {
            accept_failing = false;
            log_line(QStringLiteral("taking connections again"));
            std::lock_guard lock(bind_mutex);
            accept_error.clear();
        }
        try {
            admit_connection(std::move(conn));
        } catch (const std::exception& e) {
            log_line(QStringLiteral("connection failed: %1").arg(qtext(e.what())));
        }
        accept_next();
    });
}

// A flood of idle sockets must not take every connection (nor a thread each):
// past the limit the oldest connection that was answered and only lingers for
// its client's close gives way, else the oldest that has not sent its request
// yet, and with none such the new one is refused.
void StateServer::Impl::admit_connection(std::shared_ptr<Connection> conn) {
    std::shared_ptr<Connection> idle_pending;
    std::shared_ptr<Connection> idle_live;
    {
        std::lock_guard lock(conns_mutex);
        std::size_t open = pending.size();
        for (const auto& c : conns) {
            open += c->evicted ? 0 : 1;
        }
        if (open < std::max<std::size_t>(options.max_connections, 1)) {
            at_limit = false;
        } else {
            if (!at_limit) {
                at_limit = true;
                log_line(QStringLiteral("%1 connections open: closing the oldest idle one for each new one")
                             .arg(open));
            }
            std::shared_ptr<Connection> done;
            for (const auto& c : conns) {
                if (c->evicted) {
                    continue;
                }
                if (c->lingering && (!done || c->accepted_at < done->accepted_at)) {
                    done = c;
                } else if (!c->heard && (!idle_live || c->accepted_at < idle_live->accepted_at)) {
                    idle_live = c;
                }
            }
            if (done) {
                idle_live = std::move(done);
                idle_live->evicted = true;
            } else if (!pending.empty() &&
                       (!idle_live || pending.front()->accepted_at < idle_live->accepted_at)) {
                // Waiting for a thread is idle too; the older of the two goes.
                idle_pending = std::move(pending.front());
                pending.pop_front();
                idle_live.reset();
            } else if (idle_live) {
                idle_live->evicted = true;
            } else {
                conn->close();  // every one is being served: this one waits for nobody
                return;
            }
        }
    }
    if (idle_pending) {
        idle_pending->close();
    }
    if (idle_live) {
        // Runs on the connection's own thread, which waits for its request.
        Connection::post_close(idle_live);
    }
    hand_over(std::move(conn));
}

// Each connection is served from start to end by a thread of its own. A thread
// whose connection ended waits a while for the next one instead of exiting:
// starting a thread costs more than answering /state.
void StateServer::Impl::hand_over(std::shared_ptr<Connection> conn) {
    std::unique_lock lock(conns_mutex);
    pending.push_back(std::move(conn));
    work_ready.notify_one();
    if (idle_threads >= pending.size()) {
        return;
    }
    ++idle_threads;  // the new thread takes one as soon as it runs
    ++live_threads;
    lock.unlock();
    try {
        // Connection threads share this state, so one that outlives stop()'s
        // deadline still finds everything it touches.
        std::thread([self = shared_from_this()] { self->connection_thread(); }).detach();
    } catch (const std::system_error& e) {
        log_line(QStringLiteral("could not start a connection thread: %1").arg(qtext(e.what())));
        std::shared_ptr<Connection> dropped;
        lock.lock();
        --idle_threads;
        --live_threads;
        if (idle_threads < pending.size()) {
            dropped = pending.back();
            pending.pop_back();
        }
        conns_changed.notify_all();
        lock.unlock();
        if (dropped) {
            dropped->close();
        }
    }
}

void StateServer::Impl::connection_thread() {
    guarded([&] { threads.set_current_name(THREAD_NAME); });
    std::shared_ptr<Connection> dropped;  // ended after the lock is let go
    std::unique_lock lock(conns_mutex);
    for (;;) {
        const bool got = work_ready.wait_for(lock, THREAD_IDLE_KEEP, [this] { return stopping || !pending.empty(); });
        --idle_threads;
        if (stopping || !got) {
            if (!spare.empty()) {
                dropped = std::move(spare.back());
                spare.pop_back();
            }
            break;
        }
        auto conn = std::move(pending.front());
        pending.pop_front();
        conns.insert(conn);
        lock.unlock();
        try {
            serve(*conn);
            if (!stopping) {
                conn->finish(options.linger_time);
            }
        } catch (const std::exception& e) {
            log_line(QStringLiteral("connection failed: %1").arg(qtext(e.what())));
        }
        conn->close();
        lock.lock();
        conns.erase(conn);
        conns_changed.notify_all();
        lock.unlock();
        conn->recycle();  // no longer one an eviction can pick
        lock.lock();
        if (!stopping && spare.size() < MAX_IDLE_THREADS) {
            spare.push_back(std::move(conn));
        }
        conn.reset();
        if (idle_threads >= MAX_IDLE_THREADS) {
            break;
        }
        ++idle_threads;
    }
    --live_threads;
    conns_changed.notify_all();
}

void StateServer::Impl::stop(milliseconds deadline) {
    if (stopping.exchange(true) && !accept_thread.joinable()) {
        return;  // already stopped
    }
    const auto until = steady_clock::now() + deadline;
    asio::post(accept_ioc, [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
        accept_retry.cancel();
    });
    if (accept_thread.joinable() && accept_thread.get_id() != std::this_thread::get_id()) {
        accept_thread.join();
    }
    {
        std::lock_guard lock(streams_mutex);
        for (const auto& queue : streams) {
            queue->close();
        }
        streams.clear();
    }
    {
        std::unique_lock lock(conns_mutex);
        work_ready.notify_all();  // idle threads end
        for (const auto& c : pending) {
            c->close();
        }
        pending.clear();
        for (const auto& c : conns) {
            // Runs on the connection's own thread the next time it waits for I/O.
            Connection::post_close(c);
        }
        if (!conns_changed.wait_until(lock, until, [this] { return live_threads == 0; })) {
            log_line(QStringLiteral("%1 connection thread(s) still running at stop").arg(live_threads));
        }
    }
    if (!gate.close(until)) {
        log_line(QStringLiteral("a connection is still inside a callback at stop"));
    }
}


// ---- one connection ----------------------------------------------------

void StateServer::Impl::serve(Connection& c) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(MAX_HEADER_BYTES);
    // Lengths are judged per route before any body is read. (Not boost::none:
    // Boost 1.74 compares a length with an empty limit as exceeding it.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    const auto head = c.run([&](auto handler) { http::async_read_header(c.stream, c.buffer, parser, handler); });
    if (head.ec) {
        answer_bad_request(c, head.ec);
        return;
    }
    ++heads_read;
    const Request& req = parser.get();
    // A request is heard once all of it is in: one that stalls in its body
    // holds its connection as idly as one that never sent a byte.
    c.heard = req.method() != http::verb::post;
    const Admission adm = admit(req);
    switch (req.method()) {
    case http::verb::get:
        handle_get(c, req, adm);
        break;
    case http::verb::options:
        handle_options(c, req, adm);
        break;
    case http::verb::post:
        handle_post(c, parser, adm);
        break;
    default:
        refuse(c, http::status::not_implemented);
        break;
    }
}

void StateServer::Impl::answer_bad_request(Connection& c, const beast::error_code& ec) {
    // A client that went away or sent nothing in time gets no answer.
    if (!same_category(ec, http::error::bad_method) || ec == http::error::end_of_stream ||
        ec == http::error::partial_message) {
        return;
    }
    if (ec == http::error::bad_content_length) {
        refuse(c, length_is_out_of_range(c.buffer) ? http::status::payload_too_large : http::status::length_required);
    } else if (ec == http::error::bad_transfer_encoding) {
        refuse(c, http::status::length_required);
    } else if (ec == http::error::header_limit) {
        refuse(c, http::status::request_header_fields_too_large);
    } else {
        refuse(c, http::status::bad_request);
    }
}

Admission StateServer::Impl::admit(const Request& req) const {
    Admission adm;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(bind_mutex);
        port = bound.value_or(0);
    }
    if (req.count(http::field::host) != 1 || !host_admitted(req[http::field::host], port)) {
        return adm;
    }
    const auto origins = req.count(http::field::origin);
    if (origins > 1) {
        return adm;
    }
    if (origins == 1) {
        adm.origin = std::string(req[http::field::origin]);
        if (!adm.origin.empty() && !origin_allowed(adm.origin, local_dev_origins.load())) {
            return adm;
        }
    }
    adm.ok = true;
    return adm;
}

Response StateServer::Impl::response(http::status status) {
    Response res{status, 10};
    res.set(http::field::server, server_name());
    guarded([&] { res.set(http::field::date, http_date(clock.wall())); });
    return res;
}

void StateServer::Impl::refuse(Connection& c, http::status status, std::optional<int> retry_after) {
    // No CORS header: a page of another origin cannot even read the status.
    Response res = response(status);
    if (retry_after) {
        res.set(http::field::retry_after, std::to_string(*retry_after));
    }
    res.set(http::field::content_length, "0");
    res.set(http::field::cache_control, "no-store");
    send(c, res);
}

bool StateServer::Impl::send(Connection& c, Response& res) {
    return !c.run([&](auto handler) { http::async_write(c.stream, res, handler); }).ec;
}

void StateServer::Impl::drain(Connection& c, std::size_t limit) {
    std::size_t left = std::min(limit, DRAIN_LIMIT);
    const std::size_t buffered = std::min(left, c.buffer.size());
    c.buffer.consume(buffered);
    left -= buffered;
    std::array<char, DRAIN_PIECE> piece;
    while (left > 0) {
        const auto got = c.run([&](auto handler) {
            c.stream.async_read_some(asio::buffer(piece.data(), std::min(left, piece.size())), handler);
        });
        left -= std::min(left, got.bytes);
        if (got.ec) {
            break;
        }
    }
}

void StateServer::Impl::drain_chunked(Connection& c, http::request_parser<http::string_body>& parser) {
    // Only the parser knows where a chunked body ends; it stops at the limit.
    parser.body_limit(DRAIN_LIMIT);
    c.run([&](auto handler) { http::async_read(c.stream, c.buffer, parser, handler); });
}

std::optional<FeedPayload> StateServer::Impl::current_payload() {
    std::optional<FeedPayload> payload;
    try {
        guarded([&] { payload = current(); });
    } catch (const std::exception& e) {
        log_line(QStringLiteral("state payload failed: %1").arg(qtext(e.what())));
    }
    return payload;
}

void StateServer::Impl::handle_get(Connection& c, const Request& req, const Admission& adm) {
    if (!adm.ok) {
        refuse(c, http::status::forbidden);
        return;
    }
    if (!adm.origin.empty()) {
        note_site_request();
    }
    const std::string_view path = path_of(req.target());
    if (path == "/events") {
        handle_events(c, adm);
        return;
    }
    if (path != "/state") {
        refuse(c, http::status::not_found);
        return;
    }
    const auto payload = current_payload();
    if (!payload) {
        refuse(c, http::status::service_unavailable);
        return;
    }
    Response res = response(http::status::ok);
    res.set(http::field::access_control_allow_origin, allow_origin(adm));
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::content_length, std::to_string(payload->json.size()));
    res.body() = payload->json;
    send(c, res);
}

void StateServer::Impl::handle_events(Connection& c, const Admission& adm) {
    const auto queue = add_listener();
    if (!queue) {
        // The page falls back to polling /state.
        refuse(c, http::status::service_unavailable, RETRY_STREAMS_S);
        return;
    }
    struct Leave {
        Impl& self;
        const std::shared_ptr<EventStreamQueue>& queue;
        ~Leave() { self.remove_listener(queue); }
    } leave{*this, queue};

    http::response<http::empty_body> head{http::status::ok, 10};
    head.set(http::field::server, server_name());
    guarded([&] { head.set(http::field::date, http_date(clock.wall())); });
    head.set(http::field::access_control_allow_origin, allow_origin(adm));
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-store");
    http::response_serializer<http::empty_body> serializer{head};
    if (c.run([&](auto handler) { http::async_write_header(c.stream, serializer, handler); }).ec) {
        return;
    }
    const auto write_text = [&c](const std::string& text) {
        return !c.run([&](auto handler) { asio::async_write(c.stream, asio::buffer(text), handler); }).ec;
    };
    const auto first = current_payload();
    if (!first || !write_text("data: " + first->json + "\n\n")) {
        return;
    }
    std::uint64_t last_seq = first->event_seq;
    std::string last_json = first->json;
    // The page sends nothing on a stream: a read that ends means it has gone,
    // and its slot is free at once rather than at the next keep-alive. The
    // queue wakes the same loop when it has something.
    bool woken = false;
    struct Watch {
        Connection& c;
        std::array<char, 256> sink{};
        bool gone = false;
        void arm() {
            c.stream.async_read_some(asio::buffer(sink), [this](beast::error_code ec, std::size_t) {
                if (ec) {
                    gone = true;
                } else {
                    arm();
                }
            });
        }
        ~Watch() {
            // Its handler and the wakes refer to this frame: they run before it ends.
            beast::error_code ignored;
            c.stream.cancel(ignored);
            c.ioc.restart();
            c.ioc.poll();
        }
    } watch{c};
    struct Waker {
        const std::shared_ptr<EventStreamQueue>& queue;
        ~Waker() { queue->set_waker({}); }
    } waker{queue};
    queue->set_waker([&ioc = c.ioc, &woken] { asio::post(ioc, [&woken] { woken = true; }); });
    watch.arm();
    for (;;) {
        auto taken = queue->take(milliseconds::zero());
        if (std::holds_alternative<EventStreamQueue::Closed>(taken) || watch.gone) {
            return;
        }
        if (std::holds_alternative<EventStreamQueue::TimedOut>(taken)) {
            const auto until = steady_clock::now() + options.keepalive_interval;
            woken = false;
            c.ioc.restart();
            std::size_t ran = 1;
            while (!watch.gone && !woken && ran > 0) {
                ran = c.ioc.run_one_until(until);
            }
            if (watch.gone) {
                return;
            }
            if (ran == 0 && !write_text(": ping\n\n")) {
                return;
            }
            continue;
        }
        const auto& item = std::get<EventStreamQueue::Item>(taken);
        // Published before this stream's first event was taken: already shown.
        if (item->event_seq < last_seq || (item->event_seq == last_seq && item->json == last_json)) {
            continue;
        }
        if (!write_text("data: " + item->json + "\n\n")) {
            return;
        }
        last_seq = item->event_seq;
        last_json = item->json;
    }
}

void StateServer::Impl::handle_options(Connection& c, const Request& req, const Admission& adm) {
    if (!adm.ok) {
        refuse(c, http::status::forbidden);
        return;
    }
    const bool ready = path_of(req.target()) == "/ready";
    Response res = response(http::status::no_content);
    res.set(http::field::access_control_allow_origin, allow_origin(adm));
    res.set(http::field::access_control_allow_methods, ready ? "POST" : "GET");
    if (ready) {
        res.set(http::field::access_control_allow_headers, "Content-Type");
        res.set(http::field::access_control_max_age, std::to_string(PREFLIGHT_MAX_AGE_S));
    }
    // The preflight Chrome and Edge send before a public page reaches a local address.
    res.set("Access-Control-Allow-Private-Network", "true");
    send(c, res);
}

void StateServer::Impl::handle_post(Connection& c, http::request_parser<http::string_body>& parser,
                                    const Admission& adm) {
    const Request& req = parser.get();
    const bool chunked = req.count(http::field::transfer_encoding) > 0;
    const boost::optional<std::uint64_t> declared = parser.content_length();
    const auto refuse_unread = [&](http::status status) {
        refuse(c, status);
        if (chunked) {
            drain_chunked(c, parser);
        } else {
            drain(c, static_cast<std::size_t>(std::min<std::uint64_t>(declared.value_or(0), DRAIN_LIMIT)));
        }
    };
    if (!adm.ok) {
        refuse_unread(http::status::forbidden);
        return;
    }
    if (path_of(req.target()) != "/ready") {
        refuse_unread(http::status::not_found);
        return;
    }
    // Only a page of the site may announce a ready report.
    if (adm.origin.empty()) {
        refuse_unread(http::status::forbidden);
        return;
    }
    if (chunked || !declared) {
        refuse_unread(http::status::length_required);
        return;
    }
    if (*declared > MAX_READY_BYTES) {
        refuse_unread(http::status::payload_too_large);
        return;
    }
    if (!ready_content_type_accepted(req[http::field::content_type])) {
        refuse_unread(http::status::unsupported_media_type);
        return;
    }
    parser.body_limit(MAX_READY_BYTES);
    if (c.run([&](auto handler) { http::async_read(c.stream, c.buffer, parser, handler); }).ec) {
        return;
    }
    c.heard = true;
    const auto ping = parse_ready_ping(parser.get().body());
    if (!ping) {
        refuse(c, http::status::bad_request);
        return;
    }
    if (!ready_allowed()) {
        refuse(c, http::status::too_many_requests, RETRY_READY_S);
        return;
    }
    if (!on_ready) {
        refuse(c, http::status::service_unavailable);
        return;
    }
    deliver_ready(ping->study_key, ping->kind);
    Response res = response(http::status::accepted);
    res.set(http::field::access_control_allow_origin, adm.origin);
    res.set(http::field::content_length, "0");
    res.set(http::field::cache_control, "no-store");
    send(c, res);
}

// ---- streams, pings, page requests --------------------------------------

std::shared_ptr<EventStreamQueue> StateServer::Impl::add_listener() {
    std::lock_guard lock(streams_mutex);
    if (stopping || streams.size() >= MAX_EVENT_LISTENERS) {
        return nullptr;
    }
    auto queue = std::make_shared<EventStreamQueue>();
    streams.push_back(queue);
    return queue;
}

void StateServer::Impl::remove_listener(const std::shared_ptr<EventStreamQueue>& queue) {
    std::lock_guard lock(streams_mutex);
    streams.erase(std::remove(streams.begin(), streams.end(), queue), streams.end());
}

void StateServer::Impl::broadcast_locked(const std::shared_ptr<const FeedPayload>& item) {
    for (const auto& queue : streams) {
        queue->offer(item);
    }
}

void StateServer::Impl::note_site_request() {
    const auto now = monotonic();
    if (now) {
        std::lock_guard lock(site_mutex);
        last_site_request = *now;
    }
}

bool StateServer::Impl::ready_allowed() {
    const auto now = monotonic();
    if (!now) {
        return false;
    }
    std::lock_guard lock(ready_mutex);
    while (!ready_times.empty() && *now - ready_times.front() >= READY_WINDOW) {
        ready_times.pop_front();
    }
    if (ready_times.size() >= MAX_READY_PER_MINUTE) {
        return false;
    }
    ready_times.push_back(*now);
    return true;
}

bool StateServer::Impl::deliver_ready(const std::string& study_key, const std::string& kind) {
    if (!on_ready) {
        return false;
    }
    try {
        return guarded([&] { on_ready(study_key, kind); });
    } catch (const std::exception& e) {
        log_line(QStringLiteral("ready ping callback failed: %1").arg(qtext(e.what())));
    } catch (...) {
        log_line(QStringLiteral("ready ping callback failed: unknown error"));
    }
    return false;
}

// ---- the handle --------------------------------------------------------

StateServer::StateServer(platform::Os& os, PayloadProvider current, ReadyCallback on_ready, Options options)
    : impl_(std::make_shared<Impl>(os, std::move(current), std::move(on_ready), options)) {}

StateServer::~StateServer() {
    stop();
}

void StateServer::start() {
    if (!impl_->accept_thread.joinable() && !impl_->stopping) {
        impl_->accept_thread = std::thread([impl = impl_.get()] { impl->run(); });
    }
}

bool StateServer::wait_ready(milliseconds timeout) const {
    std::unique_lock lock(impl_->bind_mutex);
    return impl_->bind_done.wait_for(lock, timeout, [this] { return impl_->bind_finished; });
}

std::uint16_t StateServer::port() const {
    return impl_->options.port;
}

std::optional<std::uint16_t> StateServer::bound_port() const {
    std::lock_guard lock(impl_->bind_mutex);
    return impl_->bound;
}

void StateServer::set_local_dev_origins(bool admitted) {
    impl_->local_dev_origins = admitted;
}

std::string StateServer::error() const {
    std::lock_guard lock(impl_->bind_mutex);
    return impl_->bind_error.empty() ? impl_->accept_error : impl_->bind_error;
}

void StateServer::stop(milliseconds deadline) {
    impl_->stop(deadline);
}

void StateServer::publish(FeedPayload payload) {
    auto item = std::make_shared<const FeedPayload>(std::move(payload));
    std::lock_guard lock(impl_->streams_mutex);
    if (impl_->last_published_seq && item->event_seq < *impl_->last_published_seq) {
        return;
    }
    impl_->last_published_seq = item->event_seq;
    impl_->broadcast_locked(item);
}

FeedPayload StateServer::state() const {
    return impl_->current_payload().value_or(FeedPayload{});
}

std::shared_ptr<EventStreamQueue> StateServer::add_listener() {
    return impl_->add_listener();
}

void StateServer::remove_listener(const std::shared_ptr<EventStreamQueue>& queue) {
    impl_->remove_listener(queue);
}

std::size_t StateServer::heads_read() const {
    return impl_->heads_read.load();
}

std::size_t StateServer::listener_count() const {
    std::lock_guard lock(impl_->streams_mutex);
    return impl_->streams.size();
}

void StateServer::broadcast(const FeedPayload& payload) {
    const auto item = std::make_shared<const FeedPayload>(payload);
    std::lock_guard lock(impl_->streams_mutex);
    impl_->broadcast_locked(item);
}

void StateServer::note_site_request() {
    impl_->note_site_request();
}

std::optional<double> StateServer::seconds_since_request() const {
    std::optional<nanoseconds> last;
    {
        std::lock_guard lock(impl_->site_mutex);
        last = impl_->last_site_request;
    }
    const auto now = impl_->monotonic();
    if (!last || !now) {
        return std::nullopt;
    }
    return duration<double>(*now - *last).count();
}

bool StateServer::ready_allowed() {
    return impl_->ready_allowed();
}

bool StateServer::deliver_ready(const std::string& study_key, const std::string& kind) {
    return impl_->deliver_ready(study_key, kind);
}

}  // namespace tessal::ps
