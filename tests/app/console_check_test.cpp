// The --check report of the built program, compared line for line with the
// report it is known to print, in the personal and the Secure edition.
#include "core/app_info.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
TEST(CheckReport, MatchesItsFileByteForByte) {
    GTEST_SKIP() << "the built program here is the Win32 one, not the Linux program on its simulated desktop; "
                    "it is checked on its own under Wine";
}
#else
#include "support/program_process.h"

namespace {

using tessal::test::spawn_program;
using tessal::test::wait_exit;

struct CheckRun {
    int code = -1;
    QString out;
};

// One `tessalhub --check` in a fresh folder: the program in app/, its data,
// home and local data folders beside it, and nothing of this process's own
// environment. The parts that differ from run to run come back as
// placeholders.
CheckRun run_check(const char* edition) {
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* sub : {"app", "data", "home", "local", "rt"}) {
        root.mkpath(QString::fromLatin1(sub));
    }
    const QString exe = root.filePath(QStringLiteral("app/tessalhub"));
    if (!QFile::copy(QStringLiteral(TESSAL_TEST_BINARY_DIR "/src/app/tessalhub"), exe)) {
        return {};
    }
    const auto in_root = [&root](const char* sub) { return root.filePath(QString::fromLatin1(sub)).toStdString(); };
    const std::string out_file = in_root("out.txt");
    const pid_t pid = spawn_program(exe.toStdString(), {"--check"},
                                    {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + in_root("home"),
                                     "LOCALAPPDATA=" + in_root("local"), "XDG_RUNTIME_DIR=" + in_root("rt"),
                                     "TESSALHUB_DATA_DIR=" + in_root("data"), std::string("TESSALHUB_EDITION=") + edition,
                                     "QT_QPA_PLATFORM=offscreen"},
                                    out_file);
    if (pid == 0) {
        return {};
    }
    CheckRun run;
    run.code = wait_exit(pid);
    QFile out(QString::fromStdString(out_file));
    out.open(QIODevice::ReadOnly);
    run.out = QString::fromUtf8(out.readAll());
    const std::pair<const char*, const char*> folders[] = {
        {"app", "<APP_DIR>"}, {"data", "<DATA_DIR>"}, {"home", "<HOME>"}, {"local", "<LOCALAPPDATA>"}};
    for (const auto& [sub, placeholder] : folders) {
        run.out.replace(QString::fromStdString(in_root(sub)), QString::fromLatin1(placeholder));
    }
    const QString name = QString::fromUtf16(tessal::core::APP_NAME) + u' ';
    run.out.replace(name + QString::fromUtf16(tessal::core::APP_VERSION) + QStringLiteral(" ("),
                    name + QStringLiteral("<APP_VERSION> ("));
    run.out.replace(QStringLiteral("\n  Qt %1\n").arg(QString::fromLatin1(qVersion())), QStringLiteral("\n  Qt <QT_VERSION>\n"));
    return run;
}

// The lines only one side has, numbered as on that side ("-" expected, "+" printed).
std::string line_diff(const QString& expected, const QString& actual) {
    const QStringList a = expected.split(u'\n');
    const QStringList b = actual.split(u'\n');
    const auto n = static_cast<std::size_t>(a.size());
    const auto m = static_cast<std::size_t>(b.size());
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = a[static_cast<qsizetype>(i)] == b[static_cast<qsizetype>(j)]
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string diff;
    std::size_t i = 0;
    std::size_t j = 0;
    const auto line = [](char mark, std::size_t number, const QString& text) {
        return std::string(1, mark) + std::to_string(number + 1) + ": " + text.toStdString() + '\n';
    };
    while (i < n || j < m) {
        if (i < n && j < m && a[static_cast<qsizetype>(i)] == b[static_cast<qsizetype>(j)]) {
            ++i;
            ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            diff += line('-', i, a[static_cast<qsizetype>(i)]);
            ++i;
        } else {
            diff += line('+', j, b[static_cast<qsizetype>(j)]);
            ++j;
        }
    }
    return diff;
}

struct GoldenCase {
    const char* edition;
    const char* file;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.edition;
}

class CheckReport : public ::testing::TestWithParam<GoldenCase> {};

// With TESSAL_WRITE_GOLDEN set, the run rewrites its file instead (then read it
// against what the report must say before committing it).
TEST_P(CheckReport, MatchesItsFileByteForByte) {
    const GoldenCase& c = GetParam();
    const CheckRun run = run_check(c.edition);
    EXPECT_EQ(run.code, 0);
    const QString path = QStringLiteral(TESSAL_FIXTURES_DIR "/check/") + QString::fromLatin1(c.file);
    QFile golden(path);
    if (qEnvironmentVariableIsSet("TESSAL_WRITE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        golden.write(run.out.toUtf8());
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString expected = QString::fromUtf8(golden.readAll());
    EXPECT_TRUE(run.out == expected) << c.file << " differs:\n" << line_diff(expected, run.out);
}

INSTANTIATE_TEST_SUITE_P(Editions, CheckReport,
                         ::testing::Values(GoldenCase{"personal", "personal.txt"}, GoldenCase{"hipaa", "secure.txt"}),
                         [](const auto& info) { return std::string(info.param.edition); });

}  // namespace
#endif
