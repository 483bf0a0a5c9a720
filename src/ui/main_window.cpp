#include "ui/main_window.h"

#include "core/app_info.h"
#include "core/atomic_file.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/windows.h"
#include "ui/chip.h"
#include "ui/error_text.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/page.h"
#include "ui/ps_summary.h"
#include "ui/screen_area.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/toast_manager.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace tessal::ui {

namespace {

constexpr int DEFAULT_WIDTH = 1180;
constexpr int DEFAULT_HEIGHT = 760;
// How long after its first show the desktop may take to tell the window its frame.
constexpr int FRAME_WAIT_MS = 2000;

void ui_log(const QString& message) { core::log(QStringLiteral("ui"), message); }

template <class F>
void guarded(const QString& what, F&& fn) {
    try {
        fn();
    } catch (...) {
        ui_log(what + error_text(std::current_exception()));
    }
}

}  // namespace

std::vector<PageRow> page_order(core::Edition edition, bool with_worksheets) {
    std::vector<PageRow> rows = {
        {QStringLiteral("dashboard"), QStringLiteral("Dashboard"), QStringLiteral("dashboard")},
        {QStringLiteral("tessal"), QStringLiteral("Tessal AI"), QStringLiteral("tessal")},
    };
    if (with_worksheets && core::feature_enabled(u"tarvik", edition)) {
        rows.push_back({QStringLiteral("worksheets"), QStringLiteral("Worksheets"), QStringLiteral("worksheets")});
    }
    rows.push_back({QStringLiteral("dictation"), QStringLiteral("Dictation"), QStringLiteral("dictation")});
    rows.push_back({QStringLiteral("orbell"), QStringLiteral("Productivity"), QStringLiteral("orbell")});
    if (core::feature_enabled(u"compliance", edition)) {
        rows.push_back({QStringLiteral("compliance"), QStringLiteral("Compliance"), QStringLiteral("compliance")});
    }
    rows.push_back({QStringLiteral("log"), QStringLiteral("Log"), QStringLiteral("log")});
    rows.push_back({QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("settings")});
    return rows;
}

MainWindow::MainWindow(UiContext& context, PageFactories factories, QWidget* parent)
    : QMainWindow(parent), context_(context) {
    setWindowTitle(QString::fromUtf16(core::APP_NAME));
    setMinimumSize(900, 560);
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    guarded(QStringLiteral("window icon failed: "), [this] { setWindowIcon(app_icon(u"idle")); });
    order_ = page_order(core::current_edition(), context_.tarvik != nullptr);
    engine_chip_ = context_.tarvik != nullptr;
    compliance_chip_ = !engine_chip_ && core::feature_enabled(u"compliance");

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    stack_ = new QStackedWidget(central);
    row->addWidget(build_rail());
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_top_bar());
    column->addWidget(stack_, 1);
    row->addLayout(column, 1);
    setCentralWidget(central);

    build_pages(std::move(factories));

    bridge_ = new LogBatcher(this);
    connect(bridge_, &LogBatcher::ready, this, &MainWindow::fan_out, Qt::QueuedConnection);
    // Runs on the logging thread; one queued call carries each batch.
    listener_ = core::add_sequenced_listener(this, bridge_->poster());
    listening_ = true;

    if (auto* front = dynamic_cast<ToastNotifier*>(context_.notifier.get())) {
        if (ToastManager* manager = front->manager_on_gui_thread()) {
            connect(manager, &ToastManager::busyChanged, this, &MainWindow::set_busy);
            has_busy_signal_ = true;
        }
    }
    if (!has_busy_signal_ && context_.notifier) {
        ui_log(QStringLiteral("busyChanged not connectable: the notifier has no busy signal"));
    }

    // Started and stopped with the window's visibility: in the tray nothing
    // here needs to wake the program.
    timer_ = new QTimer(this);
    timer_->setInterval(TICK_MS);
    connect(timer_, &QTimer::timeout, this, &MainWindow::tick);
    restore_geometry();
    show_page(QStringLiteral("dashboard"));
    tick();
}

MainWindow::~MainWindow() {
    if (listening_) {
        core::remove_listener(listener_);
        listening_ = false;
    }
}

