#pragma once

#include "powerscribe/stateserver.h"
#include "powerscribe/watcher.h"

#include <chrono>
#include <memory>

namespace tessal::platform {
class Os;
}

namespace tessal::ps {

class FeedHold;
class StudyKey;

// The state feed as the application runs it: the server publishing the
// watcher's state. Its listener is on the watcher from construction until stop().
class StateFeed {
public:
    // `watcher`, `keys` and `hold` (when given: the study a send holds the
    // feed to) must outlive this object.
    StateFeed(platform::Os& os, PSStateWatcher& watcher, StudyKey& keys, StateServer::ReadyCallback on_ready,
              StateServer::Options options, FeedHold* hold = nullptr);
    ~StateFeed();  // stop()
    StateFeed(const StateFeed&) = delete;
    StateFeed& operator=(const StateFeed&) = delete;

    void start();
    // Shuts the server down (closing every open stream), then leaves the watcher.
    void stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

    StateServer& server();

private:
    PSStateWatcher& watcher_;
    FeedHold* hold_;
    // Shared with the listener, which the watcher may still be running when it
    // is removed.
    std::shared_ptr<StateServer> server_;
    ListenerId listener_ = 0;
    bool listening_ = false;
};

}  // namespace tessal::ps
