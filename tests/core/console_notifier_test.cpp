#include "core/console_notifier.h"

#include "platform/process_setup.h"
#include "support/bound_environment.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "support/program_process.h"
#endif

using tessal::core::ConsoleNotifier;
using tessal::test::BoundEnvironment;

namespace {

std::string read_all(std::FILE* f) { return tessal::test::stream_text(f); }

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
#ifdef _WIN32
    GTEST_SKIP() << "SIGPIPE is POSIX: on Windows a write to a closed pipe only fails";
#else
    BoundEnvironment env(u"personal");
    tessal::platform::prepare_process();  // what the program does first
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads: every write fails with EPIPE
    std::FILE* f = ::fdopen(fds[1], "w");
    ConsoleNotifier out(f);
    EXPECT_NO_THROW(out.notify(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_NO_THROW(out.flash(QStringLiteral("c")));
    std::fclose(f);
#endif
}

// The program itself, its output piped to a reader that has gone: it ends
// normally instead of being killed by the broken pipe.
TEST(ConsoleNotifier, TheProgramOutlivesAClosedOutputPipe) {
#ifdef _WIN32
    GTEST_SKIP() << "SIGPIPE is POSIX: on Windows a write to a closed pipe only fails";
#else
    const std::string program = TESSAL_TEST_BINARY_DIR "/src/app/tessalhub";
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
    QTemporaryDir data;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env_text =
        tessal::test::environment_with_home(data.filePath(QStringLiteral("home")).toStdString());
    env_text.push_back("TESSALHUB_DATA_DIR=" + data.path().toStdString());
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // A copy of its own, so its settings file lands in the temporary folder;
    // the report of --check writes a few dozen lines into the dead pipe.
    const std::string copy = data.filePath(QStringLiteral("tessalhub")).toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(program), QString::fromStdString(copy)));
    char check[] = "--check";
    char* argv[] = {const_cast<char*>(copy.c_str()), check, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, copy.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
#endif
}
