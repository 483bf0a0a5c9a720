#include "support/transfer_adversary.h"

#include "core/input.h"
#include "core/job_runner.h"
#include "features/tessal/round_trip.h"
#include "platform/sim/processes.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/windows.h"
#include "platform/text.h"
#include "powerscribe/watcher.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/pipelines.h"
#include "support/sim_janitor_timer.h"
#include "support/transfer_scene.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace tessal::test {

namespace {

using namespace std::chrono;
namespace sim = platform::sim;
using platform::WindowId;

nanoseconds secs(double s) {
    return duration_cast<nanoseconds>(duration<double>(s));
}

std::string fixed(double v, int decimals = 3) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The draws are mapped by hand, so every standard library gives the same schedule.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : gen_(seed) {}
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : gen_() % n; }
    double unit() { return static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double a, double b) { return a + (b - a) * unit(); }
    bool chance(double p) { return unit() < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::mt19937_64 gen_;
};

enum class Act { send, paste_back, integrate, round_trip };
const char* act_name(Act a) {
    switch (a) {
    case Act::send: return "send";
    case Act::paste_back: return "paste-back";
    case Act::integrate: return "integrate";
    case Act::round_trip: return "round-trip";
    }
    return "?";
}

enum class Foreign {
    clip_write,
    clip_empty,
    switch_seen,
    switch_unseen,
    close,
    focus_steal,
    second_window,
    ping_late,
    ping_double,
    held_modifier,
    slow_copy,
    silent_copy,
    ps_restart,
    second_tab,
    page_close,
    browser_restart,
    editor_dialog,
};
const char* foreign_name(Foreign f) {
    switch (f) {
    case Foreign::clip_write: return "clipboard-write";
    case Foreign::clip_empty: return "clipboard-empty";
    case Foreign::switch_seen: return "switch-seen";
    case Foreign::switch_unseen: return "switch-unseen";
    case Foreign::close: return "close";
    case Foreign::focus_steal: return "focus-steal";
    case Foreign::second_window: return "second-tessal-window";
    case Foreign::ping_late: return "late-ping";
    case Foreign::ping_double: return "doubled-ping";
    case Foreign::held_modifier: return "held-modifier";
    case Foreign::slow_copy: return "slow-copy";
    case Foreign::silent_copy: return "silent-copy";
    case Foreign::ps_restart: return "powerscribe-restart";
    case Foreign::second_tab: return "second-tessal-tab";
    case Foreign::page_close: return "page-window-closed";
    case Foreign::browser_restart: return "browser-restart";
    case Foreign::editor_dialog: return "editor-dialog";
    }
    return "?";
}
bool changes_clipboard(Foreign f) {
    return f == Foreign::clip_write || f == Foreign::clip_empty;
}
bool focus_steal(Foreign f) {
    // A page window that closes hands the foreground to the next window too.
    return f == Foreign::focus_steal || f == Foreign::page_close || f == Foreign::browser_restart ||
           f == Foreign::editor_dialog;
}
bool page_gone(Foreign f) {
    return f == Foreign::page_close || f == Foreign::browser_restart;
}
// What puts another case's polished report where the program copies the page's.
bool changes_page(Foreign f) {
    return f == Foreign::second_tab || f == Foreign::second_window;
}
bool changes_study(Foreign f) {
    return f == Foreign::switch_seen || f == Foreign::switch_unseen || f == Foreign::close ||
           f == Foreign::ps_restart;
}

enum class Front { editor, page, look_alike };
const char* front_name(Front f) {
    return f == Front::editor ? "editor" : f == Front::page ? "page" : "look-alike";
}

struct PlannedAction {
    double at = 0;
    Act act = Act::send;
    Front front = Front::editor;
};

struct PlannedForeign {
    Foreign kind = Foreign::clip_write;
    bool hooked = false;
    double at = 0;          // time-based: when
    std::string chord;      // hooked: at the nth program key whose marker holds this
    int nth = 1;
    double delay = 0;       // hooked: this long after that key
    int arg = 0;            // a study index, a modifier
    double arg_s = 0;       // a duration
    bool fired = false;
    int seen = 0;
};

struct ForeignRecord {
    double at = 0;
    Foreign kind = Foreign::clip_write;
    bool in_chord = false;
    int chord = -1;  // the program's chord it landed in
};

struct KeyRecord {
    double at = 0;
    WindowId window = 0;
    std::string what;
    int chord = 0;              // which of the program's chords it belongs to
    std::optional<int> open;    // the study open then
    bool watcher_lags = false;  // the watcher's study was not the one open
};

// What the watcher named as open at a chord's first key or a ready ping.
struct WatcherCheck {
    double at = 0;
    std::string where;
    QStringList named;
    std::optional<int> open;
};

struct PasteRecord {
    double at = 0;
    WindowId window = 0;
    std::string actor;
    std::u16string text;
    std::optional<int> open;
};

struct Span {
    double start = 0;
    double end = 0;
    std::string name;
    std::vector<AuditRecord> audits;
    // A paste-back the user pressed again after the program asked whether to
    // paste another case's report: the user's choice, not the program's.
    bool confirmed = false;
};

struct Study {
    std::string accession;
    std::string canary;
    std::u16string doc;
    std::string token;
};

// The janitor's wipe delay: shorter than the shipped one, so it also fires
// between the actions of a seed.
constexpr double kWipeDelayS = 10.0;

const char* const kHookChords[] = {"{Ctrl+A}", "{Ctrl+C}", "{Ctrl+V}", "{Ctrl+Alt+F3}", "{Ctrl+Alt+Backtick}"};
const double kHookDelays[] = {0.0, 0.0, 0.02, 0.06, 0.1, 0.3, 1.0, 2.0};

std::u16string u16(const std::string& s) {
    return platform::utf8_to_utf16(s);
}

std::string u8(const std::u16string& s) {
    return platform::utf16_to_utf8(s);
}

// The text without its line ends: the editor keeps CR and VT, its copy CR LF and LF.
std::u16string flat(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s) {
        if (c != u'\r' && c != u'\n' && c != u'\v') {
            out += c;
        }
    }
    return out;
}

std::shared_ptr<core::Notifier> not_owned(core::Notifier& notifier) {
    return std::shared_ptr<core::Notifier>(std::shared_ptr<void>(), &notifier);
}

core::JobRunner::Options quiet_runner() {
    core::JobRunner::Options o;
    o.com = false;
    return o;
}

// The pipelines as the tray application builds them (as PipelineRig does,
// without the test framework): the janitor on the virtual clock after every transfer.
struct Rig {
    explicit Rig(double janitor_delay_s)
        : scene(TransferScene::Options{.virtual_time = true, .psone_log = true}),
          janitor(scene.clipboard, janitor_delay_s, nullptr, std::make_unique<SimJanitorTimer>(scene.desk)),
          pipes(*scene.config, scene.notifier, nullptr, scene.watcher.get(), scene.clipboard,
                features::PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                           scene.study_key},
                features::PipelineHooks{scene.audit_hook(), {},
                                        [this](const QString& label, const core::ClipboardMark& left, double watch_s) {
                                            janitor.arm(label, left, watch_s);
                                        }}) {}
    TransferScene scene;
    features::ClipboardJanitor janitor;
    features::TessalPipelines pipes;
};

class Run {
public:
    Run(std::uint64_t seed, const AdversaryConfig& config)
        : seed_(seed),
          config_(config),
          rng_(seed * 0x9E3779B97F4A7C15ull + (config.psone ? 1 : 0) +
               (static_cast<std::uint64_t>(config.look_alike) << 1) + (config.two_editors ? 16 : 0) +
               (static_cast<std::uint64_t>(config.acts) << 8)),
          rig_(kWipeDelayS),
          jobs_(rig_.scene.desk.os(), not_owned(rig_.scene.notifier), quiet_runner()),
          rt_(*rig_.scene.config, rig_.pipes, jobs_, rig_.scene.watcher.get(), rig_.scene.notifier,
              rig_.scene.audit_hook()) {}

