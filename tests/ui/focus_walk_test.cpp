// The keyboard alone: Tab walks every control of each page in the order
// written out for it (tests/fixtures/ui/focus_order.txt, per edition and
// page), and each control it reaches shows the accent focus mark. The order is
// written, not worked out from the controls' Tab-focus flags, so a control
// that loses its Tab stop fails here instead of dropping out of the list.
#include "support/bound_environment.h"
#include "support/ui_harness.h"
#include "support/qt_eventually.h"
#include "support/ui_rig.h"
#include "ui/main_window.h"
#include "ui/pages/compliance_page.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>

namespace tessal::ui {
namespace {

using FocusWalkTest = test::UiTest;

QString name_of(const QWidget* w) {
    if (w == nullptr) {
        return QStringLiteral("(nothing)");
    }
    QString text;
    // A field is named by its form label, as the user reads it.
    const QLabel* label = nullptr;
    if (w->parentWidget() != nullptr) {
        for (const QFormLayout* form : w->parentWidget()->findChildren<QFormLayout*>()) {
            if ((label = qobject_cast<const QLabel*>(form->labelForField(const_cast<QWidget*>(w)))) != nullptr) {
                break;
            }
        }
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button != nullptr && !button->text().isEmpty()) {
        text = button->text();
    } else if (label != nullptr) {
        text = label->text();
    } else if (!w->toolTip().isEmpty()) {
        text = w->toolTip();
    } else if (!w->objectName().isEmpty()) {
        text = w->objectName();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        text = edit->placeholderText();
    }
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

// Pixels of the accent (either shade) in the band a mark takes: the focus
// margin around the control and its own outer two pixels, as the window
// shows them.
int accent_pixels(QWidget& window, const QWidget& control) {
    const QRect around(control.mapTo(&window, QPoint(0, 0)) - QPoint(FOCUS_MARGIN, FOCUS_MARGIN),
                       control.size() + QSize(2 * FOCUS_MARGIN, 2 * FOCUS_MARGIN));
    const QImage image = window.grab(around).toImage().scaled(around.size());
    const QRect inside = image.rect().adjusted(FOCUS_MARGIN + 2, FOCUS_MARGIN + 2, -FOCUS_MARGIN - 2, -FOCUS_MARGIN - 2);
    const QRgb accent = qcolor(u"ACCENT").rgb();
    const QRgb bright = qcolor(u"ACCENT_HOVER").rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000;
            count += !inside.contains(x, y) && (pixel == accent || pixel == bright) ? 1 : 0;
        }
    }
    return count;
}

// The written order of every page: "[edition page]" opens one, then one
// control per line as name_of() names it, from the first control of the
// window (the rail, the top bar, then the page).
std::map<QString, QStringList> written_orders() {
    std::map<QString, QStringList> orders;
    QFile file(QStringLiteral(TESSAL_FIXTURES_DIR "/ui/focus_order.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return orders;
    }
    QString current;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            orders[current];
        } else if (!current.isEmpty()) {
            orders[current] << line;
        }
    }
    return orders;
}

struct Row {
    const char16_t* edition;
    const char* page;
};

const Row ROWS[] = {
    {u"hipaa", "dashboard"},    {u"hipaa", "tessal"},      {u"hipaa", "dictation"},  {u"hipaa", "orbell"},
    {u"hipaa", "compliance"},   {u"hipaa", "log"},         {u"hipaa", "settings"},   {u"personal", "dashboard"},
    {u"personal", "tessal"},    {u"personal", "dictation"}, {u"personal", "orbell"}, {u"personal", "log"},
    {u"personal", "settings"},  {u"portable", "dashboard"}, {u"portable", "tessal"}, {u"portable", "dictation"},
    {u"portable", "orbell"},    {u"portable", "log"},       {u"portable", "settings"},
};

// One row per page and edition: opened with the mouse no mark shows; then Tab
// goes once round the window in the written order, and at each stop the
// control shows the accent mark (a ring, or the border of a text field).
TEST_F(FocusWalkTest, TabWalksTheWrittenOrderAndEachStopShowsTheMark) {
    const std::map<QString, QStringList> orders = written_orders();
    for (const Row& row : ROWS) {
        const QString key = QString::fromLatin1(row.page);
        const QString name = QString::fromUtf16(row.edition) + QLatin1Char(' ') + key;
        SCOPED_TRACE(name.toStdString());
        const auto order = orders.find(name);
        ASSERT_NE(order, orders.end()) << "no written order";
        const QStringList& expected = order->second;
        test::BoundEnvironment edition(row.edition);
        test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n[Sites]\r\nNames = Site1, Site2, Site3\r\n");
        UiContext context = rig.context();
        MainWindow window(context);
        test::GrabOnFailure grab(&window);
        window.resize(1180, 900);
        window.show();
        QApplication::setActiveWindow(&window);
        window.show_page(key);
        window.tick();
        test::drain_events();
        QWidget* page = window.page(key);
        ASSERT_NE(page, nullptr);
        // The page's checks run on a worker and rename its button meanwhile: walked once they ended.
        if (auto* checks = dynamic_cast<CompliancePage*>(page)) {
            ASSERT_EVENTUALLY(!checks->working(), 20000);
        }

        // Shown and clicked into: the focus sits on a rail button without a mark.
        QPushButton* rail = window.rail_button(key);
        QTest::mouseClick(rail, Qt::LeftButton);
        test::drain_events();
        ASSERT_EQ(QApplication::focusWidget(), rail);
        EXPECT_EQ(accent_pixels(window, *rail), 0);

        const qsizetype start = expected.indexOf(name_of(rail));
        ASSERT_EQ(start, 0) << "the written order opens on the rail button: " << name_of(rail).toStdString();
        QStringList walked;
        QStringList wanted;
        for (qsizetype step = 1; step <= expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            test::drain_events();
            QWidget* now = QApplication::focusWidget();
            walked << name_of(now);
            wanted << expected.at((start + step) % expected.size());
            if (now != nullptr && name_of(now) == wanted.back()) {
                const int ring = now->width() + now->height();
                EXPECT_GE(accent_pixels(window, *now), ring) << name_of(now).toStdString() << " shows no mark";
            }
        }
        EXPECT_EQ(walked, wanted);
        EXPECT_EQ(QApplication::focusWidget(), rail) << "once round, back where it began";
        window.shutdown();
    }
}

}  // namespace
}  // namespace tessal::ui
