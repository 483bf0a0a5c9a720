#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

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
};

}  // namespace tessal::ui
