/*
 * Turns the command line into one of four outcomes: printed help, an install, a console job or the
 * tray application. dispatch lower-cases the arguments, then tests for them in that order, and the
 * first match decides the exit code. The console branches attach the console before they write;
 * the tray path does not. Only a command line that reaches the tray path is checked for unknown
 * options.
 */
#include "app/entry.h"

#include "app/console_modes.h"
#include "app/tray_app.h"
#include "core/install.h"
#include "core/log.h"
#include "platform/console.h"
#include "ui/error_text.h"

#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace tessal::app {

// An argument listed here sends dispatch to run_cli. A console flag left out would be reported as
// unknown and the tray would start instead.
const QStringList CLI_FLAGS{QStringLiteral("--forward"),     QStringLiteral("--reverse"),      QStringLiteral("--integrate"),
                            QStringLiteral("--capture"),     QStringLiteral("--send"),         QStringLiteral("--grab"),
                            QStringLiteral("--check"),       QStringLiteral("--probe-editor"), QStringLiteral("--check-setup")};

namespace {

// The tray application's own flags, besides the console ones.
const QStringList TRAY_FLAGS{QStringLiteral("--install"), QStringLiteral("--no-install"),
                             QStringLiteral("--updated-from")};
const QStringList HELP_FLAGS{QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("/?")};

}  // namespace

QString usage_text(const features::BuiltModules& modules) {
    // Leaving the module out only hides these lines from the help; dispatch still passes the three
    // flags to run_cli.
    const QString worksheets = features::module_here(u"tarvik", modules)
                                   ? QStringLiteral("  --capture, --send, --grab\n"
                                                    "                   the worksheet steps\n")
                                   : QString();
    return QStringLiteral(
               "Usage: TessalHub [option]\n"
               "Without an option the tray application starts.\n"
               "\n"
               "One-shots (run once, then exit):\n"
               "  --forward        send the open report to Tessal AI\n"
               "  --reverse        paste the polished report back into the report editor\n"
               "  --integrate      insert the integration marker into the report\n") +
           worksheets +
           QStringLiteral(
        "Diagnostics:\n"
        "  --check          print the settings, hotkeys and environment report\n"
        "  --probe-editor   describe the report editor clicked into after a countdown\n"
        "  --check-setup    check the report editor and Tessal AI setup\n"
        "Install:\n"
        "  --install        install this copy for the current user and start it at sign-in\n"
        "  --no-install     start this copy without installing it\n"
        "  --help           print this text\n");
}

int dispatch(platform::Os& os, const QStringList& args) {
    QStringList lower;
    for (const QString& a : args) {
        // Whole arguments are lower-cased, values as well as flags, so no handler sees the
        // original case.
        lower << a.toLower();
    }
    // Help is tested first so that it wins over flags that act: "--install --help" prints the text
    // and installs nothing.
    if (std::any_of(HELP_FLAGS.begin(), HELP_FLAGS.end(), [&](const QString& f) { return lower.contains(f); })) {
        platform::attach_console_utf8();
        std::cout << usage_text().toStdString() << std::flush;
        return 0;
    }
    if (lower.contains(QStringLiteral("--install"))) {
        platform::attach_console_utf8();
        QTextStream out(stdout);
        return core::run_install_cli(os, out);
    }
    for (const QString& flag : CLI_FLAGS) {
        if (!lower.contains(flag)) {
            continue;
        }
        platform::attach_console_utf8();
        try {
            // The whole list is passed on, not just the flag that matched, so the order of
            // CLI_FLAGS does not affect what run_cli receives.
            return run_cli(os, lower, ConsoleStreams{std::cout});
        } catch (...) {
            // std::current_exception is only set while the handler runs, so the text has to be
            // built here.
            const QString trace = ui::error_text(std::current_exception());
            core::log(QStringLiteral("app"), QStringLiteral("cli failed:\n") + trace);
            std::cout << trace.toStdString() << std::endl;
            return 2;
        }
    }
    // "--foo" is reported, while "-platform" and "--no-install" pass silently. Reported arguments
    // stay in the list given to run_gui.
    for (const QString& arg : lower) {
        if (arg.startsWith(QStringLiteral("--")) && !TRAY_FLAGS.contains(arg)) {
            // Not a flag of this program: said, then ignored as before (a
            // single dash is left to the toolkit, as -platform is).
            const QString line = QStringLiteral("unknown option %1 ignored (--help lists the options)").arg(arg.left(40));
            std::cerr << line.toStdString() << std::endl;
            core::log(QStringLiteral("app"), line);
        }
    }
    return run_gui(os, lower);
}

}  // namespace tessal::app
