// The password sites and the browser launchers.

#include "features/dictation/dictation_actions.h"

#include "core/input.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"
#include "features/dictation/json_state_store.h"

#include <stdexcept>

namespace tessal::features {

using namespace actions;

QStringList DictationActions::site_names() const {
    return list_or(cfg_, u"Sites", u"Names", core::Config::shipped_default(u"Sites", u"Names"), false);
}

QString DictationActions::site() const {
    const QStringList names = site_names();
    {
        std::lock_guard lock(site_mutex_);
        if (names.isEmpty() || names.contains(site_)) {
            return site_;
        }
    }
    // A reload renamed the chosen site away: chosen again as at start, so the
    // password key and the pages agree on one site.
    const QString current = text_or(cfg_, u"Sites", u"Current", QStringLiteral("Site1"));
    return names.contains(current) ? current : names.first();
}

QString DictationActions::current_password() const {
    const QString current = site();
    QString password = setting(cfg_, u"Credentials", current);
    if (password.isEmpty()) {
        const QStringList names = site_names();
        if (!names.isEmpty() && names.first() != current) {
            password = setting(cfg_, u"Credentials", names.first());
        }
    }
    return password;
}

QString DictationActions::set_site(const QString& site) {
    const QStringList names = site_names();
    const QString chosen = !names.contains(site) && !names.isEmpty() ? names.first() : site;
    {
        std::lock_guard lock(site_mutex_);
        site_ = chosen;
    }
    try {
        (void)state_store_->set(QStringLiteral("site"), chosen);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("site persist failed: ") + error_text(e));
    }
    if (hooks_.on_site_changed) {
        try {
            hooks_.on_site_changed(chosen);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_site_changed failed: ") + error_text(e));
        }
    }
    return chosen;
}

Route DictationActions::site_toggle() {
    QString current;
    {
        // The stored choice: one renamed away toggles to the first name.
        std::lock_guard lock(site_mutex_);
        current = site_;
    }
    QStringList names = site_names();
    if (names.isEmpty()) {
        names << current;
    }
    const qsizetype at = names.indexOf(current);  // -1 when missing: the first comes next
    const QString chosen = set_site(names.at((at + 1) % names.size()));
    tip(QStringLiteral("Password site: ") + chosen);
    return finish({QStringLiteral("Ctrl+Shift+8"), QStringLiteral("local"), QStringLiteral("site ") + chosen, {}});
}

Route DictationActions::site_password() {
    const QString key = QStringLiteral("Ctrl+Shift+1");
    const QString current = site();
    const QString password = current_password();
    if (password.isEmpty()) {
        tip(QStringLiteral("No password configured for ") + current);
        return finish({key, QStringLiteral("none"), QStringLiteral("no password"), {}});
    }
    // The login page is the window in front at the press: the password and its
    // Enter go there only, each while it is still in front, never into a
    // window that took the front since (the report, the viewer a queued key
    // brought up). No Enter after a password that never went out: it would
    // submit the form blank.
    const WindowId page = press_.front != 0 ? press_.front : desk_.windows.foreground();
    // Typed text merged with the held Ctrl and Shift would reach the page as
    // shortcuts, not as the password.
    if (auto refused = refuse_while_modifiers_held(key)) {
        return *refused;
    }
    Route route{key, QStringLiteral("passthrough"), QStringLiteral("site ") + current, {}};
    if (page == 0 || desk_.windows.is_own_window(page)) {
        const QString text = QStringLiteral("No login page in front; password not sent");
        tip(text);
        route.target = QStringLiteral("none");
        route.detail += QStringLiteral("; ") + text;
        return finish(std::move(route));
    }
    const core::KeyStep steps[] = {core::KeyStep::typed(QStringLiteral("<password>"), password),
                                   {QStringLiteral("Enter")}};
    (void)send_keys({page, {}}, steps, route, QStringLiteral("The login page"));
    return finish(std::move(route));
}

// --- browser launchers ---

Route DictationActions::browser(const QString& kind) {
    Route route = finish({QStringLiteral("browser:") + kind, QStringLiteral("local"),
                          QStringLiteral("private window + QGenda login"), {}},
                         false);
    const BrowserLauncher launcher = browser_launcher();
    if (!launcher) {
        throw std::runtime_error("the browser login module is not part of this build");
    }
    launcher(kind, cfg_, *notifier_);
    return route;
}

BrowserLauncher DictationActions::browser_launcher() {
    std::lock_guard lock(launcher_mutex_);
    if (!hooks_.browser_login && !launcher_looked_up_) {
        hooks_.browser_login = make_browser_launcher();
        launcher_looked_up_ = true;
    }
    return hooks_.browser_login;
}

Route DictationActions::browser_chrome() {
    return browser(QStringLiteral("chrome"));
}

Route DictationActions::browser_brave() {
    return browser(QStringLiteral("brave"));
}

Route DictationActions::browser_edge() {
    return browser(QStringLiteral("edge"));
}

}  // namespace tessal::features
