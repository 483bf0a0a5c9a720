// The built program as a user starts it: its own copy in a temporary folder,
// offscreen, on a free loopback port, with its own data and runtime folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
TEST(TrayProcess, OneInstanceAndACopyAfterAnUpdateTakesOverOnceTheFirstEnds) {
    GTEST_SKIP() << "the built program here is the Win32 one, not the Linux program on its simulated desktop; "
                    "it is checked on its own under Wine";
}
#else
#include <csignal>
#include <sys/wait.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_probe.h"
#include "support/program_process.h"

namespace {

using namespace std::chrono_literals;

using tessal::test::free_port;
using tessal::test::spawn_program;
using tessal::test::state_answers;
using tessal::test::wait_exit;

template <class Pred>
bool within(std::chrono::milliseconds budget, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

struct Program {
    QTemporaryDir dir;
    int port = free_port();
    std::string exe;

    Program() {
        exe = dir.filePath(QStringLiteral("tessalhub")).toStdString();
        QFile::copy(QStringLiteral(TESSAL_TEST_BINARY_DIR "/src/app/tessalhub"), QString::fromStdString(exe));
        QDir(dir.path()).mkpath(QStringLiteral("rt"));
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QFile ini(dir.filePath(QStringLiteral("TessalHub.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Tessal]\r\nSyncServer = on\r\nSyncPort = %1\r\n").arg(port).toUtf8());
    }

    // Standard error goes to `err_file`.
    pid_t start(std::vector<std::string> args, const QString& err_file) {
        std::vector<std::string> env = tessal::test::environment_with_home(
            dir.filePath(QStringLiteral("home")).toStdString(), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        env.push_back("XDG_RUNTIME_DIR=" + dir.filePath(QStringLiteral("rt")).toStdString());
        env.push_back("TESSALHUB_DATA_DIR=" + dir.filePath(QStringLiteral("data")).toStdString());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        return spawn_program(exe, std::move(args), std::move(env), {}, dir.filePath(err_file).toStdString());
    }

    // Adds lines to the settings file written above.
    void add_settings(const QString& lines) {
        QFile ini(dir.filePath(QStringLiteral("TessalHub.ini")));
        ini.open(QIODevice::Append);
        ini.write(lines.toUtf8());
    }

    // The audit records of this run, as text.
    QString audit() const {
        QString all;
        const QDir folder(dir.filePath(QStringLiteral("data/audit")));
        for (const QString& name : folder.entryList({QStringLiteral("audit-*.jsonl")}, QDir::Files, QDir::Name)) {
            all += read(QStringLiteral("data/audit/") + name);
        }
        return all;
    }

    QString read(const QString& name) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

}  // namespace

TEST(TrayProcess, OneInstanceAndACopyAfterAnUpdateTakesOverOnceTheFirstEnds) {
    Program program;
    const pid_t first = program.start({"--no-install"}, QStringLiteral("err1.txt"));
    ASSERT_TRUE(within(20s, [&] { return state_answers(program.port); }))
        << program.read(QStringLiteral("data/logs/TessalHub.log")).toStdString();

    const pid_t second = program.start({"--no-install"}, QStringLiteral("err2.txt"));
    EXPECT_EQ(wait_exit(second), 1);
    EXPECT_TRUE(program.read(QStringLiteral("err2.txt")).contains(QStringLiteral("Tessal Hub is already running (check the system tray).")));

    const pid_t updated = program.start({"--no-install", "--updated-from", "1.3.26"}, QStringLiteral("err3.txt"));
    ::kill(first, SIGINT);
    EXPECT_EQ(wait_exit(first), 0);
    ASSERT_TRUE(within(20s, [&] { return state_answers(program.port); }))
        << "the waiting copy took over\n"
        << program.read(QStringLiteral("data/logs/TessalHub.log")).toStdString();
    ::kill(updated, SIGTERM);
    EXPECT_EQ(wait_exit(updated), 0);

    const QString log = program.read(QStringLiteral("data/logs/TessalHub.log"));
    EXPECT_EQ(log.count(QStringLiteral("Tessal Hub exited")), 2);
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Tessal Hub exited")));
    EXPECT_FALSE(log.contains(QStringLiteral("still running")));
}

// Ctrl+C pressed again while the program shuts down is ignored: the shutdown
// still records its audit event and saves the window's place.
TEST(TrayProcess, ASecondInterruptDuringShutdownIsLoggedAndIgnored) {
    Program program;
    program.add_settings(QStringLiteral("[Privacy]\r\nAuditTrail = on\r\n"));
    const pid_t pid = program.start({"--no-install"}, QStringLiteral("err.txt"));
    ASSERT_TRUE(within(20s, [&] { return state_answers(program.port); }))
        << program.read(QStringLiteral("data/logs/TessalHub.log")).toStdString();
    ::kill(pid, SIGINT);
    ASSERT_TRUE(within(20s, [&] { return program.read(QStringLiteral("data/logs/TessalHub.log")).contains(QStringLiteral("shutting down")); }));
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(pid), 0);

    const QString log = program.read(QStringLiteral("data/logs/TessalHub.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("interrupt ignored: shutting down"))) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Tessal Hub exited"))) << log.toStdString();
    EXPECT_TRUE(program.audit().contains(QStringLiteral("\"event\":\"shutdown\"")));
    EXPECT_TRUE(QFile::exists(program.dir.filePath(QStringLiteral("data/state/window.json"))));
}

// Ctrl+C held down through the end of the shutdown: signal after signal from
// the shutdown's last line until the process has gone, where the interrupt
// watch itself comes down. None of them ends the process early.
TEST(TrayProcess, InterruptsUntilTheProcessHasGoneEndNothingEarly) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Program program;
        const pid_t pid = program.start({"--no-install"}, QStringLiteral("err.txt"));
        ASSERT_TRUE(within(20s, [&] { return state_answers(program.port); }))
            << program.read(QStringLiteral("data/logs/TessalHub.log")).toStdString();
        ::kill(pid, SIGINT);
        ASSERT_TRUE(within(20s, [&] {
            return program.read(QStringLiteral("data/logs/TessalHub.log")).contains(QStringLiteral("Tessal Hub exited"));
        }));
        int status = 0;
        int sent = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGINT);
            ++sent;
            std::this_thread::sleep_for(200us);
        }
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " after " << sent << " interrupts";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
}

