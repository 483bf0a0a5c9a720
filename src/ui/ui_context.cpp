#include "ui/ui_context.h"

#include "core/config.h"
#include "core/hotkey_grammar.h"
#include "core/log.h"
#include "core/shipped_settings.h"
#include "powerscribe/watcher.h"
#include "ui/error_text.h"
#include "ui/icons.h"
#include "ui/scroll_fade.h"
#include "ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace tessal::ui {

namespace {

void ui_log(const QString& message) { core::log(QStringLiteral("ui"), message); }

}  // namespace

const std::array<QStringView, 30> ACTION_KEYS = {
    u"tessal.forward",   u"tessal.forward_template", u"tessal.forward_final", u"tessal.reverse",
    u"tessal.integrate", u"tvk.capture",             u"tvk.send",             u"tvk.repaste",
    u"tvk.clear",        u"tvk.mode",                u"dict.browser.chrome",  u"dict.browser.brave",
    u"dict.browser.edge", u"dict.site.toggle",       u"dict.epic.pdf",        u"dict.epic.approve",
    u"dict.epic.search", u"util.topmost",            u"util.monitors_off",    u"orbell.add",
    u"orbell.undo",      u"orbell.pause",            u"orbell.reset",         u"orbell.popout",
    u"app.pause_all",    u"app.reload",              u"app.exit",             u"app.kill_legacy",
    u"app.open_log",     u"app.open_config",
};

QStringView action_key_feature(QStringView key) {
    if (key.startsWith(u"tvk.")) {
        return u"tarvik";
    }
    if (key.startsWith(u"dict.browser.") || key.startsWith(u"dict.site.")) {
        return u"login";
    }
    return {};
}

QStringList required_action_keys(core::Edition edition) {
    QStringList keys;
    for (QStringView key : ACTION_KEYS) {
        const QStringView feature = action_key_feature(key);
        if (feature.isEmpty() || core::feature_enabled(feature, edition)) {
            keys.append(key.toString());
        }
    }
    return keys;
}

ActionResult UiContext::act(const QString& key, const ActionArgs& args) const {
    const auto it = actions.find(key);
    if (it == actions.end() || !it->second) {
        ui_log(QStringLiteral("action not wired: ") + key);
        return std::nullopt;
    }
    try {
        return it->second(args);
    } catch (...) {
        // A button must never take the window down.
        ui_log(QStringLiteral("action ") + key + QStringLiteral(" failed: ") + error_text(std::current_exception()));
        return std::nullopt;
    }
}

bool UiContext::has_action(const QString& key) const {
    const auto it = actions.find(key);
    return it != actions.end() && static_cast<bool>(it->second);
}

std::optional<ps::PSState> UiContext::ps_state() const {
    if (watcher == nullptr) {
        return std::nullopt;
    }
    try {
        return watcher->state();
    } catch (...) {
        ui_log(QStringLiteral("watcher state unavailable: ") + error_text(std::current_exception()));
        return std::nullopt;
    }
}

QString UiContext::source_summary() const {
    if (watcher == nullptr) {
        return {};
    }
    try {
        return watcher->source_summary();
    } catch (...) {
        return {};
    }
}

QString UiContext::pacs() const {
    try {
        const QString type = pacs_type ? pacs_type().trimmed().toLower() : QString();
        return type.isEmpty() ? QStringLiteral("sectra") : type;
    } catch (...) {
        return QStringLiteral("sectra");
    }
}

std::optional<core::ChecksResult> UiContext::compliance(bool refresh) const {
    if (!compliance_checks) {
        return std::nullopt;
    }
    try {
        return compliance_checks(refresh);
    } catch (...) {
        ui_log(QStringLiteral("compliance checks unavailable: ") + error_text(std::current_exception()));
        return std::nullopt;
    }
}

std::vector<HotkeyGroup> hotkey_groups(core::Edition edition, const core::Config* settings) {
    QStringList off;
    if (settings != nullptr) {
        off = core::hotkey_groups_off(*settings->snapshot(), edition);
    }
    std::vector<HotkeyGroup> groups;
    for (const HotkeyGroup& group : HOTKEY_GROUPS) {
        if (core::feature_enabled(group.id, edition) && !off.contains(group.id.toString())) {
            groups.push_back(group);
        }
    }
    return groups;
}

