#include "core/console_notifier.h"

#include "core/edition.h"

namespace tessal::core {

ConsoleNotifier::ConsoleNotifier(std::FILE* stream) : stream_(stream) {}

void ConsoleNotifier::flash(const QString& text, int, QStringView, const QByteArray&) {
    print(text);
}

void ConsoleNotifier::notify(const QString& title, const QString& body, QStringView) {
    print(title + QStringLiteral(": ") + body);
}

void ConsoleNotifier::tip(const QString& text, int) {
    print(text);
}

void ConsoleNotifier::set_busy(bool busy) {
    busy_ = busy;
}

void ConsoleNotifier::print(const QString& line) {
    try {
        const QByteArray bytes = (scrub_text(line) + u'\n').toUtf8();
        std::lock_guard lock(mutex_);
        std::FILE* out = stream_ != nullptr ? stream_ : stdout;
        if (out == nullptr) {
            return;
        }
        // Failures (a closed console, a broken pipe) are the reader's loss only.
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
        std::fflush(out);
        std::clearerr(out);
    } catch (...) {
        // A notifier never throws into its caller.
    }
}

}  // namespace tessal::core
