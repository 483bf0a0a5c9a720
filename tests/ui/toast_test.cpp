/*
 * Checks the toast helpers as plain functions (stack positions, level words, thumbnail sizes and
 * decoding, screen mapping) and the live toasts from end to end. In the live tests a message
 * posted through a ToastNotifier reaches its ToastManager, which shows it in a ToastWindow that
 * the test reads back through visible_toasts() or flash_window(). Posts may come from other
 * threads while the windows live on the GUI thread, so the tests drain events or poll between
 * posting and looking. Lists of toasts run from oldest at the front to newest at the back, and
 * window pointers are fetched again after a dismissal.
 */
#include "ui/toast_layout.h"
#include "ui/toast_manager.h"

#include "core/job_runner.h"
#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/monitors.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "ui/screen_area.h"
#include "ui/theme.h"
#include "support/qt_eventually.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

namespace tessal::ui {
namespace {

using ToastTest = test::UiTest;

// A work area away from the origin, so a position that forgot to add the area's left or top would
// show up. Its exclusive edges are 100 + 1000 = 1100 and 50 + 700 = 750; QRect::right() and
// bottom() would give one less.
QRect fixed_area() { return {100, 50, 1000, 700}; }

// Positions come back in input order, oldest first, but are worked out from the bottom up: 18 px
// margin at the right and bottom, 10 px between toasts. Here the newest lands at (782, 688), the
// middle one at (882, 638) and the oldest at (722, 568).
TEST(ToastLayout, StackIsRightAlignedNewestAtTheBottom) {
    const QList<QPoint> points = stack_positions(fixed_area(), {{360, 60}, {200, 40}, {300, 44}});
    // Right edge exclusive 1100, bottom exclusive 750; newest (300x44) lowest.
    EXPECT_EQ(points[2], QPoint(1100 - 18 - 300, 750 - 18 - 44));
    EXPECT_EQ(points[1], QPoint(1100 - 18 - 200, 750 - 18 - 44 - 10 - 40));
    EXPECT_EQ(points[0], QPoint(1100 - 18 - 360, 750 - 18 - 44 - 10 - 40 - 10 - 60));
    // With no toasts there is nothing to place, and the result is an empty list rather than a
    // default point.
    EXPECT_TRUE(stack_positions(fixed_area(), {}).isEmpty());
}

// Accent words are matched without regard to case, and several words share one level: "err" and
// "ERROR" both give "error". A word that is not known, and the empty string, fall back to "info".
TEST(ToastLayout, FlashAccentWords) {
    const struct {
        const char* accent;
        const char* level;
    } cases[] = {{"ERROR", "error"}, {"err", "error"}, {"success", "ok"}, {"Warning", "warn"},
                 {"busy", "busy"},   {"purple", "info"}, {"", "info"}};
    for (const auto& c : cases) {
        EXPECT_EQ(flash_level(QString::fromUtf8(c.accent)), QString::fromUtf8(c.level)) << c.accent;
    }
}

// The height is fixed at 52 and the width follows the picture's proportions, width * 52 / height,
// held between 24 and 96. So 3x4 gives 3 * 52 / 4 = 39, while 10x100 gives 5.2 and is raised to
// 24.
TEST(ToastLayout, ThumbnailSize) {
    EXPECT_EQ(thumbnail_size({100, 52}), QSize(96, 52));  // capped
    EXPECT_EQ(thumbnail_size({10, 100}), QSize(24, 52));  // floor
    EXPECT_EQ(thumbnail_size({52, 52}), QSize(52, 52));
    EXPECT_EQ(thumbnail_size({3, 4}), QSize(39, 52));
    EXPECT_EQ(thumbnail_size({10, 0}), QSize(96, 52));    // height counts as 1
    EXPECT_EQ(thumbnail_size({5, 4}), QSize(65, 52));     // 65.0
    // 101 * 52 / 104 is exactly 50.5. Rounding halves up would give 51, so this row pins the
    // round-half-to-even rule.
    EXPECT_EQ(thumbnail_size({101, 104}), QSize(50, 52)); // 50.5 rounds to even
}

// Builds a packed bitmap: a 40-byte header, then the palette, then the pixel rows, with no file
// header in front. The defaults give a 2x2 picture; bits and colours_used are written as given,
// even when they make no sense, so that the same helper can build malformed input.
QByteArray dib(int bits, std::uint32_t colours_used, int width = 2, int height = 2) {
    QByteArray d(40, '\0');
    // Header numbers are little-endian, so the lowest byte goes first whatever the byte order of
    // the machine running the test.
    const auto put32 = [&d](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    d[12] = 1;
    d[14] = static_cast<char>(bits);
    put32(32, colours_used);
    // Only depths of 8 bits or fewer have a palette, at 4 bytes an entry. A colours_used of 0
    // means the full table for the depth: at 8 bits 1 << 8 = 256 entries, or 1024 bytes.
    const int palette = bits <= 8 ? 4 * (colours_used ? static_cast<int>(colours_used) : (1 << bits)) : 0;
    // Bitmap rows are padded to a multiple of 4 bytes. Two pixels of 24 bits are 48 bits, (48 +
    // 31) / 32 = 2 words, so 8 bytes a row; dib(24, 0) is then 40 + 2 * 8 = 56 bytes long.
    const int stride = ((width * bits + 31) / 32) * 4;
    d.append(QByteArray(palette + stride * height, '\x7f'));
    return d;
}

// Wrapping puts a 14-byte file header before the packed bitmap. Two of its fields depend on the
// contents and are checked here: the total size at byte 2 and the offset of the pixels at byte 10.
TEST(ToastLayout, PackedBitmapsAreWrappedAsBmp) {
    const auto bmp = dib_to_bmp(dib(8, 0));
    ASSERT_TRUE(bmp);
    EXPECT_TRUE(bmp->startsWith("BM"));
    // Reads a little-endian number by starting at its highest byte and shifting down to the
    // lowest. The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended
    // into the result.
    const auto u32 = [&](int at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bmp)[at + i]);
        return v;
    };
    EXPECT_EQ(u32(10), 14u + 40u + 1024u);  // 256 palette entries when colours-used is 0
    // For this picture the size is 14 + 40 + 1024 + 2 rows of 4 bytes = 1086.
    EXPECT_EQ(u32(2), static_cast<std::uint32_t>(bmp->size()));
    EXPECT_FALSE(decode_thumbnail(dib(24, 0)).isNull());
    EXPECT_FALSE(decode_thumbnail(*bmp).isNull());  // detected from its content
}

// Clipboard-style bytes that are cut short or contradict themselves must give a null image, which
// callers can test for, and must not throw or read past the end.
TEST(ToastLayout, HostileThumbnailsDecodeToNothing) {
    QByteArray offset_past_end = dib(24, 0);
    // The full picture is 56 bytes with 8-byte rows. Cutting it to 46 leaves a valid header and 6
    // bytes of pixels, less than a single row.
    offset_past_end.truncate(40 + 6);
    // The lengths are passed explicitly where the bytes are written as literals, because the plain
    // QByteArray constructor stops at the first zero byte.
    const QByteArray cases[] = {
        QByteArray("\x28\x00\x00", 3),          // too short for a header
        dib(8, 300),                           // more than 256 colours
        dib(0, 0), dib(64, 0),                 // bit counts with no meaning
        offset_past_end,
        QByteArray("\x89PNG\r\n\x1a\ngarbage", 15),
        QByteArray(1000, '\xff'),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_TRUE(decode_thumbnail(bytes).isNull()) << bytes.toHex().left(40).toStdString();
    }
}

// Sixty words are far more than two lines can hold, so the title is cut to two lines and the
// second ends in U+2026. The window is built directly, without a manager, since only its layout is
// examined; with no thumbnail the text starts 18 px in.
TEST_F(ToastTest, TitleWrapsToTwoLinesWithAnEllipsis) {
    ToastWindow window(ToastSpec{QStringLiteral("notify"),
                                 QString(QStringLiteral("word ")).repeated(60), QString(), QStringLiteral("info"), 0, {}},
                       ToastSurface::translucent);
    ASSERT_EQ(window.title_lines().size(), 2);
    EXPECT_TRUE(window.title_lines()[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(window.width(), 360);
    EXPECT_EQ(window.text_left(), 18);
}

// The order of the members matters: notifier is initialised from manager, so manager has to be
// declared first. The provider returns the fixed area, which makes positions independent of the
// screens the tests run on.
struct Manager {
    ToastManager manager{[] { return std::optional<QRect>(fixed_area()); }};
    std::shared_ptr<ToastNotifier> notifier = manager.notifier();
};

// Where the system composes windows a toast is translucent, its rounded
// corners blended; elsewhere it is opaque, its corners cut by a mask, so the
// screen shows what it paints without composing anything.
TEST_F(ToastTest, EachSurfaceShowsARoundedToast) {
    // Each row pairs a surface with the alpha its body should have: 245 lets a little of the
    // desktop through where windows are composed, 255 leaves nothing to blend where they are not.
    const struct {
        const char* what;
        ToastSurface surface;
        bool translucent;
        int body_alpha;
    } rows[] = {
        {"a composed desktop", ToastSurface::translucent, true, 245},
        {"a desktop without composition", ToastSurface::opaque, false, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ToastManager manager([] { return std::optional<QRect>(fixed_area()); }, row.surface);
        manager.notifier()->notify(QStringLiteral("Polished report pasted"), QStringLiteral("Ctrl+Z undoes it."), u"ok");
        test::drain_events();
        ASSERT_EQ(manager.visible_toasts().size(), 1);
        ToastWindow* toast = manager.visible_toasts().front();
        EXPECT_EQ(toast->testAttribute(Qt::WA_TranslucentBackground), row.translucent);
        const QRegion mask = toast->mask();
        if (row.translucent) {
            // An empty region here means that no mask was set, not that the whole window is masked
            // away.
            EXPECT_TRUE(mask.isEmpty());
        } else {
            // The points tell a rounded shape from a plain or an over-cut one: the centre and the
            // middle of the top edge stay in, while two opposite corner pixels are out.
            EXPECT_TRUE(mask.contains(toast->rect().center()));
            EXPECT_TRUE(mask.contains(QPoint(toast->width() / 2, 1)));
            EXPECT_FALSE(mask.contains(QPoint(0, 0)));
            EXPECT_FALSE(mask.contains(QPoint(toast->width() - 1, toast->height() - 1)));
        }
        // The body right of the text: the panel's colour, at the surface's alpha.
        const QImage image = toast->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor body = image.pixelColor(toast->width() - 6, toast->height() / 2);
        EXPECT_EQ(body.alpha(), row.body_alpha);
        const QColor panel = qcolor(u"PANEL");
        // The three channel differences are summed and may reach 6, because colours that passed
        // through premultiplied alpha can come back rounded by a step or so.
        EXPECT_LE(std::abs(body.red() - panel.red()) + std::abs(body.green() - panel.green()) +
                      std::abs(body.blue() - panel.blue()),
                  6);
    }
}

// The stack holds four toasts, so a fifth post pushes the oldest out at once. The newest sits in
// the corner of the area: its right edge at 1082 and its bottom edge at 732.
TEST_F(ToastTest, FiveNotifiesLeaveFourNewestAtTheBottom) {
    Manager m;
    for (int i = 1; i <= 5; ++i) {
        m.notifier->notify(QStringLiteral("Title %1").arg(i), QStringLiteral("body"));
    }
    test::drain_events();
    const QList<ToastWindow*> toasts = m.manager.visible_toasts();
    ASSERT_EQ(toasts.size(), 4);
    EXPECT_EQ(toasts.front()->spec().title, QStringLiteral("Title 2"));  // the first went without a fade
    EXPECT_EQ(toasts.back()->spec().title, QStringLiteral("Title 5"));
    EXPECT_GT(toasts.back()->y(), toasts.front()->y());
    EXPECT_EQ(toasts.back()->x() + toasts.back()->width(), 1100 - 18);
    EXPECT_EQ(toasts.back()->y() + toasts.back()->height(), 750 - 18);
}

// A burst of routine news right after an error: the error keeps its place for
// its whole time, shown inside the work area; the routine toasts give way to
// each other, and once the stack holds only errors the next one waits for a place.
TEST_F(ToastTest, AnErrorStaysShownThroughABurst) {
    // After the first burst the four places hold the error and "Sent 4" to "Sent 6": each new
    // routine toast takes the place of the oldest routine one and passes over the error, even
    // though the error is older.
    Manager m;
    m.notifier->notify(QStringLiteral("Could not open the log"), QStringLiteral("Access denied."), u"error");
    for (int i = 1; i <= 6; ++i) {
        m.notifier->notify(QStringLiteral("Sent %1").arg(i), QString(), u"ok");
    }
    test::drain_events();
    QList<ToastWindow*> toasts = m.manager.visible_toasts();
    ASSERT_EQ(toasts.size(), 4);
    ToastWindow* error = toasts.front();
    EXPECT_EQ(error->spec().title, QStringLiteral("Could not open the log"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->closing());
    EXPECT_TRUE(error->timer_active());
    EXPECT_TRUE(fixed_area().contains(error->geometry()));
    EXPECT_EQ(toasts.back()->spec().title, QStringLiteral("Sent 6"));

    // Warnings are kept just as errors are. These three push out the remaining routine toasts, so
    // "Sent 7" and "Sent 8" find no place they may take and have to wait.
    m.notifier->notify(QStringLiteral("Not pasted"), QString(), u"warn");
    m.notifier->notify(QStringLiteral("Not sent"), QString(), u"error");
    m.notifier->notify(QStringLiteral("Focus lost"), QString(), u"warn");
    m.notifier->notify(QStringLiteral("Sent 7"), QString(), u"ok");
    m.notifier->notify(QStringLiteral("Sent 8"), QString(), u"ok");
    test::drain_events();
    // Reads the list afresh on each call, since the windows change between the checks, and also
    // confirms that whatever is listed is really visible.
    const auto shown = [&m] {
        QStringList titles;
        for (const ToastWindow* toast : m.manager.visible_toasts()) {
            EXPECT_TRUE(toast->isVisible());
            titles << toast->spec().title;
        }
        return titles;
    };
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Could not open the log"), QStringLiteral("Not pasted"),
                                    QStringLiteral("Not sent"), QStringLiteral("Focus lost")}));
    error->dismiss_now();  // its time ran out
    test::drain_events();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Not pasted"), QStringLiteral("Not sent"),
                                    QStringLiteral("Focus lost"), QStringLiteral("Sent 7")}))
        << "what waited takes the free place and is not pushed out by the next that waited";
    // The front toast is now "Not pasted". Closing it frees a second place, which goes to "Sent
    // 8", so waiting toasts come out in the order they were posted.
    m.manager.visible_toasts().front()->dismiss_now();
    test::drain_events();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Not sent"), QStringLiteral("Focus lost"), QStringLiteral("Sent 7"),
                                    QStringLiteral("Sent 8")}));
    m.manager.dismiss_all();
}