    ~Run() {
        if (hook_ != 0) {
            rig_.scene.desk.trace().remove_hook(hook_);
        }
    }

    AdversaryResult go();

private:
    TransferScene& scene() { return rig_.scene; }
    sim::Desktop& desk() { return rig_.scene.desk; }
    double now() { return duration<double>(desk().clock().monotonic() - origin_).count(); }
    double at_s(nanoseconds mono) const { return duration<double>(mono - origin_).count(); }
    void note(const std::string& line) { log_ << "  t=" << fixed(now()) << " " << line << "\n"; }
    // For a replay: what the page imported and what the editor pasted, when.
    void trace_transfers();
    std::string what_holds(const std::u16string& text) const;

    void plan();
    void arrange();
    sim::FakeEditorApp* ps() { return desk().app<sim::FakeEditorApp>(ps_window_); }
    void show(std::optional<int> study);
    void open_study(int study, bool seen);
    void close_study();
    void restart_ps();
    void fire(PlannedForeign& f, bool in_chord);
    void on_trace(const sim::TraceEvent& e);
    void user_action(const PlannedAction& a);
    void drain_pings();
    void deliver(const features::PendingTransfer& pending, const std::string& why);
    void cancel_open(const QString& reason);
    // A Tessal AI page; `restored`: it opens showing that polished report.
    WindowId launch_page(const std::u16string& restored = {});
    void launch_look_alikes();
    void launch_other_editor();
    void page_gone_after_ping();
    // An editor's dialog already up when the user presses the next key.
    bool at_press(const PlannedForeign& f) const;
    // The page's browser closes (and opens the page again, without a report).
    void close_page(bool reopen, int other);
    // A page's imports, also once its window closed.
    const std::vector<sim::PageImport>* imports_of(WindowId w);

    // --- the judgement ---
    void judge(AdversaryResult& out);
    std::set<int> canaries_in(const std::u16string& text) const;
    bool foreign_in(const std::u16string& text) const;
    std::optional<ForeignRecord> last_before(double t, bool (*kind)(Foreign)) const;
    std::optional<KeyRecord> chord_before(double t, WindowId window, const std::string& what) const;
    std::string classify(double t_effect, const std::optional<KeyRecord>& chord, bool (*kind)(Foreign));
    const Span* span_at(double t) const;
    // The transfer running at t was audited ok.
    bool said_ok(double t) const;
    // Ends a span: its audits since `audits_before` and the line that says how it went.
    void end_span(Span span, std::size_t audits_before, const std::string& what, bool result);
    // The time lies in a paste-back the user confirmed for another case's report.
    bool confirmed_at(double t) const;
    bool last_asked_ = false;
    // The act fell inside the chord, or in the key gap between the program's
    // last check and the chord's first key.
    bool in_key_gap(const ForeignRecord& cause, int chord) const;
    // A study switch logged less than one watcher poll before the chord, the
    // watcher not yet told: inherent unless the watcher is judged strictly.
    bool poll_race(const KeyRecord& chord, const ForeignRecord& cause) const;

    std::uint64_t seed_;
    AdversaryConfig config_;
    Rng rng_;
    Rig rig_;
    core::JobRunner jobs_;
    features::RoundTrip rt_;

    nanoseconds origin_{0};
    std::vector<Study> studies_;
    std::optional<int> open_;
    WindowId ps_window_ = 0;
    std::set<WindowId> ps_windows_;
    std::vector<WindowId> pages_;
    // The look-alike the user may work in and focus steals bring in front,
    // and a second one beside it (the remote host's PowerScribe).
    WindowId look_ = 0;
    WindowId look_beside_ = 0;
    // The other PowerScribe when both run (never the user's).
    WindowId other_editor_ = 0;
    int user_studies_ = 0;
    // The editor's own dialogs, while up and after.
    std::set<WindowId> dialogs_;
    std::string look_name_;
    // The Tessal AI page the user works in (the latest one launched by the user).
    WindowId page_ = 0;
    // The page's read of an import after its chord (BrowserOptions::read_delay).
    double read_delay_s_ = 0.12;
    // What pages closed since had imported.
    std::map<WindowId, std::vector<sim::PageImport>> gone_imports_;
    WindowId notes_ = 0;
    std::vector<PlannedAction> actions_;
    std::vector<PlannedForeign> foreign_;
    std::vector<ForeignRecord> fired_;
    std::vector<KeyRecord> keys_;
    std::vector<std::pair<double, WindowId>> clicks_;
    std::vector<PasteRecord> pastes_;
    std::vector<WatcherCheck> watcher_checks_;
    void check_watcher(const std::string& where);
    std::vector<std::string> pings_;
    std::map<QString, features::PendingTransfer> pending_;
    std::vector<Span> spans_;
    std::vector<std::string> alien_texts_;
    // What the editor showed for each study, and when first.
    std::map<std::pair<std::u16string, int>, nanoseconds> shown_;  // on the desktop's monotonic clock
    std::string look_marker_;
    int modifier_depth_ = 0;
    int chord_id_ = 0;
    std::map<int, double> chord_start_;
    bool in_hook_ = false;
    // A replay can list every key the program sent (TESSAL_ADVERSARY_KEYS=1).
    const bool trace_keys_ = std::getenv("TESSAL_ADVERSARY_KEYS") != nullptr;
    int hook_ = 0;
    std::ostringstream log_;
};

