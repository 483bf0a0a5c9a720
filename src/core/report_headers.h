#pragma once

#include <QRegularExpression>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessal::core {

// The one grammar of report section headers. The editor read scores controls
// by their headers and the section-aware paste-back replaces text from a header
// on, so both must agree on what a header is. Pure text processing: every
// caller holds report text, so nothing here logs.

enum class SectionKind {
    exam,
    indication,
    technique,
    contrast,
    comparison,
    findings_impression,
    findings,
    impression,
};

// The kind's word as the rest of the program writes it ("findings_impression").
QString section_kind_name(SectionKind kind);

struct HeaderName {
    SectionKind kind;
    std::u16string_view name;
};

// Section kind to the names that introduce it, in table order (28 names).
inline constexpr std::array<HeaderName, 28> HEADER_NAMES{{
    {SectionKind::exam, u"EXAM"},
    {SectionKind::exam, u"EXAMINATION"},
    {SectionKind::exam, u"PROCEDURE"},
    {SectionKind::exam, u"STUDY"},
    {SectionKind::indication, u"INDICATION"},
    {SectionKind::indication, u"INDICATIONS"},
    {SectionKind::indication, u"CLINICAL INDICATION"},
    {SectionKind::indication, u"CLINICAL HISTORY"},
    {SectionKind::indication, u"HISTORY"},
    {SectionKind::indication, u"CLINICAL INFORMATION"},
    {SectionKind::indication, u"REASON FOR EXAM"},
    {SectionKind::indication, u"REASON FOR EXAMINATION"},
    {SectionKind::indication, u"PROVIDED CLINICAL INDICATION"},
    {SectionKind::technique, u"TECHNIQUE"},
    {SectionKind::technique, u"PROTOCOL"},
    {SectionKind::contrast, u"CONTRAST"},
    {SectionKind::comparison, u"COMPARISON"},
    {SectionKind::comparison, u"COMPARISONS"},
    {SectionKind::comparison, u"PRIOR"},
    {SectionKind::comparison, u"PRIORS"},
    {SectionKind::comparison, u"PRIOR STUDIES"},
    {SectionKind::comparison, u"PREVIOUS"},
    {SectionKind::findings_impression, u"FINDINGS/IMPRESSION"},
    {SectionKind::findings_impression, u"FINDINGS AND IMPRESSION"},
    {SectionKind::findings_impression, u"FINDINGS & IMPRESSION"},
    {SectionKind::findings, u"FINDINGS"},
    {SectionKind::impression, u"IMPRESSION"},
    {SectionKind::impression, u"IMPRESSIONS"},
}};

// The kinds that count as a FINDINGS header, and as an IMPRESSION header.
inline constexpr std::array<SectionKind, 2> FINDINGS_KINDS{SectionKind::findings,
                                                            SectionKind::findings_impression};
inline constexpr std::array<SectionKind, 1> IMPRESSION_KINDS{SectionKind::impression};

// The header pattern: case-insensitive, line-anchored, with the named groups
// `lead` (blanks before the header), `token` (from the opening decoration to the
// end of the match) and `name` (one of the 28 names as written). Compiled once
// per thread; the reference stays on the calling thread.
const QRegularExpression& header_re();

// The kind whose name has the same name key as `name`; nothing for any other name.
std::optional<SectionKind> kind_of(const QString& name);

// `text` with every carriage return and vertical tab turned into a line feed;
// the length is unchanged, so offsets in the result are offsets in the input.
QString line_view(const QString& text);

struct HeaderMatch {
    SectionKind kind;
    qsizetype token_start;
    qsizetype token_end;
    qsizetype line_start;
    friend bool operator==(const HeaderMatch&, const HeaderMatch&) = default;
};

struct TokenSpan {
    qsizetype start;
    qsizetype end;
    friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

// Every header line in text order; offsets index `text` whatever its line ends.
std::vector<HeaderMatch> iter_headers(const QString& text);

// The first header of one of `kinds` whose token starts at or after `start`.
std::optional<TokenSpan> find_header(const QString& text, std::span<const SectionKind> kinds,
                                     qsizetype start = 0);

bool has_findings(const QString& text);
bool has_impression(const QString& text);

// Non-white-space characters of the first IMPRESSION section (up to the next
// header); 0 without an IMPRESSION header.
int impression_body_chars(const QString& text);

// True when the line carries no dictated words: blank, a header or label alone,
// or only followed by empty fields, underscores and other decoration.
bool is_label_only_line(const QString& line);

// Line ends unified to line feeds and object placeholders (U+FFFC) removed.
QString exact_form(const QString& text);
bool same_text(const QString& a, const QString& b);

}  // namespace tessal::core
