/*
 * Finds, verifies, stages and installs new releases of the program, and runs the background thread
 * that looks for them. A check reads a manifest and its detached signature, verifies the signature
 * before parsing, then downloads the zip, compares size and digests, and leaves the unpacked exe
 * plus a small record in the install folder. Swapping that exe in, rolling back and cleaning up
 * are separate calls that work from those files, so they also work after a restart. The checker's
 * thread and its callers share one State object, whose mutex is held for short reads and writes
 * but not during network work.
 */
#include "core/updater.h"

#include "core/app_info.h"
#include "core/crypto.h"
#include "core/ed25519.h"
#include "core/install.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/site.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/threads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#ifndef TESSAL_UPDATE_KEY_PRIMARY
#error "the release keys come from the build (TESSAL_UPDATE_KEY_PRIMARY, TESSAL_UPDATE_KEY_BACKUP)"
#endif

namespace tessal::core {

namespace {

using Json = nlohmann::ordered_json;

QString component() {
    return QStringLiteral("update");
}

QString str(const char16_t* text) {
    return QString::fromUtf16(text);
}

QString download_cancelled() {
    return QStringLiteral("download cancelled (shutting down)");
}

std::u16string native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdU16String();
}

QString in_folder(const QString& folder, const QString& name) {
    return folder + u'/' + name;
}

// Prefers the message the error carries and falls back to its general text when that is empty, so
// a log line does not end in nothing after the colon.
QString os_text(const platform::OsError& error) {
    return QString::fromStdU16String(error.message.empty() ? error.text() : error.message);
}

// The pattern must cover the whole text. An unanchored search would let a 64-digit digest be found
// inside a longer string, or a version inside a sentence.
bool matches(const QString& pattern, const QString& text) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

// Only lower-case digits pass. The digests computed here come from toHex, which writes lower case,
// and are compared as plain strings, so an upper-case digest would fail to match later with a
// misleading message.
bool is_hex_digest(const Json& value) {
    return value.is_string() && matches(QStringLiteral("[0-9a-f]{64}"), QString::fromStdString(value.get<std::string>()));
}

// Used for error messages: a string is shown without its quotes, anything else as JSON text.
QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(json_text(value));
}

// The site's host, "tessal.ai", as messages name it.
QString site_name() {
    return str(SITE_HOST);
}

bool host_is_site(const QString& host) {
    const QString h = host.toLower();
    return h == site_name() || h.endsWith(u'.' + site_name());
}

// The part of an address up to and including its last "/".
QString folder_of(const QString& url) {
    // With no "/" at all lastIndexOf gives -1, so left(0) returns an empty string.
    return url.left(url.lastIndexOf(u'/') + 1);
}

// "\" and "/" alike; no ".." component, not rooted, and inside a folder.
bool is_member_path(const Json& value) {
    if (!value.is_string()) {
        return false;
    }
    QString path = QString::fromStdString(value.get<std::string>());
    // Both slashes are folded first so that a back slash cannot hide a ".." component or a leading
    // root from the tests below.
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/') || !path.endsWith(u'/' + str(EXE_NAME))) {
        return false;
    }
    // Whole components are compared, so a name such as "a..b" passes while "x/../y" does not.
    for (const QString& part : path.split(u'/')) {
        if (part == u"..") {
            return false;
        }
    }
    return true;
}

QString member_name(QString name) {
    return name.replace(u'\\', u'/');
}