// There is one flash at a time, and an error flash is not overwritten by later routine ones. Of
// the two posted meanwhile, the user ends up seeing the later, "Copied", once the error flash is
// gone.
TEST_F(ToastTest, ARoutineFlashWaitsForAnErrorFlash) {
    Manager m;
    m.notifier->flash(QStringLiteral("Clipboard is busy"), 1400, u"error");
    m.notifier->flash(QStringLiteral("Copying"), 1400);
    m.notifier->flash(QStringLiteral("Copied"), 1400, u"ok");
    test::drain_events();
    ToastWindow* flash = m.manager.flash_window();
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->title_lines(), QStringList{QStringLiteral("Clipboard is busy")});
    flash->dismiss_now();
    test::drain_events();
    ASSERT_NE(m.manager.flash_window(), nullptr);
    EXPECT_EQ(m.manager.flash_window()->title_lines(), QStringList{QStringLiteral("Copied")});
    EXPECT_TRUE(m.manager.flash_window()->isVisible());
}

// The same notify or tip again renews the toast showing it, as the newest,
// instead of stacking a copy; news that differs in any word or level stacks.
TEST_F(ToastTest, IdenticalToastsMergeIntoTheNewest) {
    // Four posts leave two toasts. Renewing the error moves it behind the tip, then renewing the
    // tip moves that behind the error, so the final order is error, tip.
    Manager m;
    m.notifier->notify(QStringLiteral("Could not open the log file"), QStringLiteral("C:\\logs\\hub.log"), u"error");
    m.notifier->tip(QStringLiteral("Password site: Alpha"));
    m.notifier->notify(QStringLiteral("Could not open the log file"), QStringLiteral("C:\\logs\\hub.log"), u"error");
    m.notifier->tip(QStringLiteral("Password site: Alpha"));
    test::drain_events();
    QStringList shown;
    for (const ToastWindow* toast : m.manager.visible_toasts()) {
        shown << toast->spec().kind + QLatin1Char(':') + toast->spec().title;
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("notify:Could not open the log file"),
                                  QStringLiteral("tip:Password site: Alpha")}));
    EXPECT_GT(m.manager.visible_toasts().back()->y(), m.manager.visible_toasts().front()->y()) << "the renewed is newest";
    // The same words at another level, and the same kind of tip with another name, both count as
    // different news: two toasts become four.
    m.notifier->notify(QStringLiteral("Could not open the log file"), QStringLiteral("C:\\logs\\hub.log"), u"warn");
    m.notifier->tip(QStringLiteral("Password site: Bravo"));
    test::drain_events();
    EXPECT_EQ(m.manager.visible_toasts().size(), 4);
    m.manager.dismiss_all();
}

