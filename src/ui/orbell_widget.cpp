#include "ui/orbell_widget.h"

#include "features/orbell/pace_tracker.h"
#include "ui/hint_fence.h"
#include "ui/pace_line.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tessal::ui {

namespace pace {

QColor pace_colour(const QString& key) {
    if (key == u"muted") return MUTED;
    if (key == u"amber") return AMBER;
    if (key == u"red") return RED;
    if (key == u"cyan") return CYAN;
    if (key == u"text") return TEXT;
    return GREEN;
}

QColor bar_colour(const QString& key) {
    if (key == u"muted") return MUTED;
    if (key == u"green") return GREEN;
    if (key == u"amber") return AMBER;
    if (key == u"red") return RED;
    if (key == u"cyan") return CYAN;
    return TEXT;
}

QColor hover(const QColor& c) {
    const auto up = [](int v) { return static_cast<int>(std::lround(v + (255 - v) * 0.12)); };
    return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

QPoint place(std::optional<long long> x, std::optional<long long> y, const QList<QRect>& screens, int primary) {
    QRect screen = primary >= 0 && primary < screens.size() ? screens.at(primary) : QRect(0, 0, 1920, 1080);
    if (x && y) {
        for (const QRect& s : screens) {
            if (s.contains(QPoint(static_cast<int>(std::clamp<long long>(*x, INT_MIN, INT_MAX)),
                                  static_cast<int>(std::clamp<long long>(*y, INT_MIN, INT_MAX))))) {
                screen = s;
                break;
            }
        }
    }
    long long rx = x ? *x - screen.x() : screen.width() - WIDTH - 28;
    long long ry = y ? *y - screen.y() : std::max(28, (screen.height() - FULL_MIN_H) / 3);
    rx = std::clamp<long long>(rx, 0, std::max(0, screen.width() - WIDTH));
    ry = std::clamp<long long>(ry, 0, std::max(0, screen.height() - FULL_MIN_H - 40));
    return {screen.x() + static_cast<int>(rx), screen.y() + static_cast<int>(ry)};
}

std::vector<BarFill> bar_fills(int width, int target, long long completed,
                               const std::vector<features::ProgressSegment>& segments, double time_share) {
    std::vector<BarFill> fills;
    const double scale = width / std::max<double>({1.0, static_cast<double>(target), static_cast<double>(completed)});
    double x = 0;
    for (const features::ProgressSegment& segment : segments) {
        if (x >= width) {
            break;
        }
        const double end = std::min<double>(width, x + std::max<long long>(0, segment.count) * scale);
        const int left = static_cast<int>(std::lround(x));
        const int right = static_cast<int>(std::lround(end));
        if (right > left) {
            fills.push_back({left, right, bar_colour(segment.color_key)});
        }
        x = end;
    }
    const double share = std::clamp(time_share, 0.0, 1.0);
    const int marker = std::clamp(static_cast<int>(std::lround(width * share)) - 1, 0, std::max(0, width - 2));
    fills.push_back({marker, marker + 2, TEXT});
    return fills;
}

int ms_to_next_second(const features::PaceState& state, double now_s) {
    constexpr int FRAME_MS = 1000;
    constexpr int AFTER_TURN_MS = 15;  // lands past the turn, never on its edge
    if (state.paused || state.block_started_at <= 0 || !std::isfinite(now_s)) {
        return FRAME_MS;
    }
    const double elapsed = now_s - state.block_started_at - state.total_paused_seconds;
    if (!std::isfinite(elapsed) || elapsed < 0) {
        return FRAME_MS;
    }
    const double to_turn = 1.0 - (elapsed - std::floor(elapsed));
    return std::clamp(static_cast<int>(std::ceil(to_turn * 1000.0)) + AFTER_TURN_MS, AFTER_TURN_MS, FRAME_MS + AFTER_TURN_MS);
}

}  // namespace pace

// The stacked progress bar, painted directly. The time marker creeps a pixel
// every few seconds, so a frame repaints the bar only when a fill moved.
class OrbellWidget::Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent) {
        // It fills every pixel itself: nothing beneath needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void set(int target, long long completed, std::vector<features::ProgressSegment> segments, double share) {
        target_ = target;
        completed_ = completed;
        segments_ = std::move(segments);
        share_ = share;
        std::vector<pace::BarFill> fills = pace::bar_fills(width(), target_, completed_, segments_, share_);
        if (fills != painted_) {
            painted_ = std::move(fills);
            update();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        painted_ = pace::bar_fills(width(), target_, completed_, segments_, share_);
        QWidget::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), pace::PANEL_2);
        for (const pace::BarFill& fill : painted_) {
            p.fillRect(QRect(fill.left, 0, fill.right - fill.left, height()), fill.colour);
        }
    }