// Hashes in blocks of CHUNK bytes, so the exe is not held in memory as a whole. Throws UpdateError
// when the file cannot be opened or read.
QString hex_sha256_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UpdateError(QStringLiteral("could not read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    }
    Sha256Stream hash;
    for (;;) {
        const QByteArray block = file.read(CHUNK);
        if (block.isEmpty()) {
            break;
        }
        hash.update(block);
    }
    // read returns an empty block both at the end and on a failure. Without this test a read error
    // halfway would yield the digest of a truncated file.
    if (file.error() != QFileDevice::NoError) {
        throw UpdateError(QStringLiteral("could not read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    }
    return QString::fromLatin1(hash.finish().toHex());
}

// For clean-up on paths that already succeed or fail for another reason; the outcome of the
// removal must not replace that result.
void remove_quietly(platform::Files& files, const QString& path) {
    (void)files.remove(native(path));
}

// Removes a file; a failure other than absence is logged.
void remove_logged(platform::Files& files, const QString& path) {
    const auto removed = files.remove(native(path));
    if (!removed.ok() && removed.error().code != platform::kErrorFileNotFound) {
        log(component(), QStringLiteral("could not remove %1: %2").arg(QFileInfo(path).fileName(), os_text(removed.error())));
    }
}

// A file written block by block through the file layer, so its faults and
// Windows' files in use are seen: the first block creates or truncates it.
class BlockWriter {
public:
    // Creates the file at once, before any bytes arrive, so a folder that cannot be written fails
    // before the download or the unpacking starts.
    BlockWriter(platform::Files& files, const QString& path) : files_(files), path_(native(path)) {
        if (const auto created = files_.write_all(path_, {}); !created.ok()) {
            throw UpdateError(QStringLiteral("download failed: %1").arg(os_text(created.error())));
        }
    }
    // The reason it failed, or nothing.
    std::optional<QString> write(QByteArrayView bytes) {
        // The failure is returned and not thrown, because download_and_stage calls this from
        // inside the HTTP client's callback, where an exception must not pass through.
        // unpack_member has no such limit and throws the text itself.
        const auto written = files_.append(path_, std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
        if (!written.ok()) {
            return QStringLiteral("download failed: %1").arg(os_text(written.error()));
        }
        return std::nullopt;
    }

private:
    platform::Files& files_;
    std::u16string path_;
};

// The zip opened for reading, or the reason it could not be. On Windows it
// is opened by its wide name: a narrow one would be read as UTF-8 by libzip
// there, and a profile folder the ANSI code page cannot spell would fail.
zip_t* open_zip(const QString& zip_path, QString& why) {
    zip_error_t error;
    zip_error_init(&error);
#ifdef _WIN32
    const std::wstring name = QDir::toNativeSeparators(zip_path).toStdWString();
    zip_source_t* source = zip_source_win32w_create(name.c_str(), 0, -1, &error);
#else
    zip_source_t* source = zip_source_file_create(QFile::encodeName(zip_path).constData(), 0, -1, &error);
#endif
    // On success the archive takes over the source. On failure the source still belongs to this
    // function and is freed below; freeing it in both cases would release it twice.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        // The text is copied into a QString here because zip_error_fini below may release the
        // memory it points to.
        why = QString::fromUtf8(zip_error_strerror(&error));
    }
    zip_error_fini(&error);
    return archive;
}

}  // namespace

// Copies one member of the zip to out_path and returns the SHA-256 of the bytes written, as
// lower-case hex. The digest is not judged here; the caller compares it. When this throws, a
// partly written out_path stays behind, and download_and_stage removes it through its PartialFiles
// guard.
QString unpack_member(platform::Files& files, const QString& zip_path, const QString& exe, const QString& out_path,
                      const std::atomic<bool>& stop) {
    QString why;
    zip_t* archive = open_zip(zip_path, why);
    if (!archive) {
        throw UpdateError(QStringLiteral("download failed: %1").arg(why));
    }
    // Destructors run in reverse order, so MemberCloser further down closes the member before this
    // one closes the archive it belongs to. zip_discard fits because nothing in the archive is
    // changed.
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{archive};
    // The manifest and the zip may use different slashes, so both names are folded to "/" before
    // comparing. "Hub\a.exe" in one finds "Hub/a.exe" in the other. The first matching entry wins.
    const QString wanted = member_name(exe);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_int64_t index = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name && member_name(QString::fromUtf8(name)) == wanted) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        throw UpdateError(QStringLiteral("%1 is not in the downloaded zip").arg(exe));
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        throw UpdateError(QStringLiteral("download failed: %1").arg(QString::fromUtf8(zip_strerror(archive))));
    }
    // An early refusal based on the size the zip declares. That figure may be absent or untrue, so
    // the loop below also counts the bytes that really come out.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(MAX_ZIP_BYTES)) {
        throw UpdateError(QStringLiteral("exe in the zip is too large"));
    }
    zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!member) {
        throw UpdateError(QStringLiteral("download failed: %1").arg(QString::fromUtf8(zip_strerror(archive))));
    }
    struct MemberCloser {
        zip_file_t* f;
        ~MemberCloser() { zip_fclose(f); }
    } member_closer{member};
    BlockWriter out(files, out_path);
    Sha256Stream hash;
    QByteArray block(static_cast<qsizetype>(CHUNK), '\0');
    std::int64_t total = 0;
    for (;;) {
        // Checked once per block, so a shutdown waits for at most one block's unpacking and
        // writing.
        if (stop.load()) {
            throw UpdateError(download_cancelled());
        }
        const zip_int64_t got = zip_fread(member, block.data(), static_cast<zip_uint64_t>(CHUNK));
        if (got < 0) {
            throw UpdateError(QStringLiteral("download failed: %1").arg(QString::fromUtf8(zip_file_strerror(member))));
        }
        if (got == 0) {
            break;
        }
        total += got;
        // Tested before the block is written, so the output file does not grow past MAX_ZIP_BYTES
        // even when a small zip expands enormously.
        if (total > MAX_ZIP_BYTES) {
            throw UpdateError(QStringLiteral("exe in the zip is too large"));
        }
        const QByteArrayView piece(block.constData(), static_cast<qsizetype>(got));
        hash.update(piece);
        if (const auto error = out.write(piece)) {
            throw UpdateError(*error);
        }
    }
    return QString::fromLatin1(hash.finish().toHex());
}

