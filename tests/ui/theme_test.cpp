#include "ui/icons.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include "ui/main_window.h"
#include "ui/pages/compliance_page.h"
#include "ui/pages/log_page.h"

#include "support/bound_environment.h"
#include "support/colour_contrast.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

namespace tessal::ui {
namespace {

using ThemeTest = test::UiTest;

QColor centre_pixel(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The box around a picture's ink (pixels at least a quarter opaque).
QRect ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() >= 64) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Notes, for each window made while it watches, whether the window was asked
// to be transparent when it was made (the only time that choice counts).
class WindowBirths : public QObject {
public:
    WindowBirths() { QApplication::instance()->installEventFilter(this); }
    ~WindowBirths() override { QApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && !transparent_.contains(widget)) {
                transparent_.insert(widget, widget->testAttribute(Qt::WA_TranslucentBackground));
            }
        }
        return false;
    }
    bool made_transparent(QWidget* window) const { return transparent_.value(window, false); }

private:
    QHash<QWidget*, bool> transparent_;
};

// What a popup window looks like once shown: how it was made and its pixels.
struct PopupLook {
    bool transparent_window = false;
    QImage image;
};

PopupLook look(QWidget& window, const WindowBirths& births) {
    return {births.made_transparent(&window), window.grab().toImage()};
}

// The shown tooltip's window, or null.
QWidget* shown_tooltip() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::ToolTip && qobject_cast<QLabel*>(w) != nullptr) {
            return w;
        }
    }
    return nullptr;
}

TEST_F(ThemeTest, TokensAndColours) {
    EXPECT_EQ(qcolor(u"ACCENT").name(), QStringLiteral("#2563eb"));
    EXPECT_EQ(qcolor(u"#123456").name(), QStringLiteral("#123456"));
    EXPECT_EQ(qcolor(u"WARN", 31).alpha(), 31);
    EXPECT_EQ(token(u"RADIUS"), QStringLiteral("10"));
    EXPECT_EQ(level_color(u"error"), qcolor(u"ERR"));
    EXPECT_EQ(level_color(u"shouting"), qcolor(u"INFO"));
    EXPECT_EQ(font_family(), QStringLiteral("Segoe UI"));  // no Segoe UI Variable here
    const QString qss = build_qss();
    EXPECT_FALSE(qss.contains(QLatin1Char('{') + QStringLiteral("BG")));
    EXPECT_TRUE(qss.startsWith(QStringLiteral("\n* { font-family: \"Segoe UI\"")));
}

TEST_F(ThemeTest, SetStyleOnceSkipsAnEqualSheet) {
    QLabel label;
    EXPECT_TRUE(set_style_once(&label, QStringLiteral("color: red;")));
    EXPECT_FALSE(set_style_once(&label, QStringLiteral("color: red;")));
    EXPECT_TRUE(set_style_once(&label, QStringLiteral("color: blue;")));
    EXPECT_EQ(label.styleSheet(), QStringLiteral("color: blue;"));
    EXPECT_FALSE(set_style_once(nullptr, QString()));
}

// The style hooks paint their tokens under the application's sheet.
TEST_F(ThemeTest, StyleHooksPaintTheirTokens) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto [frame, inner] = card(QString(), &host);
    frame->setFixedSize(120, 60);
    layout->addWidget(frame);
    QPushButton* primary = button(QStringLiteral(" "), {}, QStringLiteral("primary"), {}, &host);
    primary->setFixedSize(120, 40);
    layout->addWidget(primary);
    auto* pill = new QLabel(QStringLiteral(" "), &host);
    pill->setProperty("pill", QStringLiteral("ready"));
    pill->setFixedSize(80, 24);
    layout->addWidget(pill);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(centre_pixel(*frame), qcolor(u"PANEL"));
    EXPECT_EQ(centre_pixel(*primary), qcolor(u"ACCENT"));
    EXPECT_EQ(centre_pixel(*pill), qcolor(u"OK"));
}