QWidget* MainWindow::build_rail() {
    auto* rail = new QFrame;
    rail->setObjectName(QStringLiteral("navrail"));
    rail->setFixedWidth(RAIL_WIDTH);
    auto* layout = new QVBoxLayout(rail);
    layout->setContentsMargins(10, 14, 10, 14);
    layout->setSpacing(4);
    auto* brand = new QLabel(QString::fromUtf16(core::APP_NAME), rail);
    brand->setProperty("role", QStringLiteral("title"));
    brand->setContentsMargins(8, 0, 0, 10);
    layout->addWidget(brand);
    rail_group_ = new QButtonGroup(rail);
    rail_group_->setExclusive(true);
    for (const PageRow& row : order_) {
        auto* button = new QPushButton(row.label, rail);
        button->setProperty("nav", QStringLiteral("true"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        guarded(QStringLiteral("rail icon failed: "), [&] {
            button->setIcon(icon(row.icon));
            button->setIconSize(QSize(18, 18));
        });
        const QString key = row.key;
        connect(button, &QPushButton::clicked, this, [this, key] { show_page(key); });
        rail_group_->addButton(button);
        rail_buttons_[row.key] = button;
        layout->addWidget(button);
    }
    layout->addStretch();
    QString version = QStringLiteral("v") + QString::fromUtf16(core::APP_VERSION);
    if (core::current_edition() != core::Edition::Personal) {
        version += QStringLiteral(" · ") + core::label();
    }
    version_ = new QLabel(version, rail);
    version_->setProperty("role", QStringLiteral("muted"));
    version_->setContentsMargins(8, 0, 0, 0);
    // One line in small type: "v1.3.27 · Secure (HIPAA)" fits the rail so.
    set_style_once(version_, QStringLiteral("font-size: 11px;"));
    layout->addWidget(version_);
    return rail;
}

QWidget* MainWindow::build_top_bar() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("topbar"));
    // 52 high; a second row of chips, when they need one, makes it taller.
    bar->setMinimumHeight(52);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    QStringList initial = {QStringLiteral("PowerScribe"), QStringLiteral("PACS"), QStringLiteral("Tessal AI")};
    if (engine_chip_) {
        initial << core::scrub_text(QStringLiteral("Gemini"));
    } else if (compliance_chip_) {
        initial << QStringLiteral("Compliance");
    }
    // The chips share one row while each keeps its meaning (the long
    // PowerScribe line giving way first), else they wrap to a second row.
    auto* chip_box = new QWidget(bar);
    auto* chip_rows = new FlowLayout(chip_box, 6, FlowLayout::Fit::shrink_first);
    for (const QString& text : initial) {
        auto* chip = new Chip(text, chip_box);
        chip->setProperty("role", QStringLiteral("chip"));
        chips_.push_back(chip);
        chip_rows->addWidget(chip);
    }
    layout->addWidget(chip_box, 1, Qt::AlignVCenter);
    pill_ = new QLabel(QStringLiteral("READY"), bar);
    pill_->setProperty("pill", QStringLiteral("ready"));
    pill_->setAlignment(Qt::AlignCenter);
    pill_->setMinimumWidth(72);
    layout->addWidget(pill_, 0, Qt::AlignVCenter);
    auto* pause_label = new QLabel(QStringLiteral("Pause all"), bar);
    pause_label->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(pause_label);
    pause_ = new Switch(bar, context_.hotkeys != nullptr && !context_.hotkeys->all_enabled());
    pause_->setToolTip(QStringLiteral("Pause every global hotkey (same as the tray toggle)"));
    connect(pause_, &Switch::toggled, this, &MainWindow::on_pause_toggled);
    layout->addWidget(pause_);
    auto* hide_button = button(QStringLiteral("Hide"), [this] { hide(); }, QStringLiteral("flat"),
                               QStringLiteral("Minimise to the tray"), bar);
    layout->addWidget(hide_button);
    return bar;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    resume_tick();
    if (fit_pending_ && !fit_frame()) {
        // The frame may come with the desktop's next word about the window;
        // after a while a move is the user's own and is left alone.
        QTimer::singleShot(FRAME_WAIT_MS, this, [this] { fit_pending_ = false; });
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (fit_pending_ && isVisible()) {
        QTimer::singleShot(0, this, [this] {
            if (fit_pending_) {
                fit_frame();
            }
        });
    }
}

bool MainWindow::fit_frame() {
    const QWindow* handle = windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    if (frame.isNull() || handle->screen() == nullptr) {
        return false;
    }
    fit_pending_ = false;
    const QRect available = handle->screen()->availableGeometry();
    if (!available.contains(geometry().marginsAdded(frame))) {
        setGeometry(centred_in_area(size(), available, frame));
    }
    return true;
}

void MainWindow::hideEvent(QHideEvent* event) {
    pause_tick();
    QMainWindow::hideEvent(event);
}

// Seen again: what it shows is brought up to date at once, then each second.
void MainWindow::resume_tick() {
    if (shut_down_ || context_.quitting || timer_->isActive()) {
        return;
    }
    timer_->start();
    tick();
}

void MainWindow::pause_tick() {
    if (timer_->isActive()) {
        timer_->stop();
        probe_due_ = true;
    }
}

void MainWindow::build_pages(PageFactories factories) {
    factories_ = std::move(factories);
    for (const PageRow& row : order_) {
        pages_.emplace_back(row.key, nullptr);
    }
}

QWidget* MainWindow::build_page(const QString& key) {
    QWidget* page = nullptr;
    try {
        const auto it = factories_.find(key);
        if (it == factories_.end() || !it->second) {
            throw std::runtime_error("this build has no such page");
        }
        page = it->second(context_, stack_);
        if (page == nullptr) {
            throw std::runtime_error("the page was not built");
        }
    } catch (...) {
        const QString error = error_text(std::current_exception());
        ui_log(QStringLiteral("page %1 failed to build: %2").arg(key, error));
        auto* label = new QLabel(QStringLiteral("%1 page unavailable: %2").arg(key, error), stack_);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        page = label;
    }
    stack_->addWidget(page);
    return page;
}

QWidget* MainWindow::page(const QString& key) {
    for (auto& [k, widget] : pages_) {
        if (k == key) {
            if (widget == nullptr) {
                widget = build_page(key);
            }
            return widget;
        }
    }
    return nullptr;
}

QWidget* MainWindow::built_page(const QString& key) const {
    for (const auto& [k, widget] : pages_) {
        if (k == key) {
            return widget;
        }
    }
    return nullptr;
}

QPushButton* MainWindow::rail_button(const QString& key) const {
    const auto it = rail_buttons_.find(key);
    return it == rail_buttons_.end() ? nullptr : it->second;
}

std::optional<QString> MainWindow::current_page() const {
    QWidget* shown = stack_->currentWidget();
    for (const auto& [key, widget] : pages_) {
        if (widget == shown) {
            return key;
        }
    }
    return std::nullopt;
}

void MainWindow::show_page(const QString& key) {
    QWidget* target = page(key);
    if (target == nullptr) {
        return;
    }
    const std::optional<QString> current = current_page();
    if (current && *current != key) {
        if (auto* old = dynamic_cast<Page*>(stack_->currentWidget())) {
            guarded(QStringLiteral("ui refresh failed: "), [old] { old->set_current(false); });
        }
    }
    stack_->setCurrentWidget(target);
    if (QPushButton* button = rail_button(key)) {
        button->setChecked(true);
    }
    if (auto* shown = dynamic_cast<Page*>(target)) {
        guarded(QStringLiteral("ui refresh failed: "), [shown] {
            shown->set_current(true);
            shown->refresh();
        });
    }
}

void MainWindow::show_dashboard() {
    show_page(QStringLiteral("dashboard"));
    bring_to_front();
}

void MainWindow::bring_to_front() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainWindow::set_busy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    show_pill_state();
}

