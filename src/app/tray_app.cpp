#include "app/tray_app.h"

#include "app/bridge.h"
#include "app/hub_app.h"
#include "app/single_instance.h"
#include "app/update_controller.h"
#include "app/widget_ui.h"
#include "core/app_info.h"
#include "core/config_template.h"
#include "core/install.h"
#include "core/ini_text.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/display.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/monitors.h"
#include "platform/os.h"
#include "platform/system.h"
#include "ui/error_text.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tessal::app {

namespace {

void gui_log(const QString& message) { core::log(QStringLiteral("app"), message); }

QString app_name() { return QString::fromUtf16(core::APP_NAME); }

QString trace() { return ui::error_text(std::current_exception()); }

void box(platform::Os& os, const QString& text, std::uint32_t icon) {
    os.system().message_box(0, text.toStdU16String(), core::APP_NAME, platform::kMbOk | icon);
}

// The lines logged just before a return reach the file.
struct WriterStop {
    ~WriterStop() { core::stop_writer(); }
};

const QStringList OFF_WORDS{QStringLiteral("off"), QStringLiteral("no"), QStringLiteral("false"), QStringLiteral("0"),
                            QStringLiteral("never")};
const QStringList ON_WORDS{QStringLiteral("on"), QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("1"),
                           QStringLiteral("always")};

QString auto_install_from(QStringView text) {
    const core::IniParse parsed = core::parse_ini(text);
    if (parsed.error) {
        return QStringLiteral("ask");
    }
    for (const core::IniSection& section : parsed.document.sections) {
        if (section.name.compare(u"General", Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (const core::IniEntry* entry = section.find(u"autoinstall")) {
            const QString value = entry->value.trimmed().toLower();
            return value.isEmpty() ? QStringLiteral("ask") : value;
        }
    }
    return QStringLiteral("ask");
}

}  // namespace

std::optional<QString> updated_from_arg(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--updated-from"));
    if (at < 0 || at + 1 >= args.size()) {
        return std::nullopt;
    }
    const QString version = args.at(at + 1).trimmed().left(20);
    if (version.isEmpty()) {
        return std::nullopt;
    }
    return version;
}

QString decide_startup(bool frozen, bool is_installed_copy, bool installed_exists, bool installed_newer,
                       const QString& auto_install, const QStringList& flags) {
    QStringList lower;
    for (const QString& f : flags) {
        lower << f.toLower();
    }
    if (lower.contains(QStringLiteral("--no-install"))) {
        return QStringLiteral("run");
    }
    if (lower.contains(QStringLiteral("--install"))) {
        return QStringLiteral("install");
    }
    if (!frozen || is_installed_copy) {
        return QStringLiteral("run");
    }
    if (installed_exists && installed_newer) {
        return QStringLiteral("handover");
    }
    QString word = auto_install.trimmed().toLower();
    if (word.isEmpty()) {
        word = QStringLiteral("ask");
    }
    if (OFF_WORDS.contains(word)) {
        return QStringLiteral("run");
    }
    if (ON_WORDS.contains(word)) {
        return QStringLiteral("install");
    }
    return QStringLiteral("ask");
}

QString auto_install_setting(platform::Os& os) {
    const QString path = core::config_path(os.environment());
    if (QFileInfo::exists(path)) {
        const core::IniFile file = core::read_ini_file(path);
        if (file.status != core::IniFile::Status::Read) {
            return QStringLiteral("ask");
        }
        return auto_install_from(file.text);
    }
    return auto_install_from(core::initial_config_text().text);
}

QString startup_decision(platform::Os& os, const QStringList& args) {
    const auto& env = os.environment();
    const bool frozen = core::is_frozen(env);
    const bool installed_copy = core::is_installed_copy(env);
    const bool installed_exists = QFileInfo(core::installed_exe(env)).isFile();
    const bool newer = frozen && core::installed_is_newer_or_equal(os);
    return decide_startup(frozen, installed_copy, installed_exists, newer, auto_install_setting(os), args);
}

int handover(platform::Os& os, SingleInstance& instance, const QString& target) {
    instance.release();
    const bool started = core::launch(os, target);
    gui_log(QStringLiteral("hand-over to %1: %2").arg(target, started ? QStringLiteral("launched") : QStringLiteral("FAILED")));
    return started ? 0 : 3;
}

int install_and_handover(platform::Os& os, SingleInstance& instance, bool start_with_windows) {
    QString target;
    try {
        core::InstallOptions install;
        install.start_with_windows = start_with_windows;
        target = core::install_self(os, install);
    } catch (const core::InstallError& e) {
        gui_log(QStringLiteral("install failed: ") + e.message());
        box(os,
            QStringLiteral("Tessal Hub could not be installed:\n%1\n\nIt will run from its current location.").arg(e.message()),
            platform::kMbIconWarning);
        return -1;
    }
    return handover(os, instance, target);
}

bool ask_install(platform::Os& os) {
    const auto& env = os.environment();
    const QString exe = core::running_exe(env);
    const QString where = core::is_transient_location(env, exe)
                              ? QStringLiteral("your Downloads folder")
                              : QDir::toNativeSeparators(QFileInfo(exe).absolutePath());
    QMessageBox dialog(QMessageBox::Question, QStringLiteral("Tessal Hub"),
                       QStringLiteral("Install Tessal Hub for this user?"));
    try {
        dialog.setStyleSheet(ui::build_qss());
    } catch (...) {
    }
    dialog.setInformativeText(QStringLiteral("It is running from %1. It will be copied to %LOCALAPPDATA%\\TessalHub\\app and "
                                             "start with Windows; this file is left where it is.")
                                  .arg(where));
    QPushButton* install = dialog.addButton(QStringLiteral("Install and start"), QMessageBox::AcceptRole);
    dialog.addButton(QStringLiteral("Run from here"), QMessageBox::RejectRole);
    dialog.setDefaultButton(install);
    dialog.exec();
    return dialog.clickedButton() == install;
}

int run_gui(platform::Os& os, const QStringList& args, TrayRunOptions options) {
    os.monitors().make_per_monitor_dpi_aware();
    const std::optional<QString> updated_from = updated_from_arg(args);

    SingleInstance instance(os);
    if (!instance.acquire() && !(updated_from && instance.wait())) {
        box(os, QStringLiteral("%1 is already running (check the system tray).").arg(app_name()), platform::kMbIconWarning);
        return 1;
    }

    if (const auto status = os.system().set_app_user_model_id(AUMID); !status) {
        gui_log(QStringLiteral("AUMID not set: ") + QString::fromStdU16String(status.error().text()));
    }
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    }
    // Without a display server the toolkit would refuse to start; the program
    // then runs with its windows off screen and says so.
    const bool offscreen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && platform::no_display_server();
    if (offscreen) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    core::start_writer();
    WriterStop writer_stop;
    if (offscreen) {
        const QString line = QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY unset): running offscreen");
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        gui_log(line);
    }