// A failed shell open names the path it could not open: its drawn lines keep
// the file or folder name whole, however deep the folders above it are.
TEST_F(ToastTest, AToastOfALongPathKeepsItsName) {
    // Covers both separators, backslash and slash. Each expected name includes its leading
    // separator, so a cut inside the name or right before it would fail.
    const struct {
        const char* path;
        const char* name;
    } rows[] = {
        {"C:\\Users\\radiologist.with.a.long.name\\AppData\\Local\\TessalHub\\logs\\TessalHub-2026-12-18.log",
         "\\TessalHub-2026-12-18.log"},
        {"C:\\Users\\radiologist.with.a.long.name\\AppData\\Roaming\\TessalHub\\settings\\tessal_hub_settings.ini",
         "\\tessal_hub_settings.ini"},
        {"/home/radiologist.with.a.long.name/.local/share/TessalHub/compliance/audit-trail-folder",
         "/audit-trail-folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // A new manager for each row, so that toasts of earlier rows neither stack nor merge with
        // this one.
        Manager m;
        m.notifier->notify(QStringLiteral("Could not open the log file"), QString::fromUtf8(row.path), u"error");
        test::drain_events();
        ASSERT_EQ(m.manager.visible_toasts().size(), 1);
        const ToastWindow* toast = m.manager.visible_toasts().front();
        ASSERT_TRUE(toast->isVisible());
        ASSERT_EQ(toast->body_lines().size(), 1);
        const QString drawn = toast->body_lines().front();
        EXPECT_TRUE(drawn.endsWith(QString::fromUtf8(row.name))) << drawn.toStdString();
        // The cut falls in the middle: the first three characters, such as the drive, survive
        // along with the name, and the ellipsis replaces folders between them.
        EXPECT_TRUE(drawn.startsWith(QString::fromUtf8(row.path).left(3))) << drawn.toStdString();
        EXPECT_TRUE(drawn.contains(QChar(0x2026))) << "cut, not whole";
        QFont body(font_family());
        body.setPixelSize(13);
        // The shortened line must also fit. It is measured in the 13 px body font against the
        // width left of a 14 px right margin; a 360 px toast with its text at 18 leaves 328 px.
        EXPECT_LE(QFontMetrics(body).horizontalAdvance(drawn), toast->width() - toast->text_left() - 14);
    }
}

// A new flash reuses the window already showing instead of stacking, hence the pointer comparison.
// The refill replaces the title, the level and the timer: a flash that had no timer gets one when
// the new message has a duration.
TEST_F(ToastTest, FlashRefillsOneWindowUntilItCloses) {
    Manager m;
    m.notifier->flash(QStringLiteral("Copying"), 0);
    test::drain_events();
    ToastWindow* first = m.manager.flash_window();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->timer_active());  // ms 0 stays until replaced or clicked
    m.notifier->flash(QStringLiteral("Pasting"), 1400, u"warning");
    test::drain_events();
    EXPECT_EQ(m.manager.flash_window(), first);
    EXPECT_EQ(first->spec().title, QStringLiteral("Pasting"));
    EXPECT_EQ(first->spec().level, QStringLiteral("warn"));
    EXPECT_TRUE(first->timer_active());
    EXPECT_EQ(m.manager.visible_toasts().size(), 1);
    first->dismiss_now();
    test::drain_events();
    m.notifier->flash(QStringLiteral("Again"));
    test::drain_events();
    ASSERT_NE(m.manager.flash_window(), nullptr);
    EXPECT_EQ(m.manager.flash_window()->spec().title, QStringLiteral("Again"));
}

