/*
 * Joins a line edit to a checkable button whose toggled signal switches the echo mode and the
 * button's label together. Masking the value again therefore only means unchecking the button,
 * which is what both conceal() and hiding the widget do.
 */
#include "ui/secret_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace tessal::ui {

SecretEdit::SecretEdit(const QString& value, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(value, this)), reveal_(new QPushButton(QStringLiteral("Reveal"), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    edit_->setEchoMode(QLineEdit::Password);
    reveal_->setCheckable(true);
    reveal_->setProperty("class", QStringLiteral("flat"));
    row->addWidget(edit_, 1);
    row->addWidget(reveal_);
    connect(reveal_, &QPushButton::toggled, this, [this](bool shown) {
        edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        reveal_->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Reveal"));
    });
}

QString SecretEdit::text() const { return edit_->text(); }

void SecretEdit::setText(const QString& value) { edit_->setText(value); }

// Harmless on a masked field: toggled fires only when the checked state changes.
void SecretEdit::conceal() { reveal_->setChecked(false); }

void SecretEdit::hideEvent(QHideEvent* event) {
    conceal();
    QWidget::hideEvent(event);
}

}  // namespace tessal::ui