namespace {

// The set-aside copy's name carries the UTC time of the swap in short digit
// groups (2026-12-16-214501): a run of seven digits or more is what the log
// masks as a record number, and the name must read in the log as it is on
// disk.
QString set_aside_stamp() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// The address lies in the folder `folder` (an address ending in "/") as a
// server resolves it: the same scheme, host and port, no user part, and a
// path below the folder's with no "." or ".." segment, written or
// percent-encoded, and no back slash or encoded slash.
bool inside_folder(const QString& address, const QString& folder) {
    // The text must start with the folder, but that alone proves little: "/downloads/%2e%2e/x.zip"
    // also starts with "/downloads/" and yet a server may resolve it outside. The parsed parts are
    // therefore compared as well.
    if (!address.startsWith(folder)) {
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    // An empty folder, as when no override is set, passes the prefix test above but gives an
    // invalid base here and is refused.
    const QUrl base(folder, QUrl::StrictMode);
    if (!url.isValid() || !base.isValid() || url.scheme() != base.scheme() || url.host() != base.host() ||
        url.port() != base.port() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    // An encoded separator would survive the split below as part of one segment, while a server
    // might treat it as a real separator, so either form ends the test.
    if (path.contains(u'\\') || path.contains(QStringLiteral("%5c"), Qt::CaseInsensitive) ||
        path.contains(QStringLiteral("%2f"), Qt::CaseInsensitive)) {
        return false;
    }
    // Decoding comes before the split so that "%2e%2e" is seen as the segment ".." it stands for.
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    for (const QString& segment : decoded.split(u'/')) {
        if (segment == u"." || segment == u"..") {
            return false;
        }
    }
    return path.startsWith(base.path(QUrl::FullyEncoded));
}

}  // namespace

QString manifest_url_public() {
    return str(SITE_URL) + QStringLiteral("/downloads/hub-latest.json");
}

QString download_prefix() {
    return str(SITE_URL) + QStringLiteral("/downloads/");
}

// Built once, on first use. The order is the order in which verify_signature tries the keys; a
// signature by either one is accepted, and the id ends up in the log and in the staged record.
const std::vector<ReleaseKey>& release_keys() {
    static const std::vector<ReleaseKey> keys = {
        {QStringLiteral("primary"), QByteArray::fromHex(TESSAL_UPDATE_KEY_PRIMARY)},
        {QStringLiteral("backup"), QByteArray::fromHex(TESSAL_UPDATE_KEY_BACKUP)},
    };
    return keys;
}

bool is_private_channel(Edition edition) {
    return edition == Edition::Personal;
}

// An unset variable and a value that is_update_address refuses both give an empty string, so a bad
// override is ignored and manifest_url goes on to the edition's ordinary address.
QString override_url(const platform::Environment& env) {
    const auto value = env.variable(URL_ENV);
    if (!value) {
        return {};
    }
    const QString url = QString::fromStdU16String(*value).trimmed();
    return is_update_address(url) ? url : QString();
}

// The override wins over both channels. The result is empty when the private channel has no usable
// address, which update_facts reports as NoAddress.
QString manifest_url(const platform::Environment& env, Edition edition, const QString& private_value) {
    if (const QString over = override_url(env); !over.isEmpty()) {
        return over;
    }
    if (is_private_channel(edition)) {
        return private_manifest_url(private_value);
    }
    return manifest_url_public();
}

// Turns what a person typed into a manifest address, or an empty string if it cannot be one.
// Accepted are a drive path, a share path, a file: address, https, and http to the loopback host.
// A value not ending in ".json" is taken as a folder, and PRIVATE_MANIFEST_NAME is added to it.
QString private_manifest_url(const QString& value) {
    QString text = value.trimmed();
    // Strips one pair of quotes, as around a pasted path. The size test keeps a lone quote
    // character, which both starts and ends with a quote, from being treated as a pair.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2);
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // A drive path needs a slash after the colon, so "D:hub" is not one. A share needs two back
    // slashes, a server name and a further separator, so "\\nas" alone is refused by the scheme
    // test below.
    const bool drive = matches(QStringLiteral("[A-Za-z]:[\\\\/].*"), text);
    const bool share = matches(QStringLiteral("\\\\\\\\[^\\\\/]+[\\\\/].*"), text);
    if (drive || share) {
        QString path = text;
        if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
            while (path.endsWith(u'/') || path.endsWith(u'\\')) {
                path.chop(1);
            }
            path += u'\\' + str(PRIVATE_MANIFEST_NAME);
        }
        path.replace(u'\\', u'/');
        QUrl url;
        url.setScheme(QStringLiteral("file"));
        if (share) {
            // For \\nas\pub\m.json the path is now //nas/pub/m.json; dropping two characters and
            // cutting at the next slash gives host nas and path /pub/m.json.
            const QString rest = path.mid(2);
            const auto slash = rest.indexOf(u'/');
            url.setHost(rest.left(slash));
            url.setPath(rest.mid(slash));
        } else {
            // A file: path starts with a slash, so D:/hub/m.json is stored as /D:/hub/m.json.
            url.setPath(u'/' + path);
        }
        // A share must have kept its host and a drive path must have none. A server name that QUrl
        // rejects leaves the host empty, and the address would then point at a local path instead.
        if (!url.isValid() || url.host().isEmpty() != !share) {
            return {};
        }
        // The encoded form is returned, so spaces and characters such as "#" in a folder name
        // remain part of the path; file_url_path decodes them again.
        return QString::fromUtf8(url.toEncoded());
    }
    const bool https = text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    const bool file = text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
    const bool loopback = text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive);
    if (!https && !file && !loopback) {
        return {};
    }
    // The host as the client parses it: "http://127.0.0.1:80@host/" names host.
    if ((https || loopback) && !is_update_address(text)) {
        return {};
    }
    // parse_address is dereferenced only for addresses that is_update_address has just accepted;
    // file: addresses take their host from QUrl instead.
    const QString host = file ? QUrl(text).host() : parse_address(text)->host;
    if (host_is_site(host)) {
        return {};  // the personal build is never published there
    }
    if (!text.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        while (text.endsWith(u'/')) {
            text.chop(1);
        }
        text += u'/' + str(PRIVATE_MANIFEST_NAME);
    }
    return text;
}

bool is_version_text(const QString& text) {
    return matches(QStringLiteral("[0-9]{1,4}(\\.[0-9]{1,6}){1,3}"), text);
}

// An empty current stands for the running program's own version. An equal version is not newer, so
// the same release is not downloaded again.
bool is_newer(const QString& candidate, const QString& current) {
    return compare_versions(candidate, current.isEmpty() ? str(APP_VERSION) : current) > 0;
}

// Returns the id of the first key that verifies the signature over the exact bytes received. The
// manifest must not be decoded or reformatted beforehand, since any changed byte breaks the match.
// White space around the base64 text, such as a final line break, is allowed.
QString verify_signature(QByteArrayView raw, QByteArrayView signature_text, const std::vector<ReleaseKey>& keys) {
    const auto signature = base64_decode(signature_text.toByteArray().trimmed());
    if (!signature) {
        throw UpdateError(QStringLiteral("manifest signature is not base64"));
    }
    for (const ReleaseKey& key : keys) {
        if (ed25519::verify(key.key, raw, *signature)) {
            return key.id;
        }
    }
    throw UpdateError(QStringLiteral("manifest signature does not match any release key"));
}

