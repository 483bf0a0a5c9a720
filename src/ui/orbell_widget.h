#pragma once

#include "features/orbell/display_model.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTimer;

namespace tessal::features {
class PaceTracker;
struct PaceState;
}

namespace tessal::ui {

class PaceLine;

// The pace widget's own palette, apart from the application theme.
namespace pace {
inline const QColor BG{0x10, 0x14, 0x1C};
inline const QColor PANEL{0x17, 0x1D, 0x28};
inline const QColor PANEL_2{0x1D, 0x25, 0x32};
inline const QColor TEXT{0xF4, 0xF7, 0xFB};
inline const QColor MUTED{0x8F, 0x9B, 0xAC};
inline const QColor BORDER{0x2A, 0x34, 0x44};
inline const QColor CYAN{0x54, 0xD8, 0xFF};
inline const QColor GREEN{0x54, 0xE3, 0x9E};
inline const QColor AMBER{0xFF, 0xBE, 0x55};
inline const QColor RED{0xFF, 0x66, 0x7D};
inline const QColor DARK_BUTTON_TEXT{0x07, 0x11, 0x17};
inline constexpr int WIDTH = 320;
inline constexpr int FULL_MIN_H = 169;
inline constexpr int SETTINGS_MIN_H = 367;
inline constexpr int MINI_H = 64;
inline constexpr int RADIUS = 14;
// How long until the block's clock shows its next second: the frames land
// just after each turn of the clock, one a second, instead of four. Paused or
// before a block there is nothing that turns: a frame a second keeps the
// block's own work (roll-over, saves) going.
int ms_to_next_second(const features::PaceState& state, double now_s);

// A colour key of the display model; pace keys default to GREEN, bar keys to TEXT.
QColor pace_colour(const QString& key);
QColor bar_colour(const QString& key);
// The colour 12 % of the way to white per channel (a button's hover).
QColor hover(const QColor& colour);

// Where the floating window goes: the screen holding the saved point (both x
// and y saved), else the primary; relative to it, clamped so the collapsed
// window stays on it. Screens are Qt geometries; primary indexes them.
QPoint place(std::optional<long long> x, std::optional<long long> y, const QList<QRect>& screens, int primary);

struct BarFill {
    int left = 0;
    int right = 0;
    QColor colour;
    friend bool operator==(const BarFill&, const BarFill&) = default;
};
// The stacked segments of the progress bar and, last, the 2-pixel time marker.
std::vector<BarFill> bar_fills(int width, int target, long long completed,
                               const std::vector<features::ProgressSegment>& segments, double time_share);
}  // namespace pace

// The pace timer's window: it paints the tracker's frame four times a second
// and sends every button and key to the tracker. One for the application's
// life; it floats as a frameless tool window or is docked in the pace page.
// GUI thread only.
class OrbellWidget : public QWidget {
    Q_OBJECT
public:
    explicit OrbellWidget(features::PaceTracker& tracker, bool embedded = false, QWidget* parent = nullptr);

    bool is_floating() const { return floating_; }
    void set_floating(bool floating);
    void refresh();
    void sync_options();
    void add_case();
    void remove_case();
    void toggle_pause();
    void reset_block();
    void toggle_settings();
    void toggle_mini();
    void apply_settings();
    void apply_options();
    std::optional<features::DisplayModel> last_model() const { return last_; }
    void shutdown();
    // One frame (the timer's, as the clock turns a second); tests call it.
    void tick();

    bool settings_open() const { return settings_open_; }
    bool mini() const { return mini_; }
    QString error_text() const;
    QLineEdit* cases_field() const { return cases_; }
    QLineEdit* minutes_field() const { return minutes_; }
    QCheckBox* on_top_box() const { return on_top_; }
    QCheckBox* sound_box() const { return sound_; }
    // The error box of a refused apply while floating; replaceable for tests.
    std::function<void(const QString& title, const QString& text)> error_box;

signals:
    void closed();
    void optionsChanged();
    void floatingChanged(bool floating);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule_tick();
    class Bar;
    class Dot;
    QWidget* build_full();
    QWidget* build_mini();
    void paint(const features::DisplayModel& model);
    void resize_view();
    void apply_mask();
    void apply_top_most();
    void place_floating();
    void store_position();
    bool drag_source(QObject* watched) const;
    bool shortcut_allowed(int key) const;

    features::PaceTracker& tracker_;
    bool settings_open_ = false;
    bool mini_ = false;
    bool floating_ = false;
    bool refilling_ = false;
    std::optional<QPoint> drag_offset_;
    std::optional<features::DisplayModel> last_;
    QTimer* timer_ = nullptr;
    bool shut_down_ = false;

    QWidget* full_ = nullptr;
    QWidget* mini_shell_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* mini_row1_ = nullptr;
    QWidget* mini_row2_ = nullptr;
    Dot* dot_ = nullptr;
    Dot* mini_dot_ = nullptr;
    QLabel* block_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* pace_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* due_ = nullptr;
    QLabel* draft_ = nullptr;
    QLabel* final_ = nullptr;
    QLabel* total_ = nullptr;
    Bar* bar_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* blocks_met_ = nullptr;
    QLineEdit* cases_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QLabel* error_ = nullptr;
    QCheckBox* on_top_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QLabel* auto_status_ = nullptr;
    QLabel* mini_count_ = nullptr;
    PaceLine* mini_pace_ = nullptr;
    QLabel* mini_time_ = nullptr;
    QLabel* mini_draft_ = nullptr;
    QLabel* mini_final_ = nullptr;
    QLabel* mini_total_ = nullptr;
    QPushButton* mini_pause_ = nullptr;
    QPushButton* mini_close_ = nullptr;
};

}  // namespace tessal::ui