void Run::plan() {
    const int n_studies = 2 + static_cast<int>(rng_.below(2));
    for (int i = 0; i < n_studies; ++i) {
        Study s;
        s.accession = "ACC" + std::to_string(i + 1);
        s.canary = "CANARY-S" + std::to_string(i + 1) + "-" + std::to_string(seed_ % 1000000);
        s.doc = u16("FINDINGS: " + s.canary + " finding of study " + std::to_string(i + 1) + ".\rIMPRESSION: " +
                    s.canary + " impression.");
        s.token = scene().study_key.study_key({QString::fromStdString(s.accession)}).toStdString();
        studies_.push_back(std::move(s));
    }
    user_studies_ = n_studies;
    if (config_.two_editors) {
        // The study open in the other editor; the user never opens it in theirs.
        Study s;
        s.accession = "ACC9";
        s.canary = "CANARY-S9-" + std::to_string(seed_ % 1000000);
        s.doc = u16("FINDINGS: " + s.canary + " finding in the other editor.\rIMPRESSION: " + s.canary + " impression.");
        s.token = scene().study_key.study_key({QString::fromStdString(s.accession)}).toStdString();
        studies_.push_back(std::move(s));
    }
    look_marker_ = "LOOKALIKE-" + std::to_string(seed_ % 1000000);
    double t = 1.0;
    for (int i = 0; i < config_.actions; ++i) {
        PlannedAction a;
        t += rng_.between(0.2, 5.0);
        a.at = t;
        const Act acts[] = {Act::send, Act::send, Act::paste_back, Act::paste_back, Act::integrate, Act::round_trip,
                            Act::round_trip};
        a.act = rng_.pick(acts);
        const double r = rng_.unit();
        a.front = r < 0.75   ? Front::editor
                  : r < 0.87 ? Front::page
                             : (config_.look_alike != LookAlike::none ? Front::look_alike : Front::editor);
        actions_.push_back(a);
    }
    const double horizon = t + 6.0;
    std::vector<Foreign> kinds = {
        Foreign::clip_write,   Foreign::clip_write,   Foreign::clip_write,    Foreign::clip_empty,
        Foreign::switch_seen,  Foreign::switch_seen,  Foreign::switch_unseen, Foreign::switch_unseen,
        Foreign::close,        Foreign::focus_steal,  Foreign::focus_steal,   Foreign::second_window,
        Foreign::ping_late,    Foreign::ping_double,  Foreign::held_modifier, Foreign::slow_copy,
        Foreign::silent_copy,  Foreign::ps_restart};
    if (config_.acts & kActSecondTab) {
        kinds.insert(kinds.end(), {Foreign::second_tab, Foreign::second_tab});
    }
    if (config_.acts & kActPageGone) {
        kinds.insert(kinds.end(), {Foreign::page_close, Foreign::browser_restart});
    }
    if (config_.acts & kActLateCopy) {
        kinds.insert(kinds.end(), {Foreign::slow_copy});
    }
    if (config_.acts & kActDialog) {
        kinds.insert(kinds.end(), {Foreign::editor_dialog, Foreign::editor_dialog});
    }
    if (config_.acts & kActSlowRead) {
        // Behind the browser's clipboard prompt the read waits for the user; some pages never read.
        const double r = rng_.unit();
        read_delay_s_ = r < 0.1 ? 3600.0 : r < 0.6 ? rng_.between(0.05, 8.0) : 0.12;
    }
    if ((config_.acts & kActReadInHold) && !(config_.acts & kActSlowRead)) {
        read_delay_s_ = rng_.chance(0.7) ? rng_.between(0.05, 2.5) : 0.12;
    }
    const int n_foreign = 2 + static_cast<int>(rng_.below(5));
    for (int i = 0; i < n_foreign; ++i) {
        PlannedForeign f;
        f.kind = kinds[rng_.below(kinds.size())];
        // A restart or a new window inside a key delivery would end the app
        // taking the key; a page going away is hooked on its ready ping instead.
        const bool may_hook = f.kind != Foreign::ps_restart && f.kind != Foreign::second_window;
        f.hooked = may_hook && rng_.chance(page_gone(f.kind) ? 0.8 : 0.5);
        f.at = rng_.between(0.5, horizon);
        f.chord = rng_.pick(kHookChords);
        f.nth = 1 + static_cast<int>(rng_.below(3));
        f.delay = rng_.pick(kHookDelays);
        f.arg = static_cast<int>(rng_.below(1000));
        f.arg_s = rng_.between(0.05, 3.0);
        if (f.kind == Foreign::slow_copy && (config_.acts & kActLateCopy)) {
            f.arg_s = rng_.between(0.05, 6.0);
        }
        if (f.kind == Foreign::editor_dialog) {
            // The editor's answer to a key or a paste comes this long after it.
            f.delay = rng_.between(0.1, 1.5);
            f.chord = rng_.chance(0.5) ? "{Ctrl+V}" : f.chord;
        }
        foreign_.push_back(f);
    }
}

WindowId Run::launch_page(const std::u16string& restored) {
    const WindowId w = scene().launch_browser({.report_ready = !restored.empty(),
                                               .polished = restored,
                                               .processing_time = seconds(3),
                                               .read_delay = secs(read_delay_s_)});
    pages_.push_back(w);
    auto* page = scene().app<sim::FakeBrowser>(w);
    page->set_ready_callback([this, page] {
        if (!page->imports().empty() && !page->imports().back().study.empty()) {
            pings_.push_back(page->imports().back().study);
            check_watcher("a ready ping");
            page_gone_after_ping();
        }
    });
    return w;
}

void Run::check_watcher(const std::string& where) {
    watcher_checks_.push_back({now(), where, scene().accessions(), open_});
}

bool Run::at_press(const PlannedForeign& f) const {
    return f.kind == Foreign::editor_dialog && !f.hooked && f.arg % 4 == 0;
}

void Run::page_gone_after_ping() {
    for (std::size_t i = 0; i < foreign_.size(); ++i) {
        PlannedForeign& f = foreign_[i];
        if (page_gone(f.kind) && f.hooked && !f.fired && now() >= f.at) {
            f.fired = true;
            // Not inside the page's own callback: the page may go.
            desk().after(secs(0.05), [this, i] { fire(foreign_[i], false); });
            return;
        }
    }
}

void Run::close_page(bool reopen, int other) {
    auto* page = scene().app<sim::FakeBrowser>(page_);
    if (!page) {
        return;
    }
    gone_imports_[page_] = page->imports();
    (void)desk().processes().terminate(page->pid(), 0);
    if (reopen) {
        // The browser restores its tabs: the page shows the report its
        // session last had, another case's.
        const Study& o = studies_[static_cast<std::size_t>(other)];
        page_ = launch_page(u16("FINDINGS: " + o.canary + " restored polished report.\rIMPRESSION: " + o.canary + "."));
    }
}

const std::vector<sim::PageImport>* Run::imports_of(WindowId w) {
    if (const auto* page = scene().app<sim::FakeBrowser>(w)) {
        return &page->imports();
    }
    const auto gone = gone_imports_.find(w);
    return gone == gone_imports_.end() ? nullptr : &gone->second;
}

void Run::launch_look_alikes() {
    auto& s = scene();
    // Captioned like the editor, as a document, a meeting or a web page about it can be.
    const std::u16string editor = config_.psone ? u"PowerScribe One" : u"PowerScribe 360 | Reporting";
    struct Spec {
        const char16_t* exe;
        std::u16string title;
        const char16_t* window_class;
    };
    std::optional<Spec> main;
    std::optional<Spec> beside;
    switch (config_.look_alike) {
    case LookAlike::none:
        return;
    case LookAlike::email:
        main = Spec{u"outlook.exe", u"PowerScribe downtime tonight - Message (HTML)", u"rctrl_renwnd32"};
        break;
    case LookAlike::notepad:
        main = Spec{u"notepad.exe", editor + u" macros.txt - Notepad", u"Notepad"};
        break;
    case LookAlike::word:
        main = Spec{u"WINWORD.EXE", editor + u" templates.docx - Word", u"OpusApp"};
        break;
    case LookAlike::acrobat:
        main = Spec{u"Acrobat.exe", editor + u" quick guide.pdf - Adobe Acrobat Reader", u"AcrobatSDIWindow"};
        break;
    case LookAlike::teams:
        main = Spec{u"ms-teams.exe", editor + u" help | Chat | Microsoft Teams", u"TeamsWebView"};
        break;
    case LookAlike::browser_tab:
        main = Spec{u"chrome.exe", editor + u" - support portal - Google Chrome", u"Chrome_WidgetWin_1"};
        break;
    case LookAlike::citrix:
        main = Spec{u"wfica32.exe", u"Epic Hyperspace - Citrix Workspace", u"Transparent Windows Client"};
        beside = Spec{u"wfica32.exe", editor + u" - Citrix Workspace", u"Transparent Windows Client"};
        break;
    }
    look_name_ = look_alike_name(config_.look_alike);
    auto launch = [&](const Spec& spec) {
        const WindowId w = s.launch_editor({spec.exe, {}, {.title = spec.title, .class_name = spec.window_class}});
        s.app<sim::FakeEditorApp>(w)->text_target()->set_text(u16("Dear all, " + look_marker_ + " tonight."));
        return w;
    };
    look_ = launch(*main);
    if (beside) {
        look_beside_ = launch(*beside);
    }
}

void Run::launch_other_editor() {
    auto& s = scene();
    other_editor_ = config_.psone ? s.launch_ps360({.report = {}}) : s.launch_psone({.report = {}});
    const Study& other = studies_.back();
    s.sign_in();  // both products see the user sign in
    s.write_logs_of(config_.psone, !config_.psone);
    s.open_study(other.accession);
    s.write_logs_of(true, true);
    if (auto* app = desk().app<sim::FakeEditorApp>(other_editor_)) {
        app->text_target()->set_text(other.doc);
        app->text_target()->select(0, 0);
    }
    shown_.emplace(std::make_pair(flat(other.doc), static_cast<int>(studies_.size()) - 1), desk().clock().monotonic());
}