    std::unique_ptr<QApplication> own_qapp;
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!qapp) {
        static int argc = 1;
        static char name[] = "tessalhub";
        static char* argv[] = {name, nullptr};
        own_qapp = std::make_unique<QApplication>(argc, argv);
        qapp = own_qapp.get();
    }
    QCoreApplication::setApplicationName(app_name());
    QCoreApplication::setApplicationVersion(QString::fromUtf16(core::APP_VERSION));
    qapp->setQuitOnLastWindowClosed(false);
    try {
        ui::apply_theme(*qapp);
    } catch (...) {
        gui_log(QStringLiteral("theme failed: ") + trace());
    }

    QString decision = startup_decision(os, args);
    if (decision != u"run") {
        gui_log(QStringLiteral("start-up decision: %1 (exe in %2)").arg(decision, core::app_dir(os.environment())));
    }
    if (decision == u"handover") {
        if (const auto installed = core::installed_edition(os); installed == core::current_edition()) {
            return handover(os, instance, core::installed_exe(os.environment()));
        } else {
            const QString why = installed ? QStringLiteral("it is the %1 edition").arg(core::label(core::edition_name(*installed)))
                                          : QStringLiteral("it does not say which edition it is");
            gui_log(QStringLiteral("no hand-over to %1: %2; running from here")
                        .arg(core::installed_exe(os.environment()), why));
            box(os,
                QStringLiteral("The installed %1 is not handed over to: %2.\n\nThis %3 copy runs from where it is.")
                    .arg(app_name(), why, core::label()),
                platform::kMbIconInformation);
            decision = QStringLiteral("run");
        }
    }
    if (decision == u"ask" && !ask_install(os)) {
        decision = QStringLiteral("run");
    }
    if (decision == u"ask" || decision == u"install") {
        const int code = install_and_handover(os, instance, true);
        if (code >= 0) {
            return code;
        }
    }

    auto bridge = std::make_unique<Bridge>();
    auto widgets = std::make_unique<WidgetUi>();
    auto hub = std::make_unique<HubApp>(*qapp, *bridge, os, *widgets, options.factories);
    // After the shutdown: a thread that missed its deadline may still reach the
    // application object and, through it, the bridge, the widgets and the
    // toolkit; then all of them stay.
    // At the session's end, too: all was saved inside the end message, and
    // taking the toolkit down (its tray icon alone takes seconds under Wine)
    // would only keep the session waiting for a process it ends anyway.
    const auto let_go = [&] {
        if (!hub->kept_alive() && !hub->session_ending()) {
            hub.reset();
            return;
        }
        keep_until_exit(std::move(hub));
        keep_until_exit(std::move(widgets));
        keep_until_exit(std::move(bridge));
        keep_until_exit(std::move(own_qapp));
    };
    hub->set_updated_from(updated_from);
    // Ctrl+C in the terminal, or a service manager's stop, quits like Exit;
    // one during start-up quits as soon as the event loop runs. The watch
    // stays until shutdown has ended, so a second Ctrl+C cannot kill the
    // process halfway through it (the shutdown record and window.json would
    // be lost): from shutdown on, interrupts are logged and ignored until
    // this function returns, and ignored after it until the process exits.
    // Calls still queued for this run die with `guard`.
    auto guard = std::make_unique<QObject>();
    QObject* target = guard.get();
    HubApp* running = hub.get();
    struct Stopping {
        std::mutex mutex;
        bool on = false;
    };
    auto stopping = std::make_shared<Stopping>();
    auto interrupts = std::make_unique<platform::InterruptWatch>([target, running, stopping] {
        std::lock_guard lock(stopping->mutex);
        if (stopping->on) {
            gui_log(QStringLiteral("interrupt ignored: shutting down"));
            return;
        }
        QMetaObject::invokeMethod(target, [running] { running->exit(); }, Qt::QueuedConnection);
    });
    const auto shut_down = [&] {
        {
            std::lock_guard lock(stopping->mutex);
            stopping->on = true;
        }
        // And after the watch has ended, until the process is gone.
        interrupts->hold_until_exit();
        guard.reset();
        hub->shutdown();
    };
    try {
        hub->start();
    } catch (...) {
        gui_log(QStringLiteral("start-up failed:\n") + trace());
        box(os, QStringLiteral("%1 failed to start. See the log:\n%2").arg(app_name(), core::current_log_path()),
            platform::kMbIconError);
        shut_down();
        let_go();
        return 2;
    }

    // Windows ends the process soon after its session-end message returns, so
    // the whole shutdown runs inside it and the log reaches the file; a close
    // request from another program quits like Exit.
    platform::SessionHandlers session_handlers;
    session_handlers.on_session_end = [running] {
        gui_log(QStringLiteral("the Windows session is ending"));
        running->session_ends();
        running->exit();
        running->shutdown();
        core::flush();
    };
    session_handlers.end_reason = u"Tessal Hub is clearing the clipboard and saving its state before it closes.";
    session_handlers.on_close_request = [target, running] {
        gui_log(QStringLiteral("asked to close by another program"));
        QMetaObject::invokeMethod(target, [running] { running->exit(); }, Qt::QueuedConnection);
    };
    auto session = os.system().watch_session(std::move(session_handlers));
    if (!session) {
        gui_log(QStringLiteral("session end watch not set: ") + QString::fromStdU16String(session.error().text()));
    }

    if (options.on_running) {
        QMetaObject::invokeMethod(target, [&options, running] { options.on_running(*running); }, Qt::QueuedConnection);
    }
    const int code = qapp->exec();
    if (session) {
        session.value().reset();
    }
    shut_down();
    const QString restart = hub->restart_exe();
    const QString fallback = hub->restart_fallback();
    let_go();
    if (!restart.isEmpty()) {
        instance.release();
        restart_into(os, restart, fallback);
    }
    return code;
}

}  // namespace tessal::app
