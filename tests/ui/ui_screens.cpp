// Writes the screenshots of the interface: <out>/<window>-<state>.png for the
// running edition (TESSALHUB_EDITION). Run under Xvfb by scripts/screenshots.sh
// and offscreen by the CTest smoke, which fails on any Qt warning.
#include "core/audit_trail.h"
#include "core/edition.h"
#include "platform/sim/environments.h"
#include "platform/sim/message_loop.h"
#include "app/tray_menu.h"
#include "support/ui_fit.h"
#include "support/ui_rig.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/hotkey_edit.h"
#include "ui/orbell_widget.h"
#include "ui/pages/orbell_page.h"
#include "ui/pages/compliance_page.h"
#include "ui/pages/settings_page.h"
#include "ui/updates_card.h"
#include "features/orbell/pace_state.h"
#include "features/orbell/pace_tracker.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/toast_layout.h"
#include "ui/toast_manager.h"
#include "ui/tray.h"
#include "ui/tray_icon.h"
#include "ui/ui_context.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace tessal;

// Shared by the Qt message handler, Shots and main: each fault is appended and the run goes on, so
// one run reports them all. It is global because Qt takes the handler as a plain function, which
// can carry no state. An empty list at the end is what makes the exit status 0.
QStringList problems;

// What the platform says about calls it cannot honour: the offscreen plugin's
// window calls, and the per-monitor DPI calls Wine's Windows lacks.
const char* const UNSUPPORTED[] = {
    "This plugin does not support",
    "SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) failed",
    "EnableNonClientDpiScaling() failed",
};

// Debug and info messages are dropped, as is any text holding one of the notes above; warnings and
// worse count as problems. The text is printed at once as well as kept, so it is on stderr even if
// the run ends before main lists the problems.
void on_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg ||
        std::any_of(std::begin(UNSUPPORTED), std::end(UNSUPPORTED),
                    [&](const char* note) { return text.contains(QLatin1String(note)); })) {
        return;
    }
    problems.append(text);
    std::fprintf(stderr, "Qt: %s\n", qPrintable(text));
}

// Each shown text field that holds text, whose text shows no ink of its text
// colour: a face the system lacks can leave line edits, spin boxes and
// editable combo boxes blank while labels still draw (Windows' font mapper
// under a bare Wine prefix).
QStringList blank_fields(QWidget& root) {
    QStringList blank;
    // The search goes through all descendants, so it also finds the line edits that spin boxes and
    // editable combo boxes keep inside them.
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        // displayText() is what the field draws, which for a password field is its mask
        // characters. An empty field is skipped: a placeholder is not its text and may be drawn in
        // another colour.
        if (!edit->isVisibleTo(&root) || edit->displayText().trimmed().isEmpty()) {
            continue;
        }
        // Ink: a pixel past the middle between the field's grey and its text's.
        const int field = qGray(edit->palette().color(QPalette::Base).rgb());
        // With a field of grey 30 and text of grey 230 the middle is 130: a pixel of 131 counts as
        // ink, one of 130 does not. It works the same for dark text on a light field. If both
        // greys are equal nothing can count, so text in its field's own colour is reported too.
        const int text = qGray(edit->palette().color(QPalette::Text).rgb());
        const QImage image = edit->grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                ink += 2 * std::abs(grey - text) < std::abs(text - field) ? 1 : 0;
            }
        }
        // A few stray pixels, such as a piece of a border, are not taken for text: fewer than four
        // is blank.
        if (ink < 4) {
            blank << QStringLiteral("%1 \"%2\" draws no text")
                         .arg(QString::fromLatin1(edit->metaObject()->className()), edit->displayText());
        }
    }
    return blank;
}

// A toast as the screen shows it, not as it paints itself: a system may take
// a window's pixels and show none of them (a translucent window on a desktop
// that does not compose). Blank when less than 40 % of it is the panel's
// colour or fewer than 8 pixels are its text's.
QString blank_on_screen(const QImage& shown) {
    const QColor panel = ui::qcolor(u"PANEL");
    const QColor text = ui::qcolor(u"TEXT");
    // Each channel has to lie within the limit on its own. The panel gets a narrow limit of 10;
    // the text gets 60, since the smoothed edges of letters blend with the panel behind them.
    const auto near = [](QRgb pixel, const QColor& colour, int most) {
        return std::abs(qRed(pixel) - colour.red()) <= most && std::abs(qGreen(pixel) - colour.green()) <= most &&
               std::abs(qBlue(pixel) - colour.blue()) <= most;
    };
    qsizetype body = 0;
    qsizetype ink = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            body += near(pixel, panel, 10) ? 1 : 0;
            ink += near(pixel, text, 60) ? 1 : 0;
        }
    }
    // Widened before the multiplication, so the product is not worked out in int.
    const qsizetype all = qsizetype{shown.width()} * shown.height();
    // An empty picture has to leave here, as the message below divides by the pixel count.
    if (all == 0) {
        return QStringLiteral("the screen gave no picture of it");
    }
    // Whole-number form of "less than 40 %": a toast of 300 by 80 has 24000 pixels and needs 9600
    // of the panel's colour; 9600 passes and 9599 does not.
    if (body * 10 < all * 4 || ink < 8) {
        return QStringLiteral("draws nothing on the screen (%1 % panel, %2 text pixels)").arg(body * 100 / all).arg(ink);
    }
    // A null string means the toast was seen; the caller tests it with isEmpty().
    return {};
}