private:
    int target_ = 1;
    long long completed_ = 0;
    std::vector<features::ProgressSegment> segments_;
    double share_ = 0;
    std::vector<pace::BarFill> painted_;
};

// A 6-pixel status dot in a 10 x 10 area.
class OrbellWidget::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
        setFixedSize(10, 10);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set_colour(const QColor& colour) {
        if (colour != colour_) {
            colour_ = colour;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(2, 2, 6, 6));
    }

private:
    QColor colour_ = pace::GREEN;
};

namespace {

// The application's style sheet sets one font for every widget; the widget's
// own type sizes therefore travel in per-widget sheets, which win over it.
struct Type {
    int points = 9;
    bool semibold = false;
    bool clock = false;
};

QString type_sheet(const Type& type) {
    return QStringLiteral("font-family: %1; font-size: %2pt; font-weight: %3;")
        .arg(type.clock ? QStringLiteral("\"Consolas\", \"DejaVu Sans Mono\", monospace")
                        : QStringLiteral("\"Segoe UI\", sans-serif"))
        .arg(type.points)
        .arg(type.clock ? 700 : type.semibold ? 600 : 400);
}

Type ui_font(int points, bool semibold = false) { return {points, semibold, false}; }
Type clock_font(int points) { return {points, true, true}; }

// A label's sheet: its type and its colour on a transparent ground.
QString label_sheet(const QString& type, const QColor& colour) {
    return type + QStringLiteral(" color: %1; background: transparent;").arg(colour.name());
}

// Gives a label its type and colour; mouse presses pass through it, so a
// drag may start on it.
template <class Label>
Label* dressed(Label* label, const Type& type, const QColor& colour) {
    label->setProperty("_pace_type", type_sheet(type));
    set_style_once(label, label_sheet(type_sheet(type), colour));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* text_label(const QString& text, const Type& type, const QColor& colour, QWidget* parent) {
    return dressed(new QLabel(text, parent), type, colour);
}

QPushButton* flat_button(const QString& text, const QColor& background, const QColor& colour, int width, int height,
                         QWidget* parent, bool semibold = false, int points = 9) {
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    if (width > 0) {
        b->setFixedWidth(width);
    }
    // The height goes in the sheet too: a sheet's min-height replaces the
    // minimum set in code, and the theme's would let a layout squash it.
    b->setFixedHeight(height);
    b->setStyleSheet(QStringLiteral("QPushButton { %4 background: %1; color: %2; border: none; border-radius: 3px; "
                                    "padding: 0px; min-height: %5px; max-height: %5px; } "
                                    "QPushButton:hover { background: %3; }")
                         .arg(background.name(), colour.name(), pace::hover(background).name(),
                              type_sheet(ui_font(points, semibold)))
                         .arg(height));
    return b;
}

QPushButton* icon_button(const QString& glyph, const QString& tooltip, int width, QWidget* parent) {
    auto* b = new QPushButton(glyph, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    b->setFixedSize(width, 24);
    b->setStyleSheet(QStringLiteral("QPushButton { %5 background: %1; color: %2; border: none; border-radius: 3px; "
                                    "padding: 0px; min-height: 24px; max-height: 24px; } "
                                    "QPushButton:hover { background: %3; color: %4; }")
                         .arg(pace::BG.name(), pace::MUTED.name(), pace::PANEL_2.name(), pace::TEXT.name(),
                              type_sheet(ui_font(10))));
    return b;
}

// Unticked, a box is only its outline: MUTED, since BORDER would all but
// vanish on the panel and on the box's own fill.
QCheckBox* option_box(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setStyleSheet(QStringLiteral("QCheckBox { %5 color: %1; background: transparent; spacing: 6px; } "
                                      "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid %2; "
                                      "border-radius: 3px; background: %3; } "
                                      "QCheckBox::indicator:checked { background: %4; border-color: %4; }")
                           .arg(pace::TEXT.name(), pace::MUTED.name(), pace::PANEL_2.name(), pace::CYAN.name(),
                                type_sheet(ui_font(8))));
    return box;
}

QLineEdit* field(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(4);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(QStringLiteral("QLineEdit { %5 background: %1; color: %2; border: 1px solid %3; border-radius: 3px; "
                                       "padding: 2px; } QLineEdit:focus { border-color: %4; }")
                            .arg(pace::PANEL_2.name(), pace::TEXT.name(), pace::BORDER.name(), pace::CYAN.name(),
                                 type_sheet(ui_font(11, true))));
    return edit;
}

void set_text(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void set_colour(QLabel* label, const QColor& colour) {
    // Compared before the sheet's text is built: a colour rarely changes.
    const QVariant last = label->property("_pace_colour");
    if (last.isValid() && last.value<QColor>() == colour) {
        return;
    }
    label->setProperty("_pace_colour", colour);
    set_style_once(label, label_sheet(label->property("_pace_type").toString(), colour));
}

}  // namespace

OrbellWidget::OrbellWidget(features::PaceTracker& tracker, bool embedded, QWidget* parent)
    : QWidget(parent), tracker_(tracker) {
    setWindowTitle(QStringLiteral("Tessal Productivity Timer"));
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("orbell"));
    setStyleSheet(QStringLiteral("QWidget#orbell { background: %1; border: 1px solid %2; }")
                      .arg(pace::BG.name(), pace::BORDER.name()));
    error_box = [this](const QString& title, const QString& text) { QMessageBox::critical(this, title, text); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    full_ = build_full();
    mini_shell_ = build_mini();
    layout->addWidget(full_);
    layout->addWidget(mini_shell_);
    mini_shell_->hide();

    // Shortcuts of the window that holds the widget: floating its own, docked
    // the main window's.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, [this] { add_case(); });
    auto* undo = new QShortcut(QKeySequence::Undo, this, [this] { remove_case(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] {
        if (settings_open_) {
            toggle_settings();
        }
    });
    for (QShortcut* shortcut : {space, undo, escape}) {
        shortcut->setContext(Qt::WindowShortcut);
    }
    // A focused control keeps the keys it uses itself (see eventFilter): the
    // filter sits on the one focused widget, never on the whole application.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old != nullptr && !drag_source(old)) {
            old->removeEventFilter(this);
        }
        if (now != nullptr) {
            now->installEventFilter(this);
        }
    });
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->installEventFilter(this);
    }

