#include "ui/hint_fence.h"

#include "support/ui_harness.h"

#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace tessal::ui {
namespace {

using HintFenceTest = test::UiTest;

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

struct FencedPage {
    QWidget window;
    QLabel* label = new QLabel(QStringLiteral("10:01"));
    HintFence* fence = nullptr;

    explicit FencedPage(bool wrap) {
        label->setWordWrap(wrap);
        auto* column = new QVBoxLayout(&window);
        fence = new HintFence(label, &window);
        column->addWidget(fence);
        column->addStretch();
        window.resize(220, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::drain_events();
    }
};

TEST_F(HintFenceTest, ATextOfTheSameSizeStaysInsideTheFence) {
    FencedPage page(false);
    const QRect before = page.fence->geometry();
    LayoutRequests above(&page.window);
    page.label->setText(QStringLiteral("10:10"));  // the same digits: the same width
    test::drain_events();
    EXPECT_EQ(above.count, 0);
    EXPECT_EQ(page.fence->geometry(), before);
    EXPECT_EQ(page.label->geometry(), page.fence->rect());
}

TEST_F(HintFenceTest, ALongerTextReachesTheLayoutAbove) {
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrapping" : "one line");
        FencedPage page(wrap);
        const QRect before = page.fence->geometry();
        LayoutRequests above(&page.window);
        page.label->setText(QStringLiteral("on pace · paused · 10:10, and a line too long for one row of this page"));
        test::drain_events();
        EXPECT_GE(above.count, 1);
        EXPECT_EQ(page.label->geometry(), page.fence->rect());
        if (wrap) {
            // Wrapped to the page's width: taller, and as tall as the label needs.
            EXPECT_GT(page.fence->height(), before.height());
            EXPECT_EQ(page.fence->height(), page.label->heightForWidth(page.fence->width()));
        } else {
            EXPECT_GT(page.fence->sizeHint().width(), before.width());
        }
    }
}

TEST_F(HintFenceTest, AChangeWhileHiddenIsPickedUpWhenShown) {
    FencedPage page(true);
    const int before = page.fence->height();
    page.window.hide();
    page.label->setText(QStringLiteral("on pace · paused · 10:10, and a line too long for one row of this page"));
    test::drain_events();
    page.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.window));
    test::drain_events();
    EXPECT_GT(page.fence->height(), before);
    EXPECT_EQ(page.label->geometry(), page.fence->rect());
}

}  // namespace
}  // namespace tessal::ui
