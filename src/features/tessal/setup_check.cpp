#include "features/tessal/setup_check.h"

#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/config.h"
#include "core/hotkey_grammar.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/keyboard_probe.h"
#include "core/site.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/editor_screen.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/report_window.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "powerscribe/feed_probe.h"
#include "powerscribe/stateserver.h"
#include "powerscribe/window.h"

#include <algorithm>
#include <exception>

namespace tessal::features::setup_check {

namespace {

constexpr double FEED_POLL_RECENT_S = 15.0;
// A feed that answers does so at once; a stopped one never does.
constexpr std::chrono::milliseconds FEED_PROBE_WAIT{2000};
constexpr std::int32_t UIA_EDIT = 50004;
constexpr std::int32_t UIA_DOCUMENT = 50030;

QString site_host() {
    return QString::fromUtf16(core::SITE_HOST);
}

// The binding's chord as the user sees it; its text as written when that fails.
QString key_name(const QString& spec) {
    try {
        const QString shown = core::human_hotkey(spec);
        return shown.isEmpty() ? spec : shown;
    } catch (...) {
        return spec;
    }
}

const core::Binding* binding_of(const Env& env, const QString& id) {
    for (const auto& binding : env.bindings) {
        if (binding.id == id) {
            return &binding;
        }
    }
    return nullptr;
}

// The labels of the running processes a table names, once each, sorted.
QString running_labels(const Env& env, std::span<const ViewerLabel> table) {
    std::set<QString> labels;
    for (const QString& name : env.process_names()) {
        const QString lower = name.toLower();
        for (const auto& row : table) {
            if (lower == QStringView(row.exe)) {
                labels.insert(QString::fromUtf16(row.label));
            }
        }
    }
    return QStringList(labels.begin(), labels.end()).join(QStringLiteral(", "));
}

std::int32_t focused_control_type(core::Uia& ui) {
    try {
        return ui.with_uia([](platform::UiaClient& client) {
            auto focused = core::take(client.focused_element());
            return focused ? core::control_type_of(*focused) : 0;
        });
    } catch (...) {
        return 0;
    }
}

void check_powerscribe(Env& env, const SourceWindow& source, const QString& process, const QString& remote,
                       std::vector<Item>& items) {
    const bool local = remote.isEmpty() && ps::PS_PROCESSES.contains(process);
    const bool psone = process == u"nuance.psone.exe" || process == u"nuance.nms.ui.exe";
    const EditorScreen screen = editor_screen(env.win, env.ui, source.hwnd,
                                              psone ? QStringLiteral("psone") : QStringLiteral("ps360"), local);
    if (screen.kind == EditorScreen::Kind::other_screen) {
        items.push_back({FAIL, QStringLiteral("PowerScribe shows a worklist or dialog"), {},
                         QStringLiteral("open the report editor")});
        return;
    }
    if (!screen.looked) {
        return;  // a remote or minimized window shows nothing more to check
    }
    if (screen.psone) {
        const core::PsOneEditor& editor = *screen.psone;
        if (editor.focused) {
            items.push_back({OK, QStringLiteral("The PowerScribe One report has the keyboard focus"),
                             QStringLiteral("no click needed")});
        } else if (!editor.points.empty()) {
            items.push_back({OK, QStringLiteral("The PowerScribe One report can take the focus"),
                             QStringLiteral("%1 safe place(s) to click if it does not have it").arg(editor.points.size())});
        } else if (!editor.anchor) {
            items.push_back({FAIL, QStringLiteral("PowerScribe One's report editor is not on screen"),
                             QStringLiteral("its formatting toolbar was not found"),
                             QStringLiteral("open the report editor")});
        } else {
            items.push_back({FAIL, QStringLiteral("No safe place to click in the PowerScribe One report"),
                             QStringLiteral("another window may cover it"),
                             QStringLiteral("move windows off PowerScribe, click into the report")});
        }
        return;
    }
    if (!screen.showing()) {
        items.push_back({FAIL, QStringLiteral("PowerScribe 360's report editor was not found"), {},
                         QStringLiteral("open the report editor")});
    } else {
        items.push_back({OK, QStringLiteral("PowerScribe 360's report editor was found")});
    }
}

void check_focused_control(Env& env, std::vector<Item>& items) {
    const std::int32_t type = focused_control_type(env.ui);
    if (type == 0) {
        return;
    }
    if (type == UIA_EDIT || type == UIA_DOCUMENT) {
        items.push_back({OK, QStringLiteral("The keyboard focus is in a text field")});
    } else {
        items.push_back({WARN, QStringLiteral("The keyboard focus is not in a text field"),
                         QStringLiteral("the send would copy whatever has the focus"),
                         QStringLiteral("click into the report text")});
    }
}

}  // namespace

QString mark(const QString& level) {
    if (level == OK) {
        return QStringLiteral("[OK]");
    }
    if (level == WARN) {
        return QStringLiteral("[!]");
    }
    if (level == FAIL) {
        return QStringLiteral("[X]");
    }
    if (level == INFO) {
        return QStringLiteral("[i]");
    }
    return QStringLiteral("[?]");
}

QString Item::line() const {
    QString out = mark(level) + u' ' + title;
    if (!detail.isEmpty()) {
        out += QStringLiteral(": ") + detail;
    }
    if (!fix.isEmpty()) {
        out += QStringLiteral(" -> ") + fix;
    }
    return out;
}

std::optional<bool> process_elevated(platform::Os& os, ProcessId pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    try {
        return os.processes().elevated(pid);
    } catch (...) {
        return std::nullopt;
    }
}

std::uint16_t backtick_scan_code(platform::Os& os) {
    try {
        return os.input().scan_code(VK_OEM_3);
    } catch (...) {
        return US_BACKTICK_SCAN;
    }
}

Env default_env(core::Config& cfg, core::Windows& win, core::Input& input, core::Uia& ui, ps::EditorTargets& editors,
                core::Clipboard* clip, EnvOptions options) {
    platform::Os& os = input.os();
    Env env{cfg, win, input, ui, editors};
    env.pipelines = options.pipelines;
    env.bindings = std::move(options.bindings);
    env.server = options.server;
    env.clip = clip;
    env.process_names = [&win] { return win.running_process_names(); };
    env.elevated = [&os](ProcessId pid) { return process_elevated(os, pid); };
    env.backtick_scan = [&os] { return backtick_scan_code(os); };
    env.own_pid = os.processes().current_process_id();
    env.in_app = options.in_app;
    return env;
}

std::vector<Item> run(Env& env) {
    std::vector<Item> items;
    for (const auto& entry : CHECKS) {
        try {
            auto found = entry.check(env);
            items.insert(items.end(), found.begin(), found.end());
        } catch (...) {
            items.push_back({INFO, QStringLiteral("The %1 check could not run").arg(QString::fromUtf16(entry.name)),
                             core::exception_type_name(std::current_exception())});
        }
    }
    return items;
}

bool is_item_log(QStringView message) {
    if (!message.startsWith(LOG_PREFIX)) {
        return false;
    }
    const QStringView rest = message.mid(LOG_PREFIX.size());
    for (const QString& level : {OK, WARN, FAIL, INFO, QString()}) {
        if (rest.startsWith(mark(level) + u' ')) {
            return true;
        }
    }
    return false;
}

QString summary(const std::vector<Item>& items) {
    const auto fails = std::count_if(items.begin(), items.end(), [](const Item& i) { return i.level == FAIL; });
    const auto warns = std::count_if(items.begin(), items.end(), [](const Item& i) { return i.level == WARN; });
    if (fails > 0) {
        QString out = QStringLiteral("%1 problem(s) to fix").arg(fails);
        if (warns > 0) {
            out += QStringLiteral(", %1 to look at").arg(warns);
        }
        return out + u'.';
    }
    if (warns > 0) {
        return QStringLiteral("Ready, with %1 thing(s) to look at.").arg(warns);
    }
    return QStringLiteral("Ready: the send and paste-back keys should work.");
}

std::vector<Item> check_hotkeys(Env& env) {
    struct Row {
        const char16_t* id;
        const char16_t* words;
        bool required;
    };
    static constexpr Row rows[] = {
        {u"tessal.forward", u"Send key", true},
        {u"tessal.reverse", u"Paste-back key", true},
        {u"tessal.reverse_impression", u"Impression key", false},
        {u"tessal.round_trip", u"Round-trip key", false},
    };
    std::vector<Item> items;
    if (!env.in_app) {
        return items;
    }
    for (const auto& row : rows) {
        const QString words = QString::fromUtf16(row.words);
        const core::Binding* binding = binding_of(env, QString::fromUtf16(row.id));
        if (!binding || binding->spec.trimmed().isEmpty()) {
            if (row.required) {
                items.push_back({FAIL, words + QStringLiteral(" is not set"), {}, QStringLiteral("Settings, Hotkeys")});
            }
            continue;
        }
        const QString key = key_name(binding->spec);
        // A paused binding is not in effect either; it is told apart by the pause.
        if (!binding->enabled) {
            items.push_back({WARN, QStringLiteral("%1 %2 is paused").arg(words, key), {},
                             QStringLiteral("resume the hotkeys from the tray menu")});
        } else if (!binding->ok) {
            items.push_back({FAIL, QStringLiteral("%1 %2 is not working").arg(words, key), binding->reason,
                             QStringLiteral("another program may own this key: choose another in Settings, Hotkeys")});
        } else {
            const bool hooked = binding->active_mode == u"hook" || binding->active_mode == u"passthrough-hook";
            items.push_back({OK, words + u' ' + key,
                             hooked ? QStringLiteral("keyboard hook") : QStringLiteral("registered")});
        }
    }
    return items;
}

std::vector<Item> check_keyboard(Env& env) {
    const auto reaches = core::keyboard_reaches_hotkeys(env.input);
    if (!reaches) {
        return {{INFO, QStringLiteral("Keyboard check skipped"), QStringLiteral("the probe key could not be registered")}};
    }
    if (!*reaches) {
        return {{FAIL, QStringLiteral("Keys do not reach Windows"),
                 QStringLiteral("another program holds the keyboard (a virtual machine or a full-screen remote "
                                "desktop); no Tessal Hub key can work now"),
                 QStringLiteral("release it (VMware: Ctrl+Alt) or run Tessal Hub inside the virtual machine")}};
    }
    return {{OK, QStringLiteral("Keys reach Windows"),
             QStringLiteral("no virtual machine or remote desktop holds the keyboard")}};
}

std::vector<Item> check_layout(Env& env) {
    QString spec;
    if (env.in_app) {
        if (const auto* binding = binding_of(env, QStringLiteral("tessal.forward"))) {
            spec = binding->spec;
        }
    } else {
        spec = env.cfg.hotkey(u"Forward");
    }
    if (!spec.contains(QStringLiteral("backtick"), Qt::CaseInsensitive) && !spec.contains(u'`')) {
        return {};
    }
    const std::uint16_t scan = env.backtick_scan();
    if (scan == 0) {
        return {{WARN, QStringLiteral("Backtick has no key on this keyboard layout"),
                 QStringLiteral("the send and paste-back keys cannot be typed"),
                 QStringLiteral("choose other keys in Settings, Hotkeys")}};
    }
    if (scan != US_BACKTICK_SCAN) {
        return {{INFO, QStringLiteral("Backtick is not left of 1 on this keyboard layout"),
                 QStringLiteral("the send key is on a different physical key"),
                 QStringLiteral("choose other keys if that is awkward")}};
    }
    return {};
}

std::vector<Item> check_editor(Env& env) {
    const WindowId front = env.win.foreground();
    if (front != 0 && env.win.is_own_window(front)) {
        return {{WARN, QStringLiteral("Tessal Hub was in front during the countdown"),
                 QStringLiteral("the editor could not be checked"),
                 QStringLiteral("run the check again and click into your report")}};
    }
    const auto settings = env.cfg.snapshot();
    SourceQuery query;
    if (env.pipelines) {
        if (const auto tessal = env.pipelines->find_tessal_window()) {
            query.exclude.insert(*tessal);
        }
    }
    query.foreground = front;
    // As a manual send would: the window in front only while that is allowed.
    query.fallback_foreground = settings->on(u"Tessal", u"SourceFallbackForeground");
    const auto source = resolve_source(*settings, env.editors, query);
    if (!source) {
        QString mode = describe_mode(*settings);
        if (!query.fallback_foreground && source_mode(*settings) == u"auto") {
            mode += QStringLiteral(" (copying from the window in front is off)");
        }
        return {{FAIL, QStringLiteral("No report editor found"), mode,
                 QStringLiteral("open your dictation system, click into the report, and check again")}};
    }
    std::vector<Item> items;
    const QString process =
        (source->process.isEmpty() ? env.win.window_process_name(source->hwnd) : source->process).toLower();
    const QString remote = remote_viewer(*settings, process);
    const QString place = remote.isEmpty() ? process : process + QStringLiteral(" (") + remote + u')';
    if (source->is_powerscribe()) {
        items.push_back({OK, QStringLiteral("Send copies from PowerScribe"), place});
    } else {
        const bool in_front = source->hwnd == front;
        items.push_back({in_front ? OK : INFO, QStringLiteral("Send copies from the window in front"), place});
        if (!in_front) {
            items.push_back({WARN, QStringLiteral("That window was not the one you clicked"), {},
                             QStringLiteral("click into the report, then press the send key")});
        }
    }
    if (!remote.isEmpty()) {
        items.push_back({INFO, QStringLiteral("The editor runs in a %1 session").arg(remote),
                         QStringLiteral("Tessal Hub cannot see inside it, so it sends the keys as typed and waits for "
                                        "the session's clipboard"),
                         QStringLiteral("clipboard redirection must be on both ways; keys pressed while the session "
                                        "holds the keyboard never reach Tessal Hub")});
    }
    // Windows keeps a normal program's keys out of an elevated one.
    if (env.elevated(env.win.window_pid(source->hwnd)) == true && env.elevated(env.own_pid) != true) {
        items.push_back({FAIL, QStringLiteral("The editor runs as administrator"),
                         QStringLiteral("Windows blocks keys from Tessal Hub into it"),
                         QStringLiteral("start the editor normally (or Tessal Hub as administrator too)")});
    }
    if (source->is_powerscribe()) {
        check_powerscribe(env, *source, process, remote, items);
    } else {
        check_focused_control(env, items);
    }
    return items;
}

std::vector<Item> check_tessal(Env& env) {
    if (!env.pipelines) {
        return {};
    }
    const auto trusted = env.pipelines->trusted_tessal_window(QStringLiteral("setup check"));
    if (trusted.refused) {
        return {{FAIL, QStringLiteral("A window is titled Tessal AI but is not ") + site_host(), {},
                 QStringLiteral("close it and open Tessal AI from ") + site_host()}};
    }
    if (!trusted.window) {
        // A send starts Edge only where it is installed, else the default browser.
        bool edge = false;
        try {
            edge = env.pipelines->services.browsers.resolve_browser(u"msedge.exe").has_value();
        } catch (...) {
            edge = false;
        }
        return {{WARN, QStringLiteral("Tessal AI is not open"),
                 edge ? QStringLiteral("a send will open it in Edge")
                      : QStringLiteral("a send will open it in your default browser"),
                 QStringLiteral("open Tessal AI and sign in")}};
    }
    const WindowId window = *trusted.window;
    std::vector<Item> items;
    items.push_back({OK, QStringLiteral("Tessal AI is open"), env.win.window_process_name(window).toLower()});
    if (env.win.is_iconic(window)) {
        items.push_back({INFO, QStringLiteral("Tessal AI is minimized"), QStringLiteral("it is restored on each transfer")});
    }
    bool button = false;
    try {
        button = env.ui.find_button(window, COPY_BUTTON_NAMES, COPY_BUTTON_AUTOMATION_ID).has_value();
    } catch (...) {
        button = false;
    }
    if (button) {
        items.push_back({OK, QStringLiteral("Tessal AI's copy button was found")});
    } else {
        items.push_back({INFO, QStringLiteral("Tessal AI's copy button is not visible now"),
                         QStringLiteral("normal before a report is polished; paste-back then uses Ctrl+Alt+Backtick")});
    }
    return items;
}

std::vector<Item> check_feed(Env& env) {
    if (!env.in_app) {
        return {};
    }
    const auto bound = env.server ? env.server->bound_port() : std::nullopt;
    if (!bound) {  // no feed, or its port could not be bound
        return {{WARN, QStringLiteral("The study feed for Tessal AI is not running"),
                 QStringLiteral("Tessal AI cannot follow the open study"), QStringLiteral("restart Tessal Hub")}};
    }
    // Bound once: whether it still takes connections is what a page meets.
    QString stopped = QString::fromStdString(env.server->error());
    if (stopped.isEmpty()) {
        const ps::FeedProbe probe = ps::probe_feed(*bound, FEED_PROBE_WAIT);
        if (probe.answer != ps::FeedAnswer::answering) {
            stopped = QStringLiteral("127.0.0.1:%1 does not answer").arg(*bound);
        }
    }
    if (!stopped.isEmpty()) {
        return {{WARN, QStringLiteral("The study feed for Tessal AI has stopped"),
                 stopped + QStringLiteral("; Tessal AI cannot follow the open study"),
                 QStringLiteral("restart Tessal Hub")}};
    }
    const std::size_t streams = env.server->listener_count();
    const auto since = env.server->seconds_since_request();
    if (streams > 0 || (since && *since < FEED_POLL_RECENT_S)) {
        return {{OK, QStringLiteral("Tessal AI is reading the study feed"),
                 streams > 0 ? QStringLiteral("%1 page(s) connected").arg(streams) : QStringLiteral("polling")}};
    }
    return {{WARN, QStringLiteral("Tessal AI is not reading the study feed"),
             QStringLiteral("tabs will not follow the open study and the round trip cannot work"),
             QStringLiteral("in Edge, allow ") + site_host() +
                 QStringLiteral(" to reach apps on this device (site permissions, local network access), then reload "
                                "Tessal AI")}};
}

std::vector<Item> check_clipboard(Env& env) {
    std::vector<Item> items;
    if (env.clip && env.clip->reader_stuck()) {
        items.push_back({WARN, QStringLiteral("A clipboard read is still waiting"),
                         QStringLiteral("the next transfer may say the clipboard is busy"),
                         QStringLiteral("wait a few seconds")});
    }
    if (const QString tools = running_labels(env, CLIPBOARD_TOOLS); !tools.isEmpty()) {
        items.push_back({WARN, QStringLiteral("Clipboard tools are running"), tools,
                         QStringLiteral("they can change the clipboard during a transfer; pause them if transfers fail")});
    }
    if (items.empty()) {
        items.push_back({OK, QStringLiteral("Nothing else is using the clipboard")});
    }
    return items;
}

std::vector<Item> check_vm_consoles(Env& env) {
    const QString consoles = running_labels(env, VM_CONSOLES);
    if (consoles.isEmpty()) {
        return {};
    }
    return {{INFO, consoles + QStringLiteral(" is running"),
             QStringLiteral("while it holds the keyboard, no Tessal Hub key works and keys go into the virtual machine"),
             QStringLiteral("release it before pressing a Tessal Hub key")}};
}

}  // namespace tessal::features::setup_check