void MainWindow::show_pill_state() {
    // Whichever road paused or resumed the hotkeys (this switch, the tray, a
    // hotkey), the switch follows the service and the pill follows the switch.
    const QString state = pause_->isChecked() && !busy_ ? QStringLiteral("paused")
                          : busy_                       ? QStringLiteral("busy")
                                                        : QStringLiteral("ready");
    // The words follow the colour: a grey pill reading READY told a paused
    // user the keys were live.
    const QString words = state.toUpper();
    if (pill_->text() != words) {
        pill_->setText(words);
    }
    if (pill_->property("pill").toString() != state) {
        pill_->setProperty("pill", state);
        repolish_pill();
    }
}

void MainWindow::repolish_pill() {
    pill_->style()->unpolish(pill_);
    pill_->style()->polish(pill_);
    pill_->update();
}

void MainWindow::tick() {
    ++ticks_;
    guarded(QStringLiteral("status refresh failed: "), [this] { refresh_chips(); });
    if (isVisible()) {
        if (auto* current = dynamic_cast<Page*>(stack_->currentWidget())) {
            guarded(QStringLiteral("ui refresh failed: "), [current] { current->refresh(); });
        }
    }
    bool paused = false;
    try {
        paused = context_.hotkeys != nullptr && !context_.hotkeys->all_enabled();
    } catch (...) {
        paused = false;
    }
    if (pause_->isChecked() != paused) {
        syncing_pause_ = true;
        pause_->setChecked(paused);
        syncing_pause_ = false;
    }
    show_pill_state();
    if (!has_busy_signal_ && context_.jobs != nullptr) {
        try {
            set_busy(context_.jobs->busy());
        } catch (...) {
        }
    }
}

