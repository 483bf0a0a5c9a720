#pragma once

#include "core/hotkeys.h"  // HotkeyCallback
#include "features/dictation/dictation_io.h"
#include "features/dictation/hotkey_table.h"
#include "features/dictation/route.h"
#include "features/dictation/window_info.h"
#include "features/editions/browser_login.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessal::core {
class Config;
class JobRunner;
class Notifier;
}  // namespace tessal::core

namespace tessal::features {

class JsonStateStore;

// Executables of Epic Hyperspace's own client: Hyperdrive, and the classic
// client's versioned EpicD<version>.exe (see is_epic_process).
inline const QStringList EPIC_PROCESSES{QStringLiteral("hyperdrive.exe"), QStringLiteral("epicd*.exe")};
// Whether a lower-case executable name is one of EPIC_PROCESSES (a trailing
// "*.exe" entry matches any name with that beginning).
bool is_epic_process(const QString& exe);

// Title fragments of the dictation editor: among its processes' windows, one
// whose caption holds one is tried first.
inline const QStringList PS_TITLE_FALLBACKS{QStringLiteral("PowerScribe"), QStringLiteral("PowerScribe One"),
                                            QStringLiteral("PowerScribe 360")};

// One hotkey as bindings() hands it to the application's registration.
struct DictationBinding {
    QString id;
    QString key;  // [Hotkeys] key
    QString group;
    core::HotkeyCallback callback;
};

// Optional hooks, each called on the job's thread; a throwing one is logged
// and passed over.
struct DictationHooks {
    std::function<void(const Route&)> on_route;
    std::function<void(const QString& site)> on_site_changed;
    std::function<void(const WindowInfo&)> on_window_info;
    // The browser login module's launcher; empty: the module's own, looked up
    // at first use.
    BrowserLauncher browser_login;
};

// The dictation, PACS, Epic, site, browser and window-utility hotkeys. Each
// public key method finds its target, brings it to the front and delivers
// its keystroke, and returns what it did; a key whose target is missing shows
// a tip and sends nothing. Settings are read afresh at every key. The key
// methods run on the job runner's dictation worker, one at a time (the
// browser keys on the pipeline worker); no log line carries a password,
// clipboard text or a clinical window's caption.
class DictationActions {
public:
    // Chooses the current site from the state store (loaded here) and the
    // settings; touches no window.
    DictationActions(core::Config& cfg, std::shared_ptr<core::Notifier> notifier, core::JobRunner& jobs,
                     std::function<QString()> pacs_type, std::shared_ptr<JsonStateStore> state_store,
                     std::shared_ptr<DictationIO> io, DictationHooks hooks = {});
    DictationActions(const DictationActions&) = delete;
    DictationActions& operator=(const DictationActions&) = delete;

    // Every HOTKEY_TABLE row whose group the running edition ships; each
    // callback only submits its method as a job named after the binding id.
    std::vector<DictationBinding> bindings();
    // Runs the method a HOTKEY_TABLE row names on the calling thread; false for
    // a name no row has.
    bool run(QStringView method);

    // Editor keys.
    Route ps_prev_field();
    Route ps_next_field();
    Route ps_sign();
    Route ps_record_toggle();
    Route ps_delete_word();
    Route ps_end_of_line();
    Route ps_undo();
    Route capslock();
    Route f12_router();
    Route sign_off_and_advance();
    // PACS keys.
    Route pacs_measure();
    Route pacs_arrow();
    Route pacs_window1();
    Route pacs_window2();
    Route pacs_window3();
    Route pacs_ctrl_k();
    Route pacs_ctrl_alt_k();
    // Epic keys.
    Route epic_open_pdf();
    Route epic_approve();
    Route epic_search();
    // Password sites and browser launchers.
    Route site_password();
    Route site_toggle();
    Route browser_chrome();
    Route browser_brave();
    Route browser_edge();
    // Window utilities.
    std::optional<WindowInfo> window_info();
    Route always_on_top();
    Route monitors_off();
    Route transparent();
    Route opaque();