// Bad details do not cost the user the message: an unknown level is shown as "info", and a
// thumbnail that cannot be decoded is left out while the flash keeps its text.
TEST_F(ToastTest, LevelsAndGarbageThumbnails) {
    Manager m;
    m.notifier->notify(QStringLiteral("T"), QString(), u"loud");
    m.notifier->flash(QStringLiteral("Captured"), 1400, u"ok", QByteArray(64, 'x'));
    test::drain_events();
    const QList<ToastWindow*> toasts = m.manager.visible_toasts();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0]->spec().level, QStringLiteral("info"));
    EXPECT_FALSE(toasts[1]->has_thumbnail());
    EXPECT_EQ(toasts[1]->title_lines(), QStringList{QStringLiteral("Captured")});
}

// A click marks the toast as closing immediately, but it stays in visible_toasts() until the fade
// ends. Code that counts toasts must therefore expect closing ones among them.
TEST_F(ToastTest, ClickDismissesWithAFade) {
    Manager m;
    m.notifier->tip(QStringLiteral("Hint"));
    test::drain_events();
    ASSERT_EQ(m.manager.visible_toasts().size(), 1);
    ToastWindow* tip = m.manager.visible_toasts().front();
    EXPECT_GE(tip->height(), 34);
    QTest::mouseClick(tip, Qt::LeftButton);
    EXPECT_TRUE(tip->closing());
    EXPECT_EQ(m.manager.visible_toasts().size(), 1);  // still fading
    ASSERT_EVENTUALLY_EQ(m.manager.visible_toasts().size(), 0u, 2000);
}