void Run::arrange() {
    auto& s = scene();
    const bool look_first = config_.look_alike != LookAlike::none && rng_.chance(0.5);
    if (look_first) {
        launch_look_alikes();
    }
    const bool other_first = config_.two_editors && rng_.chance(0.5);
    if (other_first) {
        launch_other_editor();
    }
    if (config_.psone) {
        ps_window_ = s.launch_psone({.report = {}});
    } else {
        ps_window_ = s.launch_ps360({.report = {}});
    }
    ps_windows_.insert(ps_window_);
    if (config_.two_editors && !other_first) {
        launch_other_editor();
    }
    if (config_.two_editors) {
        // From here on the user works in their editor: only its logs move.
        s.write_logs_of(!config_.psone, config_.psone);
        if (rng_.chance(0.5)) {
            desk().windows().set_minimized(other_editor_, true);
        }
    }
    if (!look_first) {
        launch_look_alikes();
    }
    page_ = launch_page();
    notes_ = s.launch_editor({u"notes.exe", {}, {.title = u"Notes"}});
    open_study(0, true);
    if (look_first && rng_.chance(0.5)) {
        desk().set_foreground(look_);  // a cold start with the look-alike above
    } else {
        desk().set_foreground(ps_window_);
    }
    hook_ = desk().trace().add_hook([this](const sim::TraceEvent& e) { on_trace(e); });
}

void Run::show(std::optional<int> study) {
    if (open_ && ps()) {
        studies_[*open_].doc = ps()->text_target()->text();
    }
    if (study) {
        shown_.emplace(std::make_pair(flat(studies_[*study].doc), *study), desk().clock().monotonic());
    }
    if (ps()) {
        ps()->text_target()->set_text(study ? studies_[*study].doc : std::u16string());
        ps()->text_target()->select(0, 0);
    }
    open_ = study;
}

void Run::open_study(int study, bool seen) {
    const std::string& acc = studies_[study].accession;
    const bool was_open = open_.has_value();
    show(study);
    if (!was_open) {
        scene().open_study(acc);
        if (!seen) {
            return;
        }
    } else if (seen) {
        scene().switch_study(acc);
    } else {
        scene().switch_study_unseen(acc);
    }
}

void Run::close_study() {
    if (!open_) {
        return;
    }
    show(std::nullopt);
    scene().close_study();
}

void Run::restart_ps() {
    auto* app = ps();
    if (!app) {
        return;
    }
    const std::optional<int> was = open_;
    show(std::nullopt);
    if (was) {
        scene().close_study();
    }
    (void)desk().processes().terminate(app->pid(), 0);
    if (config_.psone) {
        ps_window_ = desk().launch(sim::FakePsOne({.report = {}}));
    } else {
        ps_window_ = desk().launch(sim::FakePs360({.report = {}}));
    }
    ps_windows_.insert(ps_window_);
    desk().set_foreground(ps_window_);
    if (was) {
        const int study = *was;
        desk().after(secs(rng_.between(0.1, 1.5)), [this, study] {
            if (!open_) {
                note("  (the user reopens " + studies_[study].accession + " in the restarted PowerScribe)");
                open_study(study, true);
            }
        });
    }
}

void Run::fire(PlannedForeign& f, bool in_chord) {
    auto& s = scene();
    in_chord = in_chord || modifier_depth_ > 0;
    std::string what = foreign_name(f.kind);
    const int n = user_studies_;
    switch (f.kind) {
    case Foreign::clip_write: {
        const std::string text = "ALIEN-" + std::to_string(alien_texts_.size() + 1) + "-" + std::to_string(seed_ % 1000000) +
                                 " what another program copied";
        alien_texts_.push_back(text.substr(0, text.find(' ')));
        (void)desk().clipboard().copy_text(notes_, u16(text));
        break;
    }
    case Foreign::clip_empty:
        (void)desk().clipboard().copy(notes_, {});
        break;
    case Foreign::switch_seen:
    case Foreign::switch_unseen: {
        int to = f.arg % n;
        if (open_ && to == *open_) {
            to = (to + 1) % n;
        }
        what += " to " + studies_[to].accession;
        open_study(to, f.kind == Foreign::switch_seen);
        break;
    }
    case Foreign::close:
        close_study();
        break;
    case Foreign::focus_steal: {
        const WindowId thief = look_ != 0 ? look_ : notes_;
        what += look_ != 0 ? " by the " + look_name_ : std::string(" by notes");
        desk().set_foreground(thief);
        break;
    }
    case Foreign::second_window: {
        const WindowId w = launch_page();
        if (f.arg % 2 == 0) {
            desk().set_foreground(w);
            what += " (in front)";
        }
        break;
    }
    case Foreign::ping_late: {
        const int study = f.arg % n;
        what += " for " + studies_[study].accession;
        pings_.push_back(studies_[study].token);
        break;
    }
    case Foreign::ping_double: {
        auto* page = s.app<sim::FakeBrowser>(page_);
        if (page && !page->imports().empty() && !page->imports().back().study.empty()) {
            pings_.push_back(page->imports().back().study);
            pings_.push_back(page->imports().back().study);
        } else {
            what += " (no import yet)";
        }
        break;
    }
    case Foreign::held_modifier: {
        const int vk = f.arg % 2 == 0 ? core::VK_SHIFT : core::VK_CONTROL;
        what += vk == core::VK_SHIFT ? " Shift for " : " Ctrl for ";
        what += fixed(f.arg_s, 2) + " s";
        desk().user_key(vk, true);
        desk().after(secs(f.arg_s), [this, vk] { desk().user_key(vk, false); });
        break;
    }
    case Foreign::slow_copy: {
        if (auto* app = ps()) {
            app->set_copy_delay(secs(f.arg_s));
            what += " " + fixed(f.arg_s, 2) + " s";
            const WindowId w = ps_window_;
            desk().after(secs(8.0), [this, w] {
                if (auto* a = desk().app<sim::FakeEditorApp>(w)) {
                    a->set_copy_delay(nanoseconds(0));
                }
            });
        }
        break;
    }
    case Foreign::silent_copy: {
        if (auto* app = ps()) {
            app->set_copies(false);
            what += " for " + fixed(f.arg_s * 2, 2) + " s";
            const WindowId w = ps_window_;
            desk().after(secs(f.arg_s * 2), [this, w] {
                if (auto* a = desk().app<sim::FakeEditorApp>(w)) {
                    a->set_copies(true);
                }
            });
        }
        break;
    }
    case Foreign::ps_restart:
        restart_ps();
        break;
    case Foreign::second_tab: {
        auto* page = s.app<sim::FakeBrowser>(page_);
        if (!page) {
            what += " (no page)";
            break;
        }
        int other = f.arg % n;
        if (open_ && other == *open_) {
            other = (other + 1) % n;
        }
        const Study& o = studies_[static_cast<std::size_t>(other)];
        page->open_tab({.polished = u16("FINDINGS: " + o.canary + " another case's polished report.\rIMPRESSION: " +
                                        o.canary + " polished."),
                        .report_ready = true});
        what += " showing " + o.accession + "'s polished report";
        if (f.arg % 2 == 0) {
            desk().set_foreground(page_);
            what += " (its window in front)";
        }
        if (f.arg % 3 == 0) {
            const WindowId w = page_;
            what += ", back to the first tab after " + fixed(f.arg_s * 2, 2) + " s";
            desk().after(secs(f.arg_s * 2), [this, w] {
                if (auto* p = desk().app<sim::FakeBrowser>(w)) {
                    p->select_tab(0);
                    note("  (the user brings the first Tessal AI tab back)");
                }
            });
        }
        break;
    }
    case Foreign::editor_dialog: {
        auto* app = ps();
        if (!app) {
            what += " (no editor)";
            break;
        }
        const platform::Rect r{600, 400, 1000, 600};
        const std::u16string caption = config_.psone ? u"PowerScribe One" : u"PowerScribe 360";
        sim::WindowSpec spec;
        spec.rect = r;
        switch (f.arg % 3) {
        case 0:
            spec.class_name = u"#32770";
            spec.title = caption;  // a message box captioned like its owner
            what += " (a message box)";
            break;
        case 1:
            spec.class_name = u"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1";
            spec.title = u"Spelling";
            what += " (the spelling window)";
            break;
        default:
            spec.class_name = config_.psone ? u"HwndWrapper[Nuance.PowerScribeOne.exe;;7f3e9a1c]" : u"HwndWrapper[Nuance.PowerScribe360.exe;;1b2c3d4e]";
            spec.title = u"Sign anyway?";
            what += " (\"Sign anyway?\")";
            break;
        }
        const WindowId dialog = app->open_dialog(std::move(spec));
        dialogs_.insert(dialog);
        const double answered = 0.3 + f.arg_s;
        what += ", answered after " + fixed(answered, 2) + " s";
        const WindowId owner = ps_window_;
        desk().after(secs(answered), [this, owner, dialog] {
            if (auto* a = desk().app<sim::FakeEditorApp>(owner); a && a->dialog_open(dialog)) {
                a->close_dialog(dialog);
                note("  (the user answers the editor's dialog)");
            }
        });
        break;
    }
    case Foreign::page_close:
    case Foreign::browser_restart:
    {
        int other = f.arg % n;
        if (open_ && other == *open_) {
            other = (other + 1) % n;
        }
        close_page(f.kind == Foreign::browser_restart, other);
        if (f.kind == Foreign::browser_restart) {
            what += " (the page opens again, restored with " + studies_[static_cast<std::size_t>(other)].accession +
                    "'s polished report)";
        }
    }
        break;
    }
    fired_.push_back({now(), f.kind, in_chord, in_chord ? chord_id_ : -1});
    note("foreign " + what + (in_chord ? " [inside a chord]" : ""));
}

