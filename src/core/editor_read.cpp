#include "core/editor_read.h"

#include "core/log.h"
#include "core/report_headers.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>

namespace tessal::core {

using platform::Point;
using platform::Rect;
using platform::TextEndpoint;
using platform::UiaClient;
using platform::UiaCondition;
using platform::UiaNode;
using platform::UiaNodePtr;
using platform::UiaProperty;
using platform::UiaScope;
using platform::UiaTextRange;
using platform::WindowId;
namespace ct = platform::control_type;

namespace {

constexpr std::array<const char16_t*, 39> kTypeNames{
    u"Button",   u"Calendar",  u"CheckBox", u"ComboBox",    u"Edit",        u"Hyperlink", u"Image",
    u"ListItem", u"List",      u"Menu",     u"MenuBar",     u"MenuItem",    u"ProgressBar", u"RadioButton",
    u"ScrollBar", u"Slider",   u"Spinner",  u"StatusBar",   u"Tab",         u"TabItem",   u"Text",
    u"ToolBar",  u"ToolTip",   u"Tree",     u"TreeItem",    u"Custom",      u"Group",     u"Thumb",
    u"DataGrid", u"DataItem",  u"Document", u"SplitButton", u"Window",      u"Pane",      u"Header",
    u"HeaderItem", u"Table",   u"TitleBar", u"Separator",
};

constexpr std::array<const char16_t*, 6> kSuspectWords{u"preview", u"template", u"autotext",
                                                        u"macro",   u"prior",    u"history"};

QString yes_no(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

EditorRead refused(const QString& reason, int candidates = 0, int score = 0) {
    EditorRead r;
    r.reason = reason;
    r.candidates = candidates;
    r.score = score;
    return r;
}

EditorRead accepted(const Candidate& c, int score, int candidates, const std::shared_ptr<UiaClient>& client) {
    EditorRead r;
    r.ok = true;
    r.reason = QStringLiteral("ok");
    r.text = c.text;
    r.chars = static_cast<int>(c.text.size());
    r.findings = has_findings(c.text);
    r.impression = has_impression(c.text);
    r.control_type = control_type_name(c.control_type);
    r.automation_id = stable_automation_id(c.automation_id);
    r.class_name = cut_id_text(c.class_name);
    r.pattern = c.pattern;
    r.score = score;
    r.candidates = candidates;
    r.element = c.element;
    r.client = client;
    return r;
}

EditorRead from_choice(const std::vector<Candidate>& candidates, const Choice& choice,
                       const std::shared_ptr<UiaClient>& client) {
    const int count = static_cast<int>(candidates.size());
    if (!choice.chosen) {
        return refused(choice.reason, count, choice.score);
    }
    return accepted(candidates[*choice.chosen], choice.score, count, client);
}

EditorRead scored_read(Uia& uia, const std::shared_ptr<UiaClient>& client, UiaNode& root, const QString& product,
                       double deadline) {
    std::optional<Point> anchor;
    if (product == u"psone") {
        if (const auto bold = uia.psone_bold_rect(root)) {
            anchor = psone_editor_anchor(*bold);
        }
    }
    auto gathered = gather_candidates(uia, root, deadline, true);
    const int count = static_cast<int>(gathered.candidates.size());
    if (gathered.stopped_early) {
        return refused(QStringLiteral("budget"), count);
    }
    if (gathered.candidates.empty()) {
        return refused(gathered.patternless ? QStringLiteral("no_text_pattern") : QStringLiteral("no_text_control"));
    }
    return from_choice(gathered.candidates, choose_editor(gathered.candidates, product, anchor, false), client);
}

EditorRead bound_read(Uia& uia, const std::shared_ptr<UiaClient>& client, UiaNode& root, const EditorBinding& binding,
                      double deadline) {
    const std::int32_t wanted = control_type_id(binding.control_type);
    std::vector<UiaNodePtr> found;
    if (!binding.automation_id.isEmpty()) {
        found = take(root.find_all(UiaScope::descendants,
                                   UiaCondition::equals(UiaProperty::automation_id, binding.automation_id.toStdU16String())));
    }
    if (found.empty() && !binding.class_name.isEmpty()) {
        // Editors whose AutomationId changes with every document are still found.
        auto condition = UiaCondition::equals(UiaProperty::class_name, binding.class_name.toStdU16String());
        if (wanted != 0) {
            condition = UiaCondition::all_of({condition, UiaCondition::of_type(wanted)});
        }
        found = take(root.find_all(UiaScope::descendants, condition));
    }
    std::vector<Candidate> candidates;
    bool patternless = false;
    const std::size_t n = std::min<std::size_t>(found.size(), EDITOR_MAX_CANDIDATES);
    for (std::size_t i = 0; i < n; ++i) {
        if (uia.now_s() > deadline) {
            return refused(QStringLiteral("budget"), static_cast<int>(candidates.size()));
        }
        const auto& element = found[i];
        const auto rect = visible_rect(*element);
        if (!rect || is_password_of(*element)) {
            continue;
        }
        auto candidate = read_candidate(element, *rect);
        if (!candidate) {
            patternless = true;
            continue;
        }
        candidates.push_back(std::move(*candidate));
    }
    if (candidates.empty()) {
        return refused(patternless ? QStringLiteral("no_text_pattern") : QStringLiteral("control_not_found"));
    }
    return from_choice(candidates, choose_editor(candidates, {}, std::nullopt, true), client);
}

EditorRead focused_read(Uia& uia, const std::shared_ptr<UiaClient>& client, WindowId window) {
    auto element = take(client->focused_element());
    if (!element) {
        return refused(QStringLiteral("focus_not_text"));
    }
    if (window != 0 && uia.top_level_window(*client, element) != window) {
        return refused(QStringLiteral("focus_elsewhere"));
    }
    const auto type = control_type_of(*element);
    if ((type != ct::kDocument && type != ct::kEdit) || is_password_of(*element)) {
        return refused(QStringLiteral("focus_not_text"));
    }
    auto candidate = read_candidate(element, visible_rect(*element).value_or(Rect{}));
    if (!candidate) {
        return refused(QStringLiteral("no_text_pattern"), 1);
    }
    if (candidate->text.trimmed().isEmpty()) {
        return refused(QStringLiteral("empty"), 1);
    }
    // Exactly what a select-all and copy would take.
    return accepted(*candidate, 0, 1, client);
}

struct Located {
    std::shared_ptr<UiaTextRange> range;
    TextEndpoint endpoint = TextEndpoint::start;
};

// Thrown when a selection's budget runs out between its calls.
struct OutOfTime {};

std::optional<Located> locate(const std::shared_ptr<UiaTextRange>& document, const Anchor& anchor,
                              const std::function<void()>& in_time) {
    switch (anchor.kind) {
    case Anchor::Kind::doc_start:
        return Located{document, TextEndpoint::start};
    case Anchor::Kind::doc_end:
        return Located{document, TextEndpoint::end};
    case Anchor::Kind::find:
        break;
    }
    if (anchor.needle.isEmpty()) {
        return std::nullopt;
    }
    auto search = take(document->clone());
    std::shared_ptr<UiaTextRange> found;
    for (int i = 0; i <= std::max(0, anchor.occurrence); ++i) {
        in_time();
        found = take(search->find_text(anchor.needle.toStdU16String(), false, true));
        if (!found) {
            return std::nullopt;
        }
        take(search->move_endpoint_by_range(TextEndpoint::start, *found, TextEndpoint::end));
    }
    return Located{found, anchor.at == Anchor::At::start ? TextEndpoint::start : TextEndpoint::end};
}

std::optional<QString> font_name_of(UiaTextRange& range) {
    auto value = take(range.attribute(platform::TextAttribute::font_name));
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        return QString::fromStdU16String(*text);
    }
    return std::nullopt;
}

std::optional<double> font_size_of(UiaTextRange& range) {
    auto value = take(range.attribute(platform::TextAttribute::font_size));
    if (const auto* size = std::get_if<double>(&value); size && *size > 0) {
        return *size;
    }
    return std::nullopt;
}

}  // namespace

QString control_type_name(std::int32_t id) {
    if (id >= ct::kButton && id <= ct::kSeparator) {
        return QString::fromUtf16(kTypeNames[static_cast<std::size_t>(id - ct::kButton)]);
    }
    return QStringLiteral("#%1").arg(id);
}

std::int32_t control_type_id(const QString& name) {
    const QString wanted = name.trimmed();
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        if (wanted.compare(QString::fromUtf16(kTypeNames[i]), Qt::CaseInsensitive) == 0) {
            return ct::kButton + static_cast<std::int32_t>(i);
        }
    }
    return 0;
}

