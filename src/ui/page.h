#pragma once

#include "core/log.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tessal::ui {

// A page of the main window: a plain widget built from the UI context. The
// window calls these; a page overrides what it needs.
class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // On every show of the page, and each second while it is current and the
    // window is visible.
    virtual void refresh() {}
    // One log line, on the GUI thread.
    virtual void append_log_line(const QString& line) { Q_UNUSED(line); }
    // The lines logged since the last batch, oldest first, on the GUI thread.
    virtual void append_log_lines(const QStringList& lines) {
        for (const QString& line : lines) {
            append_log_line(line);
        }
    }
    virtual void set_current(bool current) { Q_UNUSED(current); }
    // A compliance result arrived (the checks run off the GUI thread).
    virtual void compliance_changed() {}

    // The window's log fan-out. Lines the page already read when it was built
    // are skipped; the rest reach append_log_lines now while the page is seen,
    // or are held (the newest HELD_MAX) until it is shown.
    void take_log_lines(const std::vector<core::LogLine>& lines);
    static constexpr int HELD_MAX = 2000;

protected:
    // The last n lines of the log for a page being built; lines up to these
    // never reach append_log_lines again.
    QStringList recent_log_lines(int n);
    void showEvent(QShowEvent* event) override;

private:
    std::uint64_t log_through_ = 0;
    QStringList held_;
};

}  // namespace tessal::ui