// Checks the signature first, then each field, and throws UpdateError at the first that does not
// fit; a Manifest is returned only when all have passed. source is the address the manifest came
// from and is needed on the private channel. override, if not empty, lets a public manifest name a
// download beside itself.
Manifest parse_manifest(QByteArrayView raw, QByteArrayView signature_text, const std::vector<ReleaseKey>& keys,
                        Edition edition, const QString& source, const QString& override) {
    if (raw.size() > MAX_MANIFEST_BYTES) {
        throw UpdateError(QStringLiteral("manifest is too large"));
    }
    Manifest m;
    // Comes before any parsing, so the JSON parser sees only bytes that one of the release keys
    // has signed.
    m.key_id = verify_signature(raw, signature_text, keys);
    Json doc;
    // A byte-order mark is no JSON, whatever a lenient parser makes of it.
    if (raw.startsWith("\xEF\xBB\xBF")) {
        throw UpdateError(QStringLiteral("manifest is not JSON"));
    }
    try {
        doc = Json::parse(raw.begin(), raw.end());
    } catch (const Json::exception&) {
        throw UpdateError(QStringLiteral("manifest is not JSON"));
    }
    if (!doc.is_object()) {
        throw UpdateError(QStringLiteral("manifest is not an object"));
    }
    const Json none;
    // A missing field reads as JSON null, which then fails that field's own type test. The
    // contains test also keeps operator[] from inserting: ordered_json holds its members in a
    // vector, and an insertion could invalidate the references kept below. none lives outside the
    // lambda so that a reference to it stays valid.
    auto field = [&](const char* name) -> const Json& { return doc.contains(name) ? doc[name] : none; };
    const Json& schema = field("schema");
    // Compared as a number, so a schema written as 1.0 equals 1, while the string "1" is refused.
    if (!schema.is_number() || schema.get<double>() != MANIFEST_SCHEMA) {
        throw UpdateError(QStringLiteral("unknown manifest schema '%1'").arg(text_of(schema)));
    }
    if (field("product") != Json(str(PRODUCT).toStdString())) {
        throw UpdateError(QStringLiteral("manifest is for another product"));
    }
    const QString running = edition_name(edition);
    if (field("edition") != Json(running.toStdString())) {
        throw UpdateError(QStringLiteral("manifest is for the '%1' edition").arg(text_of(field("edition"))));
    }
    const Json& version = field("version");
    if (!version.is_string() || !is_version_text(QString::fromStdString(version.get<std::string>()))) {
        throw UpdateError(QStringLiteral("manifest version is malformed"));
    }
    m.version = QString::fromStdString(version.get<std::string>());
    const Json& url = field("url");
    const QString url_text = url.is_string() ? QString::fromStdString(url.get<std::string>()) : QString();
    if (is_private_channel(edition)) {
        if (source.isEmpty()) {
            throw UpdateError(QStringLiteral("a personal manifest is read only from the private update address"));
        }
        // A bare file name only: with no slash allowed, the zip must lie in the manifest's own
        // folder. With a manifest at D:/hub/m.json, "hub-1.5.zip" names D:/hub/hub-1.5.zip.
        if (!url.is_string() || !matches(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]*\\.zip"), url_text)) {
            throw UpdateError(QStringLiteral("manifest download must be a zip file name next to the manifest"));
        }
        m.url = folder_of(source) + url_text;
    } else {
        // Two places are allowed: the site's downloads folder and, when an override is set, the
        // folder that holds the overriding manifest.
        const bool on_site = url.is_string() && inside_folder(url_text, download_prefix());
        const bool beside_override = url.is_string() && !override.isEmpty() && inside_folder(url_text, folder_of(override));
        if (!on_site && !beside_override) {
            throw UpdateError(QStringLiteral("manifest download URL is not on %1/downloads").arg(site_name()));
        }
        m.url = url_text;
    }
    if (!is_hex_digest(field("sha256"))) {
        throw UpdateError(QStringLiteral("manifest sha256 is malformed"));
    }
    if (!is_hex_digest(field("exeSha256"))) {
        throw UpdateError(QStringLiteral("manifest exeSha256 is malformed"));
    }
    m.sha256 = QString::fromStdString(field("sha256").get<std::string>());
    m.exe_sha256 = QString::fromStdString(field("exeSha256").get<std::string>());
    const Json& size = field("size");
    // The parser stores non-negative integers as unsigned, so those are compared as unsigned
    // first; a value above the signed range would turn negative if cast too early. A size of 0
    // passes this test and is caught by the one after the conversion.
    if (!size.is_number_integer() || (size.is_number_unsigned() ? size.get<std::uint64_t>() > static_cast<std::uint64_t>(MAX_ZIP_BYTES)
                                                                 : (size.get<std::int64_t>() < 1 || size.get<std::int64_t>() > MAX_ZIP_BYTES))) {
        throw UpdateError(QStringLiteral("manifest size is out of range"));
    }
    m.size = size.is_number_unsigned() ? static_cast<std::int64_t>(size.get<std::uint64_t>()) : size.get<std::int64_t>();
    if (m.size < 1) {
        throw UpdateError(QStringLiteral("manifest size is out of range"));
    }
    if (!is_member_path(field("exe"))) {
        throw UpdateError(QStringLiteral("manifest exe path is malformed"));
    }
    // Kept with the slashes the manifest uses; unpack_member folds them when it searches the zip.
    m.exe = QString::fromStdString(field("exe").get<std::string>());
    m.edition = running;
    return m;
}

namespace {

// The manifest or its signature; a stop ends the check, not a download.
QByteArray read_manifest_part(UpdateOpener& opener, const QString& url, std::int64_t cap, const std::atomic<bool>& stop) {
    try {
        return read_capped(opener, url, cap, stop);
    } catch (const FetchCancelled&) {
        throw UpdateError(QStringLiteral("manifest fetch cancelled (shutting down)"));
    }
}

}  // namespace

// Reads the manifest for the override or the edition's fixed address. Network failures leave as
// FetchError, all other refusals as UpdateError.
Manifest fetch_manifest(const platform::Environment& env, UpdateOpener& opener, Edition edition,
                        const std::vector<ReleaseKey>& keys, const std::atomic<bool>& stop) {
    // No private value is passed, so on the private channel only an override gives an address
    // here; a configured private address goes through fetch_private_manifest.
    const QString url = manifest_url(env, edition, {});
    if (url.isEmpty()) {
        throw UpdateError(QStringLiteral("no update address is set for this edition"));
    }
    const QByteArray raw = read_manifest_part(opener, url, MAX_MANIFEST_BYTES, stop);
    // The signature lies at the manifest's address with SIGNATURE_SUFFIX added, so both files must
    // be published together.
    const QByteArray signature = read_manifest_part(opener, url + str(SIGNATURE_SUFFIX), MAX_SIGNATURE_BYTES, stop);
    return parse_manifest(raw, signature, keys, edition, url, override_url(env));
}