QString stable_automation_id(const QString& automation_id) {
    thread_local const QRegularExpression generated(
        QStringLiteral("[0-9a-f]{8}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{4}-?[0-9a-f]{12}|[0-9a-f]{16,}"),
        QRegularExpression::CaseInsensitiveOption);
    const QString id = automation_id.trimmed();
    if (id.isEmpty() || generated.match(id).hasMatch()) {
        return {};
    }
    return cut_id_text(id);
}

QString cut_id_text(const QString& text) {
    if (text.size() <= MAX_ID_CHARS) {
        return text;
    }
    const qsizetype cut = text[MAX_ID_CHARS - 1].isHighSurrogate() ? MAX_ID_CHARS - 1 : MAX_ID_CHARS;
    return text.left(cut);
}

std::int64_t Candidate::area() const {
    return std::int64_t{std::max(0, rect.width())} * std::max(0, rect.height());
}

QString EditorRead::describe() const {
    const QString elapsed = QString::number(elapsed_s, 'f', 2);
    if (!ok) {
        return QStringLiteral("refused (%1), %2 candidate(s), %3s").arg(reason, QString::number(candidates), elapsed);
    }
    const QString id_part = automation_id.isEmpty() ? QString() : QStringLiteral(" id=") + automation_id;
    // One call: an AutomationId read from outside may itself hold "%1".
    return QStringLiteral("%1%2 via %3, %4 chars, FINDINGS %5, IMPRESSION %6, score %7 of %8 candidate(s), %9s")
        .arg(control_type, id_part, pattern, QString::number(chars), yes_no(findings), yes_no(impression),
             QString::number(score), QString::number(candidates), elapsed);
}