TEST_F(ThemeTest, SwitchTrackAndKnob) {
    Switch off;
    Switch on(nullptr, true);
    for (Switch* s : {&off, &on}) {
        s->show();
    }
    QApplication::processEvents();
    const QImage off_image = off.grab().toImage();
    const QImage on_image = on.grab().toImage();
    // Track: just inside the left end, clear of the knob.
    EXPECT_EQ(off_image.pixelColor(36, 11), qcolor(u"BORDER"));
    EXPECT_EQ(on_image.pixelColor(4, 11), qcolor(u"ACCENT"));
    // Knob: a 16 px white circle whose box starts at x 3 (off) or 21 (on).
    EXPECT_EQ(off_image.pixelColor(3 + 8, 11), QColor(Qt::white));
    EXPECT_EQ(on_image.pixelColor(21 + 8, 11), QColor(Qt::white));
    EXPECT_EQ(off_image.pixelColor(21 + 8, 11), qcolor(u"BORDER"));
    EXPECT_EQ(Switch::track_color(0.5, true), QColor(0x22, 0x46, 0x94));
    EXPECT_EQ(Switch::track_color(7.0, false), qcolor(u"GREY"));
}

TEST_F(ThemeTest, SwitchEmitsOnEveryChangeAndOnlyThen) {
    Switch s;
    QSignalSpy spy(&s, &Switch::toggled);
    s.setChecked(false);
    EXPECT_EQ(spy.count(), 0);
    s.setChecked(true);  // hidden: jumps
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_DOUBLE_EQ(s.position(), 1.0);
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton);
    EXPECT_FALSE(s.isChecked());
    QTest::keyClick(&s, Qt::Key_Space);
    QTest::keyClick(&s, Qt::Key_Return);
    EXPECT_FALSE(s.isChecked());
    EXPECT_EQ(spy.count(), 4);
    // Disabled: clicks and keys do nothing (sent directly: QTest warns about
    // events a disabled widget does not accept).
    Switch disabled;
    disabled.setEnabled(false);
    disabled.show();
    QSignalSpy quiet(&disabled, &Switch::toggled);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&disabled, &release);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&disabled, &space);
    EXPECT_EQ(quiet.count(), 0);
    const QImage image = disabled.grab().toImage();
    EXPECT_EQ(image.pixelColor(36, 11), qcolor(u"PANEL_2"));
    EXPECT_EQ(image.pixelColor(3 + 8, 11), qcolor(u"MUTED"));
}

TEST_F(ThemeTest, AppIconBadges) {
    const struct {
        int size;
        QRect box;
    } cases[] = {{12, {}}, {16, {10, 10, 5, 5}}, {64, {38, 38, 25, 25}}};
    for (const auto& c : cases) {
        EXPECT_EQ(badge_box(c.size), c.box) << c.size;
    }
    // The busy badge's centre is the badge colour; idle has none there.
    for (int size : {16, 64}) {
        const QRect box = badge_box(size);
        const QPoint centre = box.center();
        EXPECT_EQ(app_pixmap(u"busy", size).toImage().pixelColor(centre), qcolor(u"WARN")) << size;
        EXPECT_NE(app_pixmap(u"idle", size).toImage().pixelColor(centre), qcolor(u"WARN")) << size;
    }
    // Without the logo file the drawn logo stands in; an unknown state draws
    // it plain (no badge, no greyscale).
    const QImage odd = app_pixmap(u"sleepy", 64).toImage();
    const QImage idle = app_pixmap(u"idle", 64).toImage();
    EXPECT_EQ(odd, idle);
    const QColor paused = app_pixmap(u"paused", 64).toImage().pixelColor(8, 32);
    EXPECT_EQ(paused.red(), paused.green());
    EXPECT_EQ(paused.green(), paused.blue());
    EXPECT_EQ(app_icon(u"busy").availableSizes().size(), 8);
}

TEST_F(ThemeTest, NavIcons) {
    // A name without a line icon of its own draws the plain circle, which
    // passes through (4, 12) of the grid and leaves the centre empty.
    const QImage circle = nav_pixmap(u"queue", 24).toImage();
    EXPECT_GT(circle.pixelColor(4, 12).alpha(), 0);
    EXPECT_EQ(circle.pixelColor(12, 12).alpha(), 0);
    EXPECT_NE(nav_pixmap(u"settings", 24).toImage(), circle);
    EXPECT_NE(nav_pixmap(u"compliance", 24).toImage(), circle);
    const QIcon icon = nav_icon(u"dashboard");
    EXPECT_FALSE(icon.isNull());
    EXPECT_NE(icon.pixmap(20, QIcon::Normal, QIcon::Off).toImage(), icon.pixmap(20, QIcon::Normal, QIcon::On).toImage());
}