// Waits out the toast's fade, then takes its place on the screen.
QImage on_screen(const ui::ToastWindow& toast) {
    QElapsedTimer waited;
    waited.start();
    // The wait is a fixed time with no early end. Events have to be served meanwhile, since the
    // fade is driven by the event loop and would stand still in a plain sleep.
    while (waited.elapsed() < 3 * ui::toast::FADE_MS + 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Window 0 means the whole screen, so the picture holds whatever lies at that place, another
    // window included. Without a screen the result is a null image, which blank_on_screen()
    // reports as no picture.
    QScreen* screen = toast.screen();
    return screen == nullptr ? QImage()
                             : screen->grabWindow(0, toast.x(), toast.y(), toast.width(), toast.height()).toImage();
}

// A toast's own picture as the screen shows it: without what its mask cuts
// off (a grab paints the whole rectangle).
QPixmap masked_grab(QWidget& toast) {
    const QPixmap whole = toast.grab();
    // An empty region is Qt's sign that no mask is set, not that all is cut away, so clipping by
    // it would be wrong.
    if (toast.mask().isEmpty()) {
        return whole;
    }
    QPixmap cut(whole.size());
    // Set before painting, so that the mask and the drawing are both in the toast's own units. At
    // a ratio of 2 a toast of 300 by 80 gives 600 by 160 pixels; without the ratio the painter
    // would fill only the top left quarter.
    cut.setDevicePixelRatio(whole.devicePixelRatio());
    // A new pixmap's content is undefined until filled; the fill is what shows where the mask
    // cuts.
    cut.fill(Qt::transparent);
    QPainter painter(&cut);
    painter.setClipRegion(toast.mask());
    painter.drawPixmap(0, 0, whole);
    return cut;
}

// Writes the pictures and gathers faults along the way. grab() is the checked path for windows;
// save() takes a finished picture and checks only that it could be written.
class Shots {
public:
    // mkpath() makes the parent directories too and does nothing if the directory exists. If it
    // fails, each save() reports its own file.
    explicit Shots(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }

    // A null pixmap, as a failed grab gives, counts as a file that could not be written. The name
    // becomes the file name unchanged, so two shots with one name overwrite each other.
    void save(const QString& name, const QPixmap& pixmap) {
        const QString path = dir_ + QLatin1Char('/') + name + QStringLiteral(".png");
        if (pixmap.isNull() || !pixmap.save(path, "PNG")) {
            problems.append(QStringLiteral("could not write ") + path);
        }
    }
    // Shows the widget, checks that every text in it fits and every control
    // keeps its height, and saves it.
    void grab(const QString& name, QWidget& widget) {
        // The widget is left shown afterwards; a caller that needs it out of the way hides it.
        widget.show();
        // A size change climbs the layouts one posted event per level, as the
        // event loop would deliver them between two frames.
        for (int i = 0; i < 8; ++i) {
            QApplication::processEvents();
        }
        // Runs once the layout has settled, since both checks measure real sizes. The picture is
        // saved even when faults are found, so there is something to look at.
        for (const QString& fault : test::fit_problems(widget) + blank_fields(widget)) {
            problems.append(name + QStringLiteral(": ") + fault);
        }
        save(name, widget.grab());
    }

private:
    QString dir_;
};

// Makes a label carrying a dynamic property for the style sheet to select by. The property goes on
// before the label is first shown: a style sheet does not restyle a widget by itself when a
// property changes later.
QLabel* label(const QString& text, const char* property, const QString& value, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty(property, value);
    return l;
}

// Every style hook of the theme on one page.
std::unique_ptr<QWidget> gallery() {
    // The page owns all that is built below. Widgets made without a parent get one when they enter
    // a layout that belongs to the page, so none of them is deleted by hand.
    auto page = std::make_unique<QFrame>();
    page->setObjectName(QStringLiteral("gallery"));
    // The selector names this one frame. A bare background rule would be passed down to every
    // child and paint over the cards' own colours.
    page->setStyleSheet(QStringLiteral("QFrame#gallery { background: %1; }").arg(ui::token(u"BG")));
    auto* grid = new QGridLayout(page.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);

    // The card comes with its layout: the first name is the widget to place in the grid, the
    // second is where the content goes.
    auto [text_card, text] = ui::card(QStringLiteral("Labels and pills"), page.get());
    text->addWidget(label(QStringLiteral("Title text"), "role", QStringLiteral("title"), text_card));
    text->addWidget(label(QStringLiteral("Subtitle text"), "role", QStringLiteral("subtitle"), text_card));
    text->addWidget(ui::muted(QStringLiteral("Muted text that wraps when it is long enough to need a second line."), text_card));
    auto* chips = new QHBoxLayout;
    chips->addWidget(label(QStringLiteral("PowerScribe"), "role", QStringLiteral("chip"), text_card));
    chips->addWidget(label(QStringLiteral("PACS"), "role", QStringLiteral("chip"), text_card));
    chips->addStretch();
    text->addLayout(chips);
    auto* pills = new QHBoxLayout;
    // One word serves as the style's key and, in capitals, as the text: "busy" gives a pill
    // reading BUSY.
    for (const char* state : {"ready", "busy", "paused"}) {
        pills->addWidget(label(QString::fromLatin1(state).toUpper(), "pill", QString::fromLatin1(state), text_card));
    }
    pills->addStretch();
    text->addLayout(pills);
    auto* banner = new QFrame(text_card);
    banner->setProperty("banner", QStringLiteral("warn"));
    auto* banner_layout = new QHBoxLayout(banner);
    banner_layout->addWidget(new QLabel(QStringLiteral("A warning banner"), banner));
    text->addWidget(banner);
    text->addStretch();
    grid->addWidget(text_card, 0, 0);

    auto [button_card, buttons] = ui::card(QStringLiteral("Buttons"), page.get());
    auto* row = new QHBoxLayout;
    row->addWidget(ui::button(QStringLiteral("Default")));
    for (const char* kind : {"primary", "secondary", "danger", "flat"}) {
        row->addWidget(ui::button(QString::fromLatin1(kind), {}, QString::fromLatin1(kind)));
    }
    buttons->addLayout(row);
    auto* row2 = new QHBoxLayout;
    // The disabled look is shown for the default and the primary button, since a kind with its own
    // colours needs its own greyed form.
    QPushButton* disabled = ui::button(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    row2->addWidget(disabled);
    QPushButton* primary_off = ui::button(QStringLiteral("Primary off"), {}, QStringLiteral("primary"));
    primary_off->setEnabled(false);
    row2->addWidget(primary_off);
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("Tool"));
    tool->setCheckable(true);
    tool->setChecked(true);
    row2->addWidget(tool);
    row2->addStretch();
    buttons->addLayout(row2);
    auto* rail = new QFrame;
    rail->setObjectName(QStringLiteral("navrail"));
    auto* rail_layout = new QVBoxLayout(rail);
    // Only the first entry spells out std::pair; the list's type is deduced from it and the other
    // two convert to it.
    for (const auto& [key, text_] : {std::pair{u"dashboard", "Dashboard"}, {u"tessal", "Tessal AI"}, {u"settings", "Settings"}}) {
        auto* nav = new QPushButton(QString::fromLatin1(text_));
        nav->setProperty("nav", QStringLiteral("true"));
        nav->setCheckable(true);
        // The key is a plain pointer, so it is compared through a string view: == on two pointers
        // would compare addresses, not letters.
        nav->setChecked(key == std::u16string_view(u"tessal"));
        nav->setIcon(ui::icon(key));
        rail_layout->addWidget(nav);
    }
    buttons->addWidget(rail);
    grid->addWidget(button_card, 0, 1);

    auto [input_card, inputs] = ui::card(QStringLiteral("Inputs"), page.get());
    inputs->addWidget(new QLineEdit(QStringLiteral("A line edit")));
    auto* invalid = new QLineEdit(QStringLiteral("Ctrl+Nope"));
    // The property holds the word "true" as a string, as a selector in a style sheet would spell
    // it. The field is marked by hand; nothing here judges its text.
    invalid->setProperty("invalid", QStringLiteral("true"));
    inputs->addWidget(invalid);
    auto* off = new QLineEdit(QStringLiteral("Disabled"));
    off->setEnabled(false);
    inputs->addWidget(off);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("keys"), QStringLiteral("uia"), QStringLiteral("shadow")});
    inputs->addWidget(combo);
    auto* spin = new QSpinBox;
    spin->setValue(10);
    inputs->addWidget(spin);
    auto* checks = new QHBoxLayout;
    auto* check = new QCheckBox(QStringLiteral("Check"));
    check->setChecked(true);
    checks->addWidget(check);
    checks->addWidget(new QCheckBox(QStringLiteral("Unchecked")));
    auto* radio = new QRadioButton(QStringLiteral("Radio"));
    radio->setChecked(true);
    checks->addWidget(radio);
    checks->addWidget(new ui::Switch(nullptr, true));
    checks->addWidget(new ui::Switch(nullptr, false));
    // The third switch is on but disabled, next to an enabled one in each position.
    auto* switch_off = new ui::Switch(nullptr, true);
    switch_off->setEnabled(false);
    checks->addWidget(switch_off);
    checks->addStretch();
    inputs->addLayout(checks);
    inputs->addStretch();
    grid->addWidget(input_card, 1, 0);

    auto [view_card, views] = ui::card(QStringLiteral("Views"), page.get());
    auto* tabs = new QTabWidget;
    auto* table = new QTableWidget(3, 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Check"), QStringLiteral("State")});
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < 3; ++r) {
        table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("Row %1").arg(r + 1)));
        // The middle row alone reads "warn".
        table->setItem(r, 1, new QTableWidgetItem(r == 1 ? QStringLiteral("warn") : QStringLiteral("ok")));
    }
    tabs->addTab(table, QStringLiteral("Table"));
    // An empty second page, so that the tab bar has an unselected tab to draw beside the selected
    // one.
    tabs->addTab(new QWidget, QStringLiteral("Other"));
    views->addWidget(tabs);
    auto* group = new QGroupBox(QStringLiteral("Group box"));
    auto* group_layout = new QVBoxLayout(group);
    auto* progress = new QProgressBar;
    progress->setValue(60);
    group_layout->addWidget(progress);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(40);
    group_layout->addWidget(slider);
    views->addWidget(group);
    grid->addWidget(view_card, 1, 1);

    auto [icon_card, icons] = ui::card(QStringLiteral("Icons"), page.get());
    auto* app_row = new QHBoxLayout;
    // Four states at three sizes give twelve pictures in one row.
    for (const char16_t* state : {u"idle", u"busy", u"paused", u"accent"}) {
        for (int size : {16, 32, 64}) {
            auto* l = new QLabel;
            l->setPixmap(ui::app_pixmap(state, size));
            app_row->addWidget(l);
        }
    }
    app_row->addStretch();
    icons->addLayout(app_row);
    auto* nav_row = new QHBoxLayout;
    for (QStringView name : ui::NAV_ICON_NAMES) {
        auto* l = new QLabel;
        l->setPixmap(ui::nav_pixmap(name, 24, ui::qcolor(u"TEXT")));
        nav_row->addWidget(l);
    }
    // These three go through ui::icon() and are asked for at 24 pixels, while the row above draws
    // its pixmaps directly in the text colour.
    for (const char16_t* name : {u"compliance", u"reload", u"queue"}) {
        auto* l = new QLabel;
        l->setPixmap(ui::icon(name).pixmap(24, 24));
        nav_row->addWidget(l);
    }
    nav_row->addStretch();
    icons->addLayout(nav_row);
    // The icon card spans both columns of the third row; the four cards above fill a grid of two
    // by two.
    grid->addWidget(icon_card, 2, 0, 1, 2);
    page->resize(1100, 820);
    return page;
}

