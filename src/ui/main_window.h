#pragma once

#include "ui/chip.h"  // chip() hands them out

#include "core/edition.h"
#include "ui/log_feed.h"
#include "ui/ui_context.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tessal::ui {

class Switch;

struct PageRow {
    QString key;
    QString label;
    QString icon;
};

// The rail's pages for an edition: Worksheets only with the worksheet
// pipelines, Compliance (before Log) where that feature ships.
std::vector<PageRow> page_order(core::Edition edition = core::current_edition(), bool with_worksheets = false);

// Builds one page from the context alone; may throw (the window shows the
// page as unavailable then).
using PageFactory = std::function<QWidget*(UiContext& context, QWidget* parent)>;
using PageFactories = std::map<QString, PageFactory>;
// The pages this build has, by key.
PageFactories default_page_factories();

// Carries log lines from any thread to the GUI thread.
// The program's one desktop window: navigation rail, top bar with status chips,
// the READY/BUSY pill and the pause switch, and a stack of pages. Closing only
// hides it unless the program is quitting. GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 1000;
    static constexpr int RAIL_WIDTH = 168;

    explicit MainWindow(UiContext& context, PageFactories factories = default_page_factories(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    void show_page(const QString& key);
    std::optional<QString> current_page() const;
    void show_dashboard();
    void bring_to_front();
    void set_busy(bool busy);
    // Marks the program as quitting, stops the timer, removes the log listener
    // and saves the geometry; harmless twice.
    void shutdown();
    void save_geometry();

    // Page key -> page widget, in rail order. A page is built when it is
    // first shown or asked for (the dashboard at once); until then its widget
    // is null.
    const std::vector<std::pair<QString, QWidget*>>& pages() const { return pages_; }
    // The page, built now when it was not yet; null for a key without a page.
    QWidget* page(const QString& key);
    // The page when it has been built, else null.
    QWidget* built_page(const QString& key) const;

    // The 1 s tick, exposed so tests can run it.
    void tick();
    // A compliance result arrived: the chip and the pages that show it follow.
    void compliance_changed();
    int tick_count() const { return ticks_; }

    // What the top bar shows, for tests and screenshots.
    Chip* chip(int index) const { return chips_.at(static_cast<std::size_t>(index)); }
    QLabel* pill() const { return pill_; }
    Switch* pause_switch() const { return pause_; }
    QLabel* version_label() const { return version_; }
    QPushButton* rail_button(const QString& key) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QWidget* build_rail();
    QWidget* build_top_bar();
    void build_pages(PageFactories factories);
    QWidget* build_page(const QString& key);
    void refresh_chips();
    void show_pill_state();
    void refresh_compliance_chip();
    void set_chip(int index, const QString& text, const QString& level);
    void on_pause_toggled(bool paused);
    void repolish_pill();
    void fan_out();
    void restore_geometry();
    // Brings the window, frame and all, back inside its screen's work area
    // once the system has told its frame; false while it has not.
    bool fit_frame();
    QString geometry_path() const;
    // The tick runs only while the window is shown (a minimised one counts as shown).
    void resume_tick();
    void pause_tick();

    UiContext& context_;
    // Placed by default before its first show: fitted again, frame and all,
    // once the system tells the frame (some desktops do only when it is up).
    bool fit_pending_ = false;
    std::vector<PageRow> order_;
    PageFactories factories_;
    std::vector<std::pair<QString, QWidget*>> pages_;
    std::map<QString, QPushButton*> rail_buttons_;
    QButtonGroup* rail_group_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<Chip*> chips_;
    bool engine_chip_ = false;
    bool compliance_chip_ = false;
    QLabel* pill_ = nullptr;
    Switch* pause_ = nullptr;
    QLabel* version_ = nullptr;
    QTimer* timer_ = nullptr;
    LogBatcher* bridge_ = nullptr;
    int listener_ = 0;
    bool listening_ = false;
    bool has_busy_signal_ = false;
    bool busy_ = false;
    bool syncing_pause_ = false;
    bool tessal_open_ = false;
    bool probe_due_ = false;  // the window was out of sight: look for Tessal AI on the next tick
    bool shut_down_ = false;
    int ticks_ = 0;
};

}  // namespace tessal::ui