    set_floating(!embedded);
    if (tracker_.state().mini_mode) {
        mini_ = true;
        full_->hide();
        mini_shell_->show();
    }
    resize_view();
    refresh();
    // Options applied on the pace page reach the floating window at once.
    connect(this, &OrbellWidget::optionsChanged, this, &OrbellWidget::refresh);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may wake before the clock turned
    connect(timer_, &QTimer::timeout, this, &OrbellWidget::tick);
    schedule_tick();
}

void OrbellWidget::schedule_tick() {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    timer_->start(pace::ms_to_next_second(tracker_.state(), now));
}

QWidget* OrbellWidget::build_full() {
    auto* shell = new QWidget(this);
    auto* v = new QVBoxLayout(shell);
    v->setContentsMargins(12, 0, 12, 10);
    v->setSpacing(6);

    header_ = new QWidget(shell);
    header_->setFixedHeight(33);
    header_->installEventFilter(this);
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    // The block line sits under the title: beside it, the badge and the icon
    // buttons leave it no room in 320 pixels.
    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(0);
    auto* heading_row = new QHBoxLayout;
    heading_row->setContentsMargins(0, 0, 0, 0);
    heading_row->setSpacing(2);
    dot_ = new Dot(header_);
    heading_row->addWidget(dot_);
    QLabel* title = text_label(QStringLiteral("PRODUCTIVITY TIMER"), ui_font(9, true), pace::TEXT, header_);
    heading_row->addWidget(title);
    heading_row->addStretch();
    heading->addStretch();
    heading->addLayout(heading_row);
    block_ = text_label(QString(), ui_font(7), pace::MUTED, header_);
    block_->setIndent(12);  // under the title, past the dot
    heading->addWidget(block_);
    heading->addStretch();
    h->addLayout(heading, 1);
    badge_ = text_label(QStringLiteral("MANUAL"), ui_font(6, true), pace::MUTED, header_);
    h->addWidget(badge_, 0, Qt::AlignVCenter);
    QPushButton* mini_button = icon_button(QStringLiteral("▾"), QStringLiteral("Mini mode"), 24, header_);
    connect(mini_button, &QPushButton::clicked, this, &OrbellWidget::toggle_mini);
    h->addWidget(mini_button);
    QPushButton* gear = icon_button(QStringLiteral("⚙"), QStringLiteral("Settings"), 24, header_);
    connect(gear, &QPushButton::clicked, this, &OrbellWidget::toggle_settings);
    h->addWidget(gear);
    close_ = icon_button(QStringLiteral("×"), QString(), 24, header_);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    h->addWidget(close_);
    v->addWidget(header_);

    auto* numbers = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    count_ = text_label(QStringLiteral("0 / 10"), ui_font(24, true), pace::TEXT, shell);
    pace_ = text_label(QString(), ui_font(8, true), pace::GREEN, shell);
    left->addWidget(count_);
    left->addWidget(pace_);
    numbers->addLayout(left);
    numbers->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    time_ = text_label(QStringLiteral("00:00"), clock_font(18), pace::TEXT, shell);
    time_->setAlignment(Qt::AlignRight);
    due_ = text_label(QString(), ui_font(7), pace::MUTED, shell);
    due_->setAlignment(Qt::AlignRight);
    // The clock and the countdown change every second.
    right->addWidget(new HintFence(time_, shell));
    right->addWidget(new HintFence(due_, shell));
    numbers->addLayout(right);
    v->addLayout(numbers);

    auto* breakdown = new QHBoxLayout;
    breakdown->setSpacing(16);
    draft_ = text_label(QString(), ui_font(7, true), pace::AMBER, shell);
    final_ = text_label(QString(), ui_font(7, true), pace::GREEN, shell);
    total_ = text_label(QString(), ui_font(7, true), pace::TEXT, shell);
    breakdown->addWidget(draft_);
    breakdown->addWidget(final_);
    breakdown->addWidget(total_);
    breakdown->addStretch();
    v->addLayout(breakdown);

    bar_ = new Bar(shell);
    bar_->setFixedHeight(6);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(bar_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    QPushButton* minus = flat_button(QStringLiteral("−"), pace::PANEL_2, pace::TEXT, 30, 26, shell);
    connect(minus, &QPushButton::clicked, this, &OrbellWidget::remove_case);
    pause_ = flat_button(QStringLiteral("Pause"), pace::PANEL_2, pace::TEXT, 60, 26, shell);
    connect(pause_, &QPushButton::clicked, this, &OrbellWidget::toggle_pause);
    QPushButton* add = flat_button(QStringLiteral("+  CASE"), pace::CYAN, pace::DARK_BUTTON_TEXT, 108, 26, shell, true);
    connect(add, &QPushButton::clicked, this, &OrbellWidget::add_case);
    buttons->addWidget(minus);
    buttons->addWidget(pause_);
    buttons->addStretch();
    buttons->addWidget(add);
    v->addLayout(buttons);

    divider_ = new QWidget(shell);
    divider_->setFixedHeight(1);
    divider_->setAttribute(Qt::WA_StyledBackground);
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(pace::BORDER.name()));
    divider_->hide();
    v->addWidget(divider_);

    panel_ = new QWidget(shell);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral("QWidget#panel { background: %1; border-radius: 3px; }").arg(pace::PANEL.name()));
    panel_->setObjectName(QStringLiteral("panel"));
    auto* p = new QVBoxLayout(panel_);
    p->setContentsMargins(10, 8, 10, 8);
    p->setSpacing(6);
    auto* title_row = new QHBoxLayout;
    title_row->addWidget(text_label(QStringLiteral("PACE SETTINGS"), ui_font(9, true), pace::TEXT, panel_));
    title_row->addStretch();
    blocks_met_ = text_label(QString(), ui_font(8), pace::MUTED, panel_);
    title_row->addWidget(blocks_met_);
    p->addLayout(title_row);
    auto* fields = new QHBoxLayout;
    for (auto [caption, slot] : {std::pair{QStringLiteral("CASES PER BLOCK"), &cases_},
                                 std::pair{QStringLiteral("MINUTES PER BLOCK"), &minutes_}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(text_label(caption, ui_font(7, true), pace::MUTED, panel_));
        *slot = field(panel_);
        connect(*slot, &QLineEdit::returnPressed, this, &OrbellWidget::apply_settings);
        column->addWidget(*slot);
        fields->addLayout(column);
    }
    p->addLayout(fields);
    error_ = text_label(QString(), ui_font(7), pace::RED, panel_);
    error_->setWordWrap(true);
    error_->hide();
    p->addWidget(error_);
    on_top_ = option_box(QStringLiteral("Always on top"), panel_);
    sound_ = option_box(QStringLiteral("Sound cues"), panel_);
    auto_ = option_box(QStringLiteral("Auto-count PowerScribe"), panel_);
    // The status goes on a line of its own at the right: beside the box the
    // longer ones ("PowerScribe logs not found") would cut the box's text.
    auto_status_ = text_label(QString(), ui_font(7), pace::MUTED, panel_);
    auto_status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p->addWidget(on_top_);
    p->addWidget(sound_);
    p->addWidget(auto_);
    p->addWidget(auto_status_);
    for (QCheckBox* box : {on_top_, sound_, auto_}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!refilling_) {
                apply_options();
            }
        });
    }
    p->addWidget(text_label(QStringLiteral("Same report: Draft → Final · Total unchanged"), ui_font(7), pace::MUTED, panel_));
    auto* apply_row = new QHBoxLayout;
    QPushButton* apply = flat_button(QStringLiteral("Apply + new block"), pace::CYAN, pace::DARK_BUTTON_TEXT, 146, 26, panel_, true);
    connect(apply, &QPushButton::clicked, this, &OrbellWidget::apply_settings);
    QPushButton* reset = flat_button(QStringLiteral("Reset block"), pace::PANEL_2, pace::TEXT, 100, 26, panel_);
    connect(reset, &QPushButton::clicked, this, &OrbellWidget::reset_block);
    apply_row->addWidget(apply);
    apply_row->addStretch();
    apply_row->addWidget(reset);
    p->addLayout(apply_row);
    panel_->hide();
    v->addWidget(panel_);
    return shell;
}