EditorRead EditorRead::detached() const {
    EditorRead copy = *this;
    copy.text.clear();
    copy.element.reset();
    copy.client.reset();
    return copy;
}

std::optional<Candidate> read_candidate(const UiaNodePtr& element, const Rect& rect) {
    Candidate c;
    c.control_type = control_type_of(*element);
    c.automation_id = automation_id_of(*element);
    c.class_name = class_name_of(*element);
    c.rect = rect;
    c.element = element;
    auto text = take(element->text_pattern());
    auto value = take(element->value_pattern());
    if (text) {
        c.text = QString::fromStdU16String(take(take(text->document_range())->text(-1)));
        c.pattern = QStringLiteral("text");
    } else if (value) {
        c.text = QString::fromStdU16String(take(value->value()));
        c.pattern = QStringLiteral("value");
    } else {
        return std::nullopt;
    }
    if (value) {
        auto read_only = value->is_read_only();
        if (read_only.ok()) {
            c.read_only = read_only.value();
        }
    }
    return c;
}

Gathered gather_candidates(Uia& uia, UiaNode& scope, double deadline_s, bool size_minimum) {
    Gathered g;
    // One search for both types: a descendant search over a large window is costly.
    const auto elements = take(scope.find_all(
        UiaScope::descendants,
        UiaCondition::any_of({UiaCondition::of_type(ct::kDocument), UiaCondition::of_type(ct::kEdit)})));
    for (const auto& element : elements) {
        // Tested before each element: a last read ending slightly late still completes the walk.
        if (uia.now_s() > deadline_s) {
            g.stopped_early = true;
            break;
        }
        if (g.candidates.size() >= static_cast<std::size_t>(EDITOR_MAX_CANDIDATES)) {
            break;
        }
        const auto rect = visible_rect(*element);
        if (!rect || (size_minimum && !is_editor_sized(*rect)) || is_password_of(*element)) {
            continue;
        }
        auto candidate = read_candidate(element, *rect);
        if (!candidate) {
            g.patternless = true;
            continue;
        }
        g.candidates.push_back(std::move(*candidate));
    }
    return g;
}