// Qt's messages while the test runs, beside the harness's own record.
QStringList opacity_notes;
// Kept at file scope because a Qt message handler is a plain function pointer and cannot carry
// captured state.
QtMessageHandler previous_handler = nullptr;
// Notes only messages about window opacity and passes every message on, so the handler that was
// there before still sees them all.
void note_opacity(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QStringLiteral("window opacity"))) {
        opacity_notes << text;
    }
    previous_handler(type, context, text);
}

TEST_F(ToastTest, AFadeOnAPlatformWithoutOpacityKeepsItsTimingAndSaysNothing) {
    // The rest of the test means something only where the platform has no window opacity, so it
    // stops here otherwise.
    ASSERT_FALSE(ToastWindow::platform_has_opacity());  // the tests run offscreen
    opacity_notes.clear();
    previous_handler = qInstallMessageHandler(note_opacity);
    Manager m;
    m.notifier->tip(QStringLiteral("Hint"));
    test::drain_events();
    ASSERT_EQ(m.manager.visible_toasts().size(), 1);
    ToastWindow* tip = m.manager.visible_toasts().front();
    // fade() reaches 1.0 although nothing can be drawn half transparent: the animation still runs,
    // and the toast's lifetime depends on its timing.
    ASSERT_EVENTUALLY_EQ(tip->fade(), 1.0, 2000);
    tip->dismiss();
    EXPECT_EQ(m.manager.visible_toasts().size(), 1);  // still fading
    ASSERT_EVENTUALLY_EQ(m.manager.visible_toasts().size(), 0u, 2000);
    // The old handler returns only after the toast has gone, so messages from both the fade in and
    // the fade out were noted.
    qInstallMessageHandler(previous_handler);
    EXPECT_EQ(opacity_notes, QStringList());
}