// The icons paint on demand what a multi-size icon of the same images would
// give: the smallest listed size at least as large as asked (scaled down to
// the request), else the largest, in the colour of the mode and state.
TEST_F(ThemeTest, IconsAnswerEverySizeModeAndStateWithThePaintedImage) {
    const auto scaled = [](const QPixmap& p, int side) {
        return p.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
    };
    const struct {
        const char* what;
        QIcon icon;
        int asked;
        QIcon::Mode mode;
        QIcon::State state;
        QImage expected;
    } cases[] = {
        {"app exact", app_icon(u"busy"), 32, QIcon::Normal, QIcon::Off, app_pixmap(u"busy", 32).toImage()},
        {"app between sizes", app_icon(u"busy"), 22, QIcon::Normal, QIcon::Off, scaled(app_pixmap(u"busy", 24), 22)},
        {"app above the largest", app_icon(u"paused"), 300, QIcon::Normal, QIcon::Off, app_pixmap(u"paused", 256).toImage()},
        {"app below the smallest", app_icon(u"idle"), 10, QIcon::Normal, QIcon::Off, scaled(app_pixmap(u"idle", 16), 10)},
        {"nav at rest", nav_icon(u"log"), 20, QIcon::Normal, QIcon::Off, nav_pixmap(u"log", 20, qcolor(u"MUTED")).toImage()},
        {"nav on", nav_icon(u"log"), 20, QIcon::Normal, QIcon::On, nav_pixmap(u"log", 20, qcolor(u"TEXT")).toImage()},
        {"nav hovered", nav_icon(u"log"), 40, QIcon::Active, QIcon::Off, nav_pixmap(u"log", 40, qcolor(u"TEXT")).toImage()},
        {"nav selected", nav_icon(u"log"), 40, QIcon::Selected, QIcon::On, nav_pixmap(u"log", 40, qcolor(u"TEXT")).toImage()},
        {"nav disabled", nav_icon(u"log"), 20, QIcon::Disabled, QIcon::On, nav_pixmap(u"log", 20, qcolor(u"GREY")).toImage()},
        {"nav between sizes", nav_icon(u"log"), 30, QIcon::Normal, QIcon::Off, scaled(nav_pixmap(u"log", 40, qcolor(u"MUTED")), 30)},
    };
    for (const auto& c : cases) {
        const QImage got = c.icon.pixmap(QSize(c.asked, c.asked), 1.0, c.mode, c.state).toImage();
        EXPECT_EQ(got.size(), c.expected.size()) << c.what;
        EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  c.expected.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << c.what;
    }
    const QIcon icon = app_icon(u"idle");
    EXPECT_EQ(icon.actualSize(QSize(22, 22)), QSize(22, 22));
    EXPECT_EQ(icon.actualSize(QSize(400, 400)), QSize(256, 256));
}

// Every rail icon of every edition is a painted line icon of the same weight:
// at the rail's 18 px its ink spans most of the square (the narrowest, the
// microphone, 12 px), in MUTED at rest.
TEST_F(ThemeTest, EveryRailIconIsALineIconOfTheRailsSize) {
    std::vector<PageRow> rows = page_order(core::Edition::Hipaa, true);
    for (const PageRow& row : page_order(core::Edition::Personal, true)) {
        rows.push_back(row);
    }
    for (const PageRow& row : rows) {
        const QImage image = icon(row.icon).pixmap(QSize(18, 18), 1.0, QIcon::Normal, QIcon::Off).toImage();
        const QRect box = ink(image);
        EXPECT_GE(box.width(), 12) << row.key.toStdString();
        EXPECT_GE(box.height(), 12) << row.key.toStdString();
        QColor inkiest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > inkiest.alpha()) {
                    inkiest = image.pixelColor(x, y);
                }
            }
        }
        const QColor muted = qcolor(u"MUTED");
        EXPECT_LE(std::abs(inkiest.red() - muted.red()) + std::abs(inkiest.green() - muted.green()) +
                      std::abs(inkiest.blue() - muted.blue()),
                  6)
            << row.key.toStdString() << ": " << inkiest.name().toStdString();
    }
}

