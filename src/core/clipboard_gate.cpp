#include "core/clipboard_gate.h"

#include "core/config.h"
#include "core/log.h"
#include "platform/clock.h"

namespace tessal::core {

ClipboardGate::ClipboardGate(const Config& cfg, const RegistryReader& reader, const platform::Clock& clock,
                             bool on_windows)
    : cfg_(cfg), reader_(reader), clock_(clock), on_windows_(on_windows) {}

QString ClipboardGate::policy() const {
    return cfg_.word(u"Privacy", u"ClipboardPolicy");
}

ClipboardSettings ClipboardGate::settings(bool fresh) {
    const auto now = clock_.monotonic();
    if (!fresh) {
        std::lock_guard guard(mutex_);
        if (cache_ && now - cache_->first < std::chrono::duration<double>(CACHE_S)) {
            return cache_->second;
        }
    }
    // Read outside the lock: two callers refreshing at once is harmless.
    const ClipboardSettings read = clipboard_settings(reader_, on_windows_);
    std::lock_guard guard(mutex_);
    cache_.emplace(now, read);
    return read;
}

std::optional<QString> ClipboardGate::block_reason() {
    try {
        const QString p = policy();
        if (p != u"block" && p != u"strict") {
            return std::nullopt;  // warn never refuses, so the registry is not read
        }
        return clipboard_block_reason(settings(), p);
    } catch (const std::exception& e) {
        log(QStringLiteral("compliance"), QStringLiteral("clipboard gate failed open: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log(QStringLiteral("compliance"), QStringLiteral("clipboard gate failed open: unknown error"));
    }
    return std::nullopt;
}

}  // namespace tessal::core