// A tray icon that shows nothing: the menu is what the screenshot needs.
class OffscreenTrayIcon final : public ui::TrayIcon {
public:
    void set_icon(const QIcon&) override {}
    void set_tooltip(const QString&) override {}
    void set_menu(QMenu*) override {}
    void show() override {}
    void hide() override {}
    bool is_visible() const override { return false; }
    bool system_tray_available() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    // Installed before the application object exists, so that what Qt says while starting counts
    // as well.
    qInstallMessageHandler(on_message);
    QTemporaryDir runtime;
    // Qt on Unix warns when this variable is unset or its directory is open to other users, and a
    // warning fails the run. A private directory is supplied with access for the owner alone. It
    // is declared before the application object and so is removed after that has gone.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    // The edition override (TESSALHUB_EDITION) comes from the process's environment.
    static platform::sim::ProcessEnvironment environment;
    // Bound by address, hence the static object above. It has to happen before the edition is
    // first asked for, which the default output directory does further down.
    core::bind_environment(&environment);
    QApplication app(argc, argv);
    // Windows open and close throughout the run; closing the last one at some moment must not ask
    // the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::apply_theme(app);
    const QStringList args = QApplication::arguments();
    // The first argument names the output directory; without one the pictures go to a directory
    // named after the edition, so two editions do not overwrite each other.
    const QString out = args.size() > 1 ? args.at(1)
                                        : QStringLiteral("screenshots/") + core::edition_name(core::current_edition());
    Shots shots(out);