QString off_groups_note(const core::Config& settings, core::Edition edition) {
    const QStringList off = core::hotkey_groups_off(*settings.snapshot(), edition);
    QStringList labels;
    for (const QString& id : off) {
        QString label = id;
        for (const HotkeyGroup& group : HOTKEY_GROUPS) {
            if (group.id == id) {
                label = group.label.toString();
            }
        }
        labels.append(label);
    }
    if (labels.isEmpty()) {
        return {};
    }
    QString joined = labels.back();
    if (labels.size() > 1) {
        joined = labels.mid(0, labels.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + labels.back();
    }
    return joined + QStringLiteral(" keys are off. Turn them on in Settings, Hotkeys.");
}

namespace {

QString glyph_of(QStringView name) {
    static const std::pair<QStringView, QStringView> glyphs[] = {
        {u"dashboard", u"◉"}, {u"tessal", u"TS"}, {u"worksheets", u"▦"}, {u"dictation", u"♫"},
        {u"orbell", u"⏱"},   {u"log", u"≡"},     {u"settings", u"⚙"},   {u"back", u"←"},
        {u"compliance", u"☑"}, {u"reload", u"↻"}, {u"open", u"↗"},       {u"pause", u"⏸"},
        {u"play", u"▶"},     {u"tray", u"▾"},
    };
    for (const auto& [key, glyph] : glyphs) {
        if (key == name) {
            return glyph.toString();
        }
    }
    return name.left(2).toString().toUpper();
}

}  // namespace

QPixmap glyph_pixmap(QStringView name, const QColor& colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QString glyph = glyph_of(name);
    QFont font(font_family());
    font.setBold(true);
    font.setPointSize(glyph.size() >= 2 ? 11 : 16);
    painter.setFont(font);
    painter.setPen(colour.isValid() ? colour : qcolor(u"TEXT"));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return pixmap;
}

QIcon icon(QStringView name, const QColor& colour) {
    bool listed = false;
    for (QStringView nav : NAV_ICON_NAMES) {
        listed = listed || nav == name;
    }
    if (listed) {
        const QIcon line = nav_icon(name);
        if (!line.isNull()) {
            return line;
        }
    }
    return QIcon(glyph_pixmap(name, colour));
}

std::pair<QFrame*, QVBoxLayout*> card(const QString& title, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, frame);
        heading->setProperty("role", QStringLiteral("subtitle"));
        layout->addWidget(heading);
    }
    return {frame, layout};
}

QPushButton* button(const QString& text, std::function<void()> on_click, const QString& kind, const QString& tooltip,
                    QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    if (!kind.trimmed().isEmpty()) {
        b->setProperty("class", kind);
    }
    if (!tooltip.isEmpty()) {
        b->setToolTip(tooltip);
    }
    if (on_click) {
        QObject::connect(b, &QPushButton::clicked, b, [on_click = std::move(on_click)] { on_click(); });
    }
    return b;
}

QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

QVBoxLayout* scrolling_body(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own (it would show no mark): Tab goes from control
    // to control and the page scrolls to each.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    // A page taller than the window says so at its lower edge.
    new ScrollFade(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(14);
    return layout;
}

QString hotkey_caption(const core::Config* settings, const QString& key) {
    if (settings == nullptr) {
        return QStringLiteral("—");
    }
    try {
        const QString spec = settings->hotkey(key).trimmed();
        const QString human = spec.isEmpty() ? QString() : core::human_hotkey(spec);
        return human.isEmpty() ? QStringLiteral("—") : human;
    } catch (...) {
        return QStringLiteral("—");
    }
}

QPixmap pixmap_from(const Thumbnail& thumbnail) {
    if (const auto* pixmap = std::get_if<QPixmap>(&thumbnail)) {
        return *pixmap;
    }
    if (const auto* image = std::get_if<QImage>(&thumbnail)) {
        return QPixmap::fromImage(*image);
    }
    if (const auto* bytes = std::get_if<QByteArray>(&thumbnail)) {
        QImage image;
        return image.loadFromData(*bytes) ? QPixmap::fromImage(image) : QPixmap();
    }
    if (const auto* raw = std::get_if<RawPixels>(&thumbnail)) {
        if (raw->width <= 0 || raw->height <= 0 ||
            static_cast<std::int64_t>(raw->bytes.size()) < std::int64_t{4} * raw->width * raw->height) {
            return {};
        }
        // Format_RGB32 is 0xffRRGGBB per pixel, stored blue, green, red, x on
        // little-endian machines: the layout of the bytes given.
        const QImage view(reinterpret_cast<const uchar*>(raw->bytes.constData()), raw->width, raw->height,
                          4 * raw->width, QImage::Format_RGB32);
        return QPixmap::fromImage(view.copy());
    }
    return {};
}

}  // namespace tessal::ui