QWidget* OrbellWidget::build_mini() {
    auto* shell = new QWidget(this);
    auto* v = new QVBoxLayout(shell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    mini_row1_ = new QWidget(shell);
    mini_row1_->setFixedHeight(31);
    mini_row1_->installEventFilter(this);
    auto* r1 = new QHBoxLayout(mini_row1_);
    r1->setContentsMargins(8, 0, 4, 0);
    r1->setSpacing(3);
    mini_dot_ = new Dot(mini_row1_);
    r1->addWidget(mini_dot_);
    r1->addWidget(text_label(QStringLiteral("TIMER"), ui_font(9, true), pace::TEXT, mini_row1_));
    mini_count_ = text_label(QString(), ui_font(10, true), pace::TEXT, mini_row1_);
    // Beside a four-digit count, or as a three-digit "cases to finish", the
    // pace line has less room than its text needs on one line: it takes a
    // second, which the row's height holds, rather than lose its end.
    mini_pace_ = dressed(new PaceLine(mini_row1_), ui_font(8), pace::GREEN);
    r1->addWidget(mini_count_);
    r1->addWidget(mini_pace_, 1);
    mini_time_ = text_label(QString(), clock_font(11), pace::TEXT, mini_row1_);
    r1->addWidget(new HintFence(mini_time_, mini_row1_));
    QPushButton* full = icon_button(QStringLiteral("▴"), QStringLiteral("Full view"), 20, mini_row1_);
    connect(full, &QPushButton::clicked, this, &OrbellWidget::toggle_mini);
    r1->addWidget(full);
    mini_close_ = icon_button(QStringLiteral("×"), QString(), 20, mini_row1_);
    connect(mini_close_, &QPushButton::clicked, this, &QWidget::close);
    r1->addWidget(mini_close_);
    v->addWidget(mini_row1_);

    mini_row2_ = new QWidget(shell);
    mini_row2_->setFixedHeight(31);
    mini_row2_->setAttribute(Qt::WA_StyledBackground);
    mini_row2_->setObjectName(QStringLiteral("minirow"));
    mini_row2_->setStyleSheet(QStringLiteral("QWidget#minirow { background: %1; }").arg(pace::PANEL.name()));
    mini_row2_->installEventFilter(this);
    auto* r2 = new QHBoxLayout(mini_row2_);
    // The counts stand 10 apart, the buttons closer and the edges narrow, so
    // four-digit counts still leave the three buttons inside the row.
    r2->setContentsMargins(6, 0, 3, 0);
    r2->setSpacing(3);
    mini_draft_ = text_label(QString(), ui_font(8, true), pace::AMBER, mini_row2_);
    mini_final_ = text_label(QString(), ui_font(8, true), pace::GREEN, mini_row2_);
    mini_total_ = text_label(QString(), ui_font(8, true), pace::TEXT, mini_row2_);
    r2->addWidget(mini_draft_);
    r2->addSpacing(7);
    r2->addWidget(mini_final_);
    r2->addSpacing(7);
    r2->addWidget(mini_total_);
    r2->addStretch();
    QPushButton* minus = flat_button(QStringLiteral("−"), pace::PANEL_2, pace::TEXT, 26, 24, mini_row2_);
    connect(minus, &QPushButton::clicked, this, &OrbellWidget::remove_case);
    mini_pause_ = flat_button(QStringLiteral("Pause"), pace::PANEL_2, pace::TEXT, 56, 24, mini_row2_);
    connect(mini_pause_, &QPushButton::clicked, this, &OrbellWidget::toggle_pause);
    QPushButton* add = flat_button(QStringLiteral("+ CASE"), pace::CYAN, pace::DARK_BUTTON_TEXT, 66, 24, mini_row2_, true);
    connect(add, &QPushButton::clicked, this, &OrbellWidget::add_case);
    r2->addWidget(minus);
    r2->addWidget(mini_pause_);
    r2->addWidget(add);
    v->addWidget(mini_row2_);
    return shell;
}

void OrbellWidget::tick() {
    try {
        paint(tracker_.tick());
    } catch (...) {
        // a frame the tracker could not give is skipped
    }
    if (timer_ != nullptr && !shut_down_) {
        schedule_tick();
    }
}

void OrbellWidget::refresh() {
    try {
        paint(tracker_.display());
    } catch (...) {
    }
}

void OrbellWidget::paint(const features::DisplayModel& m) {
    // Four frames a second, mostly alike but for the time share: only the bar,
    // the options and the window flags then need a look.
    bool texts_changed = true;
    if (last_) {
        features::DisplayModel before = *last_;
        before.time_progress = m.time_progress;
        texts_changed = before != m;
    }
    last_ = m;
    if (!texts_changed) {
        const features::PaceState& state = tracker_.state();
        bar_->set(state.target, state.completed, m.progress, m.time_progress);
        sync_options();
        apply_top_most();
        return;
    }
    const QColor pace_colour = pace::pace_colour(m.color_key);
    set_text(count_, m.count_label);
    set_text(pace_, m.pace_text);
    set_colour(pace_, pace_colour);
    dot_->set_colour(pace_colour);
    mini_dot_->set_colour(pace_colour);
    set_text(time_, m.time_label);
    set_text(due_, m.due_label);
    set_text(draft_, m.draft_label);
    set_text(final_, m.final_label);
    set_text(total_, m.total_label);
    QString block = m.block_label;
    block.replace(QStringLiteral(" min block"), QStringLiteral(" min"));
    set_text(block_, block);
    if (block_->toolTip() != block) {
        block_->setToolTip(block);
    }
    set_text(blocks_met_, m.stats_label);
    if (pause_->text() != m.pause_button) {
        pause_->setText(m.pause_button);
        mini_pause_->setText(m.pause_button);
    }
    set_text(auto_status_, m.auto_status);
    set_text(badge_, m.auto_badge);
    set_style_once(badge_, badge_->property("_pace_type").toString() +
                               QStringLiteral(" color: %1; background: %2; padding: 1px 4px; border-radius: 2px;")
                                   .arg((m.auto_badge == u"AUTO" ? pace::GREEN : pace::MUTED).name(), pace::PANEL_2.name()));
    const features::PaceState& state = tracker_.state();
    bar_->set(state.target, state.completed, m.progress, m.time_progress);
    set_text(mini_count_, m.count_label);
    mini_pace_->set_full_text(m.pace_text);
    set_colour(mini_pace_, pace_colour);
    set_text(mini_time_, m.time_label);
    set_text(mini_draft_, m.mini_draft);
    set_text(mini_final_, m.mini_final);
    set_text(mini_total_, m.mini_total);
    sync_options();
    apply_top_most();
}

void OrbellWidget::sync_options() {
    const features::PaceState& state = tracker_.state();
    refilling_ = true;
    for (auto [box, value] : {std::pair{on_top_, state.always_on_top}, std::pair{sound_, state.sound},
                              std::pair{auto_, state.auto_count_enabled}}) {
        if (box->isChecked() != value) {
            box->setChecked(value);
        }
    }
    refilling_ = false;
}

void OrbellWidget::add_case() {
    tracker_.add_case();
    refresh();
}

void OrbellWidget::remove_case() {
    tracker_.remove_case();
    refresh();
}

void OrbellWidget::toggle_pause() {
    tracker_.toggle_pause();
    refresh();
}

void OrbellWidget::reset_block() {
    tracker_.reset_block();
    refresh();
}

void OrbellWidget::apply_options() {
    features::PaceTracker::Options options;
    options.always_on_top = on_top_->isChecked();
    options.sound = sound_->isChecked();
    options.auto_count = auto_->isChecked();
    tracker_.set_options(options);
    apply_top_most();
    emit optionsChanged();
    refresh();
}

void OrbellWidget::apply_settings() {
    const std::optional<QString> error = tracker_.apply_settings(cases_->text(), minutes_->text());
    if (error) {
        error_->setText(*error);
        error_->show();
        resize_view();
        if (floating_ && error_box) {
            error_box(QStringLiteral("Tessal Productivity Timer"), *error);
        }
        return;
    }
    error_->hide();
    apply_options();
    if (settings_open_) {
        toggle_settings();
    }
    refresh();
}

void OrbellWidget::toggle_settings() {
    if (mini_) {
        toggle_mini();
    }
    settings_open_ = !settings_open_;
    if (settings_open_) {
        cases_->setText(QString::number(tracker_.state().target));
        minutes_->setText(QString::number(tracker_.state().minutes));
        error_->hide();
    }
    divider_->setVisible(settings_open_);
    panel_->setVisible(settings_open_);
    resize_view();
    refresh();
}

void OrbellWidget::toggle_mini() {
    if (!mini_ && settings_open_) {
        settings_open_ = false;
        divider_->hide();
        panel_->hide();
    }
    mini_ = !mini_;
    full_->setVisible(!mini_);
    mini_shell_->setVisible(mini_);
    resize_view();
    features::PaceTracker::Options options;
    options.mini_mode = mini_;
    tracker_.set_options(options);
    refresh();
}

void OrbellWidget::resize_view() {
    int height = pace::MINI_H;
    if (!mini_) {
        // Shown or hidden children change the shell's hints, and a child
        // never shown yet has not taken its own type sizes: recompute them
        // before reading, or the panel's buttons get squashed.
        ensurePolished();
        full_->layout()->invalidate();
        layout()->invalidate();
        layout()->activate();
        const int natural = std::max(layout()->sizeHint().height(), layout()->minimumSize().height());
        height = std::max(natural, settings_open_ ? pace::SETTINGS_MIN_H : pace::FULL_MIN_H);
    }
    setFixedSize(pace::WIDTH, height);
    apply_mask();
}

void OrbellWidget::apply_mask() {
    if (!floating_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), pace::RADIUS, pace::RADIUS);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OrbellWidget::apply_top_most() {
    if (!floating_) {
        return;
    }
    Qt::WindowFlags wanted = Qt::Tool | Qt::FramelessWindowHint;
    if (tracker_.state().always_on_top) {
        wanted |= Qt::WindowStaysOnTopHint;
    }
    if ((windowFlags() & (Qt::WindowType_Mask | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)) == wanted) {
        return;
    }
    const bool visible = isVisible();
    setWindowFlags(wanted);
    apply_mask();
    if (visible) {
        show();
    }
}

void OrbellWidget::set_floating(bool floating) {
    const bool visible = isVisible();
    floating_ = floating;
    if (floating) {
        setParent(nullptr);
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
        if (tracker_.state().always_on_top) {
            flags |= Qt::WindowStaysOnTopHint;
        }
        setWindowFlags(flags);
        resize_view();
        place_floating();
    } else {
        setWindowFlags(Qt::Widget);
        resize_view();
    }
    close_->setVisible(floating);
    mini_close_->setVisible(floating);
    if (visible) {
        show();
    }
    emit floatingChanged(floating);
}

void OrbellWidget::place_floating() {
    QList<QRect> screens;
    int primary = -1;
    const QScreen* primary_screen = QGuiApplication::primaryScreen();
    const QList<QScreen*> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.append(all[i]->geometry());
        if (all[i] == primary_screen) {
            primary = i;
        }
    }
    const features::PaceState& state = tracker_.state();
    move(pace::place(state.x, state.y, screens, primary));
}

