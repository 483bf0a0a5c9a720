#pragma once

#include "ui/page.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tessal::ui {

struct UiContext;
class OrbellWidget;

// The productivity timer's page: hosts the one pace widget while it is docked,
// moves it in and out, repeats the timer's buttons and carries its settings.
class OrbellPage : public Page {
    Q_OBJECT
public:
    explicit OrbellPage(UiContext& context, QWidget* parent = nullptr);
    ~OrbellPage() override;

    void refresh() override;
    void pop_out();
    void dock();

    // What a user sees, for tests.
    QPushButton* pop_out_button() const { return pop_out_; }
    QPushButton* dock_button() const { return dock_; }
    QLabel* placeholder() const { return placeholder_; }
    QLineEdit* cases_field() const { return cases_; }
    QLineEdit* minutes_field() const { return minutes_; }
    QCheckBox* sound_box() const { return sound_; }
    QPushButton* apply_button() const { return apply_; }
    QString shown_error() const;
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_buttons();
    void host_widget();
    void load_form();
    void apply_options();

    UiContext& context_;
    QPointer<OrbellWidget> widget_;
    bool owns_widget_ = false;
    bool refilling_ = false;
    QVBoxLayout* host_ = nullptr;
    QPushButton* pop_out_ = nullptr;
    QPushButton* dock_ = nullptr;
    QPushButton* pause_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* blocks_met_ = nullptr;
    QLineEdit* cases_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QCheckBox* on_top_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace tessal::ui
