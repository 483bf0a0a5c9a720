#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QTimer;

namespace tessal::ui {

inline constexpr int COUNTDOWN_S = 5;
inline constexpr char16_t DETECT_TEXT[] = u"Click into your report editor now. Detecting in {n}...";
inline constexpr char16_t PROBE_TEXT[] = u"Click into your report editor now. Probing in {n}...";
inline constexpr char16_t CHECK_TEXT[] = u"Click into the report you dictate in now. Checking in {n}...";

// Carries a tool's result from the job worker to the GUI thread. deliver() may
// be called from any thread at any time; a result arriving after the bridge's
// owner is gone (late in shutdown) is dropped.
class ResultBridge : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariant&)>;
    ResultBridge(Handler handler, QObject* parent);
    ~ResultBridge() override;

    // The callable to hand to an action as its done callback; safe to call
    // after this bridge is destroyed.
    std::function<void(QVariant)> deliverer() const;
    void deliver(const QVariant& result);

signals:
    void ready(const QVariant& result);

private:
    struct Shared {
        std::mutex mutex;
        ResultBridge* bridge = nullptr;
    };
    Handler handler_;
    std::shared_ptr<Shared> shared_;
};

// A five-second countdown that never takes the focus, so the click the user
// makes meanwhile lands in their editor; runs its action at zero. Deletes
// itself when closed: hold it by QPointer.
class CountdownDialog : public QWidget {
    Q_OBJECT
public:
    CountdownDialog(const QString& text, std::function<void()> action, int seconds = COUNTDOWN_S,
                    QWidget* parent = nullptr);

    void start();
    void cancel();
    // One second of the countdown (the timer's tick; tests call it).
    void tick();

    int seconds_left() const { return seconds_; }
    QString shown_text() const;

signals:
    // Cancel was pressed (or cancel() called); the action will not run.
    void cancelled();

private:
    QString text_;
    std::function<void()> action_;
    int seconds_;
    QLabel* label_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The probe's lines, read-only; opened window-modal with open().
class ProbeDialog : public QDialog {
    Q_OBJECT
public:
    ProbeDialog(const QStringList& lines, QWidget* parent = nullptr);
};

// The Check my setup result, read-only; opened window-modal with open().
class SetupCheckDialog : public QDialog {
    Q_OBJECT
public:
    SetupCheckDialog(const QString& summary, const QStringList& lines, QWidget* parent = nullptr);
    QString summary() const { return summary_; }
    QStringList lines() const { return lines_; }

private:
    QString summary_;
    QStringList lines_;
};

}  // namespace tessal::ui