// A checked box carries a white tick on the accent colour; an unchecked one
// shows no white at all.
TEST_F(ThemeTest, ACheckedBoxShowsATick) {
    QCheckBox checked(QStringLiteral("Sound cues"));
    checked.setChecked(true);
    QCheckBox unchecked(QStringLiteral("Sound cues"));
    const auto white_in_indicator = [](QCheckBox& box) {
        box.show();
        QApplication::processEvents();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QImage image = box.grab().toImage();
        int white = 0;
        bool accent = false;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                white += c.red() > 230 && c.green() > 230 && c.blue() > 230 ? 1 : 0;
                accent = accent || c == qcolor(u"ACCENT");
            }
        }
        return std::pair{white, accent};
    };
    const auto [ticked, accent] = white_in_indicator(checked);
    EXPECT_GE(ticked, 8) << "the tick";
    EXPECT_TRUE(accent) << "on the accent colour";
    EXPECT_EQ(white_in_indicator(unchecked).first, 0);
}

// An unticked box or radio is found by its outline: on the page and on a
// card, the outline stands out from the indicator's own fill and from what
// lies around it by at least the 3 to 1 a control's edge needs.
TEST_F(ThemeTest, AnUntickedBoxShowsItsOutlineOnThePageAndOnACard) {
    for (const char16_t* ground : {u"BG", u"PANEL"}) {
        for (const bool radio : {false, true}) {
            SCOPED_TRACE(QString::fromUtf16(ground).toStdString() + (radio ? " radio" : " check box"));
            QFrame host;
            if (ground == std::u16string_view(u"PANEL")) {
                host.setObjectName(QStringLiteral("card"));
            } else {
                host.setObjectName(QStringLiteral("page"));
                host.setStyleSheet(QStringLiteral("QFrame#page { background: %1; }").arg(token(u"BG")));
            }
            auto* layout = new QHBoxLayout(&host);
            QAbstractButton* box = radio ? static_cast<QAbstractButton*>(new QRadioButton(QStringLiteral("keys"), &host))
                                         : new QCheckBox(QStringLiteral("Start minimized"), &host);
            layout->addWidget(box);
            host.show();
            test::drain_events();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage image = box->grab().toImage();
            const QPoint middle_left(indicator.left(), indicator.center().y());
            const QColor outline = image.pixelColor(middle_left);
            const QColor fill = image.pixelColor(indicator.center());
            const QColor around = host.grab().toImage().pixelColor(box->geometry().topLeft() + middle_left - QPoint(3, 0));
            EXPECT_EQ(around.rgb(), qcolor(ground).rgb());
            EXPECT_GE(test::contrast(outline, fill), 3.0) << outline.name().toStdString() << " on " << fill.name().toStdString();
            EXPECT_GE(test::contrast(outline, around), 3.0) << outline.name().toStdString() << " on " << around.name().toStdString();
        }
    }
}

// The log and the audit trail are drawn in a fixed-width face at 9 points,
// although the application's sheet gives every widget the interface font at
// 13 px.
TEST_F(ThemeTest, TheLogAndAuditViewsDrawInTheMonospaceFontAtNinePoints) {
    test::LogCapture log;
    test::BoundEnvironment secure(u"hipaa");  // the edition with the compliance page
    test::UiRig rig;
    UiContext context = rig.context();
    LogPage log_page(context);
    CompliancePage compliance_page(context);
    const struct {
        const char* what;
        QWidget& page;
    } views[] = {{"log", log_page}, {"audit trail", compliance_page}};
    for (const auto& v : views) {
        v.page.show();
        QApplication::processEvents();
        auto* view = v.page.findChild<QPlainTextEdit*>();
        ASSERT_NE(view, nullptr) << v.what;
        // What the view asks for: the theme's monospace faces, the hint, nine points.
        const QFont asked = view->document()->defaultFont();
        EXPECT_EQ(asked.families().value(0), mono_font().families().value(0)) << v.what;
        EXPECT_EQ(asked.styleHint(), QFont::Monospace) << v.what;
        EXPECT_NEAR(QFontInfo(asked).pointSizeF(), 9.0, 0.1) << v.what;
        // And what it draws is monospaced: the face the machine gives (whether
        // or not its font database marks it fixed-pitch) has one advance for
        // a narrow, a wide and a middling glyph.
        const QFontMetricsF metrics(asked);
        const qreal advance = metrics.horizontalAdvance(u'i');
        EXPECT_GT(advance, 0.0) << v.what;
        for (const QChar glyph : {u'W', u'm', u'0', u'.'}) {
            EXPECT_NEAR(metrics.horizontalAdvance(glyph), advance, 0.01)
                << v.what << ": " << QFontInfo(asked).family().toStdString() << " '" << QString(glyph).toStdString() << "'";
        }
    }
}