    // Building blocks.
    bool activate_powerscribe(std::optional<double> timeout_s = std::nullopt);
    bool activate_pacs(std::optional<double> timeout_s = std::nullopt);
    bool ps_is_foreground();
    bool pacs_is_foreground();
    Route send_to_powerscribe(const QString& keys, const QString& key_name);
    Route send_to_pacs(const QString& keys, const QString& key_name, bool chord);

    QStringList site_names() const;
    QString site() const;
    // Read from the settings at the moment it is needed; never kept.
    QString current_password() const;
    // The site actually selected: the first name when the given one is unknown.
    QString set_site(const QString& site);

private:
    // A target is known by its processes; its title fragments only pick
    // among their windows, unless the titles are all the user configured
    // (titles_anywhere): then a window of any process whose caption holds one
    // counts too.
    struct PacsTarget {
        QString label;
        QStringList processes;
        QStringList titles;
        bool titles_anywhere = false;
    };
    struct EditorTarget {
        QString mode;  // auto, powerscribe, foreground or custom
        QStringList processes;
        QStringList titles;
        bool titles_anywhere = false;
    };
    // The detected PACS type, lower-cased; blank (Sectra) when it cannot be read.
    QString pacs_type_word();
    PacsTarget pacs_target();
    EditorTarget editor_target();
    // [PowerScribe] ActivateTimeout, and a [PACS] wait or count, as read.
    double activate_timeout();
    qint64 pacs_whole(QStringView key);
    // The visible captioned windows of the listed running processes, process
    // by process in list order, each in z-order; with skip_owned only the
    // unowned ones of a process that has any.
    std::vector<core::WindowEntry> process_windows(const QStringList& processes, const std::set<QString>& running,
                                                   bool skip_owned);
    // Each candidate window once, all of them within timeout_s together.
    bool activate_by(const QStringList& processes, const QStringList& titles, bool titles_anywhere, double timeout_s,
                     bool skip_owned);
    std::optional<WindowId> find(const QString& title, const QStringList& processes, bool skip_owned);
    std::set<QString> process_names(const QStringList& wanted);
    bool in_front_of(WindowId window, const QStringList& processes, const QStringList& titles, bool titles_anywhere);
    // Sends one spec. Listed as sent once its key went down (the target got
    // it); a refused press or release is named in the detail (set it first).
    void send(const QString& spec, Route& route);
    // Waits for the user to let go of the hotkey's modifiers. When one is
    // still down whatever is sent next would merge with it: then tips and
    // returns the finished route of a key that sent nothing.
    std::optional<Route> refuse_while_modifiers_held(const QString& key);
    // The readiness wait on the PACS window just activated.
    void wait_pacs_ready();
    // The first window of Epic's own client (is_epic_process) whose caption
    // holds [Epic] Title; a browser page or another program's window carrying
    // the word is never Epic.
    std::optional<WindowId> find_epic(bool activate);
    Route browser(const QString& kind);
    // The browser login module's launcher; empty where the build has none.
    BrowserLauncher browser_launcher();
    void tip(const QString& text);

    // Timing of the key being handled.
    void mark(const QString& label = {});
    void reset_timing();
    // Logs the route line and calls on_route; timed routes take the key's timing.
    Route finish(Route route, bool timed = true);
    void enqueue(const HotkeyRow& row);

    core::Config& cfg_;
    std::shared_ptr<core::Notifier> notifier_;
    core::JobRunner& jobs_;
    std::function<QString()> pacs_type_;
    std::shared_ptr<JsonStateStore> state_store_;
    std::shared_ptr<DictationIO> io_;
    DictationHooks hooks_;
    std::mutex launcher_mutex_;
    bool launcher_looked_up_ = false;

    mutable std::mutex site_mutex_;  // the tray reads the site from the GUI thread
    QString site_;

    // Used by the dictation worker only.
    WindowId last_activated_ = 0;
    bool timing_ = false;
    std::chrono::nanoseconds timing_start_{0};
    std::chrono::nanoseconds timing_last_{0};
    QStringList steps_;
};

}  // namespace tessal::features
