#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace tessal::ui {

// A masked field with a Reveal button: the value is shown in clear only while
// the user holds Reveal pressed in, and masked again whenever the field goes
// out of sight.
class SecretEdit : public QWidget {
    Q_OBJECT
public:
    explicit SecretEdit(const QString& value = {}, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& value);
    // Masks the value again (Reveal released).
    void conceal();

    QLineEdit* line_edit() const { return edit_; }
    QPushButton* reveal_button() const { return reveal_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* edit_;
    QPushButton* reveal_;
};

}  // namespace tessal::ui