TEST_F(ToastTest, AThrowingProviderFallsBackToThePrimaryScreen) {
    test::LogCapture log;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void and not fit the provider's type.
    ToastManager manager([]() -> std::optional<QRect> { throw std::runtime_error("no monitors today"); });
    EXPECT_EQ(manager.work_area(), QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_TRUE(log.messages(QStringLiteral("ui")).contains(QStringLiteral("toast monitor provider failed: no monitors today")));
    // A manager built without a provider takes the same fallback as one whose provider throws.
    ToastManager none;
    EXPECT_EQ(none.work_area(), QGuiApplication::primaryScreen()->availableGeometry());
}

// Three threads post at once, so the order of the toasts is not fixed and only their number is
// checked. The windows must still belong to the application's thread, as Qt requires of widgets.
TEST_F(ToastTest, MessagesFromOtherThreadsBuildWindowsOnTheGuiThread) {
    test::LogCapture log;
    Manager m;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        threads.emplace_back([&m, i] { m.notifier->notify(QStringLiteral("From %1").arg(i), QString()); });
    }
    for (auto& t : threads) t.join();
    test::drain_events();
    ASSERT_EQ(m.manager.visible_toasts().size(), 3);
    for (ToastWindow* window : m.manager.visible_toasts()) {
        EXPECT_EQ(window->thread(), QApplication::instance()->thread());
    }
    EXPECT_EQ(log.messages(QStringLiteral("ui")).filter(QStringLiteral("notify[info]: From")).size(), 3);
}

