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
struct AdversaryConfig {
    bool psone = false;  // PowerScribe One instead of PowerScribe 360
    bool email = false;  // an e-mail captioned like the editor is open
    int actions = 12;
};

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
// The workstation a seed stands for, so a seed alone replays: bit 0 PowerScribe
// One, bit 1 the look-alike e-mail.
AdversaryConfig adversary_config_for(std::uint64_t seed);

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

}  // namespace tessal::test