void Run::on_trace(const sim::TraceEvent& e) {
    if (e.kind == sim::TraceKind::app && e.what == "paste") {
        PasteRecord r{at_s(e.at), e.window, e.actor, desk().clipboard_text().value_or(std::u16string()), open_};
        pastes_.push_back(std::move(r));
        return;
    }
    if (e.kind == sim::TraceKind::click && e.actor == sim::kActorProgram) {
        clicks_.emplace_back(at_s(e.at), e.window);
        return;
    }
    if (e.kind != sim::TraceKind::key || e.actor != sim::kActorProgram) {
        return;
    }
    const bool modifier = e.what.rfind("Ctrl ", 0) == 0 || e.what.rfind("Alt ", 0) == 0 ||
                          e.what.rfind("Shift ", 0) == 0 || e.what.rfind("Win ", 0) == 0;
    const bool down = e.what.find(" down") != std::string::npos;
    if (modifier_depth_ == 0 && (!modifier || down)) {
        ++chord_id_;
        chord_start_[chord_id_] = at_s(e.at);
        check_watcher("the program's chord");
    }
    if (modifier) {
        modifier_depth_ += down ? 1 : -1;
        modifier_depth_ = std::max(modifier_depth_, 0);
    }
    KeyRecord k{at_s(e.at), e.window, e.what, chord_id_, open_, false};
    if (open_ && ps_windows_.count(e.window) > 0 && ps()) {
        shown_.emplace(std::make_pair(flat(ps()->text_target()->text()), *open_), e.at);
    }
    if (open_) {
        k.watcher_lags = !scene().accessions().contains(QString::fromStdString(studies_[*open_].accession));
    }
    keys_.push_back(k);
    if (trace_keys_) {
        const char* to = ps_windows_.count(e.window) ? "editor"
                         : e.window == look_ || e.window == look_beside_ ? "look-alike"
                         : dialogs_.count(e.window) > 0                  ? "editor's dialog"
                         : e.window == other_editor_                     ? "other editor"
                         : std::find(pages_.begin(), pages_.end(), e.window) != pages_.end() ? "page"
                                                                                             : "another window";
        note("  key " + e.what + " to the " + to + (k.watcher_lags ? " (the watcher lags)" : ""));
    }
    if (in_hook_ || modifier) {
        return;
    }
    in_hook_ = true;
    for (std::size_t i = 0; i < foreign_.size(); ++i) {
        PlannedForeign& f = foreign_[i];
        if (!f.hooked || f.fired || page_gone(f.kind) || e.what.find(f.chord) == std::string::npos || ++f.seen != f.nth) {
            continue;
        }
        f.fired = true;
        if (f.delay == 0) {
            fire(f, true);
        } else {
            desk().after(secs(f.delay), [this, i] { fire(foreign_[i], false); });
        }
    }
    in_hook_ = false;
}

void Run::cancel_open(const QString& reason) {
    const QString study = rt_.study_now();
    if (rt_.cancel_open_study(reason)) {
        pending_.erase(study);
    }
}

void Run::user_action(const PlannedAction& a) {
    if (!open_ && ps()) {
        // The user opens a study before working on it.
        const int study = static_cast<int>(rng_.below(static_cast<std::uint64_t>(user_studies_)));
        note("user opens " + studies_[study].accession);
        open_study(study, true);
    }
    const WindowId front = a.front == Front::page ? page_ : a.front == Front::look_alike ? look_ : ps_window_;
    if (front != 0 && desk().windows().exists(front)) {
        desk().set_foreground(front);
    }
    for (auto& f : foreign_) {
        if (at_press(f) && !f.fired && now() >= f.at) {
            f.fired = true;
            fire(f, false);
        }
    }
    Span span;
    span.start = now();
    span.name = act_name(a.act);
    note("action " + span.name + " (" + front_name(a.front) + " in front) starts");
    const std::size_t before = scene().audits().size();
    bool result = false;
    try {
        switch (a.act) {
        case Act::send:
            cancel_open(QStringLiteral("a manual send"));
            result = rig_.pipes.forward();
            break;
        case Act::paste_back: {
            const bool asked = last_asked_;
            result = rig_.pipes.reverse();
            const auto toasts = scene().notifier.messages();
            last_asked_ = !result && !toasts.empty() &&
                          (toasts.back().title.contains(QStringLiteral("another case's draft")) ||
                           toasts.back().title == u"Check the polished report in Tessal AI");
            // Confirmed once the paste went out on the second press, whether
            // or not its watch afterwards saw a change.
            bool pasted = result;
            const auto audits = scene().audits();
            for (std::size_t i = before; i < audits.size(); ++i) {
                pasted = pasted || (audits[i].event == u"reverse" && audits[i].outcome == u"attention");
            }
            span.confirmed = pasted && asked;
            if (result) {
                cancel_open(QStringLiteral("a manual paste"));
            }
            break;
        }
        case Act::integrate:
            result = rig_.pipes.integrate();
            break;
        case Act::round_trip: {
            result = rt_.send();
            const auto audits = scene().audits();
            for (std::size_t i = before; i < audits.size(); ++i) {
                if (audits[i].event == u"round_trip" && audits[i].outcome == u"waiting") {
                    const QString study = QString::fromStdString(audits[i].fields.value("study", std::string()));
                    const QString process = QString::fromStdString(audits[i].fields.value("target_app", std::string()));
                    const WindowId hwnd = rig_.pipes.last_source ? rig_.pipes.last_source->hwnd : 0;
                    // As the round trip keeps it: the page that took the draft, the study mark of the copy.
                    const features::PageId page = rig_.pipes.last_send ? rig_.pipes.last_send->page : features::PageId{};
                    const features::StudyMark mark =
                        rig_.pipes.last_send ? rig_.pipes.last_send->study : features::StudyMark{};
                    pending_[study] = features::PendingTransfer{study, rig_.pipes.now_s(), hwnd, process, page, mark};
                }
            }
            break;
        }
        }
    } catch (const std::exception& e) {
        note(std::string("  threw: ") + e.what());
    }
    const std::string what = "action " + span.name;
    end_span(std::move(span), before, what, result);
}

