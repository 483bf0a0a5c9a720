#include "ui/hotkey_edit.h"

#include "core/hotkey_grammar.h"
#include "core/hotkeys.h"
#include "core/log.h"
#include "ui/error_text.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStringList>

namespace tessal::ui {

namespace {

const QString PLACEHOLDER = QStringLiteral("press keys…");

bool pure_modifier(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

std::optional<QString> key_name(int key, bool keypad) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const QString digit = QString::number(key - Qt::Key_0);
        return keypad ? QStringLiteral("Numpad") + digit : digit;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QString(QChar(u'A' + (key - Qt::Key_A)));
    }
    if (keypad) {
        switch (key) {
        case Qt::Key_Minus:
            return QStringLiteral("NumpadSubtract");
        case Qt::Key_Period:
            return QStringLiteral("NumpadDecimal");
        case Qt::Key_Slash:
            return QStringLiteral("NumpadDivide");
        default:
            break;
        }
    } else if (key == Qt::Key_Asterisk || key == Qt::Key_Plus) {
        // Shift+8 and Shift+= arrive as these: another physical key than the
        // keypad's, so they are not captured.
        return std::nullopt;
    }
    for (const auto& [code, name] : QT_KEY_NAMES) {
        if (code == key) {
            return name.toString();
        }
    }
    return std::nullopt;
}

// Windows reports Shift+1 as "!" but keeps the physical key in the virtual
// key: digits and letters share their codes with the toolkit's, the
// punctuation keys are the OEM codes the hotkey grammar names.
std::optional<QString> virtual_key_name(quint32 vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        return QString(QChar(static_cast<char16_t>(vk)));
    }
    static constexpr std::pair<quint32, QStringView> OEM[] = {
        {0xC0, u"Backtick"}, {0xBD, u"Minus"},     {0xBB, u"Equals"},    {0xBC, u"Comma"},
        {0xBE, u"Period"},   {0xBF, u"Slash"},     {0xDC, u"Backslash"}, {0xBA, u"Semicolon"},
        {0xDE, u"Quote"},    {0xDB, u"LBracket"},  {0xDD, u"RBracket"},
    };
    for (const auto& [code, name] : OEM) {
        if (code == vk) {
            return name.toString();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> spec_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                    quint32 native_virtual_key) {
    Q_UNUSED(text);
    if (key == 0 || pure_modifier(key)) {
        return std::nullopt;
    }
    if (key == Qt::Key_Backspace) {
        return QString();
    }
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    std::optional<QString> name = key_name(key, keypad);
    if (!name && native_virtual_key != 0 && native_virtual_key != static_cast<quint32>(key)) {
        name = virtual_key_name(native_virtual_key);
    }
    if (!name) {
        return std::nullopt;
    }
    QStringList parts;
    if (modifiers.testFlag(Qt::MetaModifier)) {
        parts << QStringLiteral("Win");
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        parts << QStringLiteral("Ctrl");
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        parts << QStringLiteral("Alt");
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        parts << QStringLiteral("Shift");
    }
    parts << *name;
    return parts.join(QLatin1Char('+'));
}

HotkeyEdit::HotkeyEdit(const QString& spec, QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    setPlaceholderText(PLACEHOLDER);
    setToolTip(QStringLiteral("Click, then press the key combination. Backspace clears, Esc cancels."));
    spec_ = spec.trimmed();
    setText(spec_.isEmpty() ? QString() : core::human_hotkey(spec_));
}

void HotkeyEdit::set_spec(const QString& spec) {
    spec_ = spec.trimmed();
    setText(spec_.isEmpty() ? QString() : core::human_hotkey(spec_));
    emit specChanged(spec_);
}

void HotkeyEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        set_spec(before_);
        clearFocus();
        return;
    }
    if (const std::optional<QString> chord = spec_from_qt(event->key(), event->modifiers(), event->text(), event->nativeVirtualKey())) {
        set_spec(*chord);
    }
}

void HotkeyEdit::take_hold() {
    // Only a field the user can type into holds the hotkeys: a focus-in that
    // reaches a hidden field, or one in a window in the background, must not
    // leave every hotkey off after the window has gone.
    if (hotkeys_ == nullptr || suspension_ || !isVisible() || !hasFocus() || !window()->isActiveWindow()) {
        return;
    }
    try {
        suspension_ = hotkeys_->suspend_for_capture();
    } catch (...) {
        core::log(QStringLiteral("ui.settings"),
                  QStringLiteral("hotkeys not suspended for capture: %1").arg(error_text(std::current_exception())));
    }
}

void HotkeyEdit::focusInEvent(QFocusEvent* event) {
    before_ = spec_;
    setPlaceholderText(QStringLiteral("press keys… (Backspace clears, Esc cancels)"));
    QLineEdit::focusInEvent(event);
    take_hold();
}

void HotkeyEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (window()->isActiveWindow()) {
            take_hold();
        } else {
            suspension_.reset();  // the user went to another program: its chords are hotkeys again
        }
    }
    QLineEdit::changeEvent(event);
}

void HotkeyEdit::focusOutEvent(QFocusEvent* event) {
    setPlaceholderText(PLACEHOLDER);
    // Tab into the next hotkey field hands the hold over, so the hotkeys never
    // come alive in between (the focus widget is already the new one here).
    auto* next = qobject_cast<HotkeyEdit*>(QApplication::focusWidget());
    if (next != nullptr && next != this && next->hotkeys_ == hotkeys_ && !next->suspension_) {
        next->suspension_ = std::move(suspension_);
    }
    suspension_.reset();
    QLineEdit::focusOutEvent(event);
}

void HotkeyEdit::hideEvent(QHideEvent* event) {
    // A window closed or hidden with the field focused sends no focus-out.
    suspension_.reset();
    QLineEdit::hideEvent(event);
}

}  // namespace tessal::ui
