#pragma once

#include "core/hotkey_spec.h"  // ParsedSpec
#include "core/job_runner.h"   // BusyMessage

#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <vector>

namespace tessal::core {
class ConfigSnapshot;
}

namespace tessal::app {

// Every chord this program may inject under these settings: what the dictation
// keys and the report transfers send. The hotkey service hooks a binding that
// would take one of them instead of registering it.
std::vector<core::ParsedSpec> program_sent_chords(const core::ConfigSnapshot& settings);
// [Hotkeys] key in lower case -> why no binding may take the chord it holds.
std::map<QString, QString> hotkey_refusals(const core::ConfigSnapshot& settings);

// Shown as a warn toast when a long job is refused.
core::BusyMessage tessal_busy();
core::BusyMessage tarvik_busy();

// The report transfer keys. Each hotkey row and its action run the same job
// body under the same job name.
enum class TransferBody {
    forward,
    forward_template,
    forward_final,
    reverse,
    reverse_impression,
    reverse_anyway,
    integrate,
    round_trip
};

struct TransferRow {
    QStringView id;   // binding id, and action key unless `action` is false
    QStringView key;  // [Hotkeys] key
    QStringView job;
    TransferBody body;
    bool busy;    // refused with tessal_busy(); else refused silently
    bool action;  // also an action of the same key
};

inline constexpr std::array<TransferRow, 9> TRANSFER_ROWS{{
    {u"tessal.forward", u"Forward", u"forward", TransferBody::forward, true, true},
    {u"tessal.forward_template", u"ForwardWithTemplate", u"forward(template)", TransferBody::forward_template, true, true},
    {u"tessal.forward_final", u"ForwardFinal", u"forward(final)", TransferBody::forward_final, true, true},
    {u"tessal.reverse", u"Reverse", u"reverse", TransferBody::reverse, true, true},
    {u"tessal.reverse_impression", u"ReverseImpression", u"reverse(impression)", TransferBody::reverse_impression, true, true},
    {u"tessal.reverse_anyway", u"ReverseAnyway", u"reverse(anyway)", TransferBody::reverse_anyway, true, false},
    {u"tessal.integrate", u"Integrate", u"integrate", TransferBody::integrate, true, true},
    {u"tessal.forward_alias", u"ForwardAlias", u"forward", TransferBody::forward, true, false},
    {u"tessal.round_trip", u"RoundTrip", u"round trip send", TransferBody::round_trip, false, false},
}};

// The worksheet operations, with the lane each runs on.
enum class TarvikOp { capture, send, repaste, toggle_mode, run_case, grab_page, toggle_batch, clear, preview };
enum class TarvikLane { capture, long_job, bypass };

struct TarvikRow {
    QStringView id;   // binding id and action key
    QStringView key;  // [Hotkeys] key; blank: an action only
    QStringView job;
    TarvikOp op;
    TarvikLane lane;
    bool busy;        // refused with tarvik_busy()
    bool velox_only;  // a hotkey only while the PACS type is velox
};

// Hotkey rows first, in their order; the last two are actions only.
inline constexpr std::array<TarvikRow, 9> TARVIK_ROWS{{
    {u"tvk.capture", u"Capture", u"capture", TarvikOp::capture, TarvikLane::capture, false, false},
    {u"tvk.send", u"Send", u"send", TarvikOp::send, TarvikLane::long_job, true, false},
    {u"tvk.repaste", u"Repaste", u"repaste", TarvikOp::repaste, TarvikLane::long_job, false, false},
    {u"tvk.mode", u"Mode", u"toggle_mode", TarvikOp::toggle_mode, TarvikLane::bypass, false, false},
    {u"tvk.case", u"Case", u"case", TarvikOp::run_case, TarvikLane::long_job, true, true},
    {u"tvk.grab", u"Grab", u"grab_page", TarvikOp::grab_page, TarvikLane::long_job, false, true},
    {u"tvk.batch", u"Batch", u"toggle_batch", TarvikOp::toggle_batch, TarvikLane::bypass, false, true},
    {u"tvk.clear", u"", u"clear", TarvikOp::clear, TarvikLane::bypass, false, false},
    {u"tvk.preview", u"", u"preview_grab", TarvikOp::preview, TarvikLane::long_job, false, false},
}};

// Dictation actions: action key, job name, HOTKEY_TABLE method; the browser
// launchers run as long jobs, the rest on the dictation lane.
struct DictationActionRow {
    QStringView key;
    QStringView job;
    QStringView method;
    QStringView feature;  // blank: every edition
    bool long_job;
};

inline constexpr std::array<DictationActionRow, 9> DICTATION_ACTION_ROWS{{
    {u"dict.browser.chrome", u"login.chrome", u"browser_chrome", u"login", true},
    {u"dict.browser.brave", u"login.brave", u"browser_brave", u"login", true},
    {u"dict.browser.edge", u"login.edge", u"browser_edge", u"login", true},
    {u"dict.site.toggle", u"login.site", u"site_toggle", u"login", false},
    {u"dict.epic.pdf", u"epic.f1", u"epic_open_pdf", u"", false},
    {u"dict.epic.approve", u"epic.f2", u"epic_approve", u"", false},
    {u"dict.epic.search", u"epic.search", u"epic_search", u"", false},
    {u"util.topmost", u"util.topmost", u"always_on_top", u"", false},
    {u"util.monitors_off", u"util.monitors", u"monitors_off", u"", false},
}};

}  // namespace tessal::app
