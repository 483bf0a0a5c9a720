#include "core/editor_probe.h"

#include "core/log.h"
#include "core/report_headers.h"
#include "core/windows.h"
#include "platform/os.h"
#include "platform/processes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace tessal::core {

using platform::Rect;
using platform::UiaClient;
using platform::UiaCondition;
using platform::UiaNode;
using platform::UiaNodePtr;
using platform::UiaPattern;
using platform::UiaProperty;
using platform::UiaScope;
using platform::WindowId;
namespace ct = platform::control_type;

namespace {

struct ProbedPattern {
    const char16_t* name;
    UiaPattern pattern;
};

constexpr std::array<ProbedPattern, 6> kProbedPatterns{{
    {u"Text", UiaPattern::text},
    {u"Text2", UiaPattern::text2},
    {u"TextEdit", UiaPattern::text_edit},
    {u"Value", UiaPattern::value},
    {u"LegacyIAccessible", UiaPattern::legacy_iaccessible},
    {u"Invoke", UiaPattern::invoke},
}};

struct WindowFacts {
    QString process;
    QString window_class;
    Rect rect;
};

// Never the title: only what names the program and the kind of window.
WindowFacts window_facts(Windows& windows, WindowId window) {
    return {windows.window_process_name(window), cut_id_text(windows.window_class(window)),
            windows.window_rect(window)};
}

bool supports(UiaNode& element, UiaPattern pattern) {
    return element.supports(pattern).value_or(false);
}

QString or_dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Among the scope's text controls with text: those with a FINDINGS header
// first, then the longest text (the first of equal lengths).
std::optional<Candidate> best_text_control(Uia& uia, UiaNode& scope, double deadline) {
    auto gathered = gather_candidates(uia, scope, deadline, false);
    std::vector<const Candidate*> with_text;
    for (const auto& c : gathered.candidates) {
        if (!c.text.trimmed().isEmpty()) {
            with_text.push_back(&c);
        }
    }
    std::vector<const Candidate*> with_findings;
    std::copy_if(with_text.begin(), with_text.end(), std::back_inserter(with_findings),
                 [](const Candidate* c) { return has_findings(c->text); });
    const auto& pool = with_findings.empty() ? with_text : with_findings;
    const Candidate* best = nullptr;
    for (const auto* c : pool) {
        if (!best || c->text.size() > best->text.size()) {
            best = c;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return *best;
}

double three_decimals(double v) {
    return std::round(v * 1000.0) / 1000.0;
}

std::optional<std::pair<double, double>> click_fraction(const Rect& window, const Rect& control) {
    const std::int64_t area = std::int64_t{std::max(0, control.width())} * std::max(0, control.height());
    if (window.width() <= 0 || window.height() <= 0 || area <= 0) {
        return std::nullopt;
    }
    const double x = three_decimals(((control.left + control.right) / 2.0 - window.left) / window.width());
    const double y = three_decimals(((control.top + control.bottom) / 2.0 - window.top) / window.height());
    if (x < 0.0 || x > 1.0 || y < 0.0 || y > 1.0) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

void set_id(const QString& raw, QString& stable, bool& dropped) {
    stable = stable_automation_id(raw);
    dropped = !raw.trimmed().isEmpty() && stable.isEmpty();
}

ControlFacts facts_of(UiaNode& element, bool focused) {
    ControlFacts f;
    f.focused = focused;
    f.control_type = control_type_name(control_type_of(element));
    for (const auto& probed : kProbedPatterns) {
        if (supports(element, probed.pattern)) {
            f.patterns << QString::fromUtf16(probed.name);
        }
    }
    bool flags_from_text = false;
    auto set_flags = [&f](const QString& text) {
        f.findings = has_findings(text);
        f.impression = has_impression(text);
    };
    try {
        if (auto text = take(element.text_pattern())) {
            const QString t = QString::fromStdU16String(take(take(text->document_range())->text(-1)));
            f.text_chars = static_cast<int>(t.size());
            set_flags(t);
            flags_from_text = true;
        }
    } catch (const UiaFailure&) {
        // A pattern that fails to read leaves its count empty.
    }
    try {
        if (auto value = take(element.value_pattern())) {
            if (auto read_only = value->is_read_only(); read_only.ok()) {
                f.read_only = read_only.value();
            }
            const QString v = QString::fromStdU16String(take(value->value()));
            f.value_chars = static_cast<int>(v.size());
            if (!flags_from_text) {
                set_flags(v);
            }
        }
    } catch (const UiaFailure&) {
    }
    try {
        if (auto legacy = take(element.legacy_pattern())) {
            f.legacy_chars = static_cast<int>(take(legacy->value()).size());
        }
    } catch (const UiaFailure&) {
    }
    set_id(automation_id_of(element), f.automation_id, f.automation_id_dropped);
    if (const auto r = visible_rect(element)) {
        f.width = r->width();
        f.height = r->height();
    }
    f.name_chars = static_cast<int>(name_of(element).size());
    f.class_name = cut_id_text(class_name_of(element));
    return f;
}

// Type, class and stable id of each control-view parent, nearest first.
std::vector<ControlFacts> ancestor_facts(UiaClient& client, const UiaNodePtr& element, int limit) {
    std::vector<ControlFacts> out;
    UiaNodePtr current = element;
    for (int i = 0; i < limit; ++i) {
        auto parent = client.parent(*current);
        if (!parent.ok() || !parent.value()) {
            break;
        }
        current = parent.value();
        ControlFacts f;
        f.control_type = control_type_name(control_type_of(*current));
        f.class_name = cut_id_text(class_name_of(*current));
        set_id(automation_id_of(*current), f.automation_id, f.automation_id_dropped);
        out.push_back(std::move(f));
    }
    return out;
}

EditorInfo detect(Uia& uia, std::optional<platform::ProcessId> own_pid, double deadline) {
    EditorInfo info;
    auto client = uia.client(deadline - uia.now_s());
    auto focused = take(client->focused_element());
    if (!focused) {
        info.reason = QStringLiteral("nothing_focused");
        return info;
    }
    const WindowId hwnd = uia.top_level_window(*client, focused);
    if (hwnd == 0) {
        info.reason = QStringLiteral("no_window");
        return info;
    }
    info.hwnd = hwnd;
    const auto own = own_pid.value_or(uia.os().processes().current_process_id());
    const auto pid = uia.windows().window_pid(hwnd);
    if (pid != 0 && pid == own) {
        info.reason = QStringLiteral("own_window");
        return info;
    }
    const WindowFacts facts = window_facts(uia.windows(), hwnd);

    std::optional<Candidate> chosen;
    const auto type = control_type_of(*focused);
    if ((type == ct::kDocument || type == ct::kEdit || type == ct::kText) && !is_password_of(*focused)) {
        const Rect rect = visible_rect(*focused).value_or(Rect{});
        auto read = read_candidate(focused, rect);
        if (read && !read->text.trimmed().isEmpty()) {
            chosen = std::move(read);
        } else if (!read) {
            // No text pattern at all: still what identifies the editor.
            Candidate bare;
            bare.control_type = type;
            bare.automation_id = automation_id_of(*focused);
            bare.class_name = class_name_of(*focused);
            bare.rect = rect;
            bare.element = focused;
            chosen = std::move(bare);
        }
    }
    if (!chosen) {
        chosen = best_text_control(uia, *focused, deadline);
    }
    if (!chosen) {
        if (auto root = take(client->element_from_window(hwnd))) {
            chosen = best_text_control(uia, *root, deadline);
        }
    }
    if (!chosen) {
        info.reason = QStringLiteral("no_text_control");
        info.process = facts.process;
        return info;
    }
    info.ok = true;
    info.process = facts.process;
    info.window_class = facts.window_class;
    info.control_type = control_type_name(chosen->control_type);
    set_id(chosen->automation_id, info.automation_id, info.automation_id_dropped);
    info.class_name = cut_id_text(chosen->class_name);
    info.click_point = click_fraction(facts.rect, chosen->rect);
    UiaNode& patterns_of = chosen->element ? *chosen->element : *focused;
    info.has_text_pattern = supports(patterns_of, UiaPattern::text);
    info.has_value_pattern = supports(patterns_of, UiaPattern::value);
    info.chars = static_cast<int>(chosen->text.size());
    info.findings = has_findings(chosen->text);
    info.impression = has_impression(chosen->text);
    info.read_only = chosen->read_only;
    return info;
}

QString product_of_process(const QString& process) {
    if (process == u"nuance.psone.exe") {
        return QStringLiteral("psone");
    }
    if (process == u"nuance.powerscribe360.exe") {
        return QStringLiteral("ps360");
    }
    return {};
}

}  // namespace

EditorInfo focused_editor_info(Uia& uia, std::optional<platform::ProcessId> own_pid, double budget_s) {
    const double started = uia.now_s();
    const double deadline = started + std::max(DETECT_MIN_BUDGET_S, budget_s);
    EditorInfo info;
    try {
        info = detect(uia, own_pid, deadline);
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("detect editor failed: ") + e.kind());
        info = EditorInfo{};
        info.reason = QStringLiteral("uia_error");
    }
    // One call: a class name or AutomationId read from outside may hold "%1".
    uia_log(QStringLiteral("detect editor: %1, %2 class=%3 id=%4 process=%5, %6 chars")
                .arg(info.reason, or_dash(info.control_type), or_dash(info.class_name), or_dash(info.automation_id),
                     or_dash(info.process), QString::number(info.chars)));
    return info;
}

ProbeReport probe_editor(Uia& uia, WindowId window, const QString& product, double budget_s) {
    const double started = uia.now_s();
    const double deadline = started + std::max(PROBE_MIN_BUDGET_S, budget_s);
    ProbeReport report;
    try {
        auto client = uia.client(deadline - started);
        auto focused = take(client->focused_element());
        const WindowId focused_window = focused ? uia.top_level_window(*client, focused) : 0;
        const WindowId target = window != 0 ? window : focused_window;
        if (target == 0) {
            report.reason = QStringLiteral("no_window");
        } else {
            const WindowFacts facts = window_facts(uia.windows(), target);
            report.ok = true;
            report.reason = QStringLiteral("ok");
            report.process = facts.process;
            report.window_class = facts.window_class;
            if (focused && focused_window == target) {
                report.focused = facts_of(*focused, true);
                report.focused_ancestors = ancestor_facts(*client, focused, PROBE_FOCUS_ANCESTORS);
            }
            auto root = take(client->element_from_window(target));
            if (!root) {
                throw UiaFailure(platform::OsError{platform::kUiaElementNotAvailable, u"window has no element"});
            }
            if (const auto bold = uia.psone_bold_rect(*root)) {
                report.psone_toolbar = true;
                const platform::Point below = psone_editor_anchor(*bold);
                auto hit = client->element_from_point(below);
                if (hit.ok() && hit.value()) {
                    report.under_toolbar.push_back(facts_of(*hit.value(), false));
                    auto above = ancestor_facts(*client, hit.value(), PROBE_TOOLBAR_ANCESTORS);
                    report.under_toolbar.insert(report.under_toolbar.end(), above.begin(), above.end());
                }
            }
            const std::array<UiaCondition, 4> searches{
                UiaCondition::equals(UiaProperty::text_pattern_available, true),
                UiaCondition::equals(UiaProperty::value_pattern_available, true),
                UiaCondition::of_type(ct::kDocument),
                UiaCondition::of_type(ct::kEdit),
            };
            std::set<std::vector<std::int32_t>> listed_ids;
            std::set<const UiaNode*> listed_nodes;
            for (const auto& condition : searches) {
                if (report.truncated) {
                    break;
                }
                for (const auto& element : take(root->find_all(UiaScope::descendants, condition))) {
                    if (uia.now_s() > deadline || report.controls.size() >= static_cast<std::size_t>(PROBE_MAX_CONTROLS)) {
                        report.truncated = true;
                        break;
                    }
                    const auto runtime_id = element->runtime_id();
                    const bool has_id = runtime_id.ok() && !runtime_id.value().empty();
                    if (has_id ? listed_ids.count(runtime_id.value()) > 0 : listed_nodes.count(element.get()) > 0) {
                        continue;
                    }
                    if (!visible_rect(*element) || is_password_of(*element)) {
                        continue;
                    }
                    if (has_id) {
                        listed_ids.insert(runtime_id.value());
                    } else {
                        listed_nodes.insert(element.get());
                    }
                    report.controls.push_back(facts_of(*element, false));
                }
            }
        }
        if (report.ok) {
            const QString decided = !product.isEmpty() ? product : product_of_process(report.process);
            WindowId read_window = window;
            if (read_window == 0) {
                auto now_focused = take(client->focused_element());
                read_window = now_focused ? uia.top_level_window(*client, now_focused) : 0;
            }
            const EditorRead read = decided.isEmpty()
                                        ? read_editor_text(uia, read_window, {}, std::nullopt, true)
                                        : read_editor_text(uia, read_window, decided);
            report.decision = read.detached();
        }
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("editor probe failed: ") + e.kind());
        report = ProbeReport{};
        report.reason = QStringLiteral("uia_error");
    }
    report.elapsed_s = uia.now_s() - started;
    return report;
}

}  // namespace tessal::core
