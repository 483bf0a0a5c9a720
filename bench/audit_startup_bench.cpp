// The Secure start's `startup` record, which waits for the full verify of the
// audit trail: exec of the built program (as the Secure edition, audit trail
// on, its own copy, data and runtime folders) to the moment the record is in
// this month's file, polled every millisecond; with an empty trail and with a
// year's trail of 100,000 records (written by the trail itself, copied in
// before each start). The program is ended with SIGINT after each start.
// Usage: audit_startup_bench <tessalhub> [starts]
#include "support/audit_fixture.h"
#include "support/program_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kYear = 100'000;

bool holds_startup(const QString& month_file) {
    QFile f(month_file);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The record is among the last lines of the file.
    f.seek(std::max<qint64>(0, f.size() - 4096));
    return f.read(4096).contains("\"event\":\"startup\"");
}

// Milliseconds from exec to the startup record; negative when it did not come within 60 s.
double one_start(const QString& dir, const QString& trail) {
    const QString audit = QDir(dir).filePath(QStringLiteral("data/audit"));
    QDir(audit).removeRecursively();
    QDir().mkpath(audit);
    if (!trail.isEmpty()) {
        for (const QString& f : tessal::core::audit_files(trail)) {
            QFile::copy(f, QDir(audit).filePath(QFileInfo(f).fileName()));
        }
    }
    const QString month =
        QDir(audit).filePath(QStringLiteral("audit-%1.jsonl").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM"))));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.push_back("TESSALHUB_EDITION=hipaa");
    env.push_back("TESSALHUB_DATA_DIR=" + QDir(dir).filePath(QStringLiteral("data")).toStdString());
    env.push_back("XDG_RUNTIME_DIR=" + QDir(dir).filePath(QStringLiteral("rt")).toStdString());
    env.push_back("XDG_DATA_HOME=" + QDir(dir).filePath(QStringLiteral("xdg")).toStdString());
    const auto t0 = Clock::now();
    const pid_t pid = tessal::test::spawn_program(QDir(dir).filePath(QStringLiteral("tessalhub")).toStdString(),
                                                  {"--no-install"}, env);
    double ms = -1;
    while (Clock::now() - t0 < 60s) {
        if (holds_startup(month)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGINT);
    tessal::test::wait_exit(pid);
    return ms;
}

struct Stats {
    double median = 0, worst = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tessalhub> [starts]\n", argv[0]);
        return 2;
    }
    const int starts = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir dir;
    QTemporaryDir year;
    tessal::test::write_real_trail(year.path(), kYear);
    QFile::copy(QString::fromLocal8Bit(argv[1]), QDir(dir.path()).filePath(QStringLiteral("tessalhub")));
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("rt")));
    QFile::setPermissions(QDir(dir.path()).filePath(QStringLiteral("rt")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile ini(QDir(dir.path()).filePath(QStringLiteral("TessalHub.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Privacy]\r\nAuditTrail = on\r\n[Tessal]\r\nSyncServer = off\r\n[General]\r\nStartMinimized = on\r\n");
    }
    std::vector<double> empty_ms, year_ms;
    for (int i = 0; i < starts; ++i) {
        empty_ms.push_back(one_start(dir.path(), {}));
        year_ms.push_back(one_start(dir.path(), year.path()));
        if (empty_ms.back() < 0 || year_ms.back() < 0) {
            std::fprintf(stderr, "no startup record within 60 s\n");
            return 1;
        }
    }
    const Stats empty = stats(empty_ms);
    const Stats full = stats(year_ms);
    std::printf("startup record, empty trail: median %.0f ms, worst %.0f ms (%d starts)\n", empty.median, empty.worst,
                starts);
    std::printf("startup record, %d records: median %.0f ms, worst %.0f ms; %.0f ms after the empty trail's\n", kYear,
                full.median, full.worst, full.median - empty.median);
    return 0;
}
