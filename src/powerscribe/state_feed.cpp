/*
 * Joins the watcher to the state server: the server can ask for the present state, and a listener
 * and the hold's release callback pass on changes.
 */
#include "powerscribe/state_feed.h"

#include "powerscribe/feed_hold.h"
#include "powerscribe/feed_payload.h"
#include "powerscribe/study_key.h"

namespace tessal::ps {

StateFeed::StateFeed(platform::Os& os, PSStateWatcher& watcher, StudyKey& keys, StateServer::ReadyCallback on_ready,
                     StateServer::Options options, FeedHold* hold)
    : watcher_(watcher),
      hold_(hold),
      server_(std::make_shared<StateServer>(
          os,
          [&watcher, &keys, hold] {
              // With a hold, the server gets the state as the hold shows it.
              return payload_for(hold ? hold->shown(watcher.state()) : watcher.state(), keys, FeedEdition::running());
          },
          std::move(on_ready), options)) {
    listener_ = watcher_.add_listener(QStringLiteral("state server"), feed_listener(server_, keys, hold));
    listening_ = true;
    if (hold_) {
        // On release the watcher's own state is published, no longer passed through the hold.
        hold_->set_on_release([server = server_, &watcher, &keys] {
            server->publish(payload_for(watcher.state(), keys, FeedEdition::running()));
        });
    }
}

StateFeed::~StateFeed() {
    stop();
}

void StateFeed::start() {
    server_->start();
}

void StateFeed::stop(std::chrono::milliseconds deadline) {
    if (hold_) {
        // Detached first, which also drops the callback's share in the server.
        hold_->set_on_release({});
    }
    server_->stop(deadline);
    // Lets the destructor call stop() again without removing the listener twice.
    if (listening_) {
        watcher_.remove_listener(listener_);
        listening_ = false;
    }
}

StateServer& StateFeed::server() {
    return *server_;
}

}  // namespace tessal::ps