void MainWindow::set_chip(int index, const QString& text, const QString& level) {
    Chip* chip = chips_.at(static_cast<std::size_t>(index));
    chip->set_full_text(text);
    if (index != 1) {
        QStringView token = u"MUTED";
        if (level == u"ok") {
            token = u"OK";
        } else if (level == u"warn") {
            token = u"WARN";
        } else if (level == u"info") {
            token = u"INFO";
        }
        set_style_once(chip, QStringLiteral("border-color: %1;").arg(ui::token(token)));
    }
}

void MainWindow::refresh_chips() {
    const std::optional<ps::PSState> state = context_.ps_state();
    QString level = QStringLiteral("muted");
    if (state && state->report_open) {
        level = QStringLiteral("ok");
    } else if (state && state->product != ps::Product::none) {
        level = QStringLiteral("info");
    }
    const QString summary = ps_summary(state);
    chips_[0]->set_least(ps_summary_head(state));
    set_chip(0, summary, level);
    chips_[0]->set_tip(context_.source_summary());

    QString pacs = context_.pacs();
    if (!pacs.isEmpty()) {
        pacs = pacs.left(1).toUpper() + pacs.mid(1).toLower();
    }
    set_chip(1, QStringLiteral("PACS ") + pacs, QString());

    // One window enumeration every third tick, starting with the first, and
    // at once when the window comes back from the tray.
    if (ticks_ % 3 == 1 || probe_due_) {
        probe_due_ = false;
        bool open = false;
        try {
            const QString fragment = context_.cfg->get(u"Tessal", u"TitleFragment").trimmed();
            if (!fragment.isEmpty() && context_.windows != nullptr) {
                open = context_.windows->find_window({.title_fragment = fragment}).has_value();
            }
        } catch (...) {
            open = false;
        }
        tessal_open_ = open;
    }
    set_chip(2, tessal_open_ ? QStringLiteral("Tessal AI open") : QStringLiteral("Tessal AI closed"),
             tessal_open_ ? QStringLiteral("ok") : QStringLiteral("muted"));
    if (chips_.size() > 3 && compliance_chip_) {
        refresh_compliance_chip();
    }
}

void MainWindow::compliance_changed() {
    if (compliance_chip_ && chips_.size() > 3) {
        refresh_compliance_chip();
    }
    for (const auto& [key, page] : pages_) {
        if (auto* p = qobject_cast<Page*>(page)) {
            p->compliance_changed();
        }
    }
}