void OrbellWidget::store_position() {
    if (floating_) {
        tracker_.set_position(x(), y());
    }
}

void OrbellWidget::shutdown() {
    shut_down_ = true;
    timer_->stop();
    if (isVisible()) {
        store_position();
    }
    tracker_.close();
}

QString OrbellWidget::error_text() const { return error_->isHidden() ? QString() : error_->text(); }

void OrbellWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!floating_) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pace::BORDER, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), pace::RADIUS, pace::RADIUS);
}

void OrbellWidget::closeEvent(QCloseEvent* event) {
    if (!floating_) {
        QWidget::closeEvent(event);
        return;
    }
    store_position();
    tracker_.save();
    event->ignore();
    hide();
    emit closed();
}

bool OrbellWidget::drag_source(QObject* watched) const {
    return watched == header_ || watched == mini_row1_ || watched == mini_row2_;
}

bool OrbellWidget::shortcut_allowed(int key) const {
    // Entry fields keep Space and Ctrl+Z; buttons and boxes keep Space.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) != nullptr) {
        return false;
    }
    if (key == Qt::Key_Space && qobject_cast<QAbstractButton*>(focus) != nullptr) {
        return false;
    }
    return true;
}

bool OrbellWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override hands the key to the focused control instead
        // of this widget's shortcut.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        if ((key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) || undo) {
            if (window()->isAncestorOf(qobject_cast<QWidget*>(watched)) && !shortcut_allowed(undo ? 0 : Qt::Key_Space)) {
                event->accept();
                return false;
            }
        }
        return false;
    }
    if (!floating_ || !drag_source(watched)) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            drag_offset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove && drag_offset_) {
        move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *drag_offset_);
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease && drag_offset_) {
        drag_offset_.reset();
        store_position();
        return true;
    }
    return false;
}

}  // namespace tessal::ui
