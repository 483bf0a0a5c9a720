#pragma once

#include "powerscribe/event_stream_queue.h"
#include "powerscribe/feed_payload.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessal::platform {
class Os;
}

namespace tessal::ps {

inline constexpr std::uint16_t DEFAULT_SYNC_PORT = 17870;
inline constexpr std::size_t MAX_EVENT_LISTENERS = 32;
// Connections open at once: every event stream and room for the page's other
// requests. Past it a new connection closes the oldest one that has not sent
// its request yet, or is refused when every one has.
inline constexpr std::size_t MAX_CONNECTIONS = 64;

// The loopback state feed read by the report service's page: GET /state (the
// state as JSON), GET /events (the same as server-sent events, one per announced
// change), POST /ready (the page's text-free "polished report ready" ping) and
// the CORS preflights. HTTP/1.0, one request per connection, one thread per
// connection, bound to 127.0.0.1 only and never sharing its port.
//
// What it publishes comes through two seams: `current` gives the payload of the
// present state (for /state and each new stream's first event), and whoever
// listens to the state watcher calls publish() with every announced change.
class StateServer {
public:
    using PayloadProvider = std::function<FeedPayload()>;
    // (study token in lower case, kind "polished"), on a connection's thread.
    // It must not touch input or the clipboard itself: it only hands over.
    using ReadyCallback = std::function<void(const std::string& study_key, const std::string& kind)>;

    struct Options {
        std::uint16_t port = DEFAULT_SYNC_PORT;  // 0: any free port (tests)
        // Per socket read or write of a connection; a stream whose client stops
        // reading ends when one write blocks this long.
        std::chrono::milliseconds request_timeout{10'000};
        // An event stream with nothing to send sends a comment this often.
        std::chrono::milliseconds keepalive_interval{15'000};
        std::size_t max_connections = MAX_CONNECTIONS;
        // How long an answered connection waits for its client to close, so
        // the close carries no unread bytes (a reset could cost the client the
        // answer it has not read yet).
        std::chrono::milliseconds linger_time{1000};
        // Admit pages on localhost or 127.0.0.1 (any port) besides the site's:
        // for developing the page only ([Tessal] LocalDevOrigins).
        bool local_dev_origins = false;
    };

    // Of `os` the clock (monotonic for the ping rate limit and the page-request
    // time, wall for the Date header) and the thread names are used. `os`,
    // `current` and `on_ready` must stay valid until stop() returns; none of them
    // is called after that. `on_ready` may be empty.
    StateServer(platform::Os& os, PayloadProvider current, ReadyCallback on_ready, Options options);
    ~StateServer();  // stop()
    StateServer(const StateServer&) = delete;
    StateServer& operator=(const StateServer&) = delete;

    // Starts the thread "StateServer", which binds and serves. Call once.
    void start();
    // True once the bind succeeded or failed, waiting up to `timeout`.
    bool wait_ready(std::chrono::milliseconds timeout) const;
    std::uint16_t port() const;
    // The port listened on; nothing until bound or after a bind error.
    std::optional<std::uint16_t> bound_port() const;
    // Why the feed does not serve: the bind error, or why it cannot take
    // connections now (out of descriptors and the like; it keeps trying and
    // this is empty again once it takes one). Empty while the feed listens.
    std::string error() const;
    // Options::local_dev_origins for the requests admitted from now on.
    void set_local_dev_origins(bool admitted);

    // Closes the listening socket and every open connection (so a page on an
    // event stream reconnects, to whatever listens next), then waits up to
    // `deadline` for the connection threads to end. A thread still running then
    // keeps the server's shared state alive and calls nothing of the caller's.
    void stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

    // The watcher-listener entry: offers the payload to every open stream unless
    // its event_seq is below the last one published (a listener call that lost a
    // race with a newer one).
    void publish(FeedPayload payload);

    FeedPayload state() const;
    // A new stream queue, or nothing while MAX_EVENT_LISTENERS are open.
    std::shared_ptr<EventStreamQueue> add_listener();
    void remove_listener(const std::shared_ptr<EventStreamQueue>& queue);
    std::size_t listener_count() const;
    // Request heads read so far, of every connection (diagnostics and tests).
    std::size_t heads_read() const;
    // Offers to every open stream without waiting; a full queue drops it alone.
    void broadcast(const FeedPayload& payload);

    void note_site_request();
    // Seconds since the last GET from a page (a request with an Origin).
    std::optional<double> seconds_since_request() const;

    // True when a ready ping may pass the rate limit, and counts it.
    bool ready_allowed();
    // True when handed to on_ready without an exception.
    bool deliver_ready(const std::string& study_key, const std::string& kind);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tessal::ps
