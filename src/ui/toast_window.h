#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTimer;
class QPropertyAnimation;

namespace tessal::ui {

// What one toast shows.
struct ToastSpec {
    QString kind;  // flash, notify or tip
    QString title;
    QString body;
    QString level = QStringLiteral("info");
    int ms = 4500;
    QByteArray thumb;
};

// How a toast window is made. Translucent: per-pixel alpha, its rounded
// corners blended over what lies beneath. Opaque: its corners cut by a mask,
// for a system that does not compose windows: there a translucent window's
// opacity is set without new pixels (the fade), which such a desktop ignores,
// so the toast would keep its first frame, drawn at opacity 0, and show
// nothing.
enum class ToastSurface { translucent, opaque };

// The surface this system's toasts need (platform::desktop_composed).
ToastSurface system_toast_surface();

// One frameless, never-focused toast. Built and used on the GUI thread only.
class ToastWindow : public QWidget {
    Q_OBJECT
    // What the fade animates: the window's opacity where the platform has
    // one (the offscreen and minimal platforms have none and would complain
    // about every frame); the fade's timing is the same everywhere.
    Q_PROPERTY(qreal fade READ fade WRITE set_fade)
public:
    ToastWindow(const ToastSpec& spec, ToastSurface surface, QWidget* parent = nullptr);

    const ToastSpec& spec() const { return spec_; }
    ToastSurface surface() const { return surface_; }
    // Lays the window out for a toast (also refills the flash window in place).
    void apply(const ToastSpec& spec);
    // Stops and restarts the life timer for the toast's ms (none at 0).
    void restart_timer();
    void fade_in();
    // Fades out, hides and emits dismissed; a second call while closing is ignored.
    void dismiss();
    // Eviction: stops timer and fade and hides at once.
    void dismiss_now();

    bool closing() const { return closing_; }
    bool has_thumbnail() const { return !thumb_.isNull(); }
    const QStringList& title_lines() const { return title_lines_; }
    const QStringList& body_lines() const { return body_lines_; }
    int text_left() const { return text_left_; }
    bool timer_active() const;
    qreal fade() const { return fade_level_; }
    void set_fade(qreal level);
    // Whether windows of the running platform can be made translucent.
    static bool platform_has_opacity();

signals:
    void dismissed(tessal::ui::ToastWindow* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void finish();

    ToastSpec spec_;
    ToastSurface surface_;
    QPixmap thumb_;
    QStringList title_lines_;
    QStringList body_lines_;
    int text_left_ = 0;
    QTimer* life_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    qreal fade_level_ = 1.0;
    bool closing_ = false;
    bool finished_ = false;
};

}  // namespace tessal::ui