// The notifier is shared and can outlive its manager. A late post then finds no manager to deliver
// to, and is logged and dropped.
TEST_F(ToastTest, APostAfterTheManagerIsGoneIsDropped) {
    test::LogCapture log;
    std::shared_ptr<ToastNotifier> notifier;
    {
        ToastManager manager;
        notifier = manager.notifier();
    }
    notifier->notify(QStringLiteral("Late"), QString());
    test::drain_events();
    EXPECT_TRUE(log.contains(QStringLiteral("toast dropped after the toasts closed (notify)")));
}

// The job runner reports through the notifier, and the manager turns that into its busy state. The
// job spins until release is set, which holds the state long enough to be observed.
TEST_F(ToastTest, ALongJobDrivesBusyChanged) {
    platform::sim::Desktop desk;
    Manager m;
    QSignalSpy spy(&m.manager, &ToastManager::busyChanged);
    core::JobRunner jobs(desk.os(), m.notifier);
    std::atomic<bool> release{false};
    ASSERT_TRUE(jobs.submit(QStringLiteral("long"), [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_EVENTUALLY(m.manager.busy(), 2000);
    release = true;
    ASSERT_EVENTUALLY(!m.manager.busy(), 2000);
    jobs.stop();
    // Exactly two signals, true and then false: busyChanged follows changes of state and is not
    // repeated while the state stays the same.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

// A PowerScribe window on the scaled monitor right of the primary: Qt keeps
// that screen's top-left at its physical position and scales its size.
TEST_F(ToastTest, ToastsFollowTheEditorToTheScaledMonitor) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    platform::sim::Desktop desk;
    desk.monitors().clear();
    // These rectangles are left, top, right, bottom in physical pixels, which is why the second
    // monitor's right edge is written 1920 + 3840. Its 144 against 96 is a scale of 1.5, making
    // 3840x2160 physical pixels 2560x1440 in Qt's units.
    desk.monitors().add({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96);
    desk.monitors().add({1920, 0, 1920 + 3840, 2160}, {1920, 0, 1920 + 3840, 2100}, 144);
    // The left quarter of the scaled monitor.
    const auto ps = desk.add_window({.title = u"PowerScribe 360 | Reporting", .rect = {1920, 0, 1920 + 960, 2100}});
    core::Input input(desk.os());
    core::Windows windows(desk.os(), input);
    const auto area = screen_work_area_for_hwnd(windows, ps);
    ASSERT_TRUE(area);
    const QScreen* scaled = QGuiApplication::screens().at(1);
    EXPECT_EQ(*area, scaled->availableGeometry());
    ToastManager manager([area] { return area; });
    manager.notifier()->notify(QStringLiteral("Sent"), QString());
    test::drain_events();
    ASSERT_EQ(manager.visible_toasts().size(), 1);
    const ToastWindow* toast = manager.visible_toasts().front();
    EXPECT_EQ(toast->x() + toast->width(), area->x() + area->width() - 18);
}

// Each record holds a screen's geometry in Qt units, its scale and its available area. A point is
// matched against the geometry with its size multiplied by the scale and its top-left left alone:
// 2560 * 1.5 = 3840, so the second screen covers x from 1920 to 5759.
TEST(ScreenArea, PhysicalPointsMapToScaledScreens) {
    const QList<ScreenRecord> screens = {
        {{0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1040}},
        {{1920, 0, 2560, 1440}, 1.5, {1920, 0, 2560, 1400}},
    };
    EXPECT_EQ(screen_work_area_for_point({2400, 500}, screens), screens[1].available);
    EXPECT_EQ(screen_work_area_for_point({100, 100}, screens), screens[0].available);
    // The last physical pixel of the second screen. Without scaling, the screen would end at 1920
    // + 2560 = 4480 and this point would miss it.
    EXPECT_EQ(screen_work_area_for_point({1920 + 3839, 2159}, screens), screens[1].available);
    // One pixel past the right edge belongs to no screen, and the result is empty rather than the
    // nearest screen.
    EXPECT_FALSE(screen_work_area_for_point({1920 + 3840, 100}, screens));
    // A scale of 0 must not shrink the screen to nothing: the point is still found, and the
    // available area comes back as given.
    EXPECT_EQ(screen_work_area_for_point({10, 10}, {{{0, 0, 100, 100}, 0.0, {1, 2, 3, 4}}}), QRect(1, 2, 3, 4));
}

}  // namespace
}  // namespace tessal::ui
