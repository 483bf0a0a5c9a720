#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace tessal::core {
class HotkeyService;
}

namespace tessal::ui {

// The names of the toolkit keys a hotkey field captures besides F1 to F24,
// digits and letters. Asterisk and plus are keypad keys only: spec_from_qt
// takes them with the keypad flag alone.
inline constexpr std::array<std::pair<int, QStringView>, 35> QT_KEY_NAMES = {{
    {Qt::Key_QuoteLeft, u"Backtick"},   {Qt::Key_AsciiTilde, u"Backtick"},  {Qt::Key_Space, u"Space"},
    {Qt::Key_Tab, u"Tab"},              {Qt::Key_Backtab, u"Tab"},          {Qt::Key_Return, u"Enter"},
    {Qt::Key_Enter, u"Enter"},          {Qt::Key_Insert, u"Insert"},        {Qt::Key_Delete, u"Delete"},
    {Qt::Key_Home, u"Home"},            {Qt::Key_End, u"End"},              {Qt::Key_PageUp, u"PageUp"},
    {Qt::Key_PageDown, u"PageDown"},    {Qt::Key_Pause, u"Pause"},          {Qt::Key_Minus, u"Minus"},
    {Qt::Key_Equal, u"Equals"},         {Qt::Key_Comma, u"Comma"},          {Qt::Key_Period, u"Period"},
    {Qt::Key_Slash, u"Slash"},          {Qt::Key_Backslash, u"Backslash"},  {Qt::Key_Semicolon, u"Semicolon"},
    {Qt::Key_Apostrophe, u"Quote"},     {Qt::Key_BracketLeft, u"LBracket"}, {Qt::Key_BracketRight, u"RBracket"},
    {Qt::Key_CapsLock, u"CapsLock"},    {Qt::Key_Left, u"Left"},            {Qt::Key_Up, u"Up"},
    {Qt::Key_Right, u"Right"},          {Qt::Key_Down, u"Down"},            {Qt::Key_Print, u"PrintScreen"},
    {Qt::Key_NumLock, u"NumLock"},      {Qt::Key_ScrollLock, u"ScrollLock"}, {Qt::Key_Menu, u"Apps"},
    {Qt::Key_Asterisk, u"NumpadMultiply"}, {Qt::Key_Plus, u"NumpadAdd"},
}};

// The chord text of a key press: modifiers first in the order Win, Ctrl, Alt,
// Shift; "" for Backspace (the blank chord that disables a hotkey); nothing for
// a pure modifier, key code 0, or a key without a name (so a shifted symbol
// such as Shift+8 is never captured as another physical key). The keypad flag
// picks the Numpad names and is never a modifier of the chord. text is the
// event's text, which the key code alone decides over. A key the toolkit
// names by its shifted symbol (Ctrl+Shift+1 arriving as "!") is read from the
// event's native virtual key instead, when that differs from the key code.
std::optional<QString> spec_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text = {},
                                    quint32 native_virtual_key = 0);

// A read-only field that captures the chord pressed in it. Esc restores the
// chord from before the click; Tab and Shift+Tab move the focus, as in every
// form. While it has the focus the program's hotkeys are suspended, so a
// registered chord reaches the field instead of running its action.
class HotkeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HotkeyEdit(const QString& spec = {}, QWidget* parent = nullptr);

    QString spec() const { return spec_; }
    void set_spec(const QString& spec);
    // The service to suspend while capturing; none: nothing is suspended.
    void set_hotkeys(core::HotkeyService* hotkeys) { hotkeys_ = hotkeys; }

signals:
    void specChanged(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Suspends the hotkeys while the field is visible, focused and in the active window.
    void take_hold();

    QString spec_;
    QString before_;
    core::HotkeyService* hotkeys_ = nullptr;
    std::shared_ptr<void> suspension_;  // held while take_hold's conditions last; released on destruction
};

}  // namespace tessal::ui