void MainWindow::refresh_compliance_chip() {
    const std::optional<core::ChecksResult> result = context_.compliance(false);
    if (!result) {
        set_chip(3, QStringLiteral("Compliance —"), QStringLiteral("muted"));
    } else if (const auto failures = result->failures(); !failures.empty()) {
        set_chip(3, QStringLiteral("Compliance ✗ %1").arg(failures.size()), QStringLiteral("warn"));
    } else if (const auto warnings = result->warnings(); !warnings.empty()) {
        set_chip(3, QStringLiteral("Compliance ! %1").arg(warnings.size()), QStringLiteral("info"));
    } else {
        set_chip(3, QStringLiteral("Compliance ✓"), QStringLiteral("ok"));
    }
}

void MainWindow::on_pause_toggled(bool paused) {
    if (syncing_pause_) {
        return;
    }
    guarded(QStringLiteral("ui refresh failed: "), [&] {
        if (context_.has_action(QStringLiteral("app.pause_all"))) {
            context_.act(QStringLiteral("app.pause_all"), ActionArgs{.flag = paused});
        } else if (context_.hotkeys != nullptr) {
            context_.hotkeys->set_all_enabled(!paused);
        }
    });
    show_pill_state();
}

void MainWindow::fan_out() {
    if (bridge_ == nullptr) {
        return;
    }
    const std::vector<core::LogLine> lines = bridge_->take();
    if (lines.empty()) {
        return;
    }

    for (const auto& [key, widget] : pages_) {
        // A page not built yet reads the recent lines when it is; one built
        // meanwhile skips the lines it read.
        if (auto* page = dynamic_cast<Page*>(widget)) {
            try {
                page->take_log_lines(lines);
            } catch (...) {
                // A page's trouble with one line never reaches the others.
            }
        }
    }
}

QString MainWindow::geometry_path() const {
    if (context_.environment == nullptr) {
        return {};
    }
    return core::state_path(*context_.environment, QStringLiteral("window"));
}

void MainWindow::save_geometry() {
    const QString path = geometry_path();
    if (path.isEmpty()) {
        return;
    }
    const QString key = current_page().value_or(QStringLiteral("dashboard"));
    QJsonObject object;
    object.insert(QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    object.insert(QStringLiteral("page"), key);
    QString error;
    if (!core::write_file_atomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact), &error)) {
        ui_log(QStringLiteral("could not save window geometry: ") + error);
    }
}

void MainWindow::restore_geometry() {
    const QString path = geometry_path();
    if (path.isEmpty() || !QFile::exists(path)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QSize size = this->size().isValid() && !this->size().isEmpty() ? this->size() : QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        // The title bar and borders count against the screen too. Windows
        // gives their size when the window is made, so it is made here,
        // before its first show; elsewhere they may stay unknown (zero).
        create();
        const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        setGeometry(centred_in_area(size, screen->availableGeometry(), frame));
        // Some desktops tell no frame before the window is up (the title bar
        // then pushes the bottom off the screen): it is fitted again once they do.
        fit_pending_ = true;
        return;
    }
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
        if (parse.error != QJsonParseError::NoError) {
            throw std::runtime_error("not JSON: " + parse.errorString().toStdString());
        }
        if (!document.isObject()) {
            throw std::runtime_error("not a JSON object");
        }
        const QJsonValue geometry = document.object().value(QStringLiteral("geometry"));
        if (geometry.isUndefined() || geometry.isNull()) {
            return;
        }
        if (!geometry.isString()) {
            throw std::runtime_error("geometry is not text");
        }
        const QString text = geometry.toString();
        if (text.trimmed().isEmpty()) {
            return;
        }
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !restoreGeometry(*decoded)) {
            throw std::runtime_error("geometry does not decode");
        }
    } catch (const std::exception& error) {
        ui_log(QStringLiteral("could not restore window geometry: ") + QString::fromUtf8(error.what()));
        resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    }
}

void MainWindow::shutdown() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    context_.quitting = true;
    timer_->stop();
    if (listening_) {
        core::remove_listener(listener_);
        listening_ = false;
    }
    save_geometry();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    save_geometry();
    if (context_.quitting) {
        timer_->stop();
        if (listening_) {
            core::remove_listener(listener_);
            listening_ = false;
        }
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

}  // namespace tessal::ui
