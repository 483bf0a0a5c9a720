#include "support/powerscribe_harness.h"

#include "core/log.h"
#include "platform/local_files.h"
#include "platform/sim/clocks.h"
#include "powerscribe/log_folder.h"
#include "powerscribe/source.h"

#include "support/time_zone.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>

namespace tessal::ps::testing {

namespace {

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string after(const std::string& line, std::size_t prefix) {
    return line.size() > prefix ? line.substr(prefix) : std::string();
}

}  // namespace

void use_new_york_time() {
    test::use_new_york_time();
}

double local_epoch_of(const char* local_time) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(local_time), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QDateTime whole = t.isValid() ? t : QDateTime::fromString(QString::fromLatin1(local_time), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return static_cast<double>(whole.toMSecsSinceEpoch()) / 1000.0;
}

double wall_seconds(const platform::sim::VirtualClock& clock) {
    return std::chrono::duration<double>(clock.wall().time_since_epoch()).count();
}

std::string event_text(const PSEvent& event, double wall_now) {
    QString text = event_kind_name(event.kind);
    if (event.status) {
        text += u' ' + (event.status->isEmpty() ? QStringLiteral("''") : *event.status);
    }
    text += QStringLiteral(" [") + event.accessions.join(u',') + QStringLiteral("] @");
    if (std::abs(event.ts - wall_now) < 1e-3) {
        text += QStringLiteral("wall");
    } else {
        const auto ms = static_cast<qint64>(std::llround(event.ts * 1000.0));
        text += QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    if (!event.origin.isEmpty()) {
        text += QStringLiteral(" origin=") + event.origin;
    }
    return text.toStdString();
}

std::vector<std::string> event_texts(const std::vector<PSEvent>& events, double wall_now) {
    std::vector<std::string> out;
    for (const PSEvent& event : events) {
        out.push_back(event_text(event, wall_now));
    }
    return out;
}

LogFolder::LogFolder() {
    EXPECT_TRUE(dir_.isValid());
}

QString LogFolder::path() const {
    return dir_.path();
}

QString LogFolder::file(const QString& name) const {
    return dir_.filePath(name);
}

void LogFolder::write(const QString& name, const std::string& bytes) const {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void LogFolder::append(const QString& name, const std::string& bytes) const {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void set_modified_time(const QString& path, platform::FileTime time) {
    const std::filesystem::path p = fs_path(path);
    const platform::Status set = platform::set_file_times(p, platform::file_access_time(p).value_or(time), time);
    ASSERT_TRUE(set.ok()) << path.toStdString();
}

void set_modified_time(const QString& path, double epoch_seconds) {
    using namespace std::chrono;
    set_modified_time(path, platform::FileTime(duration_cast<platform::FileTime::duration>(duration<double>(epoch_seconds))));
}

void LogFolder::set_mtime(const QString& name, double epoch_seconds) const {
    set_modified_time(file(name), epoch_seconds);
}

LogCapture::LogCapture() {
    core::set_log_path(dir_.filePath(QStringLiteral("TessalHub.log")));
}

LogCapture::~LogCapture() {
    core::flush();
    core::set_log_path(QString());
}

std::vector<std::string> LogCapture::lines() const {
    core::flush();
    std::vector<std::string> out;
    QFile f(dir_.filePath(QStringLiteral("TessalHub.log")));
    if (!f.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.size() > 20) {
            out.push_back(trimmed.mid(20).toStdString());  // past "YYYY-MM-DD HH:MM:SS "
        }
    }
    return out;
}

std::size_t LogCapture::count_containing(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : lines()) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

QString fixture_path(const QString& name) {
    return QStringLiteral(TESSAL_FIXTURES_DIR "/powerscribe/") + name;
}

std::string read_fixture(const QString& name) {
    QFile f(fixture_path(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll().toStdString();
}

void run_script(const QString& fixture_name, Source& source, const LogFolder& folder, const QString& first_file,
                platform::sim::VirtualClock& clock) {
    const std::string script = read_fixture(fixture_name);
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= script.size()) {
            std::size_t end = script.find('\n', start);
            if (end == std::string::npos) {
                end = script.size();
            }
            std::string line = script.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            start = end + 1;
        }
    }

    const bool explicit_seed = std::find(lines.begin(), lines.end(), "!seed") != lines.end();
    bool seeded = false;
    QString file = first_file;
    std::vector<PSEvent> produced;
    std::vector<std::string> expected;
    int step_line = 0;

    const auto check_step = [&]() {
        if (step_line == 0) {
            return;
        }
        SCOPED_TRACE(fixture_name.toStdString() + ":" + std::to_string(step_line));
        EXPECT_EQ(event_texts(produced, wall_seconds(clock)), expected);
        for (const PSEvent& event : produced) {
            EXPECT_EQ(event.source, source.name());
            EXPECT_EQ(event.product, source.product());
        }
        produced.clear();
        expected.clear();
    };
    bool batching = false;
    const auto step = [&](int line_no, auto action) {
        if (batching) {
            action();
            return;
        }
        check_step();
        step_line = line_no;
        action();
        if (seeded) {
            produced = source.poll();
        }
    };
    if (!explicit_seed) {
        source.seed();
        seeded = true;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int line_no = static_cast<int>(i + 1);
        if (line.empty() || line.starts_with(";;")) {
            continue;
        }
        if (line.starts_with("# ")) {
            expected.push_back(line.substr(2));
        } else if (line == "!seed") {
            check_step();
            step_line = line_no;
            produced = source.seed();
            seeded = true;
        } else if (line == "!batch") {
            batching = true;
        } else if (line == "!poll") {
            batching = false;
            step(line_no, [] {});
        } else if (line.starts_with("!file ")) {
            file = QString::fromStdString(line.substr(6));
        } else if (line.starts_with("!write ")) {
            step(line_no, [&] { folder.append(file, unescape(after(line, 7))); });
        } else if (line.starts_with("!replace")) {
            step(line_no, [&] { folder.write(file, unescape(after(line, 9))); });
        } else if (line.starts_with("!advance ")) {
            step(line_no, [&] {
                clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(std::stod(line.substr(9)))));
            });
        } else if (line.starts_with("!")) {
            ADD_FAILURE() << fixture_name.toStdString() << ":" << line_no << ": unknown directive";
        } else {
            step(line_no, [&] { folder.append(file, line + "\r\n"); });
        }
    }
    check_step();
}

}  // namespace tessal::ps::testing
