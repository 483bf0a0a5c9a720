// The keyboard alone: Tab walks every control of each page in reading order,
// and each control it reaches shows the accent focus mark.
#include "support/bound_environment.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/main_window.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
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
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        text = button->text();
    } else if (!w->toolTip().isEmpty()) {
        text = w->toolTip();
    } else if (!w->objectName().isEmpty()) {
        text = w->objectName();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        text = edit->placeholderText();
    }
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

// The nearest card around a control, else the region of the window it is in
// (the rail, the top bar, the page).
const QWidget* block_of(const QWidget* w, const QWidget* page) {
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (p->objectName() == u"card" || p->objectName() == u"navrail" || p->objectName() == u"topbar" || p == page) {
            return p;
        }
    }
    return w->window();
}

// Reading order: the rail, the top bar, then the page; in the page card by
// card (rows of cards top to bottom, each row left to right), in a card row
// by row and each row left to right. Controls whose middles are within 8
// pixels of each other share a row.
QList<QWidget*> reading_order(QWidget& window, const QWidget* page) {
    QList<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isVisibleTo(&window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            w->window() == &window && w->focusProxy() == nullptr) {
            controls << w;
        }
    }
    const auto region = [&](const QWidget* w) {
        const QWidget* b = block_of(w, page);
        for (const QWidget* p = b; p != nullptr; p = p->parentWidget()) {
            if (p->objectName() == u"navrail") {
                return 0;
            }
            if (p->objectName() == u"topbar") {
                return 1;
            }
        }
        return 2;
    };
    const auto at = [&](const QWidget* w) { return w->mapTo(&window, QPoint(0, 0)); };
    std::stable_sort(controls.begin(), controls.end(), [&](const QWidget* a, const QWidget* b) {
        const QWidget* ba = block_of(a, page);
        const QWidget* bb = block_of(b, page);
        if (region(a) != region(b)) {
            return region(a) < region(b);
        }
        if (ba != bb) {
            const QPoint pa = at(ba);
            const QPoint pb = at(bb);
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        }
        const int ma = at(a).y() + a->height() / 2;
        const int mb = at(b).y() + b->height() / 2;
        if (std::abs(ma - mb) > 8) {
            return ma < mb;
        }
        return at(a).x() < at(b).x();
    });
    return controls;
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

struct Row {
    const char16_t* edition;
    const char* page;
};

const Row ROWS[] = {
    {u"hipaa", "dashboard"}, {u"hipaa", "tessal"},     {u"hipaa", "dictation"}, {u"hipaa", "orbell"},
    {u"hipaa", "compliance"}, {u"hipaa", "log"},       {u"hipaa", "settings"},  {u"personal", "dashboard"},
    {u"personal", "tessal"}, {u"personal", "settings"},
};

// One row per page: opened with the mouse no mark shows; then Tab goes once
// round every control of the window in reading order, and at each stop the
// control shows the accent mark (a ring, or the border of a text field).
TEST_F(FocusWalkTest, TabReachesEveryControlInReadingOrderAndEachShowsTheMark) {
    for (const Row& row : ROWS) {
        const QString key = QString::fromLatin1(row.page);
        SCOPED_TRACE((QString::fromUtf16(row.edition) + QLatin1Char(' ') + key).toStdString());
        test::BoundEnvironment edition(row.edition);
        test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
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

        // Shown and clicked into: the focus sits on a rail button without a mark.
        QPushButton* rail = window.rail_button(key);
        QTest::mouseClick(rail, Qt::LeftButton);
        test::drain_events();
        ASSERT_EQ(QApplication::focusWidget(), rail);
        EXPECT_EQ(accent_pixels(window, *rail), 0);

        const QList<QWidget*> expected = reading_order(window, page);
        ASSERT_GT(expected.size(), 4);
        const qsizetype start = expected.indexOf(rail);
        ASSERT_GE(start, 0);
        QStringList walked;
        QStringList wanted;
        for (qsizetype step = 1; step <= expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            test::drain_events();
            QWidget* now = QApplication::focusWidget();
            walked << name_of(now);
            const QWidget* due = expected.at((start + step) % expected.size());
            wanted << name_of(due);
            if (now != nullptr && now == due) {
                const int ring = now->width() + now->height();
                EXPECT_GE(accent_pixels(window, *now), ring) << name_of(now).toStdString() << " shows no mark";
            }
        }
        EXPECT_EQ(walked, wanted);
        window.shutdown();
    }
}

}  // namespace
}  // namespace tessal::ui