int score_candidate(const Candidate& c, std::int64_t largest_area, const std::optional<Point>& anchor) {
    int score = 0;
    if (has_findings(c.text)) {
        score += 60;
    }
    if (impression_body_chars(c.text) > 60) {
        score -= 20;  // a finished or prior report
    }
    if (largest_area != 0 && c.area() == largest_area) {
        score += 40;
    }
    const QString id = c.automation_id.toLower();
    if (id == u"rtbreport") {
        score += 50;
    } else if (id.contains(u"report") || id.contains(u"document")) {
        score += 15;
    }
    const QString cls = c.class_name.toLower();
    if (std::any_of(kSuspectWords.begin(), kSuspectWords.end(),
                    [&](const char16_t* w) { return id.contains(QStringView(w)) || cls.contains(QStringView(w)); })) {
        score -= 30;
    }
    if (c.read_only.value_or(false)) {
        score -= 40;
    }
    if (anchor && c.rect.contains(*anchor)) {
        score += 50;
    }
    if (c.control_type == ct::kDocument) {
        score += 10;
    }
    score += std::min<int>(10, static_cast<int>(c.text.trimmed().size() / 300));
    return score;
}

Choice choose_editor(const std::vector<Candidate>& candidates, const QString& product,
                     const std::optional<Point>& anchor, bool single_ok) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].text.trimmed().isEmpty()) {
            kept.push_back(i);
        }
    }
    if (kept.empty()) {
        return {std::nullopt, candidates.empty() ? QStringLiteral("no_text_control") : QStringLiteral("empty"), 0};
    }
    std::int64_t largest = 0;
    for (const auto i : kept) {
        largest = std::max(largest, candidates[i].area());
    }
    std::vector<std::pair<int, std::size_t>> scored;
    for (const auto i : kept) {
        scored.emplace_back(score_candidate(candidates[i], largest, anchor), i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto [best_score, best] = scored.front();
    if (single_ok && kept.size() == 1) {
        return {best, QStringLiteral("ok"), best_score};
    }
    const bool psone = product == u"psone";
    auto contains_anchor = [&](std::size_t i) { return anchor && candidates[i].rect.contains(*anchor); };
    if (psone && std::none_of(kept.begin(), kept.end(), contains_anchor)) {
        return {std::nullopt, QStringLiteral("psone_editor_not_found"), best_score};
    }
    if (scored.size() > 1 && best_score - scored[1].first < EDITOR_TIE_MARGIN) {
        return {std::nullopt, QStringLiteral("tie"), best_score};
    }
    if (best_score < EDITOR_MIN_SCORE) {
        return {std::nullopt, QStringLiteral("low_score"), best_score};
    }
    const Candidate& b = candidates[best];
    if (product == u"ps360" && b.automation_id.toLower() != u"rtbreport" &&
        !(has_findings(b.text) && b.area() == largest)) {
        return {std::nullopt, QStringLiteral("not_ps_editor"), best_score};
    }
    if (psone && !contains_anchor(best)) {
        return {std::nullopt, QStringLiteral("psone_editor_not_found"), best_score};
    }
    return {best, QStringLiteral("ok"), best_score};
}

EditorRead read_editor_text(Uia& uia, WindowId window, const QString& product,
                            const std::optional<EditorBinding>& binding, bool focused, double budget_s) {
    const double started = uia.now_s();
    EditorRead result;
    if (window == 0) {
        result = refused(QStringLiteral("no_window"));
    } else {
        const double deadline = started + std::max(0.05, budget_s);
        try {
            auto client = uia.client(deadline - started);
            if (focused) {
                result = focused_read(uia, client, window);
            } else {
                auto root = take(client->element_from_window(window));
                if (!root) {
                    throw UiaFailure(platform::OsError{platform::kUiaElementNotAvailable, u"window has no element"});
                }
                if (binding && binding->is_set()) {
                    result = bound_read(uia, client, *root, *binding, deadline);
                } else {
                    result = scored_read(uia, client, *root, product, deadline);
                }
            }
        } catch (const UiaFailure& e) {
            uia_log(QStringLiteral("editor read failed: ") + e.kind());
            // A call cut at its bound is the budget running out, not a broken client.
            result = refused(e.error().code == platform::kUiaTimeout ? QStringLiteral("budget")
                                                                       : QStringLiteral("uia_error"));
        }
    }
    result.elapsed_s = uia.now_s() - started;
    uia_log(QStringLiteral("editor read: ") + result.describe());
    return result;
}

std::optional<TextSelection> select_text_range(Uia& uia, const EditorRead& read, const Anchor& start,
                                               const Anchor& end, const QString& expected, double budget_s) {
    if (!read.element || !read.client) {
        return std::nullopt;
    }
    const double limit = std::max(0.05, budget_s);
    const double deadline = uia.now_s() + limit;
    auto in_time = [&] {
        if (uia.now_s() > deadline) {
            throw OutOfTime{};
        }
    };
    try {
        (void)uia.client(limit);
        auto pattern = take(read.element->text_pattern());
        if (!pattern) {
            uia_log(QStringLiteral("select: the editor has no TextPattern"));
            return std::nullopt;
        }
        auto document = take(pattern->document_range());
        const auto from = locate(document, start, in_time);
        const auto to = from ? locate(document, end, in_time) : std::nullopt;
        if (!from || !to) {
            uia_log(QStringLiteral("select: anchor not found"));
            return std::nullopt;
        }
        in_time();
        auto range = take(document->clone());
        take(range->move_endpoint_by_range(TextEndpoint::start, *from->range, from->endpoint));
        take(range->move_endpoint_by_range(TextEndpoint::end, *to->range, to->endpoint));
        in_time();
        const QString held = QString::fromStdU16String(take(range->text(-1)));
        if (!same_text(held, expected)) {
            // Edited since the read, or the editor gives its text differently now.
            uia_log(QStringLiteral("select: range holds %1 chars, planned on %2; not selected")
                        .arg(held.size())
                        .arg(expected.size()));
            return std::nullopt;
        }
        TextSelection selection;
        auto name = font_name_of(*range);
        auto size = font_size_of(*range);
        if (!name) {
            name = font_name_of(*from->range);
        }
        if (!size) {
            size = font_size_of(*from->range);
        }
        selection.font_name = name.value_or(QString());
        selection.font_size = size.value_or(0.0);
        in_time();
        // Without the focus the paste goes wherever the focus is.
        if (const auto focused = read.element->set_focus(); !focused.ok()) {
            uia_log(QStringLiteral("select: SetFocus failed (") + UiaFailure(focused.error()).kind() +
                    QStringLiteral("); not selected"));
            return std::nullopt;
        }
        in_time();
        take(range->select());
        selection.range = std::move(range);
        selection.pattern = std::move(pattern);
        return selection;
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("select failed: ") + e.kind());
    } catch (const OutOfTime&) {
        uia_log(QStringLiteral("select: out of time; not selected"));
    }
    return std::nullopt;
}

SelectionCheck check_selection(Uia& uia, const TextSelection& selection, double budget_s) {
    if (!selection.range || !selection.pattern) {
        return SelectionCheck::moved;
    }
    try {
        (void)uia.client(budget_s);
        const auto now = take(selection.pattern->selection());
        if (now.size() != 1 || !now.front()) {
            uia_log(QStringLiteral("select: the editor shows %1 selected stretch(es); not the planned one")
                        .arg(now.size()));
            return SelectionCheck::moved;
        }
        if (!take(now.front()->compare(*selection.range))) {
            uia_log(QStringLiteral("select: the selection moved off the planned stretch"));
            return SelectionCheck::moved;
        }
        return SelectionCheck::holds;
    } catch (const UiaFailure& e) {
        uia_log(QStringLiteral("select check failed: ") + e.kind());
    }
    return SelectionCheck::unreadable;
}

bool selection_holds(Uia& uia, const TextSelection& selection, double budget_s) {
    return check_selection(uia, selection, budget_s) == SelectionCheck::holds;
}

}  // namespace tessal::core
