#pragma once

#include "ui/page.h"

#include <QString>

#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace tessal::ui {

struct UiContext;

// The browser name shown for a Tessal AI window's process: Edge, Chrome,
// Firefox, Brave, else the process name without ".exe".
QString browser_name(const QString& process_name);

// The Tessal AI service's page: it runs in the user's own browser, so the page
// is a launcher, a status line and the transfer buttons.
class TessalPage : public Page {
    Q_OBJECT
public:
    static constexpr int STATUS_POLL_MS = 2000;

    explicit TessalPage(UiContext& context, QWidget* parent = nullptr);

    QString url() const;
    void open_external();
    QString status_text() const;

    void refresh() override;
    void set_current(bool current) override;

    // What a user sees, for tests.
    QString status_line() const;
    QString status_style() const;
    QString address_line() const;
    // Why the last "Open" did not open the page; blank after one that did.
    QString open_error() const;
    bool polling() const;
    QStringList button_texts() const;
    QString hotkey_line() const;

protected:
    // The timer pauses while the window is hidden (the program in the tray)
    // and picks up again when it is shown with this page current.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void show_keys();
    UiContext& context_;
    QLabel* status_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* open_error_ = nullptr;
    QLabel* hotkeys_ = nullptr;
    QTimer* timer_ = nullptr;
    bool current_ = false;
    std::vector<QPushButton*> buttons_;
};

}  // namespace tessal::ui
