#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace tessal::platform {
class Os;
}

namespace tessal::ps {

struct PSState;

inline constexpr int STUDY_KEY_HEX = 24;

// The opaque per-install tag of an accession set that the feed, the pipelines,
// the audit trail and the round trip carry in place of the accession. Equal sets
// give equal tokens on this workstation; without the run key a token says
// nothing and cannot be turned back into an accession.
//
// The run key lives in state/studykey.json, protected for the signed-in user. It
// is read (or made) on first use and kept for the life of the object: the
// application makes one and shares it. A file that cannot be read or opened now
// is left for the next start (this session's tokens are its own); only a file
// that reads but holds no key is moved aside as studykey.damaged-<stamp>.json
// and replaced.
class StudyKey {
public:
    explicit StudyKey(platform::Os& os);

    // 24 lower-case hexadecimal digits, or empty when no accession is left after
    // stripping and dropping blanks. Order, case and repeats do not matter.
    QString study_key(const QStringList& accessions);

    // The token of the study open in `state`: empty when no report is open; the
    // accessions' token when they are known; when a report is open but its
    // accessions are unknown, a token of that one open (from state.study_seq),
    // equal to no accession token, to no other open's and to none of an earlier
    // run of the program. So a guard that compares two tokens sees every switch.
    QString open_token(const PSState& state);

    // The run key (loading it on first use). Exposed for the tests of its file.
    QByteArray run_key();

private:
    QByteArray load_or_make();
    bool store(const QByteArray& key, const QString& path);

    platform::Os& os_;
    std::mutex mutex_;
    std::optional<QByteArray> key_;
    std::optional<QByteArray> unknown_open_key_;  // random per run
};

}  // namespace tessal::ps