    auto page = gallery();
    shots.grab(QStringLiteral("gallery-styles"), *page);
    page->hide();  // nothing of it under the toasts' screen pictures

    // One of each toast, then the full stack as it stands on a screen.
    const QRect area(0, 0, 820, 560);
    // The manager asks this function where toasts may stand. The area begins at 0,0 and has the
    // size of the stack picture made later, so a toast's screen position is also its place in that
    // picture.
    ui::ToastManager toasts([area] { return std::optional<QRect>(area); });
    const auto notifier = toasts.notifier();
    // Name and action of each toast, in a table so that one loop handles them alike. The last
    // entry is a long path without spaces, which offers no ordinary place to break a line.
    const struct {
        const char* name;
        std::function<void()> post;
    } kinds[] = {
        {"toast-flash", [&] { notifier->flash(QStringLiteral("Report sent to Tessal AI"), 0, u"ok"); }},
        {"toast-tip", [&] { notifier->tip(QStringLiteral("Press the paste-back key when the report is ready")); }},
        {"toast-notify-info", [&] { notifier->notify(QStringLiteral("Tessal Hub is running"), QStringLiteral("The hotkeys are ready. Open the dashboard from the tray icon."), u"info"); }},
        {"toast-notify-ok", [&] { notifier->notify(QStringLiteral("Polished report pasted"), QStringLiteral("Ctrl+Z in PowerScribe undoes the paste."), u"ok"); }},
        {"toast-notify-warn", [&] { notifier->notify(QStringLiteral("Tessal AI is busy"), QStringLiteral("Wait for the current transfer to finish, then press the key again."), u"warn"); }},
        {"toast-notify-error", [&] { notifier->notify(QStringLiteral("Tessal Hub error"), QStringLiteral("The forward step failed unexpectedly. See the log."), u"error"); }},
        {"toast-notify-busy", [&] { notifier->notify(QStringLiteral("Sending the report"), QString(), u"busy"); }},
        {"toast-notify-path", [&] { notifier->notify(QStringLiteral("Could not open the log file"), QStringLiteral("C:\\Users\\radiologist.with.a.long.name\\AppData\\Local\\TessalHub\\logs\\TessalHub-2026-12-18.log"), u"error"); }},
    };
    for (const auto& kind : kinds) {
        // Cleared before each post, so that the last visible toast is the one just posted and no
        // older one lies in its screen picture.
        toasts.dismiss_all();
        QApplication::processEvents();
        kind.post();
        QApplication::processEvents();
        if (!toasts.visible_toasts().isEmpty()) {
            ui::ToastWindow* window = toasts.visible_toasts().back();
            const QString name = QString::fromLatin1(kind.name);
            // The offscreen platform has no screen beyond each window's own
            // picture (which it misreads on a scaled screen): nothing to check.
            if (QGuiApplication::platformName() != u"offscreen") {
                // Two pictures are made of one toast: this one from the screen, which can show
                // that nothing arrived there, and below it the toast's own painting.
                const QImage shown = on_screen(*window);
                if (const QString blank = blank_on_screen(shown); !blank.isEmpty()) {
                    problems.append(name + QStringLiteral(": ") + blank);
                }
                shots.save(QStringLiteral("screen-") + name, QPixmap::fromImage(shown));
            }
            window->setWindowOpacity(1.0);
            shots.save(name, masked_grab(*window));
        }
    }
    toasts.dismiss_all();
    QApplication::processEvents();
    // A plain purple rectangle encoded as PNG in memory, for the flash below that carries a
    // picture. The inner scope closes the buffer before the bytes are used.
    QImage thumb(120, 80, QImage::Format_RGB32);
    thumb.fill(ui::qcolor(u"PURPLE"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, "PNG");
    }
    // Four toasts are posted without a dismissal between them, so they have to share the area.
    notifier->notify(QStringLiteral("Settings reloaded"), QStringLiteral("Hotkeys and the state feed were restarted."), u"info");
    notifier->notify(QStringLiteral("Port 17870 is in use"), QStringLiteral("The state feed is off until the port is free."), u"warn");
    notifier->tip(QStringLiteral("Password site: Site2"));
    notifier->flash(QStringLiteral("Worksheet captured"), 0, u"info", png);
    QApplication::processEvents();
    QPixmap stack(area.size());
    stack.fill(ui::qcolor(u"BG"));
    {
        QPainter painter(&stack);
        // Put together from the toasts' own pictures rather than taken from the screen, so it
        // works on the offscreen platform too. The painter's scope ends before the stack is saved,
        // since a pixmap should not be read while it is being painted on.
        for (ui::ToastWindow* window : toasts.visible_toasts()) {
            window->setWindowOpacity(1.0);
            painter.drawPixmap(window->pos(), masked_grab(*window));
        }
    }
    shots.save(QStringLiteral("toast-stack"), stack);
    toasts.dismiss_all();


