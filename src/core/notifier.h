#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>

namespace tessal::core {

// Levels of notify and accents of flash, in order. Any other word shows as info.
inline constexpr std::array<QStringView, 5> LEVELS = {u"info", u"ok", u"busy", u"warn", u"error"};

// The level word as an implementation shows it: one of LEVELS, else "info".
QStringView shown_level(QStringView word);

// How every part of the program talks to the user: the tray application's
// toasts, the console modes' printed lines, or nothing. Callers pass short
// status texts written for the user, never report or clipboard text. Every
// operation may be called from any thread and never throws.
class Notifier {
public:
    virtual ~Notifier() = default;

    // One transient status line; ms 0 keeps it until the next flash. thumb_png
    // is an optional image (PNG, or a packed device-independent bitmap).
    virtual void flash(const QString& text, int ms = 1400, QStringView accent = u"info",
                       const QByteArray& thumb_png = {}) = 0;
    // A headline toast with a body, shown 4.5 s.
    virtual void notify(const QString& title, const QString& body, QStringView level = u"info") = 0;
    // A short one-line hint.
    virtual void tip(const QString& text, int ms = 1600) = 0;
    // Pipeline activity (tray icon colour, the READY/BUSY pill).
    virtual void set_busy(bool busy) = 0;
};

// Drops every message; only the busy flag is kept. For headless runs.
class NullNotifier final : public Notifier {
public:
    void flash(const QString&, int = 1400, QStringView = u"info", const QByteArray& = {}) override {}
    void notify(const QString&, const QString&, QStringView = u"info") override {}
    void tip(const QString&, int = 1600) override {}
    void set_busy(bool busy) override { busy_ = busy; }

    bool busy() const { return busy_; }

private:
    std::atomic<bool> busy_{false};
};

}  // namespace tessal::core
