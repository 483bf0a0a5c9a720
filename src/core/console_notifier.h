#pragma once

#include "core/notifier.h"

#include <cstdio>
#include <mutex>

namespace tessal::core {

// The notifier of the command-line modes: each message is one printed line
// (flash and tip their text, notify "title: body"), scrubbed for the running
// edition, written whole and flushed at once so lines of several threads never
// interleave. A closed or broken stream is ignored.
class ConsoleNotifier final : public Notifier {
public:
    // No stream: the process's standard output, looked up at each call.
    explicit ConsoleNotifier(std::FILE* stream = nullptr);

    void flash(const QString& text, int ms = 1400, QStringView accent = u"info",
               const QByteArray& thumb_png = {}) override;
    void notify(const QString& title, const QString& body, QStringView level = u"info") override;
    void tip(const QString& text, int ms = 1600) override;
    void set_busy(bool busy) override;

    bool busy() const { return busy_; }

private:
    void print(const QString& line);

    std::FILE* stream_;
    std::mutex mutex_;
    std::atomic<bool> busy_{false};
};

}  // namespace tessal::core