Manifest fetch_private_manifest(const QString& address, UpdateOpener& opener, Edition edition,
                                const std::vector<ReleaseKey>& keys, const std::atomic<bool>& stop) {
    // The shared_ptr only borrows the caller's opener: its deleter does nothing, because the
    // caller still owns the object. The reader must therefore not outlive this call.
    const auto reader = private_opener(std::shared_ptr<UpdateOpener>(&opener, [](UpdateOpener*) {}));
    try {
        const QByteArray raw = read_manifest_part(*reader, address, MAX_MANIFEST_BYTES, stop);
        const QByteArray signature = read_manifest_part(*reader, address + str(SIGNATURE_SUFFIX), MAX_SIGNATURE_BYTES, stop);
        return parse_manifest(raw, signature, keys, edition, address);
    } catch (const FetchError& e) {
        // A missing signature counts the same as a missing manifest. ManifestMissing lets
        // check_once treat "nothing published yet" more quietly than a real failure.
        if (e.not_found()) {
            throw ManifestMissing();
        }
        throw;
    }
}

// Downloads the zip under a partial name, verifies it, unpacks the exe under another partial name,
// verifies that too, and only then gives it the staged name and writes its record. Returns the
// staged path. Failures of the network, the files or the checks all leave as UpdateError.
QString download_and_stage(platform::Files& files, const Manifest& manifest, const QString& folder,
                           UpdateOpener& opener, const std::atomic<bool>& stop) {
    const QString zip_part = in_folder(folder, str(STAGED_ZIP) + str(PARTIAL_SUFFIX));
    const QString exe_part = in_folder(folder, str(STAGED_EXE) + str(PARTIAL_SUFFIX));
    const QString staged = in_folder(folder, str(STAGED_EXE));
    // Removes both partial files on every way out, including exceptions. After success the exe has
    // already been moved away, so its removal finds nothing and the result is ignored.
    struct PartialFiles {
        platform::Files& files;
        QString zip, exe;
        ~PartialFiles() {
            remove_quietly(files, zip);
            remove_quietly(files, exe);
        }
    } partial{files, zip_part, exe_part};
    try {
        if (const auto made = files.create_folders(native(folder)); !made.ok()) {
            throw UpdateError(QStringLiteral("download failed: %1").arg(os_text(made.error())));
        }
        BlockWriter out(files, zip_part);
        Sha256Stream hash;
        // The client may deliver small pieces; they are gathered here until CHUNK bytes are
        // reached, so the file layer is not called for each piece.
        QByteArray block;
        std::int64_t total = 0;
        // The sink runs inside the HTTP client: it notes why it stopped and
        // returns false instead of throwing through the client.
        std::optional<QString> refused;
        auto write_block = [&] {
            if (stop.load()) {
                refused = download_cancelled();
                return false;
            }
            // The same bytes go to the digest and to the file, so the digest describes what was
            // written without reading the zip again.
            hash.update(block);
            if ((refused = out.write(block))) {
                return false;
            }
            block.clear();
            return true;
        };
        opener.fetch(manifest.url, [&](QByteArrayView piece) {
            // Counted before the piece is stored, so no more than the signed size reaches the
            // disk. With a size of 1000, 900 bytes received and a piece of 200, the total becomes
            // 1100 and the transfer stops with the file still short of 1000.
            total += piece.size();
            if (total > manifest.size) {
                refused = QStringLiteral("download is larger than the manifest says");
                return false;
            }
            block.append(piece);
            // True while the buffer has room; once it is full, the outcome of the write decides
            // whether the transfer goes on.
            return block.size() < CHUNK || write_block();
        }, stop);
        // The last bytes seldom fill a whole block and would otherwise be missing from both the
        // file and the digest.
        if (!refused && !block.isEmpty()) {
            write_block();
        }
        // Asked before the size test, since a transfer stopped by the sink is usually also short,
        // and the message should give the real cause.
        if (refused) {
            throw UpdateError(*refused);
        }
        if (total != manifest.size) {
            throw UpdateError(QStringLiteral("download is %1 bytes, manifest says %2").arg(total).arg(manifest.size));
        }
        if (QString::fromLatin1(hash.finish().toHex()) != manifest.sha256) {
            throw UpdateError(QStringLiteral("download does not match the manifest's sha256"));
        }
        // The exe has its own signed digest, compared while it still bears its partial name. A
        // mismatch leaves the staged name untouched.
        if (unpack_member(files, zip_part, manifest.exe, exe_part, stop) != manifest.exe_sha256) {
            throw UpdateError(QStringLiteral("exe does not match the manifest's exeSha256"));
        }
        if (const auto moved = files.move(native(exe_part), native(staged), true); !moved.ok()) {
            throw UpdateError(QStringLiteral("download failed: %1").arg(os_text(moved.error())));
        }
        // Written last: staged_version needs both the exe and this record, so an interruption
        // between the two steps does not show a finished update.
        Json record;
        record["version"] = manifest.version.toStdString();
        record["exeSha256"] = manifest.exe_sha256.toStdString();
        record["keyId"] = manifest.key_id.toStdString();
        record["stagedAt"] = QDateTime::currentSecsSinceEpoch();
        const std::string text = json_text(record);
        if (const auto written = files.write_all(native(in_folder(folder, str(STAGED_INFO))), text); !written.ok()) {
            remove_quietly(files, staged);  // a staged exe without its record is no update
            throw UpdateError(QStringLiteral("download failed: %1").arg(os_text(written.error())));
        }
        return staged;
    } catch (const FetchCancelled&) {
        // FetchCancelled is itself an UpdateError with a general text; it is replaced here to say
        // that a download ended. Other UpdateErrors pass through unchanged.
        throw UpdateError(download_cancelled());
    } catch (const FetchError& e) {
        throw UpdateError(QStringLiteral("download failed: %1").arg(e.text()));
    }
}