    // The editor tool windows.
    {
        ui::CountdownDialog countdown(QString::fromUtf16(ui::CHECK_TEXT), [] {});
        countdown.setAttribute(Qt::WA_DeleteOnClose, false);  // on the stack here
        countdown.adjustSize();
        shots.grab(QStringLiteral("dialog-countdown"), countdown);
        countdown.cancel();
        ui::ProbeDialog probe({QStringLiteral("editor.probe: window class=PowerScribe360 pid=4242"),
                               QStringLiteral("editor.probe: focused Document AutomationId=ReportEditor TextPattern 1,284 chars"),
                               QStringLiteral("editor.probe: ancestors Pane > Pane > Window")});
        // Closing would otherwise delete an object that lives on the stack, here and for the setup
        // check below.
        probe.setAttribute(Qt::WA_DeleteOnClose, false);
        shots.grab(QStringLiteral("dialog-probe"), probe);
        // One line for each of the four marks: [OK], [!], [X] and [i].
        ui::SetupCheckDialog check(QStringLiteral("2 to look at: the next send would work, the paste-back needs a fix"),
                                   {QStringLiteral("[OK] Hotkeys: 14 registered"),
                                    QStringLiteral("[!] Clipboard tool running: Ditto keeps copies of reports"),
                                    QStringLiteral("[X] Tessal AI: no browser tab titled Tessal AI"),
                                    QStringLiteral("[i] Editor: PowerScribe 360, read by keys")});
        check.setAttribute(Qt::WA_DeleteOnClose, false);
        shots.grab(QStringLiteral("dialog-setup-check"), check);
    }

