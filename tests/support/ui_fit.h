#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace tessal::test {

// What a user would see cut or squashed in a shown widget tree: each visible
// label whose text needs more room than it was given (a wrapping label: more
// height at its width), and each visible button or box narrower than its text
// or lower than its own minimum height. One line per fault, naming the
// widget by its text and its size against the size it needs; and each one
// that runs past the edge of its parent, which cuts it off however well its
// own size fits. Empty when everything fits. Lay the tree out (show it,
// deliver its events) first.
inline QStringList fit_problems(const QWidget& root) {
    QStringList problems;
    const auto name = [](const QWidget* w, const QString& text) {
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
    };
    const auto fault = [&](const QWidget* w, const QString& text, const char* what, QSize has, QSize needs) {
        problems << QStringLiteral("%1 %2: %3x%4 < %5x%6")
                        .arg(name(w, text), QLatin1String(what))
                        .arg(has.width())
                        .arg(has.height())
                        .arg(needs.width())
                        .arg(needs.height());
    };
    QList<const QWidget*> widgets{&root};
    for (const QWidget* w : root.findChildren<const QWidget*>()) {
        widgets << w;
    }
    for (const QWidget* w : widgets) {
        if (w->isWindow() && w != &root) {
            continue;  // a window of its own (a menu, a tooltip) is checked where it shows
        }
        if (w != &root && !w->isVisibleTo(&root)) {
            continue;
        }
        const auto clipped = [&](const QWidget* shown, const QString& text) {
            const QWidget* parent = shown->parentWidget();
            if (shown != &root && parent != nullptr && !parent->rect().contains(shown->geometry())) {
                fault(shown, text, "runs past its parent", parent->size(),
                      {std::max(parent->width(), shown->geometry().right() + 1),
                       std::max(parent->height(), shown->geometry().bottom() + 1)});
            }
        };
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty()) {
                continue;
            }
            clipped(label, text);
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height()) {
                    fault(label, text, "wraps beyond its height", label->size(), {label->width(), needed});
                }
                continue;
            }
            // The label's own measure of the text it shows (a subclass may ask
            // its layout for more, as an eliding one does).
            const QSize needs = label->QLabel::sizeHint();
            if (needs.width() > label->width() || label->fontMetrics().height() > label->contentsRect().height()) {
                fault(label, text, "text cut", label->size(), needs);
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            const QString text = button->text();
            clipped(button, text);
            const QSize needs = button->sizeHint();
            if (!text.isEmpty() && needs.width() > button->width()) {
                fault(button, text, "text cut", button->size(), needs);
            }
            // Below the height it was given (a fixed or minimum height: a
            // layout that ran out of room squashes it) or lower than one line
            // of its text. A style sheet's min-height replaces a minimum set
            // in code, so a fixed height also shows as its maximum.
            const int declared = std::max(button->minimumHeight(),
                                          button->maximumHeight() < QWIDGETSIZE_MAX ? button->maximumHeight() : 0);
            const int floor = declared > 0 ? declared : button->minimumSizeHint().height();
            if (button->height() < floor || button->fontMetrics().height() > button->height()) {
                fault(button, text, "squashed", button->size(), {needs.width(), std::max(floor, needs.height())});
            }
        }
    }
    return problems;
}

}  // namespace tessal::test
