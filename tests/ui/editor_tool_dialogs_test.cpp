#include "ui/editor_tool_dialogs.h"

#include "ui/editor_tool_run.h"

#include "support/ui_harness.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "support/qt_eventually.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>

#include <thread>

namespace tessal::ui {
namespace {

using EditorToolTest = test::UiTest;

TEST_F(EditorToolTest, CancelRunsNothingAndLeavesNoWindow) {
    int ran = 0;
    QPointer<CountdownDialog> countdown = new CountdownDialog(QString::fromUtf16(DETECT_TEXT), [&] { ++ran; });
    countdown->start();
    EXPECT_TRUE(countdown->isVisible());
    countdown->cancel();
    test::drain_events();
    EXPECT_TRUE(countdown.isNull());
    EXPECT_EQ(ran, 0);
}

TEST_F(EditorToolTest, CountsDownThenRunsTheActionAfterClosing) {
    // The window asks never to be activated; the offscreen platform activates
    // every shown window once events flow, so the focus is checked right after
    // the countdown appears.
    QLineEdit editor;  // stands in for the report the user clicked into
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.setFocus();
    ASSERT_TRUE(editor.hasFocus());
    QStringList seen;
    bool closed_first = false;
    QPointer<CountdownDialog> countdown;
    countdown = new CountdownDialog(QString::fromUtf16(PROBE_TEXT), [&] {
        closed_first = countdown.isNull() || !countdown->isVisible();
    });
    EXPECT_TRUE(countdown->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(countdown->testAttribute(Qt::WA_ShowWithoutActivating));
    countdown->start();
    seen << countdown->shown_text();
    EXPECT_TRUE(editor.hasFocus());
    for (int i = 0; i < 4; ++i) {
        countdown->tick();
        seen << countdown->shown_text();
    }
    EXPECT_EQ(seen.front(), QStringLiteral("Click into your report editor now. Probing in 5..."));
    EXPECT_EQ(seen.back(), QStringLiteral("Click into your report editor now. Probing in 1..."));
    EXPECT_FALSE(closed_first);
    countdown->tick();
    EXPECT_TRUE(closed_first);
    test::drain_events();
    EXPECT_TRUE(countdown.isNull());
}

TEST_F(EditorToolTest, AResultFromAWorkerReachesTheGuiThreadAfterTheCountdownClosed) {
    QWidget page;
    UiContext context;
    std::function<void(QVariant)> done;
    context.actions[QStringLiteral("editor.check_setup")] = [&](const ActionArgs& args) -> ActionResult {
        done = args.done;
        return std::nullopt;
    };
    QString summary;
    bool on_gui = false;
    EditorToolRun run(context, &page);
    QPointer<CountdownDialog> countdown = start_setup_check(run, &page, [&](const QString& s, const QStringList&) {
        summary = s;
        on_gui = QThread::currentThread() == QApplication::instance()->thread();
    });
    for (int i = 0; i < 5; ++i) {
        countdown->tick();
    }
    test::drain_events();
    ASSERT_TRUE(countdown.isNull());
    ASSERT_TRUE(done);
    std::thread worker([&] {
        done(QVariantMap{{QStringLiteral("summary"), QStringLiteral("2 to look at")},
                         {QStringLiteral("lines"), QStringList{QStringLiteral("[!] clipboard tool running")}}});
    });
    worker.join();
    ASSERT_EVENTUALLY_EQ(summary, QStringLiteral("2 to look at"), 2000);
    EXPECT_TRUE(on_gui);
    auto* dialog = page.findChild<SetupCheckDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->lines(), QStringList{QStringLiteral("[!] clipboard tool running")});
    dialog->reject();
}

TEST_F(EditorToolTest, AResultThatIsNoMapSaysTheCheckDidNotRun) {
    QWidget page;
    UiContext context;
    std::function<void(QVariant)> done;
    context.actions[QStringLiteral("editor.check_setup")] = [&](const ActionArgs& args) -> ActionResult {
        done = args.done;
        return std::nullopt;
    };
    EditorToolRun run(context, &page);
    QPointer<CountdownDialog> countdown = start_setup_check(run, &page);
    for (int i = 0; i < 5; ++i) {
        countdown->tick();
    }
    done(QVariant(QStringLiteral("not a map")));
    test::drain_events();
    auto* dialog = page.findChild<SetupCheckDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->summary(), QStringLiteral("The check did not run."));
    EXPECT_TRUE(dialog->lines().isEmpty());
    dialog->reject();
}

TEST_F(EditorToolTest, ALateResultAfterThePageIsGoneIsDropped) {
    std::function<void(QVariant)> done;
    bool handled = false;
    {
        QWidget page;
        auto* bridge = new ResultBridge([&](const QVariant&) { handled = true; }, &page);
        done = bridge->deliverer();
    }
    std::thread worker([&] { done(QVariant(1)); });
    worker.join();
    test::drain_events();
    EXPECT_FALSE(handled);
}

// The Close button of both result windows carries the theme's cross, drawn
// in the theme's colours: no black platform glyph, and no bare button on a
// system whose dialogs show no icons.
TEST_F(EditorToolTest, TheResultWindowsCloseWithTheThemesCross) {
    ProbeDialog probe({QStringLiteral("editor.probe: window class=PowerScribe360")});
    SetupCheckDialog check(QStringLiteral("All good"), {QStringLiteral("[OK] Hotkeys")});
    for (QDialog* dialog : {static_cast<QDialog*>(&probe), static_cast<QDialog*>(&check)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QPushButton* close = box->button(QDialogButtonBox::Close);
        ASSERT_NE(close, nullptr);
        ASSERT_FALSE(close->icon().isNull());
        const QImage glyph = close->icon().pixmap(16, 16).toImage();
        int ink = 0;
        int dark = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ink += pixel.rgb() == qcolor(u"MUTED").rgb() ? 1 : 0;
                    dark += qGray(pixel.rgb()) < 64 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(ink, 8) << "not drawn in the theme's colour";
        EXPECT_EQ(dark, 0) << "a black glyph";
    }
}

}  // namespace
}  // namespace tessal::ui
