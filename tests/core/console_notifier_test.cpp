#include "core/console_notifier.h"

#include "support/bound_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tessal::core::ConsoleNotifier;
using tessal::test::BoundEnvironment;

namespace {

std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    return out;
}

}  // namespace

TEST(ConsoleNotifier, EachMessageIsOneLine) {
    BoundEnvironment env(u"personal");
    std::FILE* f = std::tmpfile();
    ConsoleNotifier out(f);
    out.notify(QStringLiteral("Still working"), QStringLiteral("The send is running."), u"warn");
    out.flash(QStringLiteral("Copied"), 0, u"ok");
    out.tip(QStringLiteral("Press Backtick to send"));
    out.set_busy(true);
    EXPECT_EQ(read_all(f), "Still working: The send is running.\nCopied\nPress Backtick to send\n");
    EXPECT_TRUE(out.busy());
    std::fclose(f);
}

TEST(ConsoleNotifier, DistributedEditionsPrintScrubbedLines) {
    BoundEnvironment env(u"portable");
    std::FILE* f = std::tmpfile();
    ConsoleNotifier out(f);
    out.notify(QStringLiteral("Gemini"), QStringLiteral("check [Gemini] ApiKey"));
    EXPECT_EQ(read_all(f), "US API check: check the app settings ApiKey\n");
    std::fclose(f);
}

TEST(ConsoleNotifier, ConcurrentLinesNeverInterleave) {
    BoundEnvironment env(u"personal");
    std::FILE* f = std::tmpfile();
    ConsoleNotifier out(f);
    const QString line(300, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                out.tip(line);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const std::string text = read_all(f);
    const std::string expected = std::string(300, 'x') + "\n";
    ASSERT_EQ(text.size(), expected.size() * 800);
    for (std::size_t i = 0; i < text.size(); i += expected.size()) {
        ASSERT_EQ(text.compare(i, expected.size(), expected), 0) << "at " << i;
    }
    std::fclose(f);
}

TEST(ConsoleNotifier, BrokenStreamIsIgnored) {
    BoundEnvironment env(u"personal");
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads: every write fails with EPIPE
    std::FILE* f = ::fdopen(fds[1], "w");
    ConsoleNotifier out(f);
    EXPECT_NO_THROW(out.notify(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_NO_THROW(out.flash(QStringLiteral("c")));
    std::fclose(f);
}