namespace {

// A missing file, unreadable JSON and JSON that is not an object all give nothing, so callers need
// only one test.
std::optional<Json> staged_record(const QString& folder) {
    QFile file(in_folder(folder, str(STAGED_INFO)));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    try {
        Json doc = Json::parse(bytes.begin(), bytes.end());
        if (doc.is_object()) {
            return doc;
        }
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

}  // namespace

// The version waiting in the folder, or nothing unless both the exe and a record with a
// well-formed version are there. The exe's digest is not compared here, which keeps the call
// cheap; apply_staged does that before the swap.
std::optional<QString> staged_version(const QString& folder) {
    if (!QFileInfo(in_folder(folder, str(STAGED_EXE))).isFile()) {
        return std::nullopt;
    }
    const auto record = staged_record(folder);
    if (!record || !record->contains("version") || !(*record)["version"].is_string()) {
        return std::nullopt;
    }
    const QString version = QString::fromStdString((*record)["version"].get<std::string>());
    if (!is_version_text(version)) {
        return std::nullopt;
    }
    return version;
}

// Puts the staged exe in place of the installed one: hash it again, move the installed exe aside,
// move the staged one in, then update the files beside it. Throws UpdateError if nothing was
// installed. The result holds the installed path, the new version and the path of the program that
// was replaced.
AppliedUpdate apply_staged(platform::Files& files, const QString& folder, const QString& running_exe) {
    const auto version = staged_version(folder);
    if (!version) {
        throw UpdateError(QStringLiteral("no complete update is staged"));
    }
    const auto record = staged_record(folder);
    if (!record || !record->contains("exeSha256") || !(*record)["exeSha256"].is_string()) {
        throw UpdateError(QStringLiteral("staged update record is unreadable"));
    }
    const QString staged = in_folder(folder, str(STAGED_EXE));
    const QString info = in_folder(folder, str(STAGED_INFO));
    QString digest;
    try {
        digest = hex_sha256_of_file(staged);
    } catch (const UpdateError&) {
        // An exe that cannot be read leaves an empty digest, which does not match the 64 digits
        // download_and_stage recorded, so it is discarded like a changed one.
        digest.clear();
    }
    if (digest != QString::fromStdString((*record)["exeSha256"].get<std::string>())) {
        remove_quietly(files, staged);
        remove_quietly(files, info);
        throw UpdateError(QStringLiteral("staged exe changed on disk since it was verified; discarded"));
    }
    const QString installed = in_folder(folder, str(EXE_NAME));
    const QString aside = in_folder(folder, str(OLD_PREFIX) + set_aside_stamp() + QStringLiteral(".exe"));
    bool set_aside = false;
    // Windows lets a running exe be renamed but not overwritten, which is why it is moved aside
    // and not replaced directly. When no installed exe exists there is nothing to move, and
    // running_exe is returned as the previous program.
    if (files.stat(native(installed)).ok()) {
        if (const auto moved = files.move(native(installed), native(aside), false); !moved.ok()) {
            throw UpdateError(QStringLiteral("could not move the running exe aside: %1").arg(os_text(moved.error())));
        }
        set_aside = true;
    }
    if (const auto moved = files.move(native(staged), native(installed), true); !moved.ok()) {
        // The old exe goes back under its own name, since otherwise the folder would be left
        // without a program to start. The outcome is not checked; the error thrown below describes
        // the first failure.
        if (set_aside) {
            (void)files.move(native(aside), native(installed), false);
        }
        throw UpdateError(QStringLiteral("could not put the new exe in place: %1").arg(os_text(moved.error())));
    }
    // The staged exe is gone by now, so its record goes too; the version and edition files are
    // stamped only after the swap has succeeded.
    remove_quietly(files, info);
    stamp_version(files, in_folder(folder, str(VERSION_FILE)), *version);
    stamp_edition(files, in_folder(folder, str(EDITION_FILE)));
    log(component(), QStringLiteral("applied %1 over %2 (old copy set aside)")
                         .arg(*version, QFileInfo(running_exe.isEmpty() ? installed : running_exe).fileName()));
    return {installed, *version, set_aside ? aside : running_exe};
}

// Undoes a swap by moving the set-aside copy back over the installed exe, and returns the path
// where the previous program can now be found: the installed path on success, or previous
// unchanged when it was not moved. It does not throw UpdateError; a failed move is logged.
QString roll_back(platform::Files& files, const QString& folder, const QString& previous) {
    const QString installed = in_folder(folder, str(EXE_NAME));
    const QFileInfo set_aside(previous);
    // Only a file in this very folder that bears the set-aside prefix is moved. previous may also
    // be a program running from elsewhere, as when apply_staged found no installed exe, and that
    // file must stay where it is. Canonical paths make two spellings of one folder compare equal.
    const bool beside = QFileInfo(set_aside.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath() &&
                        set_aside.fileName().startsWith(str(OLD_PREFIX));
    if (!beside) {
        return previous;
    }
    if (const auto moved = files.move(native(previous), native(installed), true); !moved.ok()) {
        log(component(), QStringLiteral("could not put %1 back as %2: %3")
                             .arg(set_aside.fileName(), str(EXE_NAME), os_text(moved.error())));
        return previous;
    }
    // apply_staged stamped the new version, so the file must be set back; the version written is
    // the running program's own.
    stamp_version(files, in_folder(folder, str(VERSION_FILE)), str(APP_VERSION));
    log(component(), QStringLiteral("put %1 back as %2 (%3)").arg(set_aside.fileName(), str(EXE_NAME), str(APP_VERSION)));
    return installed;
}

// Removes set-aside copies and partial downloads, then a staged update that is no longer newer. It
// must not run during a download, whose partial files it would delete; start calls it before
// launching the thread.
void cleanup(platform::Files& files, const QString& folder) {
    const auto listed = files.list(native(folder));
    if (!listed.ok()) {
        return;
    }
    for (const platform::FileEntry& entry : listed.value()) {
        const QString name = QString::fromStdU16String(entry.name);
        if (entry.is_dir) {
            continue;
        }
        if ((name.startsWith(str(OLD_PREFIX)) && name.endsWith(QStringLiteral(".exe"))) ||
            name.endsWith(str(PARTIAL_SUFFIX))) {
            // A copy that is still in use may refuse to go; it is logged and tried again at the
            // next start.
            remove_logged(files, in_folder(folder, name));
        }
    }
    const auto staged = staged_version(folder);
    // Also true when only half of a staged pair exists or its record is unreadable. If 1.5 is
    // staged and 1.5 is running, both files go as well.
    if (!staged || !is_newer(*staged)) {
        for (const char16_t* name : {STAGED_EXE, STAGED_INFO}) {
            const QString path = in_folder(folder, str(name));
            if (QFileInfo::exists(path)) {
                remove_logged(files, path);
            }
        }
    }
}

// Says whether updates run and, if not, why. Only the first reason in the chain is reported: an
// unpackaged build with the setting off gives NotPackaged, not SettingOff. The channel and host
// are filled in either way.
UpdateFacts update_facts(const platform::Environment& env, bool packaged, bool installed, bool setting_on,
                         Edition edition, const QString& private_value) {
    UpdateFacts facts;
    facts.channel = is_private_channel(edition) ? UpdateChannel::Private : UpdateChannel::Public;
    const QString url = manifest_url(env, edition, private_value);
    // A file: address leaves the host empty, since no server is contacted by name over HTTP.
    if (const auto parsed = parse_address(url); parsed && (parsed->scheme == u"https" || parsed->scheme == u"http")) {
        facts.host = parsed->host;
    }
    if (!feature_enabled(u"self_update", edition)) {
        facts.stop = UpdateStop::NotShipped;
    } else if (!packaged) {
        facts.stop = UpdateStop::NotPackaged;
    } else if (!installed) {
        facts.stop = UpdateStop::NotInstalled;
    } else if (!setting_on) {
        facts.stop = UpdateStop::SettingOff;
    } else if (url.isEmpty()) {
        facts.stop = UpdateStop::NoAddress;
    } else {
        facts.stop = UpdateStop::Runs;
    }
    return facts;
}

bool enabled_for(const platform::Environment& env, bool packaged, bool installed, bool setting_on, Edition edition,
                 const QString& private_value) {
    return update_facts(env, packaged, installed, setting_on, edition, private_value).runs();
}

// --- the checker ---

// Everything the thread touches: it co-owns this, so a thread that missed
// its deadline never reaches into a destroyed checker.
struct UpdateChecker::State {
    State(platform::Os& o, Options opts) : os(o), options(std::move(opts)) {}

    void run();
    std::optional<QString> check_once(bool manual);
    void set_status(const QString& text, bool log_it, bool manual);
    std::optional<QString> ready() const {
        std::lock_guard lock(mutex);
        return ready_version;
    }

    platform::Os& os;
    Options options;
    std::function<void(const QString& status, bool manual)> on_status;
    // Held for a whole check, download included, and taken before mutex. The callbacks run while
    // it is held, so a callback must not call check_once, which would lock it again on the same
    // thread; check_now is the call for that.
    std::mutex check_mutex;  // one check at a time
    // Guards the flags, the status text, the ready version and the times below. It is not
    // recursive and must be free when set_status or ready is called, as both lock it themselves.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Remembers a wake-up sent while the thread was busy; a notification alone would be lost when
    // nobody waits.
    bool woken = false;
    bool stopping = false;
    bool manual_pending = false;
    // Atomic because transfers and unpacking poll it without the mutex; stopping is its
    // counterpart for the waiting loop.
    std::atomic<bool> stop_flag{false};
    QString last_status = QStringLiteral("not checked yet");
    std::optional<QString> ready_version;
    std::optional<std::int64_t> last_checked;
    // Keeps a private address with nothing published from filling the log with the same line at
    // each check. A manifest that is read successfully clears it.
    bool missing_logged = false;
    std::thread thread;
    // Becomes ready when the thread's work is done. std::thread::join has no time limit, so stop
    // waits on this first.
    std::shared_future<void> finished;
};

UpdateChecker::UpdateChecker(platform::Os& os, Options options)
    : state_(std::make_shared<State>(os, std::move(options))), on_status(state_->on_status) {
    // Without an opener from the caller, real HTTPS is used.
    if (!state_->options.opener) {
        state_->options.opener = std::make_shared<CurlOpener>();
    }
}

UpdateChecker::~UpdateChecker() {
    // Leaves the thread joined or detached; destroying a std::thread that is still joinable would
    // end the process.
    stop();
}

const QString& UpdateChecker::folder() const {
    return state_->options.folder;
}

QString UpdateChecker::last_status() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_status;
}

std::optional<QString> UpdateChecker::ready_version() const {
    return state_->ready();
}

void UpdateChecker::clear_ready_version() {
    std::lock_guard lock(state_->mutex);
    state_->ready_version.reset();
}

std::optional<std::int64_t> UpdateChecker::last_checked() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_checked;
}

// Stores the text, logs it if asked or if a person started the check, then tells the callback. The
// mutex is released before the callback runs, so the callback may read last_status or
// ready_version. An exception from it is logged and does not end the check.
void UpdateChecker::State::set_status(const QString& text, bool log_it, bool manual) {
    {
        std::lock_guard lock(mutex);
        last_status = text;
    }
    if (log_it || manual) {
        log(component(), text);
    }
    if (on_status) {
        try {
            on_status(text, manual);
        } catch (const std::exception& e) {
            log(component(), QStringLiteral("status callback failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

// Cleans the folder, announces an update left staged by an earlier run without asking the network,
// and starts the thread. A second call while a thread exists repeats the first two steps but
// starts no other thread.
void UpdateChecker::start() {
    cleanup(state_->os.files(), state_->options.folder);
    if (const auto staged = staged_version(state_->options.folder); staged && is_newer(*staged)) {
        std::lock_guard lock(state_->mutex);
        state_->ready_version = staged;
        state_->last_status = QStringLiteral("%1 is ready").arg(*staged);
    }
    std::lock_guard lock(state_->mutex);
    if (state_->thread.joinable()) {
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    state_->finished = done->get_future().share();
    // The thread captures its own share of the state and not the checker. done is fulfilled after
    // run returns, which is what stop waits for.
    state_->thread = std::thread([state = state_, done] {
        state->os.threads().set_current_name(u"TessalHub-update");
        state->run();
        done->set_value();
    });
}

// Asks the thread to end and waits up to deadline_s seconds. True means it has ended or there was
// none; false means it was left to finish alone. The flags are not cleared again, so a thread
// started afterwards would end at once.
bool UpdateChecker::stop(double deadline_s) {
    {
        std::lock_guard lock(state_->mutex);
        // Two flags are needed: stopping ends the loop in run, and stop_flag breaks off a transfer
        // or unpacking already under way. woken cuts the current wait short.
        state_->stopping = true;
        state_->stop_flag = true;
        state_->woken = true;
    }
    state_->wake.notify_all();
    if (!state_->thread.joinable()) {
        return true;
    }
    const bool ended = state_->finished.wait_for(std::chrono::duration<double>(deadline_s)) == std::future_status::ready;
    if (ended) {
        state_->thread.join();
    } else {
        // Still inside a transfer that ignores the stop flag; it ends on its
        // own time-outs. Nothing but the process outlives it.
        log(component(), QStringLiteral("update thread did not stop in time"));
        state_->thread.detach();
    }
    return ended;
}

// Only leaves a request for the thread and returns at once. Several calls before the thread looks
// merge into one check; a call during a check leads to another right after it.
void UpdateChecker::check_now() {
    {
        std::lock_guard lock(state_->mutex);
        state_->manual_pending = true;
        state_->woken = true;
    }
    state_->wake.notify_all();
}

// Waits, checks, and waits again until stopped. The first wait is first_delay_s; later ones are
// the interval plus a random share of the jitter, so with 3600 and 600 the next check comes 3600
// to 4200 seconds after the last one ended.
void UpdateChecker::State::run() {
    std::mt19937_64 random(std::random_device{}());
    double wait_s = options.first_delay_s;
    for (;;) {
        bool manual = false;
        {
            std::unique_lock lock(mutex);
            // Returns at once if woken is already set, otherwise on a wake-up or when the time is
            // up. The predicate keeps a spurious wake-up from starting an early check.
            wake.wait_for(lock, std::chrono::duration<double>(wait_s), [&] { return woken; });
            woken = false;
            if (stopping) {
                return;
            }
            manual = manual_pending;
            manual_pending = false;
        }
        // Runs with the mutex released, so check_now, stop and the status getters are not held up
        // by a long download.
        check_once(manual);
        wait_s = options.interval_s + std::uniform_real_distribution<double>(0.0, options.jitter_s)(random);
    }
}

std::optional<QString> UpdateChecker::check_once(bool manual) {
    return state_->check_once(manual);
}

// One full check: returns the version that is ready to install, or nothing when the program is up
// to date or the check failed. Failures become status texts and are not thrown.
std::optional<QString> UpdateChecker::State::check_once(bool manual) {
    std::lock_guard check_lock(check_mutex);
    const QString folder = options.folder;
    const std::optional<QString> ready_now = ready();
    // An update already staged is reported again without asking the network. If its files have
    // since vanished or name another version, the comparison fails and a normal check follows.
    if (ready_now && staged_version(folder) == ready_now) {
        set_status(QStringLiteral("%1 is ready").arg(*ready_now), false, manual);
        return ready_now;
    }
    try {
        Manifest manifest;
        std::shared_ptr<UpdateOpener> opener = options.opener;
        if (!options.private_manifest.isEmpty()) {
            // Kept for the download as well, because the zip beside a private manifest may also
            // have a file: address.
            opener = private_opener(options.opener);
            manifest = fetch_private_manifest(options.private_manifest, *opener, options.edition, options.keys,
                                              stop_flag);
            std::lock_guard lock(mutex);
            missing_logged = false;
        } else {
            manifest = fetch_manifest(os.environment(), *opener, options.edition, options.keys, stop_flag);
        }
        {
            std::lock_guard lock(mutex);
            // Set once a manifest has been accepted, and also when nothing is published; a failed
            // check leaves the earlier time standing.
            last_checked = QDateTime::currentSecsSinceEpoch();
        }
        if (!is_newer(manifest.version)) {
            set_status(QStringLiteral("up to date (%1)").arg(str(APP_VERSION)), false, manual);
            return std::nullopt;
        }
        log(component(), QStringLiteral("%1 available (signed by the %2 key); downloading").arg(manifest.version, manifest.key_id));
        download_and_stage(os.files(), manifest, folder, *opener, stop_flag);
        {
            std::lock_guard lock(mutex);
            // Set only after staging has finished, so a version shown as ready has had its files
            // in place.
            ready_version = manifest.version;
        }
        set_status(QStringLiteral("%1 is ready").arg(manifest.version), true, manual);
        if (options.on_ready) {
            options.on_ready(manifest.version);
        }
        return manifest.version;
    } catch (const ManifestMissing& e) {
        // ManifestMissing is caught ahead of UpdateError, its base class, which would otherwise
        // take it and report a failed check.
        bool first = false;
        {
            std::lock_guard lock(mutex);
            last_checked = QDateTime::currentSecsSinceEpoch();
            first = !missing_logged;
            missing_logged = true;
        }
        set_status(e.message(), first, manual);
    } catch (const UpdateError& e) {
        set_status(QStringLiteral("check failed: %1").arg(e.message()), true, manual);
    } catch (const FetchError& e) {
        // Comes from reading the manifest; download_and_stage turns its own fetch failures into
        // UpdateError.
        set_status(QStringLiteral("check failed: %1: %2").arg(e.kind(), e.text()), true, manual);
    } catch (const std::exception& e) {
        set_status(QStringLiteral("check failed: error: %1").arg(QString::fromUtf8(e.what())), true, manual);
    }
    return std::nullopt;
}

}  // namespace tessal::core
