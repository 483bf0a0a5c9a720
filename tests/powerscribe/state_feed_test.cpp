#include "powerscribe/state_feed.h"

#include "powerscribe/feed_client.h"
#include "powerscribe/study_key.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "support/eventually.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tessal::test {
namespace {

using namespace std::chrono;
using platform::sim::Desktop;

// The feed wired to a real watcher: PowerScribe starting is announced by the
// watcher and reaches an open event stream; stopping the feed leaves the watcher.
TEST(StateFeed, PublishesWhatTheWatcherAnnounces) {
    QTemporaryDir root;
    Desktop desk;  // virtual time drives the watcher; the sockets are real
    desk.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", root.filePath("data").toStdU16String());
    ps::PsDirs dirs;
    dirs.applog = root.filePath("App");
    dirs.pacs = root.filePath("PACS");
    dirs.psone = root.filePath("PSOne");
    dirs.status = root.filePath("status.xml");
    dirs.shutdown = root.filePath("ShutDownLog.txt");
    ps::PSStateWatcher watcher(desk.os(), dirs, ps::process_table(desk.os().processes()));
    ps::StudyKey keys(desk.os());
    ps::StateServer::Options options;
    options.port = 0;
    ps::StateFeed feed(desk.os(), watcher, keys, nullptr, options);
    feed.start();
    ASSERT_TRUE(feed.server().wait_ready(seconds(5)));
    watcher.step();  // seeds: nothing runs yet

    RawClient stream(*feed.server().bound_port());
    ASSERT_TRUE(stream.send_all("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    stream.read_until("\r\n\r\n", seconds(3));
    const auto first = nlohmann::json::parse(stream.read_until("\n\n", seconds(3)).substr(6));
    EXPECT_EQ(first["eventSeq"], 0);
    ASSERT_TRUE(eventually([&] { return feed.server().listener_count() == 1; }));

    const auto pid = desk.processes().add(platform::sim::ProcessSpec{u"Nuance.PowerScribe360.exe", {}});
    desk.advance(seconds(2));
    watcher.step();  // announces the product
    const std::string event = stream.read_until("\n\n", seconds(3));
    ASSERT_TRUE(event.starts_with("data: ")) << event;
    EXPECT_EQ(nlohmann::json::parse(event.substr(6))["eventSeq"], 1);

    feed.stop();
    bool closed = false;
    stream.read_until_close(seconds(2), &closed);
    EXPECT_TRUE(closed);
    // Left the watcher: a later announcement goes nowhere and harms nothing.
    (void)desk.os().processes().terminate(pid, 0);
    desk.advance(seconds(2));
    watcher.step();
    EXPECT_EQ(watcher.state().event_seq, 2);
}

}  // namespace
}  // namespace tessal::test