    // The main window over the showcase scene: a refused hotkey, a legacy tool
    // running and a failing check.
    test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    // A report open in PowerScribe 360, with a long exam name for the chip.
    rig.open_report("ACC20261215", QStringLiteral("CT CHEST ABDOMEN PELVIS WITH CONTRAST"));
    rig.desk.message_loop().take_hotkey_elsewhere(0x0002 | 0x0001, 0x4B);  // Ctrl+Alt+K is another program's
    // Makes options that differ from the defaults only in the group; "tessal" and "dictation" are
    // the two used here.
    const auto in_group = [](const char* group) {
        core::HotkeyOptions options;
        options.group = QString::fromLatin1(group);
        return options;
    };
    // These four are registered while hooks are still allowed, so only the fifth below meets the
    // refusal.
    rig.hotkeys.register_hotkey(QStringLiteral("tessal.forward"), QStringLiteral("Ctrl+Alt+S"), [] {}, in_group("tessal"));
    rig.hotkeys.register_hotkey(QStringLiteral("tessal.reverse"), QStringLiteral("Ctrl+Alt+R"), [] {}, in_group("tessal"));
    rig.hotkeys.register_hotkey(QStringLiteral("dict.f13"), QStringLiteral("F13"), [] {}, in_group("dictation"));
    rig.hotkeys.register_hotkey(QStringLiteral("dict.capslock"), QStringLiteral("CapsLock"), [] {}, in_group("dictation"));
    // The chord already belongs to another program, and now hooks are refused as well, so neither
    // way of getting it is open and the registration ends up refused. The refusal is lifted
    // straight after, to keep it from reaching anything registered later.
    rig.desk.message_loop().refuse_hooks(true);
    rig.hotkeys.register_hotkey(QStringLiteral("dict.ctrlaltk"), QStringLiteral("Ctrl+Alt+K"), [] {}, in_group("dictation"));
    rig.desk.message_loop().refuse_hooks(false);
    // The context is filled in step by step below and then handed to the windows. It holds
    // addresses of objects in this function, such as the audit trail, the tracker and the pace
    // widget, which must outlive each window built from it.
    ui::UiContext context = rig.context();
    // A short audit trail, so the compliance page shows records and a count;
    // the transfers carry their fields, as a day's records do.
    core::AuditTrail::Setup audit_setup;
    // Written beneath the rig's own directory, with locks from the simulated system.
    audit_setup.directory = rig.dir.filePath(QStringLiteral("audit"));
    audit_setup.locks = &rig.desk.os().locks();
    core::AuditTrail audit(audit_setup);
    const nlohmann::ordered_json transfer = {{"source_app", "PowerScribe 360"}, {"source_kind", "ps360"},
                                             {"study", "s-7f3a9c"},            {"read_mode", "uia"},
                                             {"in_browser", true},             {"waited_s", 12}};
    // One startup and three transfers make four records; the startup carries no fields, the
    // transfers all carry the same ones.
    audit.record(QStringLiteral("startup"));
    for (const char* event : {"forward", "reverse", "forward"}) {
        audit.record(QString::fromLatin1(event), QStringLiteral("ok"), transfer);
    }
    context.audit = &audit;
    context.legacy_running = [] { return QStringList{QStringLiteral("TessalHotkey.ahk")}; };
    // Gives the same single failed check whatever the argument, so the picture does not depend on
    // the machine it is taken on.
    context.compliance_checks = [](bool) {
        core::ChecksResult result;
        result.checks.push_back({QStringLiteral("clipboard_sync"), QStringLiteral("Clipboard sync"), QStringLiteral("fail"),
                                 QStringLiteral("Clipboard sync across devices is on."), QStringLiteral("Turn it off.")});
        return std::optional<core::ChecksResult>(result);
    };
    // The tray menu as the program builds it for this edition and this scene.
    {
        app::TrayFacts facts;
        facts.status_line = app::status_line(rig.watcher->state(), rig.config.value(u"Dictation", u"Source"),
                                             QStringLiteral("sectra"));
        // Read after the check function above is set, so the menu can speak of the same scene as
        // the windows.
        facts.compliance_line = app::compliance_line(context.compliance(false));
        facts.login = core::feature_enabled(u"login");
        facts.site = rig.config.value(u"Sites", u"Current");
        facts.compliance = core::feature_enabled(u"compliance");
        facts.widget_shown = true;
        // Only the personal edition gets an update row in this menu; for any other the list stays
        // as TrayFacts starts it.
        if (core::current_edition() == core::Edition::Personal) {
            facts.update_rows = {{QStringLiteral("Check for updates"), QStringLiteral("app.update_check")}};
        }
        ui::Tray tray(nullptr, QStringLiteral("Tessal Hub"), std::make_unique<OffscreenTrayIcon>());
        // The handlers do nothing: the menu is only looked at, and no row is triggered.
        tray.build_menu(app::tray_sections(facts, rig.config, app::TrayHandlers{[](const QString&, const ui::ActionArgs&) {},
                                                                                 [] {}, [] {}}));
        // popup() returns at once, where exec() would block until somebody chose a row. The
        // picture goes straight to save(), so the fit checks of Shots::grab() do not run on it.
        tray.menu()->popup(QPoint(40, 40));
        QApplication::processEvents();
        shots.save(QStringLiteral("tray-menu"), tray.menu()->grab());
        tray.menu()->hide();
    }
    features::PaceTracker tracker(rig.desk.os(), rig.dir.filePath(QStringLiteral("orbell/state.json")));
    // Two cases, so the pace widget has something to count.
    tracker.add_case();
    tracker.add_case();
    ui::OrbellWidget pace(tracker);
    shots.grab(QStringLiteral("pace-full"), pace);
    // The toggles flip whatever state the last one left, so the order of these steps is part of
    // the scene; a shot put in between has to leave the widget as it found it. The second
    // toggle_mini() brings back the larger view for the windows below.
    pace.toggle_settings();
    shots.grab(QStringLiteral("pace-settings"), pace);
    pace.toggle_mini();
    shots.grab(QStringLiteral("pace-mini"), pace);
    pace.toggle_mini();
    {
        // A long day in the mini view: four-digit counts beside the pace line.
        features::PaceState day;
        day.draft_count = 4321;
        day.final_count = 2345;
        day.manual_count = 1234;
        // Worked out by the state itself, so the total agrees with the three counts above when one
        // of them is edited.
        day.completed = day.counted();
        day.target = 999;
        day.minutes = 240;
        // A directory of its own keeps this day apart from the state file of the first tracker.
        const QString path = rig.dir.filePath(QStringLiteral("orbell-day/state.json"));
        // A true result means failure here. The file is written before a tracker is made on the
        // same path.
        if (features::write_pace_state(day, path)) {
            problems.append(QStringLiteral("could not write ") + path);
        }
        features::PaceTracker long_day(rig.desk.os(), path);
        ui::OrbellWidget day_widget(long_day);
        day_widget.toggle_mini();
        shots.grab(QStringLiteral("pace-mini-thousands"), day_widget);
    }
    // Set before the main window and the settings page are built, both of which are given this
    // context.
    context.tracker = &tracker;
    context.orbell_widget = &pace;
    {
        ui::MainWindow window(context);
        window.tick();
        shots.grab(QStringLiteral("main-window"), window);
        // The keyboard's focus mark: Tab from the rail to the switch of the top bar.
        window.activateWindow();
        // focusWidget() answers only for an active window, and a platform without a window manager
        // may never activate one by itself.
        QApplication::setActiveWindow(&window);
        // The mouse reason gives the button the focus without counting as a move by keyboard, so
        // the mark comes from the Tab presses alone.
        window.rail_button(QStringLiteral("dashboard"))->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 2; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // sendEvent() delivers before it returns, so the event can live on the stack. The
            // receiver is looked up anew each time because the first Tab moves the focus; with
            // nothing focused the window takes the key.
            QApplication::sendEvent(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window, &tab);
        }
        shots.grab(QStringLiteral("main-window-keyboard-focus"), window);
        // Qt sets this attribute when the focus moves by keyboard. It is cleared and the focus
        // goes back to the rail, so the page pictures below do not carry the mark over.
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        window.rail_button(QStringLiteral("dashboard"))->setFocus(Qt::MouseFocusReason);
        for (const auto& [key, page] : window.pages()) {
            window.show_page(key);
            QApplication::processEvents();
            if (auto* broken = qobject_cast<QLabel*>(page); broken != nullptr) {
                problems.append(broken->text());  // a page that failed to build
            }
            // The page works on while it is already shown, so the picture waits until it has
            // finished, for five seconds at the longest. After that it is taken as it stands,
            // without a problem being noted.
            if (auto* compliance = qobject_cast<ui::CompliancePage*>(page)) {
                QElapsedTimer waited;
                waited.start();
                while (compliance->working() && waited.elapsed() < 5000) {
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                }
            }
            // The whole window is taken, not the page alone, so the rail and the top bar are
            // checked again with each page.
            shots.grab(QStringLiteral("page-") + key, window);
        }
        // Skipped when the window has no such page, as the cast of a null pointer is null again.
        if (auto* orbell = dynamic_cast<ui::OrbellPage*>(window.page(QStringLiteral("orbell")))) {
            window.show_page(QStringLiteral("orbell"));
            orbell->dock();
            QApplication::processEvents();
            shots.grab(QStringLiteral("page-orbell-docked"), window);
            // This is the same widget that was pictured on its own above; its toggles now show
            // inside the window.
            pace.toggle_settings();
            shots.grab(QStringLiteral("page-orbell-docked-settings"), window);
            pace.toggle_mini();
            shots.grab(QStringLiteral("page-orbell-docked-mini"), window);
            pace.toggle_mini();
            // Taken out again before the window goes: Qt deletes a window's children with it, and
            // this widget lives on the stack of main.
            orbell->pop_out();
        }
        // The smallest window allowed: every page again, every text checked.
        window.resize(900, 560);
        for (const auto& [key, page] : window.pages()) {
            window.show_page(key);
            QApplication::processEvents();
            shots.grab(QStringLiteral("minimum-") + key, window);
        }
        // Called while the audit trail, the tracker and the pace widget still exist, and before
        // the window itself is destroyed at the end of the scope.
        window.shutdown();
    }

    // The settings page at its full height, as if the window were tall enough.
    // Frameless, since Windows keeps a framed window within the screen.
    {
        QFrame host(nullptr, Qt::FramelessWindowHint);
        host.setObjectName(QStringLiteral("host"));
        host.setStyleSheet(QStringLiteral("QFrame#host { background: %1; }").arg(ui::token(u"BG")));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* settings = new ui::SettingsPage(context, &host);
        layout->addWidget(settings);
        host.resize(1100, 800);
        host.show();
        // The scroll area needs its real size before the missing height can be measured.
        QApplication::processEvents();
        if (auto* scroll = settings->findChild<QScrollArea*>()) {
            // With content 2000 high in a viewport of 780, 1220 are missing and the host grows
            // from 800 to 2020. A page that already fits gives a negative number, which max()
            // turns into 0 so that the host never shrinks.
            const int missing = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
            host.resize(1100, host.height() + std::max(0, missing));
        }
        shots.grab(QStringLiteral("page-settings-full"), host);

        // A refused chord and a duplicate, each said under its own field.
        settings->hotkey_field(QStringLiteral("Forward"))->set_spec(QStringLiteral("Delete"));
        settings->hotkey_field(QStringLiteral("Integrate"))->set_spec(QStringLiteral("Ctrl+Backtick"));
        // Back to an ordinary height, so the page scrolls again and the field has to be brought
        // into view.
        host.resize(1100, 800);
        QApplication::processEvents();
        if (auto* scroll = settings->findChild<QScrollArea*>()) {
            // The vertical margin of 120 keeps room around the field, so the message below it is
            // in the picture as well.
            scroll->ensureWidgetVisible(settings->hotkey_field(QStringLiteral("Forward")), 0, 120);
        }
        shots.grab(QStringLiteral("page-settings-hotkey-refused"), host);
    }

    // The updates card in its three states.
    for (const auto& [name, state] :
         {std::pair{"off", QVariantMap{{QStringLiteral("enabled"), false}}},
          std::pair{"idle", QVariantMap{{QStringLiteral("enabled"), true}, {QStringLiteral("status"), QStringLiteral("up to date")}}},
          std::pair{"ready", QVariantMap{{QStringLiteral("enabled"), true}, {QStringLiteral("ready"), QStringLiteral("1.3.28")}}}}) {
        // A new context for each state, so one card's state function does not stay behind for the
        // next.
        ui::UiContext card_context = rig.context();
        // The state is copied into the lambda, which then does not depend on the loop's variable
        // when the card calls it.
        card_context.update_state = [state = state] { return state; };
        QFrame host;
        host.setObjectName(QStringLiteral("host"));
        host.setStyleSheet(QStringLiteral("QFrame#host { background: %1; }").arg(ui::token(u"BG")));
        auto* layout = new QVBoxLayout(&host);
        ui::UpdatesCard card(card_context, &host);
        layout->addWidget(card.frame());
        // The width is fixed and the height follows the content, since the three states need not
        // be equally tall.
        host.resize(760, host.sizeHint().height());
        shots.grab(QStringLiteral("updates-card-") + QLatin1String(name), host);
    }

    // A last round, so that messages from events still waiting are counted before the list is
    // read.
    QApplication::processEvents();
    for (const QString& problem : problems) {
        std::fprintf(stderr, "problem: %s\n", qPrintable(problem));
    }
    // Any problem at all gives 1: a Qt warning, a text that does not fit, a blank field or toast,
    // or a picture that could not be written.
    return problems.isEmpty() ? 0 : 1;
}