// A writer killed mid-record leaves audit.lock behind; the next start neither
// waits for it nor loses its records.
TEST(TrayProcess, AnAuditLockLeftByAKilledWriterHoldsNothing) {
    Program program;
    program.add_settings(QStringLiteral("[Privacy]\r\nAuditTrail = on\r\n"));
    QDir(program.dir.path()).mkpath(QStringLiteral("data/audit"));
    QFile(program.dir.filePath(QStringLiteral("data/audit/audit.lock"))).open(QIODevice::WriteOnly);
    const pid_t pid = program.start({"--no-install"}, QStringLiteral("err.txt"));
    // The start-up record follows the compliance run, off the GUI thread.
    EXPECT_TRUE(within(20s, [&] { return program.audit().contains(QStringLiteral("\"event\":\"startup\"")); }))
        << program.read(QStringLiteral("data/logs/TessalHub.log")).toStdString();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);

    const QString log = program.read(QStringLiteral("data/logs/TessalHub.log"));
    EXPECT_FALSE(log.contains(QStringLiteral("could not write audit record"))) << log.toStdString();
    const QString audit = program.audit();
    EXPECT_TRUE(audit.contains(QStringLiteral("\"event\":\"startup\""))) << audit.toStdString();
    EXPECT_TRUE(audit.contains(QStringLiteral("\"event\":\"shutdown\""))) << audit.toStdString();
}

// A console one-shot stopped by Ctrl+C or a stop request ends itself with the
// interrupt's code, rather than the process being killed on the spot.
TEST(TrayProcess, AOneShotStoppedByASignalEndsWithTheInterruptCode) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Program program;
        program.add_settings(QStringLiteral("[Privacy]\r\nAuditTrail = on\r\n"));
        const pid_t pid = program.start({"--forward"}, QStringLiteral("err.txt"));
        // The watcher starts once the one-shot watches for interrupts, before its pause.
        ASSERT_TRUE(within(20s, [&] {
            return program.read(QStringLiteral("data/logs/TessalHub.log")).contains(QStringLiteral("ps-watcher: starting"));
        }));
        ::kill(pid, signal);
        EXPECT_EQ(wait_exit(pid), 130);
        const QString log = program.read(QStringLiteral("data/logs/TessalHub.log"));
        EXPECT_TRUE(log.contains(QStringLiteral("one-shot interrupted"))) << log.toStdString();
    }
}

// --help prints every option and exits at once, starting nothing; an option
// the program does not know is named, and the tray starts as before.
TEST(TrayProcess, HelpListsTheOptionsAndAnUnknownOneIsNamed) {
    Program program;
    const pid_t help = tessal::test::spawn_program(
        program.exe, {"--help"},
        tessal::test::environment_with_home(program.dir.filePath(QStringLiteral("home")).toStdString(),
                                            {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"}),
        program.dir.filePath(QStringLiteral("out.txt")).toStdString(),
        program.dir.filePath(QStringLiteral("err.txt")).toStdString());
    EXPECT_EQ(wait_exit(help), 0);
    const QString out = program.read(QStringLiteral("out.txt"));
    for (const char* flag : {"--forward", "--reverse", "--integrate", "--check", "--probe-editor", "--check-setup",
                             "--install", "--no-install", "--help"}) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(flag))) << flag << "\n" << out.toStdString();
    }
    // This build carries no worksheet module, so it offers none of its steps.
    for (const char* flag : {"--capture", "--send", "--grab"}) {
        EXPECT_FALSE(out.contains(QString::fromUtf8(flag))) << flag << "\n" << out.toStdString();
    }

    const pid_t pid = program.start({"--no-install", "--frobnicate"}, QStringLiteral("err2.txt"));
    const bool answered = within(20s, [&] { return state_answers(program.port); });
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    ASSERT_TRUE(answered) << program.read(QStringLiteral("err2.txt")).toStdString();
    EXPECT_TRUE(program.read(QStringLiteral("err2.txt")).contains(QStringLiteral("unknown option --frobnicate ignored")));
    EXPECT_TRUE(program.read(QStringLiteral("data/logs/TessalHub.log"))
                    .contains(QStringLiteral("unknown option --frobnicate ignored")));
}
#endif
