#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

#include <array>
#include <utility>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace tessal::ui {

// The one dark theme: every colour, radius and font of the interface comes from
// here (the pace widget alone keeps its own palette).
struct Token {
    QStringView name;
    QStringView value;
};

inline constexpr std::array<Token, 16> TOKENS = {{
    {u"BG", u"#0b1220"},       {u"PANEL", u"#111827"},  {u"PANEL_2", u"#162033"},
    {u"BORDER", u"#1f2a3c"},   {u"TEXT", u"#e5e7eb"},   {u"MUTED", u"#94a3b8"},
    {u"ACCENT", u"#2563eb"},   {u"GREY", u"#64748b"},   {u"ACCENT_HOVER", u"#3b82f6"},
    {u"OK", u"#22c55e"},       {u"WARN", u"#f59e0b"},   {u"ERR", u"#ef4444"},
    {u"INFO", u"#38bdf8"},     {u"PURPLE", u"#7c3aed"}, {u"TEAL", u"#14b8a6"},
    {u"RADIUS", u"10"},
}};

// Accent colour token of each message level.
inline constexpr std::array<std::pair<QStringView, QStringView>, 5> LEVEL_COLORS = {{
    {u"info", u"INFO"}, {u"ok", u"OK"}, {u"busy", u"WARN"}, {u"warn", u"WARN"}, {u"error", u"ERR"},
}};

// The value of a token ("#rrggbb", or "10" for RADIUS); blank for an unknown name.
QString token(QStringView name);

// A token name gives its colour, any other text is read as a colour; an alpha
// other than 255 is set on the result.
QColor qcolor(QStringView token_or_colour, int alpha = 255);

// The colour of a level word; any word outside LEVEL_COLORS is info's.
QColor level_color(QStringView level);

// "Segoe UI Variable" when installed, else "Segoe UI". Cached once a GUI
// application exists; before that the answer is "Segoe UI" and nothing is cached.
QString font_family();

QFont default_font(int point_size = 10);
// "Cascadia Mono", else the system's fixed-width font: the log and audit views.
QFont mono_font(int point_size = 9);
// Gives a text view mono_font at that size. A font set in code alone loses to
// the application's sheet, whose rule for every widget names the interface
// family at 13 px, so the same families and size also go on the widget's own
// sheet (through set_style_once), which wins over the application's.
void use_mono_font(QWidget* widget, int point_size = 9);

// The application's style sheet, applied once at start-up.
QString build_qss();

// The focus mark: a ring in the accent's bright shade, FOCUS_MARGIN pixels
// outside the control, shown while a control has the focus the keyboard gave
// it (Tab, a shortcut). Text fields, lists and combo boxes instead turn their
// own border to the accent. The system's own focus rectangle is never drawn.
inline constexpr int FOCUS_MARGIN = 3;
// Paints the ring inside `outer` (the control's rectangle grown by FOCUS_MARGIN).
void paint_focus_mark(QPainter& painter, const QRectF& outer);
// Whether a focused widget shows the ring (false for the ones whose border
// marks their focus).
bool takes_focus_ring(const QWidget& widget);

// The theme for the whole application, once at start-up: the style sheet, the
// default font, the focus mark (its style and the frame that follows the
// keyboard focus), and window shapes for menus, tooltips and drop-down lists.
// Those are windows of their own; an opaque window would show the sheet's
// rounded panel inside a square of background, so they are made transparent
// (and without the system's square shadow) before their window exists.
void apply_theme(QApplication& app);

// Applies a per-widget sheet only when it differs from the last one applied
// through here (kept in the widget's _tsh_css property). Re-applying an equal
// sheet would re-polish the widget and its children on every UI tick.
bool set_style_once(QWidget* widget, const QString& sheet);

}  // namespace tessal::ui