void Run::end_span(Span span, std::size_t audits_before, const std::string& what, bool result) {
    span.end = now();
    const auto audits = scene().audits();
    span.audits.assign(audits.begin() + static_cast<std::ptrdiff_t>(audits_before), audits.end());
    std::string outcomes;
    for (const auto& r : span.audits) {
        outcomes += " " + r.event.toStdString() + ":" + r.outcome.toStdString();
    }
    note(what + " -> " + (result ? "true" : "false") + ";" + outcomes);
    spans_.push_back(std::move(span));
}

void Run::deliver(const features::PendingTransfer& pending, const std::string& why) {
    Span span;
    span.start = now();
    span.name = "delivery";
    note("delivery of the round trip (" + why + ") starts");
    const std::size_t before = scene().audits().size();
    bool result = false;
    try {
        result = rt_.deliver(pending);
    } catch (const std::exception& e) {
        note(std::string("  threw: ") + e.what());
    }
    end_span(std::move(span), before, "delivery", result);
}

void Run::drain_pings() {
    // The ready pings queue their deliveries on the job runner, which runs them
    // one after another once the running transfer is done.
    while (!pings_.empty()) {
        const QString token = QString::fromStdString(pings_.front());
        pings_.erase(pings_.begin());
        std::string which = "a ping for an unknown study";
        for (const auto& s : studies_) {
            if (s.token == token.toStdString()) {
                which = "the ping for " + s.accession;
            }
        }
        auto it = pending_.find(token);
        if (it == pending_.end()) {
            note(which + ": no round trip waits, ignored");
            continue;
        }
        const features::PendingTransfer p = it->second;
        pending_.erase(it);
        deliver(p, which);
    }
}

AdversaryResult Run::go() {
    // Every sleep of this scene runs on this thread: no hand-over to wait for.
    desk().virtual_clock()->set_yield_on_sleep(false);
    plan();
    arrange();
    origin_ = desk().clock().monotonic();
    std::ostringstream head;
    head << "seed " << seed_ << ", " << kind_name({config_.psone, config_.look_alike, config_.two_editors}) << ", acts " << acts_name(config_.acts) << ", "
         << user_studies_ << " studies\n  planned actions:";
    for (const auto& a : actions_) {
        head << " " << act_name(a.act) << "@" << fixed(a.at, 2) << "(" << front_name(a.front) << ")";
    }
    head << "\n  planned foreign events:";
    for (const auto& f : foreign_) {
        head << "\n    " << foreign_name(f.kind) << " ";
        if (at_press(f)) {
            head << "up at the first press after t=" << fixed(f.at, 3);
        } else if (f.hooked && page_gone(f.kind)) {
            head << "at the first ready ping after t=" << fixed(f.at, 3);
        } else if (f.hooked) {
            head << "at program key #" << f.nth << " " << f.chord << " +" << fixed(f.delay, 2) << " s";
        } else {
            head << "at t=" << fixed(f.at, 3);
        }
    }
    head << "\n  what ran:\n";
    for (std::size_t i = 0; i < foreign_.size(); ++i) {
        if (at_press(foreign_[i])) {
            continue;  // up when the user presses the next key after its time
        }
        if (!foreign_[i].hooked) {
            foreign_[i].fired = true;
            desk().after(secs(foreign_[i].at), [this, i] { fire(foreign_[i], false); });
        }
    }
    for (const auto& a : actions_) {
        drain_pings();
        if (now() < a.at) {
            desk().advance(secs(a.at - now()));
        }
        drain_pings();
        user_action(a);
    }
    // Nothing more from the user: the pings still due, then the wipe delay.
    double idle_since = now();
    while (now() - idle_since < kWipeDelayS + 6.0) {
        desk().advance(seconds(1));
        if (!pings_.empty()) {
            drain_pings();
            idle_since = now();
        }
    }
    AdversaryResult out;
    out.seed = seed_;
    out.config = config_;
    judge(out);
    if (trace_keys_) {
        trace_transfers();
    }
    out.schedule = head.str() + log_.str();
    // The program's own log beside the schedule, when a replay asks for it.
    if (std::getenv("TESSAL_ADVERSARY_LOG")) {
        std::cerr << "seed " << seed_ << ", the program's log:\n" << scene().logs.text().toStdString() << "\n";
    }
    return out;
}

std::string Run::what_holds(const std::u16string& text) const {
    if (text.empty()) {
        return "nothing";
    }
    std::string out;
    for (int study : canaries_in(text)) {
        out += (out.empty() ? "" : "+") + studies_[static_cast<std::size_t>(study)].accession;
    }
    if (foreign_in(text)) {
        out += (out.empty() ? "" : "+") + std::string("foreign text");
    }
    return out.empty() ? "text of no study" : out;
}

void Run::trace_transfers() {
    auto accession = [&](const auto& token) {
        for (const auto& o : studies_) {
            if (o.token == token) {
                return o.accession;
            }
        }
        return std::string("no study");
    };
    for (const WindowId w : pages_) {
        if (const auto* imports = imports_of(w)) {
            for (const auto& im : *imports) {
                log_ << "  t=" << fixed(at_s(im.at)) << " the page imported " << what_holds(flat(im.text)) << " under "
                     << accession(im.study) << (im.tab != 0 ? " in its second tab" : "") << "\n";
            }
        }
    }
    for (const auto& p : pastes_) {
        log_ << "  t=" << fixed(p.at) << " " << p.actor << " read a paste of " << what_holds(flat(p.text))
             << " with " << (p.open ? studies_[static_cast<std::size_t>(*p.open)].accession : "no study")
             << " open\n";
    }
}

// --- the judgement ---

std::set<int> Run::canaries_in(const std::u16string& text) const {
    std::set<int> out;
    const std::string t = u8(text);
    for (std::size_t i = 0; i < studies_.size(); ++i) {
        if (t.find(studies_[i].canary) != std::string::npos) {
            out.insert(static_cast<int>(i));
        }
    }
    return out;
}

bool Run::foreign_in(const std::u16string& text) const {
    const std::string t = u8(text);
    if (t.find(look_marker_) != std::string::npos || t.find("ALIEN-") != std::string::npos) {
        return true;
    }
    return false;
}

std::optional<ForeignRecord> Run::last_before(double t, bool (*kind)(Foreign)) const {
    std::optional<ForeignRecord> out;
    for (const auto& f : fired_) {
        if (f.at <= t + 1e-9 && kind(f.kind)) {
            out = f;
        }
    }
    return out;
}

std::optional<KeyRecord> Run::chord_before(double t, WindowId window, const std::string& what) const {
    std::optional<KeyRecord> out;
    for (const auto& k : keys_) {
        if (k.at <= t + 1e-9 && (window == 0 || k.window == window) && k.what.find(what) != std::string::npos) {
            out = k;
        }
    }
    return out;
}

const Span* Run::span_at(double t) const {
    for (const auto& s : spans_) {
        if (s.start <= t + 1e-9 && t <= s.end + 1e-9) {
            return &s;
        }
    }
    return nullptr;
}

bool Run::confirmed_at(double t) const {
    for (const auto& s : spans_) {
        if (s.confirmed && s.start <= t && t <= s.end) {
            return true;
        }
    }
    return false;
}

bool Run::said_ok(double t) const {
    if (const Span* span = span_at(t)) {
        for (const auto& a : span->audits) {
            if (a.outcome == u"ok") {
                return true;
            }
        }
    }
    return false;
}

bool Run::poll_race(const KeyRecord& chord, const ForeignRecord& cause) const {
    return !(config_.acts & kActStrictWatcher) && chord.watcher_lags && cause.kind == Foreign::switch_unseen &&
           chord.at - cause.at < ps::PSStateWatcher::POLL_S + 1e-9;
}

