#pragma once

#include "ui/page.h"

#include <QStringList>

#include <deque>

class QLineEdit;
class QPlainTextEdit;
class QLabel;

namespace tessal::ui {

struct UiContext;

// A live view of the program's log with a substring filter. Lines arrive
// already masked, through the main window's log fan-out.
class LogPage : public Page {
    Q_OBJECT
public:
    static constexpr int KEEP = 2000;

    explicit LogPage(UiContext& context, QWidget* parent = nullptr);

    void append_log_line(const QString& line) override;
    void append_log_lines(const QStringList& lines) override;
    void refresh() override {}
    void open_folder();
    void copy_all();

    // What the view shows and the ring holds, for tests.
    QString view_text() const;
    int ring_size() const { return static_cast<int>(ring_.size()); }
    QLineEdit* filter_field() const { return filter_; }
    // Why the last Copy put nothing on the clipboard; blank after one that did.
    QString copy_error() const;

private:
    bool matches(const QString& line) const;
    void render();
    void bring_up_to_date();
    void showEvent(QShowEvent* event) override;

    UiContext& context_;
    std::deque<QString> ring_;
    QString needle_;
    QLineEdit* filter_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* copy_error_ = nullptr;
    bool stale_ = false;  // lines arrived while hidden: the view renders when shown
};

}  // namespace tessal::ui