// Menus, tooltips and drop-down lists are windows of their own. Each is its
// rounded panel: a transparent window (the corners show what is behind), the
// panel in its token with a BORDER edge, and for the drop-down list the
// current row in PANEL_2 rather than the system's highlight.
TEST_F(ThemeTest, PopupWindowsAreRoundedPanelsInTheThemeColours) {
    const WindowBirths births;
    QMenu menu;
    menu.addAction(QStringLiteral("Open dashboard"));
    QAction* pause = menu.addAction(QStringLiteral("Pause all hotkeys"));
    menu.addAction(QStringLiteral("Exit"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(pause);
    QApplication::processEvents();
    const PopupLook menu_look = look(menu, births);
    menu.hide();

    QWidget host;
    host.resize(300, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QToolTip::showText(host.mapToGlobal(QPoint(20, 20)), QStringLiteral("Pause every global hotkey"), &host);
    QApplication::processEvents();
    QWidget* tip = shown_tooltip();
    ASSERT_NE(tip, nullptr);
    const PopupLook tip_look = look(*tip, births);
    QToolTip::hideText();

    QComboBox combo(&host);
    combo.addItems({QStringLiteral("keys"), QStringLiteral("uia"), QStringLiteral("shadow")});
    combo.resize(160, 30);
    combo.show();
    combo.showPopup();
    QWidget* list_window = combo.view()->window();
    ASSERT_NE(list_window, &host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_window));
    combo.view()->setCurrentIndex(combo.model()->index(1, 0));
    QApplication::processEvents();
    const PopupLook list_look = look(*list_window, births);
    const QRect current = combo.view()->visualRect(combo.model()->index(1, 0));
    const QPoint current_centre = combo.view()->viewport()->mapTo(list_window, current.center());
    combo.hidePopup();

    const struct {
        const char* what;
        const PopupLook& got;
        QStringView panel;
    } cases[] = {{"menu", menu_look, u"PANEL"}, {"tooltip", tip_look, u"PANEL_2"}, {"drop-down list", list_look, u"PANEL"}};
    for (const auto& c : cases) {
        const QImage& image = c.got.image;
        ASSERT_FALSE(image.isNull()) << c.what;
        EXPECT_TRUE(c.got.transparent_window) << c.what << ": made as a transparent window";
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.what << ": a corner outside the rounded panel";
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), qcolor(u"BORDER")) << c.what << ": the left edge";
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), qcolor(u"BORDER")) << c.what << ": the right edge";
        EXPECT_EQ(image.pixelColor(3, image.height() - 4).rgb(), qcolor(c.panel).rgb()) << c.what << ": the panel";
    }
    EXPECT_EQ(list_look.image.pixelColor(current_centre.x(), current_centre.y() - 5), qcolor(u"PANEL_2"))
        << "the current row of the list";
}

// A chosen radio button shows its dot: white in the middle of the accent
// disc, the unchosen one an empty ring.
TEST_F(ThemeTest, AChosenRadioButtonShowsADotInTheAccent) {
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* on = new QRadioButton(QStringLiteral("keys"), &host);
    auto* off = new QRadioButton(QStringLiteral("uia"), &host);
    layout->addWidget(on);
    layout->addWidget(off);
    on->setChecked(true);
    host.show();
    test::drain_events();
    const auto indicator = [](QRadioButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect box = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
        return std::pair{button->grab().toImage(), box};
    };
    const auto [on_image, on_box] = indicator(on);
    const QColor middle = on_image.pixelColor(on_box.center());
    EXPECT_GT(qGray(middle.rgb()), 200) << "no dot";
    EXPECT_EQ(on_image.pixelColor(on_box.left() + 2, on_box.center().y()).rgb(), qcolor(u"ACCENT").rgb());
    const auto [off_image, off_box] = indicator(off);
    EXPECT_EQ(off_image.pixelColor(off_box.center()).rgb(), qcolor(u"BG").rgb());
}

}  // namespace
}  // namespace tessal::ui
