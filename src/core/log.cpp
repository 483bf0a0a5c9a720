// Interim synchronous log: formats and appends one line per call. The writer
// thread, masking, rotation, ring and listeners replace this.
#include "core/log.h"

#include <QDateTime>
#include <QFile>

#include <mutex>

namespace tessal::core {

namespace {
std::mutex g_mutex;
QString g_path;
}  // namespace

void log(const QString& component, const QString& message) {
    QString msg = message;
    msg.replace(u'\r', u' ').replace(QStringLiteral("\n"), QStringLiteral(" | "));
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + component + QStringLiteral(": ") + msg;
    std::lock_guard lock(g_mutex);
    if (g_path.isEmpty()) {
        return;
    }
    QFile f(g_path);
    if (f.open(QIODevice::Append)) {
        f.write((line + QStringLiteral("\r\n")).toUtf8());
    }
}

QString mask_accessions(const QString& text) { return text; }
QString current_log_path() { std::lock_guard lock(g_mutex); return g_path; }
void set_log_path(const QString& path) { std::lock_guard lock(g_mutex); g_path = path; }
void start_writer() {}
bool flush(double) { return true; }
void stop_writer(double) {}
QStringList recent_lines(int) { return {}; }
ListenerId add_listener(LogListener) { return 0; }
void remove_listener(ListenerId) {}

}  // namespace tessal::core