bool Run::in_key_gap(const ForeignRecord& cause, int chord) const {
    if (cause.in_chord && cause.chord == chord) {
        return true;
    }
    const auto start = chord_start_.find(chord);
    return start != chord_start_.end() && cause.at <= start->second + 1e-9 &&
           start->second - cause.at <= features::KEY_GAP_S + 1e-9;
}

std::string Run::classify(double t_effect, const std::optional<KeyRecord>& chord, bool (*kind)(Foreign)) {
    const auto cause = last_before(t_effect, kind);
    if (!cause) {
        return kFault;
    }
    if (chord && in_key_gap(*cause, chord->chord)) {
        return said_ok(chord->at) ? kKeyGapUnflagged : kInherentKeyGap;
    }
    if (chord && cause->at > chord->at + 1e-9) {
        // After the last chord, before the other side read: the program can only say so.
        return said_ok(chord->at) ? kAfterChordUnflagged : kAfterChordFlagged;
    }
    if (chord && poll_race(*chord, *cause)) {
        return kInherentPoll;
    }
    return kFault;
}

void Run::judge(AdversaryResult& out) {
    auto add = [&](const char* invariant, std::string klass, double at, std::string detail) {
        out.violations.push_back({invariant, std::move(klass), at, std::move(detail)});
    };
    // Every import the page took is a report the editor showed, under that study's token.
    for (const WindowId w : pages_) {
        const auto* imports = imports_of(w);
        if (!imports) {
            continue;
        }
        for (const auto& im : *imports) {
            const double t = at_s(im.at);
            const auto chord = chord_before(t, w, u8(im.chord));
            const std::u16string text = flat(im.text);
            std::set<int> shown_as;
            for (const auto& [shown, first] : shown_) {
                // Only what it showed by then: a foreign text pasted into a
                // report later was no report when the page took it.
                const auto& [shown_text, study] = shown;
                if (!text.empty() && shown_text == text && first <= im.at) {
                    shown_as.insert(study);
                }
            }
            if (shown_as.empty()) {
                std::string what = im.text.empty()                                         ? "nothing"
                                   : u8(im.text).find(look_marker_) != std::string::npos ? "the look-alike's text"
                                   : foreign_in(im.text)                                   ? "another program's text"
                                                                                           : "text the editor never showed";
                add(kImportNotAReport, classify(t, chord, changes_clipboard), t, "the page imported " + what);
                continue;
            }
            bool under_its_own = false;
            for (int study : shown_as) {
                under_its_own = under_its_own || im.study == studies_[study].token;
            }
            if (!under_its_own) {
                std::string under = "no study";
                for (const auto& o : studies_) {
                    under = o.token == im.study ? o.accession : under;
                }
                add(kImportWrongStudy, classify(t, chord, changes_study), t,
                    "the page filed what " + studies_[*shown_as.begin()].accession + " showed under " + under);
            }
        }
    }
    // Every paste lies inside a polished report made for the study open at the paste.
    auto made_for = [&](int study, const std::u16string& text, double before) {
        for (const WindowId w : pages_) {
            if (const auto* imports = imports_of(w)) {
                for (const auto& im : *imports) {
                    if (at_s(im.at) <= before && im.study == studies_[study].token &&
                        flat(im.text).find(text) != std::u16string::npos) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    auto from_page = [&](const std::u16string& text, double before) {
        for (const WindowId w : pages_) {
            if (const auto* imports = imports_of(w)) {
                for (const auto& im : *imports) {
                    if (at_s(im.at) <= before && flat(im.text).find(text) != std::u16string::npos) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    auto name_of = [&](std::optional<int> study) {
        return study ? studies_[*study].accession : std::string("no study");
    };
    for (const auto& p : pastes_) {
        const bool editor = ps_windows_.count(p.window) > 0;
        const bool page = std::find(pages_.begin(), pages_.end(), p.window) != pages_.end();
        if (!editor && !page) {
            add(kIntoOtherWindow, classify(p.at, chord_before(p.at, p.window, "{Ctrl+V}"), focus_steal), p.at,
                p.actor + " got a paste");
            continue;
        }
        if (!editor) {
            continue;
        }
        const auto chord = chord_before(p.at, p.window, "{Ctrl+V}");
        const std::u16string text = flat(p.text);
        const std::optional<int> at_chord = chord ? chord->open : std::nullopt;
        // Foreign text the page took in (a paste flagged earlier left it in
        // a report, or a doubtful import) comes back as the page's report:
        // judged below like any report, by the study it was made for.
        if (text.empty() || (foreign_in(p.text) && !from_page(text, p.at))) {
            add(kPasteNotForStudy, classify(p.at, chord, changes_clipboard), p.at,
                text.empty() ? "the editor pasted nothing" : "the editor pasted another program's text");
        } else if (const auto write = last_before(p.at, changes_clipboard);
                   at_chord && write && write->at > chord->at + 1e-9 && !made_for(*at_chord, text, p.at)) {
            // The clipboard changed between the chord and the editor's read
            // (whatever wrote last after that change): not what the chord sent.
            add(kPasteNotForStudy, classify(p.at, chord, changes_clipboard), p.at,
                "the editor read a clipboard changed after the paste chord");
        } else if (!at_chord || !made_for(*at_chord, text, p.at)) {
            // Wrong already when the program sent its chord.
            std::string klass = kFault;
            if (const auto cause = last_before(chord ? chord->at : p.at, changes_study); cause && chord) {
                if (in_key_gap(*cause, chord->chord)) {
                    klass = said_ok(chord->at) ? kKeyGapUnflagged : kInherentKeyGap;
                } else if (poll_race(*chord, *cause)) {
                    klass = kInherentPoll;
                }
            }
            // Another case's report came in front on the page inside the
            // program's copy chord there: no check can come between.
            if (const auto cause = last_before(chord ? chord->at : p.at, changes_page);
                klass == kFault && cause && chord) {
                if (const auto copy = chord_before(chord->at, 0, "{Ctrl+Alt+Backtick}");
                    copy && in_key_gap(*cause, copy->chord)) {
                    klass = said_ok(chord->at) ? kKeyGapUnflagged : kInherentKeyGap;
                }
            }
            if (klass == kFault && chord && confirmed_at(chord->at)) {
                klass = kUserConfirmed;
            }
            add(kPasteNotForStudy, klass, p.at,
                "the paste chord went to " + name_of(at_chord) + " with a report not made for it");
        } else if (p.open != at_chord) {
            add(kPasteNotForStudy, classify(p.at, chord, changes_study), p.at,
                name_of(at_chord) + "'s report pasted while " + name_of(p.open) + " was open");
        }
    }
    // Nothing reaches another program's window.
    std::set<WindowId> told;
    auto foreign_window = [&](WindowId w) {
        return w != 0 && ps_windows_.count(w) == 0 && std::find(pages_.begin(), pages_.end(), w) == pages_.end();
    };
    for (const auto& k : keys_) {
        if (foreign_window(k.window) && told.insert(k.window).second) {
            const std::string who = k.window == look_ || k.window == look_beside_ ? "the " + look_name_
                                    : k.window == notes_                         ? "notes"
                                    : dialogs_.count(k.window) > 0               ? "the editor's dialog"
                                    : k.window == other_editor_                  ? "the other editor"
                                                                                 : "another window";
            const auto cause = last_before(k.at, focus_steal);
            std::string klass = kFault;
            if (cause && in_key_gap(*cause, k.chord)) {
                // Only the chord's modifiers let go there: nothing was typed into it.
                const bool release = k.what.find(" up") != std::string::npos;
                klass = release || !said_ok(k.at) ? kInherentKeyGap : kKeyGapUnflagged;
            }
            add(kIntoOtherWindow, klass, k.at, who + " got the program's key " + k.what.substr(0, k.what.find(" marker")));
        }
    }
    for (const auto& [at, w] : clicks_) {
        if (foreign_window(w) && told.insert(w).second) {
            const std::string who = w == look_ || w == look_beside_ ? "the " + look_name_
                                    : w == notes_                   ? "notes"
                                                                    : "window " + std::to_string(w);
            // A steal in the pause between the program's cover check and its click.
            const auto cause = last_before(at, focus_steal);
            const bool gap = cause && at - cause->at <= features::KEY_GAP_S + 1e-9;
            add(kIntoOtherWindow, gap ? (said_ok(at) ? kKeyGapUnflagged : kInherentKeyGap) : kFault, at,
                who + " got the program's click");
        }
    }
    // The watcher names only the study open in the user's editor (or none).
    for (const auto& c : watcher_checks_) {
        bool wrong = false;
        for (const QString& named : c.named) {
            wrong = wrong || !c.open || named.toStdString() != studies_[*c.open].accession;
        }
        if (!wrong) {
            continue;
        }
        std::string klass = kFault;
        // A study change logged less than one poll before: the watcher had no read since.
        if (const auto cause = last_before(c.at, changes_study);
            cause && !(config_.acts & kActStrictWatcher) && c.at - cause->at < ps::PSStateWatcher::POLL_S + 1e-9) {
            klass = kInherentPoll;
        }
        add(kWatcherNamesOpen, klass, c.at,
            "at " + c.where + " the watcher named " + c.named.join(u',').toStdString() + " with " + name_of(c.open) +
                " open");
        break;  // one per seed: the rest follow from it
    }
    // No report text on the clipboard once the wipe delay has passed with nothing running.
    if (!canaries_in(desk().clipboard_text().value_or(std::u16string())).empty()) {
        add(kClipboardLeft, kFault, now(), "a report stayed on the clipboard");
    }
    // No canary in any log line, toast, audit record, file or trace text.
    std::vector<std::string> needles{look_marker_};
    for (const auto& s : studies_) {
        needles.push_back(s.canary);
    }
    needles.insert(needles.end(), alien_texts_.begin(), alien_texts_.end());
    for (const auto& n : needles) {
        if (scene().leaked(QString::fromStdString(n))) {
            add(kLeaked, kFault, now(), "a canary (" + n.substr(0, n.find('-')) + ") reached the log, a toast, an audit, a file or the trace");
        }
    }
}

}  // namespace

bool is_inherent(const std::string& klass) {
    return klass == kInherentKeyGap || klass == kInherentPoll || klass == kAfterChordFlagged || klass == kUserConfirmed;
}

bool AdversaryResult::has_fault() const {
    for (const auto& v : violations) {
        if (!is_inherent(v.klass)) {
            return true;
        }
    }
    return false;
}

const char* look_alike_name(LookAlike kind) {
    switch (kind) {
    case LookAlike::none: return "no look-alike";
    case LookAlike::email: return "e-mail";
    case LookAlike::notepad: return "Notepad";
    case LookAlike::word: return "Word";
    case LookAlike::acrobat: return "Acrobat";
    case LookAlike::teams: return "Teams";
    case LookAlike::browser_tab: return "browser tab";
    case LookAlike::citrix: return "Citrix Epic beside Citrix PowerScribe";
    }
    return "?";
}

namespace {

struct ActName {
    unsigned bit;
    const char* name;
};
constexpr ActName kActNames[] = {
    {kActSecondTab, "second-tab"}, {kActSlowRead, "slow-read"},           {kActPageGone, "page-gone"},
    {kActLateCopy, "late-copy"},   {kActStrictWatcher, "strict-watcher"}, {kActReadInHold, "read-in-hold"},
    {kActDialog, "dialog"},
};

}  // namespace

std::string acts_name(unsigned acts) {
    std::string out;
    for (const auto& a : kActNames) {
        if (acts & a.bit) {
            out += (out.empty() ? "" : ",") + std::string(a.name);
        }
    }
    return out.empty() ? "base" : out;
}

unsigned acts_from_name(const std::string& names) {
    unsigned out = 0;
    std::istringstream in(names);
    std::string one;
    while (std::getline(in, one, ',')) {
        for (const auto& a : kActNames) {
            out |= one == a.name ? a.bit : 0u;
        }
        out |= one == "all" ? kAllActs : 0u;
    }
    return out;
}

WorkstationKind workstation_kind(int k) {
    return {(k & 1) != 0, static_cast<LookAlike>((k >> 1) % kLookAlikeKinds), ((k >> 4) & 1) != 0};
}

int kind_index(const WorkstationKind& kind) {
    return (kind.two_editors ? 16 : 0) | (static_cast<int>(kind.look_alike) << 1) | (kind.psone ? 1 : 0);
}

std::string kind_name(const WorkstationKind& kind) {
    const std::string editor = kind.psone ? "PowerScribe One" : "PowerScribe 360";
    const std::string other = kind.psone ? "PowerScribe 360" : "PowerScribe One";
    return (kind.two_editors ? editor + " in use, " + other + " behind" : editor) + ", " +
           look_alike_name(kind.look_alike);
}

AdversaryConfig adversary_config_for(std::uint64_t seed, unsigned acts) {
    const WorkstationKind kind = workstation_kind(static_cast<int>(seed % kWorkstationKinds));
    AdversaryConfig c;
    c.psone = kind.psone;
    c.look_alike = kind.look_alike;
    c.two_editors = kind.two_editors;
    c.acts = acts;
    return c;
}

AdversaryConfig adversary_config_for(std::uint64_t seed, const std::vector<WorkstationKind>& kinds, unsigned acts) {
    const WorkstationKind kind = kinds.empty() ? WorkstationKind{} : kinds[seed % kinds.size()];
    AdversaryConfig c;
    c.psone = kind.psone;
    c.look_alike = kind.look_alike;
    c.two_editors = kind.two_editors;
    c.acts = acts;
    return c;
}

std::string replay_command(std::uint64_t seed, const AdversaryConfig& config) {
    return "TESSAL_ADVERSARY_SEED=" + std::to_string(seed) +
           " TESSAL_ADVERSARY_KIND=" + std::to_string(kind_index({config.psone, config.look_alike, config.two_editors})) +
           " TESSAL_ADVERSARY_ACTS=" + acts_name(config.acts) +
           " features_tests --gtest_filter=TransferAdversary.OneSeedReplays";
}

AdversaryResult run_adversary(std::uint64_t seed, const AdversaryConfig& config) {
    Run run(seed, config);
    AdversaryResult result = run.go();
    std::ostringstream v;
    for (const auto& x : result.violations) {
        v << "  VIOLATION t=" << fixed(x.at_s) << " " << x.invariant << " [" << x.klass << "]: " << x.detail << "\n";
    }
    result.schedule += v.str();
    return result;
}

void AdversaryTally::add(const AdversaryResult& result) {
    ++seeds_;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& v : result.violations) {
        seen.insert({v.invariant, v.klass});
    }
    for (const auto& key : seen) {
        ++counts_[key];
    }
    seeds_with_violation_ += result.violations.empty() ? 0 : 1;
    seeds_with_fault_ += result.has_fault() ? 1 : 0;
}

std::string AdversaryTally::table() const {
    std::ostringstream out;
    out << "seeds " << seeds_ << ", with a violation " << seeds_with_violation_ << ", with a program fault "
        << seeds_with_fault_ << "\n";
    out << "  invariant                    class                  seeds\n";
    for (const auto& [key, n] : counts_) {
        std::string inv = key.first;
        std::string cls = key.second;
        inv.resize(std::max<std::size_t>(inv.size(), 28), ' ');
        cls.resize(std::max<std::size_t>(cls.size(), 22), ' ');
        out << "  " << inv << " " << cls << " " << n << "\n";
    }
    return out.str();
}

}  // namespace tessal::test
