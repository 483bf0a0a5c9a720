/*
 * Turns the token table into colours, fonts and one application style sheet, and adds what the
 * sheet does not do: see-through popup windows and a focus ring for keyboard users. apply_theme()
 * ties it together: it installs the style, the focus marker and the popup filter once per
 * application and rebuilds the sheet on each call. The marker picks the control that gets the
 * ring, and the frame it places there takes its margin, mask and drawing from the style. Widgets
 * with a sheet of their own go through set_style_once(), which skips a sheet it has already set.
 */
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusFrame>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleHintReturnMask>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include <mutex>

namespace tessal::ui {

// Compares names exactly, case included. An unknown name gives an empty string, which qcolor()
// uses to tell a token from a plain colour.
QString token(QStringView name) {
    for (const Token& t : TOKENS) {
        if (t.name == name) {
            return t.value.toString();
        }
    }
    return {};
}

// Takes a token name or any text QColor can read: a token is looked up first, while "#ff0000"
// matches none and is parsed as it stands. A misspelt token is parsed as a colour too and, if it
// is not one, gives an invalid QColor.
QColor qcolor(QStringView token_or_colour, int alpha) {
    const QString value = token(token_or_colour);
    QColor colour = QColor::fromString(value.isEmpty() ? token_or_colour : QStringView(value));
    // 255 means "leave the alpha alone", so a colour that carries its own transparency keeps it;
    // any other value replaces that alpha.
    if (alpha != 255) {
        colour.setAlpha(alpha);
    }
    return colour;
}

// A level that the table does not list gets the INFO colour, so callers need not check the word
// first.
QColor level_color(QStringView level) {
    for (const auto& [word, name] : LEVEL_COLORS) {
        if (word == level) {
            return qcolor(name);
        }
    }
    return qcolor(u"INFO");
}

QString font_family() {
    static std::once_flag once;
    static QString cached;
    // The font database needs a running QGuiApplication. This test comes before call_once so that
    // a call made too early gets the plain family without fixing it for the rest of the run; the
    // first call with an application does the lookup, and its answer is kept.
    if (QGuiApplication::instance() == nullptr) {
        return QStringLiteral("Segoe UI");
    }
    std::call_once(once, [] {
        cached = QFontDatabase::families().contains(QStringLiteral("Segoe UI Variable"))
                     ? QStringLiteral("Segoe UI Variable")
                     : QStringLiteral("Segoe UI");
    });
    return cached;
}

QFont default_font(int point_size) {
    QFont font(font_family(), point_size);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont mono_font(int point_size) {
    QFont mono(QStringLiteral("Cascadia Mono"), point_size);
    mono.setStyleHint(QFont::Monospace);
    // The system's fixed font comes second, so the text stays monospaced where Cascadia Mono is
    // not installed.
    mono.setFamilies({QStringLiteral("Cascadia Mono"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    return mono;
}

// Sets the font twice, on the widget and in a sheet of its own. The application sheet's rule for *
// names a family and a size, and a style sheet wins over setFont(), so the font alone would have
// no effect on a widget under that sheet; the widget's own sheet outranks the application's. It
// takes the place of any sheet the widget had before.
void use_mono_font(QWidget* widget, int point_size) {
    if (widget == nullptr) {
        return;
    }
    const QFont mono = mono_font(point_size);
    widget->setFont(mono);
    QStringList families;
    for (const QString& family : mono.families()) {
        // Quoted because family names may hold spaces; the generic monospace added after the loop
        // is a keyword and has to stay unquoted.
        families << QLatin1Char('"') + family + QLatin1Char('"');
    }
    families << QStringLiteral("monospace");
    set_style_once(widget, QStringLiteral("font-family: %1; font-size: %2pt;")
                               .arg(families.join(QStringLiteral(", ")))
                               .arg(point_size));
}

namespace {

// Replaces {TOKEN} names in a sheet template with their values.
QString fill(QString sheet) {
    // The closing brace is part of the search text, so {PANEL} does not match inside {PANEL_2},
    // whatever the order of the table. The sheet's own rule braces are followed by a space and are
    // left alone.
    for (const Token& t : TOKENS) {
        sheet.replace(QLatin1Char('{') + t.name.toString() + QLatin1Char('}'), t.value.toString());
    }
    return sheet;
}

// The drop-down list is a plain list (combobox-popup 0), styled like the other
// views, rather than a menu drawn in the system's highlight; the window around
// it paints nothing, so the list's rounded panel is the popup's shape.
// Qt drops a corner radius larger than half a widget's height, so the 11 px
// chips and pills carry a minimum height that keeps them round.
// Backgrounds are scoped to the widgets that own them: a global QWidget
// background rule would paint the page colour over every plain container
// inside a card.
// An unticked box or radio is only its outline, so that outline is GREY, which
// stands out from the page, the cards and the box's own fill (BORDER would
// all but vanish on them).
constexpr const char* QSS = R"(
* { font-family: "{FONT}", "Segoe UI", sans-serif; font-size: 13px; color: {TEXT}; }
QMainWindow, QDialog, QStackedWidget, QScrollArea > QWidget > QWidget { background: {BG}; }
QLabel { background: transparent; }
QLabel[role="muted"] { color: {MUTED}; }
QLabel[role="title"] { font-size: 18px; font-weight: 600; }
QLabel[role="subtitle"] { font-size: 14px; font-weight: 600; }
QLabel[role="chip"] { background: {PANEL_2}; border: 1px solid {BORDER}; border-radius: 11px; padding: 2px 10px; color: {MUTED}; font-size: 12px; min-height: 16px; }
QLabel[pill="ready"], QLabel[pill="busy"], QLabel[pill="paused"] { border-radius: 11px; padding: 2px 12px; min-height: 18px; font-weight: 700; font-size: 11px; letter-spacing: 1px; color: white; }
QLabel[pill="ready"] { background: {OK}; }
QLabel[pill="busy"] { background: {WARN}; }
QLabel[pill="paused"] { background: {GREY}; }
QFrame#card { background: {PANEL}; border: 1px solid {BORDER}; border-radius: {RADIUS}px; }
QFrame#navrail { background: {PANEL}; border: none; border-right: 1px solid {BORDER}; }
QFrame#topbar { background: {PANEL}; border: none; border-bottom: 1px solid {BORDER}; }
QFrame[banner="warn"] { background: rgba(245, 158, 11, 0.12); border: 1px solid {WARN}; border-radius: {RADIUS}px; }
QPushButton { background: {PANEL_2}; border: 1px solid {BORDER}; border-radius: {RADIUS}px; color: {TEXT}; padding: 6px 14px; min-height: 18px; }
QPushButton:hover { border-color: {ACCENT_HOVER}; }
QPushButton:pressed { background: {BORDER}; }
QPushButton:disabled { color: {GREY}; background: {PANEL}; }
QPushButton[class="primary"] { background: {ACCENT}; border-color: {ACCENT}; color: white; font-weight: 600; }
QPushButton[class="primary"]:hover { background: {ACCENT_HOVER}; border-color: {ACCENT_HOVER}; }
QPushButton[class="primary"]:disabled { background: {BORDER}; border-color: {BORDER}; color: {GREY}; }
QPushButton[class="secondary"] { background: transparent; }
QPushButton[class="secondary"]:hover { background: {PANEL_2}; }
QPushButton[class="danger"] { background: transparent; border-color: {ERR}; color: {ERR}; }
QPushButton[class="danger"]:hover { background: rgba(239, 68, 68, 0.15); }
QPushButton[class="flat"] { background: transparent; border-color: transparent; color: {MUTED}; padding: 4px 8px; }
QPushButton[class="flat"]:hover { color: {TEXT}; background: {PANEL_2}; }
QPushButton[class="flat"]:disabled { color: {GREY}; }
QPushButton[nav="true"] { background: transparent; border: 1px solid transparent; border-radius: {RADIUS}px; color: {MUTED}; text-align: left; padding: 8px 12px; font-size: 13px; }
QPushButton[nav="true"]:hover { background: {PANEL_2}; color: {TEXT}; }
QPushButton[nav="true"]:checked { background: {PANEL_2}; border-color: {BORDER}; color: {TEXT}; font-weight: 600; }
QToolButton { background: transparent; border: 1px solid transparent; border-radius: 8px; color: {MUTED}; padding: 4px; }
QToolButton:hover, QToolButton:checked { background: {PANEL_2}; color: {TEXT}; border-color: {BORDER}; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: {BG}; border: 1px solid {BORDER}; border-radius: 8px; padding: 5px 8px; color: {TEXT}; selection-background-color: {ACCENT}; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus { border-color: {ACCENT}; }
QLineEdit:disabled, QComboBox:disabled { color: {GREY}; }
QLineEdit[invalid="true"] { border-color: {ERR}; }
QComboBox { combobox-popup: 0; }
QComboBox::drop-down { width: 22px; border: none; }
QComboBox::down-arrow { image: url(:/resources/ui/arrow-down.png); width: 10px; height: 6px; margin-right: 8px; }
QComboBoxPrivateContainer { background: transparent; border: none; }
QComboBox QAbstractItemView { background: {PANEL}; border: 1px solid {BORDER}; border-radius: 8px; padding: 4px; outline: none; selection-background-color: {PANEL_2}; selection-color: {TEXT}; }
QComboBox QAbstractItemView::item { min-height: 22px; padding: 2px 8px; border: none; border-radius: 6px; color: {TEXT}; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover { background: {PANEL_2}; color: {TEXT}; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 0px; border: none; }
QCheckBox, QRadioButton { spacing: 8px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; border: 1px solid {GREY}; border-radius: 4px; background: {BG}; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: {ACCENT}; border-color: {ACCENT}; }
QCheckBox::indicator:checked { image: url(:/resources/ui/check.png); }
QRadioButton::indicator:checked { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 white, stop: 0.36 white, stop: 0.46 {ACCENT}, stop: 1 {ACCENT}); }
QGroupBox { border: 1px solid {BORDER}; border-radius: {RADIUS}px; margin-top: 12px; padding-top: 8px; color: {MUTED}; font-weight: 600; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0px 4px; }
QScrollBar:vertical { width: 8px; background: transparent; margin: 0px; }
QScrollBar:horizontal { height: 8px; background: transparent; margin: 0px; }
QScrollBar::handle { background: {BORDER}; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: {GREY}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea { border: none; background: transparent; }
QTabWidget::pane { border: 1px solid {BORDER}; border-radius: {RADIUS}px; }
QTabBar::tab { background: transparent; color: {MUTED}; padding: 7px 14px; border-top-left-radius: 8px; border-top-right-radius: 8px; margin-right: 2px; }
QTabBar::tab:hover { color: {TEXT}; }
QTabBar::tab:selected { background: {PANEL}; color: {TEXT}; border: 1px solid {BORDER}; }
QToolTip { background: {PANEL_2}; color: {TEXT}; border: 1px solid {BORDER}; border-radius: 6px; padding: 4px 8px; }
QMenu { background: {PANEL}; border: 1px solid {BORDER}; border-radius: 8px; padding: 6px; }
QMenu::item { padding: 6px 24px 6px 12px; border: 1px solid transparent; border-radius: 6px; color: {TEXT}; }
QMenu::item:selected { background: {PANEL_2}; border-color: {ACCENT_HOVER}; }
QMenu::item:disabled { color: {GREY}; }
QMenu QLabel[menu="heading"] { color: {MUTED}; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QMenu QLabel[menu="note"] { color: {MUTED}; }
QMenu QLabel[menu="note"]:disabled { color: {GREY}; }
QMenu::separator { height: 1px; background: {BORDER}; margin: 6px 4px; }
QMenu::indicator { width: 14px; height: 14px; }
QTableView, QTreeView, QListView { background: {PANEL}; alternate-background-color: {PANEL_2}; border: 1px solid {BORDER}; border-radius: 8px; gridline-color: {BORDER}; selection-background-color: {PANEL_2}; selection-color: {TEXT}; }
QTableView:focus, QTreeView:focus, QListView:focus { border-color: {ACCENT}; }
QComboBox QAbstractItemView:focus { border-color: {BORDER}; }
QTableView::item, QTreeView::item, QListView::item { padding: 4px 6px; }
QHeaderView { background: {PANEL}; border: none; }
QTableCornerButton::section { background: {PANEL_2}; border: none; border-right: 1px solid {BORDER}; border-bottom: 1px solid {BORDER}; }
QHeaderView::section { background: {PANEL_2}; color: {MUTED}; border: none; border-right: 1px solid {BORDER}; border-bottom: 1px solid {BORDER}; padding: 6px 8px; font-weight: 600; }
QSplitter::handle { background: {BORDER}; width: 1px; height: 1px; }
QProgressBar { background: {PANEL_2}; border: 1px solid {BORDER}; border-radius: 6px; text-align: center; color: {TEXT}; max-height: 12px; }
QProgressBar::chunk { background: {ACCENT}; border-radius: 5px; }
QStatusBar { background: {PANEL}; border-top: 1px solid {BORDER}; color: {MUTED}; }
QSlider::groove:horizontal { height: 4px; background: {BORDER}; border-radius: 2px; }
QSlider::handle:horizontal { background: {ACCENT}; width: 14px; height: 14px; margin: -5px 0px; border-radius: 7px; }
)";

}  // namespace

// {FONT} is filled apart from the tokens because its value depends on the fonts installed. Call it
// with an application running, or the sheet names the fallback family.
QString build_qss() {
    QString sheet = fill(QString::fromUtf8(QSS));
    sheet.replace(QStringLiteral("{FONT}"), font_family());
    return sheet;
}

namespace {

// Menus, tooltips and drop-down lists, made transparent while they are
// polished: that comes before their native window is made, the only time a
// window's transparency can be chosen. A drop-down list's window is made on
// its first opening, after its combo box was polished, so the combo box makes
// it up front and it is polished (and shaped) as the combo box's child.
class PopupShaper final : public QObject {
public:
    using QObject::QObject;

    // Installed on the application, so it sees the events of widgets made anywhere in it. It
    // returns false in every case: the widget still has to receive its Polish event and be styled
    // as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // view() is called for its side effect: it builds the list's container, whose own
            // Polish event then passes through this filter and takes the branch below.
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                (void)combo->view();
            } else if (is_popup_panel(*widget) && !widget->testAttribute(Qt::WA_WState_Created)) {
                // Reached only while the native window does not exist yet; a popup that already
                // has one is left as it is.
                widget->setAttribute(Qt::WA_TranslucentBackground);
                // The system's shadow would follow the rectangular window and show up around the
                // panel's rounded corners.
                widget->setWindowFlag(Qt::NoDropShadowWindowHint);
            }
        }
        return false;
    }

private:
    // QTipLabel and QComboBoxPrivateContainer are private Qt classes without a public header, so
    // they are matched by class name. Should Qt rename one, that popup would drop out of the
    // shaping without any error.
    static bool is_popup_panel(const QWidget& widget) {
        return qobject_cast<const QMenu*>(&widget) != nullptr ||
               (widget.windowType() == Qt::ToolTip && widget.inherits("QTipLabel")) ||
               widget.inherits("QComboBoxPrivateContainer");
    }
};

}  // namespace

// Draws the ring just inside outer, which is the control's rectangle grown by FOCUS_MARGIN on each
// side. The painter's state is saved and restored, so the caller's pen, brush and hints survive.
void paint_focus_mark(QPainter& painter, const QRectF& outer) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qcolor(u"ACCENT_HOVER"), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 px pen covers 1 px on either side of its path, so moving the path in by 1 keeps the
    // whole stroke inside outer.
    const QRectF ring = outer.adjusted(1, 1, -1, -1);
    // The path runs FOCUS_MARGIN - 1 outside the control, so its corners need that much more
    // radius to stay parallel to the control's. With a radius of 10 and a margin of 3 that is 12.
    // Half the ring's height is the limit: a control 16 px high then has a ring path 20 px high
    // and a radius of 10.
    const double radius = std::min(token(u"RADIUS").toDouble() + FOCUS_MARGIN - 1, ring.height() / 2);
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

// The sheet already gives focused line edits, combo boxes, spin boxes, text edits and item views
// an ACCENT border, so a ring would mark them twice. Text edits and item views are caught by the
// scroll area test, which leaves out plain scroll areas as well.
bool takes_focus_ring(const QWidget& widget) {
    return qobject_cast<const QLineEdit*>(&widget) == nullptr && qobject_cast<const QComboBox*>(&widget) == nullptr &&
           qobject_cast<const QAbstractSpinBox*>(&widget) == nullptr &&
           qobject_cast<const QAbstractScrollArea*>(&widget) == nullptr;
}

namespace {

// The platform's style with the theme's focus mark in place of the system's
// focus rectangle (Windows draws a dotted one, Fusion a faint one), so both
// systems show the same ring.
class ThemeStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            return;  // the focus frame draws the mark
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // QFocusFrame paints itself through this element, and option->rect is the whole frame,
        // margin included, as paint_focus_mark() expects.
        if (element == CE_FocusFrame) {
            paint_focus_mark(*painter, QRectF(option->rect));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // QFocusFrame adds these margins around the control to get its own size. The mask below
        // and paint_focus_mark() count on the same FOCUS_MARGIN, so the three have to change
        // together.
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) {
            return FOCUS_MARGIN;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_FocusFrame_AboveWidget) {
            return 1;  // placed in the window (or the scroll area), so no container clips it
        }
        // The frame lies above the control, so its mask keeps only a band along the edge and cuts
        // the control's own area out. With a margin of 3, a frame of 106 by 36 gets a hole of 100
        // by 30, the size of the control.
        if (hint == SH_FocusFrame_Mask && option != nullptr) {
            // The cast gives null when answer is null or of another kind, and then no region is
            // written.
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(answer)) {
                const QRect outer = option->rect;
                mask->region = QRegion(outer).subtracted(
                    outer.adjusted(FOCUS_MARGIN, FOCUS_MARGIN, -FOCUS_MARGIN, -FOCUS_MARGIN));
            }
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// Puts the one focus frame on the control the keyboard moved the focus to,
// and takes it away when the focus goes elsewhere or came from the mouse or
// the window opening (a ring on the first rail button of every page would
// say nothing).
class FocusMarker final : public QObject {
public:
    // Owned by the application, and listening to its focusChanged signal, so one marker serves all
    // its windows.
    explicit FocusMarker(QApplication& app) : QObject(&app) {
        connect(&app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

private:
    void follow(QWidget* now) {
        // Qt sets this attribute on a window when Tab, Backtab or a shortcut moves the focus, so
        // it is read from the window and not from the control. A null now means that no widget has
        // the focus.
        const bool keyboard = now != nullptr && now->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        // The order matters: a null now makes keyboard false, so the two tests that use now are
        // not reached.
        if (!keyboard || !takes_focus_ring(*now) || now->isWindow()) {
            if (frame_) {
                // Detached as well as hidden, so the frame stops following the old control; it is
                // kept for the next one rather than deleted.
                frame_->setWidget(nullptr);
                frame_->hide();
            }
            return;
        }
        if (!frame_) {
            // It lives in the window it marks in; a window's end takes it along.
            frame_ = new QFocusFrame(now->parentWidget());
        }
        // setWidget() also moves the frame to a parent that suits the new control, so the same
        // frame can go from one window to another.
        frame_->setWidget(now);
        frame_->show();
    }

    // A QPointer because the frame can be destroyed together with its window: it then reads null,
    // and follow() makes a new frame for the next control.
    QPointer<QFocusFrame> frame_;
};

}  // namespace

// May be called again to rebuild the sheet. The helpers are looked up by object name among the
// application's direct children instead of through a static flag, so a later QApplication in the
// same process gets its own.
void apply_theme(QApplication& app) {
    const QString marker = QStringLiteral("tessal-focus-marker");
    // The marker stands for the style too: when it is found, ThemeStyle has been set already and
    // is not set a second time.
    if (app.findChild<QObject*>(marker, Qt::FindDirectChildrenOnly) == nullptr) {
        // Before the sheet: the sheet's style draws over the one in place.
        app.setStyle(new ThemeStyle);
        (new FocusMarker(app))->setObjectName(marker);
    }
    app.setStyleSheet(build_qss());
    QApplication::setFont(default_font());
    const QString name = QStringLiteral("tessal-popup-shaper");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* shaper = new PopupShaper(&app);
        shaper->setObjectName(name);
        // Popups polished before this point keep their opaque windows, so the theme has to be
        // applied before the first one is shown.
        app.installEventFilter(shaper);
    }
}

// Setting a sheet makes Qt style the widget and its children anew, even when the text is the same.
// The last sheet set here is therefore kept in a property of the widget, and an equal one is
// skipped. The result is true only when the sheet was set. A direct setStyleSheet() call in
// between goes unnoticed: asking for the remembered sheet again would then change nothing.
bool set_style_once(QWidget* widget, const QString& sheet) {
    if (widget == nullptr) {
        return false;
    }
    const QVariant last = widget->property("_tsh_css");
    // isValid() tells "nothing set yet" from "set to an empty sheet", so an empty sheet on a new
    // widget is still applied once.
    if (last.isValid() && last.toString() == sheet) {
        return false;
    }
    widget->setProperty("_tsh_css", sheet);
    widget->setStyleSheet(sheet);
    return true;
}

}  // namespace tessal::ui
