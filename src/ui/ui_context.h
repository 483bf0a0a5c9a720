#pragma once

#include "core/compliance.h"
#include "core/edition.h"
#include "powerscribe/ps_state.h"
#include "ui/action_entry.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tessal::platform {
class Environment;
class Os;
}
namespace tessal::core {
class AuditTrail;
class Browsers;
class Clipboard;
class Config;
class HotkeyService;
class JobRunner;
class Notifier;
class Windows;
}  // namespace tessal::core
namespace tessal::ps {
class PSStateWatcher;
}
namespace tessal::features {
class DictationActions;
class PaceTracker;
class TarvikPipelines;
class TessalPipelines;
}  // namespace tessal::features

namespace tessal::ui {

class OrbellWidget;

// The action keys the pages and the tray expect, in this order.
extern const std::array<QStringView, 30> ACTION_KEYS;
// The feature an action key belongs to: tvk. is tarvik's, dict.browser. and
// dict.site. are login's; every other key is required in every edition.
QStringView action_key_feature(QStringView key);
// ACTION_KEYS less those of features the edition lacks.
QStringList required_action_keys(core::Edition edition = core::current_edition());

struct HotkeyGroup {
    QStringView id;
    QStringView label;
};
inline constexpr std::array<HotkeyGroup, 6> HOTKEY_GROUPS = {{
    {u"tessal", u"Tessal"}, {u"tarvik", u"Tarvik"}, {u"dictation", u"Dictation"},
    {u"epic", u"Epic"}, {u"login", u"Login / sites"}, {u"utility", u"Utilities"},
}};

// The editor tool run in progress anywhere in the window: its tool's name
// (blank when none) and whether it still counts down. Shared by every page,
// so each refuses a second run.
struct EditorToolSlot {
    QString tool;
    bool counting = false;
};

// Everything the main window and its pages receive from the application
// object. Every field but the settings may be missing, so partial contexts
// build. Services are lent, never owned. GUI thread.
struct UiContext {
    core::Config* cfg = nullptr;  // required
    std::shared_ptr<core::Notifier> notifier;
    core::JobRunner* jobs = nullptr;
    ps::PSStateWatcher* watcher = nullptr;
    core::HotkeyService* hotkeys = nullptr;
    features::TessalPipelines* tessal = nullptr;
    features::TarvikPipelines* tarvik = nullptr;
    features::DictationActions* dictation = nullptr;
    features::PaceTracker* tracker = nullptr;
    OrbellWidget* orbell_widget = nullptr;
    std::function<QString()> pacs_type = [] { return QStringLiteral("sectra"); };
    ActionTable actions;
    std::function<QStringList()> legacy_running = [] { return QStringList(); };
    bool quitting = false;
    core::AuditTrail* audit = nullptr;
    // The compliance checks: the application's cached result, or a fresh run
    // when asked to refresh.
    std::function<std::optional<core::ChecksResult>(bool refresh)> compliance_checks;
    QString edition;
    std::function<QVariantMap()> update_state;  // {enabled, status, ready}
    core::Windows* windows = nullptr;
    core::Browsers* browsers = nullptr;
    core::Clipboard* clipboard = nullptr;
    const platform::Environment* environment = nullptr;
    platform::Os* os = nullptr;  // the Run value of Start with Windows
    std::shared_ptr<EditorToolSlot> editor_tool = std::make_shared<EditorToolSlot>();
    // How long an editor tool's action may take to answer: one stuck behind a
    // hung editor is then given up, said so, and the tools are free again.
    int editor_tool_deadline_ms = 30'000;

    // Runs an action by key and never throws: an unwired key logs "action not
    // wired: <key>", a throwing action logs "action <key> failed: <error>";
    // both answer nothing.
    ActionResult act(const QString& key, const ActionArgs& args = {}) const;
    bool has_action(const QString& key) const;
    std::optional<ps::PSState> ps_state() const;
    QString source_summary() const;
    // pacs_type() lower-cased; sectra when it is blank or throws.
    QString pacs() const;
    // compliance_checks(refresh), or nothing when it is not wired or fails.
    std::optional<core::ChecksResult> compliance(bool refresh = false) const;
};

// The groups the edition ships and, given settings, that are not switched off.
std::vector<HotkeyGroup> hotkey_groups(core::Edition edition = core::current_edition(),
                                       const core::Config* settings = nullptr);
// "Epic and Utilities keys are off. Turn them on in Settings, Hotkeys.", or blank.
QString off_groups_note(const core::Config& settings, core::Edition edition = core::current_edition());

// The theme's line icon for a page key, else a drawn 40 x 40 glyph icon.
QIcon icon(QStringView name, const QColor& colour = {});
// The drawn glyph icon alone (the fallback of icon()).
QPixmap glyph_pixmap(QStringView name, const QColor& colour = {});
// A rounded panel frame and its layout; a title becomes a subtitle label.
std::pair<QFrame*, QVBoxLayout*> card(const QString& title = {}, QWidget* parent = nullptr);
QPushButton* button(const QString& text, std::function<void()> on_click = {}, const QString& kind = {},
                    const QString& tooltip = {}, QWidget* parent = nullptr);
QLabel* muted(const QString& text, QWidget* parent = nullptr);
// A page's scrolling body: a borderless scroll area filling the page and the
// content's layout (margins 18, 16, 18, 16; spacing 14).
QVBoxLayout* scrolling_body(QWidget* page);
// The human form of a [Hotkeys] key's chord, "—" when blank or unreadable.
QString hotkey_caption(const core::Config* settings, const QString& key);

// 32-bit pixels in blue, green, red and an ignored fourth byte.
struct RawPixels {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};
using Thumbnail = std::variant<std::monostate, QPixmap, QImage, QByteArray, RawPixels>;
// A pixmap of a thumbnail; empty when it cannot be shown.
QPixmap pixmap_from(const Thumbnail& thumbnail);

}  // namespace tessal::ui
