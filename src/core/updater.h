#pragma once

#include "core/edition.h"
#include "core/update_facts.h"
#include "core/update_fetch.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessal::platform {
class Environment;
class Files;
class Os;
}

namespace tessal::core {

// The signed self-update: a JSON manifest signed by a release key names a
// zip; its executable is staged beside the installed one and swapped in only
// when the user restarts.

inline constexpr char16_t PRODUCT[] = u"TessalHub";
inline constexpr char16_t PRIVATE_MANIFEST_NAME[] = u"hub-latest-personal.json";
inline constexpr char16_t SIGNATURE_SUFFIX[] = u".sig";
inline constexpr char16_t URL_ENV[] = u"TESSALHUB_UPDATE_URL";
inline constexpr int MANIFEST_SCHEMA = 1;
inline constexpr std::int64_t MAX_MANIFEST_BYTES = 16384;
inline constexpr std::int64_t MAX_SIGNATURE_BYTES = 1024;
inline constexpr std::int64_t MAX_ZIP_BYTES = 209715200;
inline constexpr double FIRST_CHECK_DELAY_S = 120.0;
inline constexpr double CHECK_INTERVAL_S = 21600.0;
inline constexpr double CHECK_JITTER_S = 600.0;
inline constexpr std::int64_t CHUNK = 262144;
inline constexpr char16_t STAGED_EXE[] = u"TessalHub.update.exe";
inline constexpr char16_t STAGED_INFO[] = u"TessalHub.update.json";
inline constexpr char16_t STAGED_ZIP[] = u"TessalHub.update.zip";
inline constexpr char16_t PARTIAL_SUFFIX[] = u".part";
inline constexpr char16_t OLD_PREFIX[] = u"TessalHub.old-";

// The https addresses of the site's manifest and download folder.
QString manifest_url_public();
QString download_prefix();

// A release public key and its id ("primary", "backup").
struct ReleaseKey {
    QString id;
    QByteArray key;  // 32 bytes
};
// The keys this build was given by the release process, in the order tried.
// A build without them carries values that are no curve point and so
// accepts no update.
const std::vector<ReleaseKey>& release_keys();

// The verified manifest.
struct Manifest {
    QString version;
    QString url;  // personal edition: the full address of the zip beside the manifest
    QString sha256;
    std::int64_t size = 0;
    QString exe;
    QString exe_sha256;
    QString edition;
    QString key_id;
};

// The override address (TESSALHUB_UPDATE_URL) when it is usable, else empty.
QString override_url(const platform::Environment& env);
// The manifest address for the edition; empty means no check at all.
QString manifest_url(const platform::Environment& env, Edition edition, const QString& private_value);
// [Update] ManifestUrl as an address; empty when blank or unusable.
QString private_manifest_url(const QString& value);
bool is_private_channel(Edition edition);

// The id of the release key whose signature matches the raw bytes.
QString verify_signature(QByteArrayView raw, QByteArrayView signature_text, const std::vector<ReleaseKey>& keys);
// The signature first, then each field; throws UpdateError. source is the
// manifest's own address (a personal manifest's zip lies beside it); override
// the environment's override address, when set.
Manifest parse_manifest(QByteArrayView raw, QByteArrayView signature_text, const std::vector<ReleaseKey>& keys,
                        Edition edition, const QString& source, const QString& override = {});

// Strictly newer than current (APP_VERSION when blank).
bool is_newer(const QString& candidate, const QString& current = {});
// 2 to 4 numeric parts, as 1.3 or 1.3.28.1.
bool is_version_text(const QString& text);

Manifest fetch_manifest(const platform::Environment& env, UpdateOpener& opener, Edition edition,
                        const std::vector<ReleaseKey>& keys, const std::atomic<bool>& stop);
// Throws ManifestMissing when nothing is published there.
Manifest fetch_private_manifest(const QString& address, UpdateOpener& opener, Edition edition,
                                const std::vector<ReleaseKey>& keys, const std::atomic<bool>& stop);

// Downloads, checks and unpacks the executable into the folder; the staged
// path. No partial file survives, whatever happens.
QString download_and_stage(platform::Files& files, const Manifest& manifest, const QString& folder,
                           UpdateOpener& opener, const std::atomic<bool>& stop);

// The member `exe` of the zip unpacked to out_path in CHUNK blocks; the
// SHA-256 of its bytes. A stop ends it at the next block. Throws UpdateError.
QString unpack_member(platform::Files& files, const QString& zip_path, const QString& exe, const QString& out_path,
                      const std::atomic<bool>& stop);

std::optional<QString> staged_version(const QString& folder);
struct AppliedUpdate {
    QString installed;  // the new executable
    QString version;
    // The executable of the version it replaced (the copy set aside), to
    // start when the new one does not.
    QString previous;
};
// Puts the staged executable in place; throws UpdateError, leaving the
// running version in place.
AppliedUpdate apply_staged(platform::Files& files, const QString& folder, const QString& running_exe);
// After the new executable failed to start: the set-aside copy `previous`
// goes back under the installed name, over the new one, and version.txt names
// this version again, so the next sign-in and the next hand-over start a
// working copy. The executable to start: the installed one, or `previous`
// where it lies when it could not be put back (logged).
QString roll_back(platform::Files& files, const QString& folder, const QString& previous);
// Old copies, partial files, and a staged update that is incomplete or not newer.
void cleanup(platform::Files& files, const QString& folder);

// Whether the checker runs, or why not, the channel and the host asked.
UpdateFacts update_facts(const platform::Environment& env, bool packaged, bool installed, bool setting_on,
                         Edition edition, const QString& private_value);
bool enabled_for(const platform::Environment& env, bool packaged, bool installed, bool setting_on, Edition edition,
                 const QString& private_value);

// The background check: a thread ("TessalHub-update") that asks after the
// first delay and then every interval plus up to CHECK_JITTER_S, or when
// woken. on_ready and on_status run on that thread.
class UpdateChecker {
    struct State;
    std::shared_ptr<State> state_;

public:
    struct Options {
        QString folder;
        std::function<void(const QString& version)> on_ready;
        std::shared_ptr<UpdateOpener> opener;  // nothing: HTTPS through libcurl
        double first_delay_s = FIRST_CHECK_DELAY_S;
        double interval_s = CHECK_INTERVAL_S;
        double jitter_s = CHECK_JITTER_S;
        QString private_manifest;  // empty: the public channel
        Edition edition = Edition::Personal;
        std::vector<ReleaseKey> keys = release_keys();
    };

    UpdateChecker(platform::Os& os, Options options);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Cleans up, takes a staged newer update as ready, starts the thread.
    void start();
    // Ends a download at its next block and joins within the deadline; true
    // when the thread ended in time.
    bool stop(double deadline_s = 2.0);
    void check_now();
    // One check under the checker's lock: the version now staged and newer.
    std::optional<QString> check_once(bool manual = false);

    // Set before start; called with the status and the manual flag.
    std::function<void(const QString& status, bool manual)>& on_status;

    QString last_status() const;
    std::optional<QString> ready_version() const;
    // After a failed apply.
    void clear_ready_version();
    std::optional<std::int64_t> last_checked() const;
    const QString& folder() const;

};

}  // namespace tessal::core
