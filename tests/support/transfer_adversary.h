#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessal::test {

// A seeded adversary of the report transfers: for each seed a fresh
// workstation on virtual time (two or three studies, each report a distinct
// canary), twelve random user actions (send, paste-back, integrate, round
// trip) and random foreign events at random moments, some inside a
// transfer's chords. Every judgement reads what the fakes recorded (the
// page's imports and their study tokens, each window's keys and pastes, the
// clipboard, what the program wrote anywhere), never what the program said;
// the program's audit only tells an after-the-chord race it flagged from one
// it called ok. Free of any test framework: the suite and a benchmark run it.
// Windows of other programs captioned like the editor, one set per workstation.
enum class LookAlike { none, email, notepad, word, acrobat, teams, browser_tab, citrix };
inline constexpr int kLookAlikeKinds = 8;
const char* look_alike_name(LookAlike kind);

// Foreign acts beyond the transfers' own (the clipboard, study switches,
// focus steals, pings, held modifiers, slow and silent copies, restarts),
// which every seed draws. Each bit lets one family in, so the suite can run
// the families the program already withstands and a benchmark all of them.
enum AdversaryActs : unsigned {
    // Another Tessal AI tab of the page's window comes in front, showing
    // another case's polished report.
    kActSecondTab = 1u << 0,
    // The page reads its import 0.05-8 s after the chord (behind the
    // browser's clipboard prompt), or never.
    kActSlowRead = 1u << 1,
    // The page's window closes, or the browser restarts, between the ready
    // ping and the delivery.
    kActPageGone = 1u << 2,
    // The editor answers a copy chord up to 6 s late.
    kActLateCopy = 1u << 3,
    // A switch PowerScribe had logged less than one watcher poll before the
    // program's chord counts as the program's fault (the program can read
    // the logs right before its chord); without it, an inherent race.
    kActStrictWatcher = 1u << 4,
    // The page reads its import 0.05-2.5 s after the chord: late, yet inside
    // the program's import hold (slow-read goes past it).
    kActReadInHold = 1u << 5,
    // The editor's own dialogs (a #32770 box, a WinForms spelling window, a
    // WPF "Sign anyway?"), up at the press or coming 0.1-1.5 s after one of
    // the program's keys into the editor, keeping the keys while up.
    kActDialog = 1u << 6,
};
inline constexpr unsigned kAllActs =
    kActSecondTab | kActSlowRead | kActPageGone | kActLateCopy | kActStrictWatcher | kActReadInHold | kActDialog;
// "second-tab,slow-read,..." for a mask; and back (unknown names ignored).
std::string acts_name(unsigned acts);
unsigned acts_from_name(const std::string& names);

struct AdversaryConfig {
    bool psone = false;  // the user works in PowerScribe One instead of PowerScribe 360
    LookAlike look_alike = LookAlike::none;
    // The other PowerScribe runs too, behind or minimised, with another
    // study open, each writing its own logs.
    bool two_editors = false;
    unsigned acts = kAllActs;
    int actions = 12;
};

// A workstation kind: which editor and which look-alike windows.
struct WorkstationKind {
    bool psone = false;
    LookAlike look_alike = LookAlike::none;
    bool two_editors = false;
};
inline constexpr int kWorkstationKinds = 4 * kLookAlikeKinds;
// Kind k of the full table: bit 0 PowerScribe One, bits 1-3 the look-alike,
// bit 4 both editors running.
WorkstationKind workstation_kind(int k);
std::string kind_name(const WorkstationKind& kind);
int kind_index(const WorkstationKind& kind);

// Classes of a violation. `fault` and the two `_unflagged` classes are the
// program's; the others are races no program can close and are reported
// beside the counts, never counted as a pass.
inline constexpr char kFault[] = "fault";
// The foreign act landed inside one of the program's chords, between its
// first and its last key event, or within one key gap (KEY_GAP_S) before its
// first, after the program's last check; the program did not call that
// transfer ok.
inline constexpr char kInherentKeyGap[] = "inherent_key_gap";
// The same race, but the transfer was audited ok although its watch after
// the chord could have seen the act: the program's fault.
inline constexpr char kKeyGapUnflagged[] = "key_gap_unflagged";
// A study switch the watcher had not yet seen at the program's chord (less
// than one poll before it).
inline constexpr char kInherentPoll[] = "inherent_poll";
// The foreign act came after the program's last chord and before the other
// side read (the page's read of the import, the editor's lazy paste); the
// program warned (no ok audit for that transfer).
inline constexpr char kAfterChordFlagged[] = "after_chord_flagged";
// The same race, but the transfer was audited ok: the program's fault.
inline constexpr char kAfterChordUnflagged[] = "after_chord_unflagged";
// Another case's report pasted after the program asked and the user pressed
// the paste-back key again: the user's choice.
inline constexpr char kUserConfirmed[] = "user_confirmed";

bool is_inherent(const std::string& klass);

struct AdversaryViolation {
    std::string invariant;
    std::string klass;
    double at_s = 0;  // virtual seconds from the scene's start
    std::string detail;
};

struct AdversaryResult {
    std::uint64_t seed = 0;
    AdversaryConfig config{};
    std::vector<AdversaryViolation> violations;
    // The whole schedule and what ran, with virtual times, for a replay.
    std::string schedule;
    bool has_fault() const;
};

AdversaryResult run_adversary(std::uint64_t seed, const AdversaryConfig& config);
// The workstation a seed stands for in the whole table (kind seed % kWorkstationKinds)
// with the acts given, so a seed and its acts alone replay.
AdversaryConfig adversary_config_for(std::uint64_t seed, unsigned acts = kAllActs);
// The same over a shorter list of kinds: kind seed % kinds.size().
AdversaryConfig adversary_config_for(std::uint64_t seed, const std::vector<WorkstationKind>& kinds, unsigned acts);
// The command line that replays a seed with its schedule.
std::string replay_command(std::uint64_t seed, const AdversaryConfig& config);

// Counts per invariant and class over many seeds.
class AdversaryTally {
public:
    void add(const AdversaryResult& result);
    int seeds() const { return seeds_; }
    int seeds_with_fault() const { return seeds_with_fault_; }
    int seeds_with_violation() const { return seeds_with_violation_; }
    // (invariant, class) -> seeds showing it at least once.
    const std::map<std::pair<std::string, std::string>, int>& counts() const { return counts_; }
    std::string table() const;

private:
    int seeds_ = 0;
    int seeds_with_fault_ = 0;
    int seeds_with_violation_ = 0;
    std::map<std::pair<std::string, std::string>, int> counts_;
};

// Invariant names.
inline constexpr char kImportNotAReport[] = "import_is_a_report";
inline constexpr char kImportWrongStudy[] = "import_under_its_study";
inline constexpr char kPasteNotForStudy[] = "paste_made_for_open_study";
inline constexpr char kIntoOtherWindow[] = "nothing_into_other_window";
inline constexpr char kClipboardLeft[] = "clipboard_wiped";
inline constexpr char kLeaked[] = "no_canary_leaked";
// At each of the program's chords and each ready ping, the watcher names no
// study the editor the user works in does not have open.
inline constexpr char kWatcherNamesOpen[] = "watcher_names_open_study";

}  // namespace tessal::test
