#pragma once

#include "core/uia.h"

#include <QString>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tessal::core {

// Reads the report from the dictation editor through UI Automation without
// touching the focus, the keyboard or the clipboard, and later selects an
// exact stretch of that editor's text. Whenever the read is not sure to have
// the open report's editor it refuses with a reason code, and the caller uses
// the keystroke copy instead. Report text lives only in the returned record;
// log lines carry counts, control types, stable AutomationIds and codes.

inline constexpr double EDITOR_READ_BUDGET_S = 0.4;
inline constexpr int EDITOR_MIN_SCORE = 50;
inline constexpr int EDITOR_TIE_MARGIN = 20;
inline constexpr int EDITOR_MAX_CANDIDATES = 16;
inline constexpr int MAX_ID_CHARS = 120;
// A selection's searches, reads and the select itself together; past it the
// stretch is not selected (and each call is bounded by it, Uia::client).
inline constexpr double SELECT_BUDGET_S = 1.0;

// The platform's name of a control type id ("Document"), "#<id>" for ids
// outside Button..Separator; and back (trimmed, any case), 0 when unknown.
QString control_type_name(std::int32_t id);
std::int32_t control_type_id(const QString& name);

// At most MAX_ID_CHARS UTF-16 units of a class name or AutomationId, one
// fewer when the cut would split a surrogate pair.
QString cut_id_text(const QString& text);

// The trimmed AutomationId cut to 120 characters, or blank when it is blank
// or holds a GUID-shaped run or 16+ hexadecimal digits: such ids are made
// anew for every document, so they never find the control again and are
// never stored or reported.
QString stable_automation_id(const QString& automation_id);

// The editor control bound by Detect my editor; never a window title.
struct EditorBinding {
    QString automation_id{};
    QString class_name{};
    QString control_type{};  // a control type name
    std::optional<std::pair<double, double>> click_point{};  // fractions of the window's width and height

    bool is_set() const { return !automation_id.isEmpty() || !class_name.isEmpty(); }
};

// One editor-like control.
struct Candidate {
    std::int32_t control_type = 0;
    QString automation_id;  // as read, not yet made stable
    QString class_name;
    platform::Rect rect;
    QString text;     // never printed
    QString pattern;  // "text", "value" or blank
    std::optional<bool> read_only;
    platform::UiaNodePtr element;  // thread-affine

    std::int64_t area() const;
};

// The outcome of one read.
struct EditorRead {
    bool ok = false;
    QString reason;  // "ok" or a refusal code
    QString text;    // blank on refusal; callers blank it after use
    int chars = 0;
    bool findings = false;
    bool impression = false;
    QString control_type;
    QString automation_id;  // stable form
    QString class_name;
    QString pattern;
    int score = 0;
    int candidates = 0;
    double elapsed_s = 0.0;
    // For select_text_range on the same thread.
    platform::UiaNodePtr element;
    std::shared_ptr<platform::UiaClient> client;

    // The log line's body; never holds the text.
    QString describe() const;
    // The record without its live element, client or text: safe to hand to
    // another thread or keep.
    EditorRead detached() const;
};

// Where a selection starts or ends: the document's start or end, or an
// occurrence (0-based) of a needle, at its start or end.
struct Anchor {
    enum class Kind { doc_start, doc_end, find };
    enum class At { start, end };
    Kind kind = Kind::doc_start;
    QString needle{};
    int occurrence = 0;
    At at = At::start;
};

// A verified selection and the font found there.
struct TextSelection {
    QString font_name;       // blank when not found
    double font_size = 0.0;  // points; 0 when not found
    // The stretch selected and the pattern it came from, for selection_holds
    // on the same thread; thread-affine.
    std::shared_ptr<platform::UiaTextRange> range{};
    std::shared_ptr<platform::UiaTextPattern> pattern{};
};

struct Choice {
    std::optional<std::size_t> chosen;  // index into the candidates
    QString reason;
    int score = 0;
};

// product: "ps360" (default), "psone" or blank for any editor.
EditorRead read_editor_text(Uia& uia, platform::WindowId window, const QString& product = QStringLiteral("ps360"),
                            const std::optional<EditorBinding>& binding = std::nullopt, bool focused = false,
                            double budget_s = EDITOR_READ_BUDGET_S);

// Selects the stretch between two anchors of the control `read` came from,
// only when it still holds `expected`. Same thread as the read.
// Nothing as well when the focus cannot be set on the control (the paste
// would go wherever the focus is) or the budget runs out first.
std::optional<TextSelection> select_text_range(Uia& uia, const EditorRead& read, const Anchor& start,
                                               const Anchor& end, const QString& expected,
                                               double budget_s = SELECT_BUDGET_S);

// True only when the control's selection now is exactly the one stretch
// select_text_range selected. Asked right before the paste chord: a click in
// the report, the editor moving its selection, or a provider that answered
// the select without selecting would have the paste land elsewhere. Any
// doubt (no selection read, two ranges, a failure) is false. Same thread.
bool selection_holds(Uia& uia, const TextSelection& selection, double budget_s = SELECT_BUDGET_S);
// The same check telling a selection that moved (or was never made) from
// one that could not be read (a time-out, a failed call).
enum class SelectionCheck { holds, moved, unreadable };
SelectionCheck check_selection(Uia& uia, const TextSelection& selection, double budget_s = SELECT_BUDGET_S);

Choice choose_editor(const std::vector<Candidate>& candidates, const QString& product = {},
                     const std::optional<platform::Point>& anchor = std::nullopt, bool single_ok = false);
int score_candidate(const Candidate& candidate, std::int64_t largest_area,
                    const std::optional<platform::Point>& anchor = std::nullopt);

// The Document and Edit controls of a scope as candidates (visible, not a
// password field, with a Text or Value pattern), within the deadline.
struct Gathered {
    std::vector<Candidate> candidates;
    bool stopped_early = false;
    bool patternless = false;  // a control without Text or Value pattern was met
};
Gathered gather_candidates(Uia& uia, platform::UiaNode& scope, double deadline_s, bool size_minimum);

// Reads one control's text like a candidate: Text pattern, else Value
// pattern; nothing when it has neither.
std::optional<Candidate> read_candidate(const platform::UiaNodePtr& element, const platform::Rect& rect);

}  // namespace tessal::core
