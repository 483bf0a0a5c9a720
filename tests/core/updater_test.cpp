/*
 * Covers the update path from signed manifest to replaced executable: verifying and parsing,
 * choosing the address, downloading, unpacking, staging beside the installed copy, applying, and
 * cleaning up at the next start. Release builds a zip with a manifest that matches it, and the
 * tests change one thing, sign the result again and compare the exact message. UpdateRig supplies
 * a temporary install folder; SecureChannel adds a local HTTPS server and PrivateChannel a file
 * folder as the source. Most refusals end by checking that nothing is left staged or half written
 * and that the running executable keeps its bytes.
 */
#include "core/updater.h"

#include "core/crypto.h"
#include "core/ed25519.h"
#include "core/install.h"
#include "core/json_text.h"
#include "core/log.h"
#include "platform/sim/desktop.h"
#include "platform/sim/files.h"
#include "support/file_bytes.h"
#include "support/eventually.h"
#include "support/https_test_server.h"
#include "support/log_capture.h"
#include "support/openssl_ed25519.h"
#include "support/system_root.h"
#include "support/update_test_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace tessal;
using core::Edition;
using core::UpdateError;
using Json = nlohmann::ordered_json;

namespace {

// The ids match those of the shipped keys, primary and backup, while the key bytes come from test
// seeds. The list is static, so the returned reference stays valid and the keys are derived once.
const std::vector<core::ReleaseKey>& test_keys() {
    static const std::vector<core::ReleaseKey> keys = {
        {"primary", core::ed25519::public_key(test::primary_test_seed())},
        {"backup", core::ed25519::public_key(test::backup_test_seed())},
    };
    return keys;
}

// Signs with OpenSSL rather than with the program's own Ed25519 code, so an error in that code
// cannot cancel itself out between signing and verifying.
QByteArray sign(const QByteArray& raw, const QByteArray& seed = test::primary_test_seed()) {
    return core::base64_encode(test::openssl_sign(seed, raw));
}

// The zip library borrows these bytes without copying them, so a Member has to outlive the closing
// of the archive.
struct Member {
    std::string name;
    QByteArray bytes;
};

// A standard zip; each member stored or deflated.
QByteArray make_zip(const std::vector<Member>& members, bool deflate = true) {
    // The folder and the zip in it are deleted on return, which is why the bytes are read back
    // into memory first.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("made.zip"));
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Member& m : members) {
        // The final 0 tells libzip not to free the buffer: it belongs to the Member, and libzip
        // reads it when the archive is closed.
        zip_source_t* src = zip_source_buffer(z, m.bytes.constData(), static_cast<zip_uint64_t>(m.bytes.size()), 0);
        // The name is stored as given, so tests can build entries with parent steps, leading
        // slashes or backslashes.
        const zip_int64_t index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // libzip writes the archive here. Reading the file before this call would find no finished
    // zip.
    zip_close(z);
    return test::read_bytes(dir.filePath("made.zip"));
}

// The digits come out in lower case, which matters because the manifest rules refuse upper-case
// hashes.
QString hex_sha(const QByteArray& bytes) {
    return QString::fromLatin1(core::sha256(bytes).toHex());
}

// 300,009 bytes, mostly one repeated letter, so the deflated zip is far smaller than the
// executable and the two sizes cannot be confused. The old build differs in content, so reading a
// path tells which build lies there.
const QByteArray kNewExe = QByteArray(300000, 'n') + "new build";
const QByteArray kOldExe = "old build, running";

// The zip is built once per Release and the manifest is derived from it on demand, so the two
// agree until a test alters one of them.
struct Release {
    QByteArray zip = make_zip({{"TessalHub/TessalHub.exe", kNewExe}});
    // Returns unsigned JSON for the caller to edit. The signature must be made after the edit,
    // over the serialised bytes, or the signature check fails before the edited field is looked
    // at.
    Json manifest(const QString& url, const QString& edition = "hipaa", const QString& version = "1.3.28") const {
        Json m;
        m["schema"] = 1;
        m["product"] = "TessalHub";
        m["edition"] = edition.toStdString();
        m["version"] = version.toStdString();
        m["url"] = url.toStdString();
        // Two hashes are needed: this one covers the zip as downloaded, exeSha256 the executable
        // after unpacking. A wrong value in either is caught at a different step.
        m["sha256"] = hex_sha(zip).toStdString();
        m["exeSha256"] = hex_sha(kNewExe).toStdString();
        m["size"] = zip.size();
        m["exe"] = "TessalHub/TessalHub.exe";
        return m;
    }
};

// The signature covers bytes and not JSON values, so the result has to be kept and both signed and
// served as it is.
QByteArray bytes_of(const Json& j) {
    return QByteArray::fromStdString(core::json_text(j));
}

// An install folder with the running executable and a checker's world.
class UpdateRig : public ::testing::Test {
protected:
    // The install folder lies one level below the temporary root, which lets a test notice files
    // that land beside it.
    void SetUp() override {
        folder_ = root_.filePath("app");
        test::write_bytes(folder_ + "/TessalHub.exe", kOldExe);
    }
    // A scripted environment keeps the variables of the machine that runs the tests out of the
    // address choice.
    platform::sim::ScriptedEnvironment& env() { return desk_.scripted_environment(); }
    // A verified 1.3.28 staged beside the installed copy, as a check leaves it.
    void stage_verified() const {
        // The hash in the record is that of the bytes written here. Applying hashes the file
        // again, so a test that changes the executable afterwards breaks that match.
        test::write_bytes(folder_ + "/TessalHub.update.exe", kNewExe);
        Json record;
        record["version"] = "1.3.28";
        record["exeSha256"] = hex_sha(kNewExe).toStdString();
        record["keyId"] = "primary";
        record["stagedAt"] = 1;
        test::write_bytes(folder_ + "/TessalHub.update.json", bytes_of(record));
    }
    // Matches finished staging files, the executable and its record, as well as partial downloads
    // and partial unpacking, both of which end in .part.
    QStringList staged_or_partial() const {
        return QDir(folder_).entryList({"TessalHub.update.*", "*.part"}, QDir::Files);
    }
    // Looks in the install folder only. A test that cares about files outside it has to list the
    // root as well.
    void expect_untouched() const {
        EXPECT_TRUE(staged_or_partial().isEmpty()) << staged_or_partial().join(", ").toStdString();
        EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kOldExe);
    }
    core::UpdateChecker::Options options(Edition edition, std::shared_ptr<core::UpdateOpener> opener,
                                         QString private_manifest = {}) const {
        core::UpdateChecker::Options o;
        o.folder = folder_;
        o.opener = std::move(opener);
        // An hour's wait keeps a started checker from checking on its own while a test runs; tests
        // that want the background check set 0.
        o.first_delay_s = 3600;
        o.private_manifest = std::move(private_manifest);
        o.edition = edition;
        // Replaces the shipped keys, under which none of the test signatures would pass.
        o.keys = test_keys();
        return o;
    }

    // Declared first and therefore destroyed last, so the folder still exists while the simulated
    // desktop and the log go away.
    QTemporaryDir root_;
    QString folder_;
    platform::sim::Desktop desk_;
    test::LogCapture log_;
};

// The names of the test server's certificate. 127.0.0.1 is named twice: as
// an address, which OpenSSL's check matches, and as a DNS name, the only kind
// libcurl's Schannel check reads when it verifies against a CA file.
constexpr const char* kLoopbackNames = "IP:127.0.0.1,DNS:127.0.0.1";

// The Secure edition against a local HTTPS server, its certificate from a CA
// made here; TESSALHUB_UPDATE_URL points the channel at it.
class SecureChannel : public UpdateRig {
protected:
    // The order matters. The base set-up makes the folders, the CA file must exist before an
    // opener reads it, and the server's address has to be known before the variable and the
    // manifest can name it.
    void SetUp() override {
        UpdateRig::SetUp();
        ca_file_ = root_.filePath("ca.pem");
        ca_.write_certificate(ca_file_.toStdString());
        server_ = std::make_unique<test::HttpsTestServer>(ca_.issue(kLoopbackNames));
        base_ = QString::fromStdString(server_->base_url());
        env().set_variable(u"TESSALHUB_UPDATE_URL", (base_ + "/downloads/hub-latest.json").toStdU16String());
        // Each test starts with a good 1.3.28 on offer; a later publish replaces the routes it
        // names.
        publish(release_.manifest(zip_url()));
    }
    QString zip_url() const { return base_ + "/downloads/TessalHub-1.3.28.zip"; }
    void publish(const Json& manifest) { publish_raw(bytes_of(manifest)); }
    // The same release on another server, its addresses its own.
    void publish_on(test::HttpsTestServer& other) const {
        const QString base = QString::fromStdString(other.base_url());
        const QByteArray raw = bytes_of(release_.manifest(base + "/downloads/TessalHub-1.3.28.zip"));
        other.set_route("/downloads/hub-latest.json", {200, raw.toStdString(), {}, test::Route::Mode::whole, 0});
        other.set_route("/downloads/hub-latest.json.sig", {200, sign(raw).toStdString(), {}, test::Route::Mode::whole, 0});
        other.set_route("/downloads/TessalHub-1.3.28.zip", {200, release_.zip.toStdString(), {}, test::Route::Mode::whole, 0});
    }
    // An empty signature means sign these bytes with the primary key, and an empty zip means the
    // release's own. An altered manifest therefore gets past the signature check unless a row
    // supplies a signature.
    void publish_raw(const QByteArray& raw, const QByteArray& signature = {}, const QByteArray& zip = {}) {
        server_->set_route("/downloads/hub-latest.json", {200, raw.toStdString(), {}, test::Route::Mode::whole, 0});
        // The signature file ends with a line break, as a text file would, and the checker has to
        // accept that.
        server_->set_route("/downloads/hub-latest.json.sig",
                           {200, (signature.isEmpty() ? sign(raw) : signature).toStdString() + "\n", {},
                            test::Route::Mode::whole, 0});
        server_->set_route("/downloads/TessalHub-1.3.28.zip",
                           {200, (zip.isEmpty() ? release_.zip : zip).toStdString(), {}, test::Route::Mode::whole, 0});
    }
    // Passing the CA file makes this opener trust the CA made for the test, without touching the
    // system's certificate store.
    std::shared_ptr<core::CurlOpener> opener() const { return std::make_shared<core::CurlOpener>(ca_file_); }
    std::unique_ptr<core::UpdateChecker> checker() {
        return std::make_unique<core::UpdateChecker>(desk_.os(), options(Edition::Hipaa, opener()));
    }
    // Tells whether a check went as far as the download. The comparison adds 1 for each request
    // whose target names a zip.
    int zip_requests() const {
        int n = 0;
        for (const auto& r : server_->requests()) {
            n += r.target.find(".zip") != std::string::npos;
        }
        return n;
    }

    // Set up as a member, so the CA exists before SetUp asks it for the server's certificate.
    test::TestCa ca_{"update test CA"};
    QString ca_file_;
    std::unique_ptr<test::HttpsTestServer> server_;
    QString base_;
    Release release_;
};

}  // namespace

TEST(UpdaterKeys, ShippedKeysAreNotTheTestKeysAndDefaultsAcceptNothing) {
    // Guards against test keys reaching a shipped build: the test seeds are used by these tests,
    // so anyone with them could sign an update that such a build accepts.
    const auto& shipped = core::release_keys();
    ASSERT_EQ(shipped.size(), 2u);
    EXPECT_EQ(shipped[0].id, "primary");
    EXPECT_EQ(shipped[1].id, "backup");
    for (const auto& key : shipped) {
        EXPECT_EQ(key.key.size(), 32);
        for (const auto& test_key : test_keys()) {
            EXPECT_NE(key.key, test_key.key) << key.id.toStdString();
        }
    }
    const QByteArray raw = bytes_of(Release().manifest("https://tessal.ai/downloads/x.zip"));
    try {
        // The signature is well formed and right for its own key, so the failure can come from
        // nothing but the choice of keys.
        core::verify_signature(raw, sign(raw), shipped);
        FAIL() << "a test key's signature passed the shipped keys";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "manifest signature does not match any release key");
    }
}

// A build without release keys must verify nothing, even in a verifier that
// reads a point leniently (reducing y, allowing small-order points): the
// defaults are canonical encodings whose y has no point on the curve, so the
// classic forgery (R the neutral point, S zero) and a signature made with any
// key both fail under them in OpenSSL too.
TEST(UpdaterKeys, DefaultKeysAreNoPointForAnyVerifier) {
    // The field prime 2^255 - 19, little-endian, as the key's y is stored.
    const QByteArray p = QByteArray::fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    // With S zero the check S·B = R + h·A holds when R and h·A are both the neutral point. A key
    // of small order makes that happen for some messages, whatever the signer knows.
    QByteArray neutral_forgery(64, '\0');
    neutral_forgery[0] = 1;  // R = (0, 1), S = 0
    const QByteArray message = "any manifest bytes";
    // Made with a key that is in neither list, so it is valid in form and must still fail under
    // the shipped keys.
    const QByteArray any_signature = test::openssl_sign(test::unknown_test_seed(), message);
    for (const auto& key : core::release_keys()) {
        QByteArray y = key.key;
        // The top bit of the last byte holds the sign of x and is not part of y, so it is cleared
        // before the comparison.
        y[31] = static_cast<char>(y[31] & 0x7f);
        bool below_p = false;
        // The bytes are little-endian, so the comparison starts at index 31, the most significant
        // one. The first byte that differs decides, and equality leaves below_p false because p
        // itself is not a reduced value.
        for (int i = 31; i >= 0; --i) {
            if (y[i] != p[i]) {
                below_p = static_cast<unsigned char>(y[i]) < static_cast<unsigned char>(p[i]);
                break;
            }
        }
        EXPECT_TRUE(below_p) << key.id.toStdString() << ": y is not reduced";
        // The factor h depends on the message, so a key of small order could fail for one message
        // and pass for another; several are tried.
        for (const QByteArray& m : {message, QByteArray(), QByteArray("x")}) {
            EXPECT_FALSE(test::openssl_verify(key.key, m, neutral_forgery)) << key.id.toStdString();
            EXPECT_FALSE(core::ed25519::verify(key.key, m, neutral_forgery)) << key.id.toStdString();
        }
        // The same inputs go through OpenSSL and through the program's own verifier, so the result
        // does not hang on the strictness of one of them.
        EXPECT_FALSE(test::openssl_verify(key.key, message, any_signature)) << key.id.toStdString();
        EXPECT_FALSE(core::ed25519::verify(key.key, message, any_signature)) << key.id.toStdString();
    }
}

TEST(UpdaterManifest, SignatureRulesAndKeyIds) {
    const QByteArray raw = bytes_of(Release().manifest("https://tessal.ai/downloads/x.zip"));
    // A passing check returns the id of the key that matched, which later goes into the staging
    // record.
    EXPECT_EQ(core::verify_signature(raw, sign(raw), test_keys()), "primary");
    // The second key is accepted on its own, and a Windows line end after the base64 text does not
    // spoil it.
    EXPECT_EQ(core::verify_signature(raw, sign(raw, test::backup_test_seed()) + "\r\n", test_keys()), "backup");
    const core::Manifest m = core::parse_manifest(raw, sign(raw), test_keys(), Edition::Hipaa, {});
    EXPECT_EQ(m.version, "1.3.28");
    EXPECT_EQ(m.key_id, "primary");
    EXPECT_EQ(m.edition, "hipaa");
    EXPECT_EQ(m.exe, "TessalHub/TessalHub.exe");
}

// Rows of parse_manifest that need no network: the message for each.
TEST(UpdaterManifest, RefusesEachMalformedField) {
    const Release r;
    // A valid address for the base manifest, so that the field changed by a row is the single
    // reason for a refusal.
    const QString site_zip = "https://tessal.ai/downloads/TessalHub-1.3.28.zip";
    struct Row {
        const char* what;
        std::function<void(Json&)> change;
        const char* message;
    };
    // The sizes show that the JSON type counts as well as the value: true and 10.0 are refused
    // although they could be converted to integers. The climbing addresses cover plain dots,
    // encoded dots, an encoded slash and backslashes, since a server or client may treat them
    // alike.
    const std::vector<Row> rows = {
        {"schema 2", [](Json& m) { m["schema"] = 2; }, "unknown manifest schema '2'"},
        {"another product", [](Json& m) { m["product"] = "Other"; }, "manifest is for another product"},
        {"another edition", [](Json& m) { m["edition"] = "personal"; }, "manifest is for the 'personal' edition"},
        {"version 1.3.28-beta", [](Json& m) { m["version"] = "1.3.28-beta"; }, "manifest version is malformed"},
        {"version 1", [](Json& m) { m["version"] = "1"; }, "manifest version is malformed"},
        {"url off the site", [](Json& m) { m["url"] = "https://evil.example/downloads/x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url beside the site", [](Json& m) { m["url"] = "https://tessal.ai/x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url climbing out with ..", [](Json& m) { m["url"] = "https://tessal.ai/downloads/../elsewhere/x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url climbing out with encoded dots", [](Json& m) { m["url"] = "https://tessal.ai/downloads/%2e%2E/elsewhere/x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url climbing out with an encoded slash", [](Json& m) { m["url"] = "https://tessal.ai/downloads/..%2Felsewhere/x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url climbing out with a backslash", [](Json& m) { m["url"] = "https://tessal.ai/downloads/..\\elsewhere\\x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"url with a . segment", [](Json& m) { m["url"] = "https://tessal.ai/downloads/./x.zip"; },
         "manifest download URL is not on tessal.ai/downloads"},
        {"sha256 upper case", [](Json& m) { m["sha256"] = std::string(64, 'A'); }, "manifest sha256 is malformed"},
        {"exeSha256 short", [](Json& m) { m["exeSha256"] = "abc"; }, "manifest exeSha256 is malformed"},
        {"size 0", [](Json& m) { m["size"] = 0; }, "manifest size is out of range"},
        {"size max + 1", [](Json& m) { m["size"] = 209715201; }, "manifest size is out of range"},
        {"size true", [](Json& m) { m["size"] = true; }, "manifest size is out of range"},
        {"size 10.0", [](Json& m) { m["size"] = 10.0; }, "manifest size is out of range"},
        {"exe at the root", [](Json& m) { m["exe"] = "TessalHub.exe"; }, "manifest exe path is malformed"},
        {"exe ../x", [](Json& m) { m["exe"] = "../x/TessalHub.exe"; }, "manifest exe path is malformed"},
        {"exe /x", [](Json& m) { m["exe"] = "/x/TessalHub.exe"; }, "manifest exe path is malformed"},
        {"exe \\x", [](Json& m) { m["exe"] = "\\x\\TessalHub.exe"; }, "manifest exe path is malformed"},
    };
    for (const Row& row : rows) {
        Json m = r.manifest(site_zip);
        row.change(m);
        // Signed after the change, so the signature passes and the message must come from the
        // field's own check.
        const QByteArray raw = bytes_of(m);
        try {
            core::parse_manifest(raw, sign(raw), test_keys(), Edition::Hipaa, {});
            ADD_FAILURE() << row.what << ": accepted";
        } catch (const UpdateError& e) {
            // The exact text is compared, because a row refused for another reason would otherwise
            // pass unnoticed.
            EXPECT_EQ(e.message().toStdString(), row.message) << row.what;
        }
    }
    try {
        // The signature is blank here and yet the message is about the size, so the limit is
        // applied before the signature is looked at.
        core::parse_manifest(QByteArray(16385, ' '), "", test_keys(), Edition::Hipaa, {});
        ADD_FAILURE() << "a manifest above 16384 bytes was read";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "manifest is too large");
    }
    // Accepted: a zip in a folder below the downloads.
    for (const char* url : {"https://tessal.ai/downloads/1.3.28/TessalHub-1.3.28.zip",
                            "https://tessal.ai/downloads/TessalHub..1.3.28.zip"}) {
        // Two dots inside a file name are not a parent step: the rule looks at whole path
        // segments, so TessalHub..1.3.28.zip is accepted.
        Json m = r.manifest(site_zip);
        m["url"] = url;
        const QByteArray raw = bytes_of(m);
        EXPECT_NO_THROW(core::parse_manifest(raw, sign(raw), test_keys(), Edition::Hipaa, {})) << url;
    }
    // Accepted: the executable in a folder, either slash; the largest size.
    for (const char* exe : {"a/TessalHub.exe", "a\\b\\TessalHub.exe"}) {
        Json m = r.manifest(site_zip);
        m["exe"] = exe;
        // 209,715,200 is 200 x 1,048,576, that is 200 MiB. This is the last size accepted; the
        // rows above refuse one byte more.
        m["size"] = 209715200;
        const QByteArray raw = bytes_of(m);
        EXPECT_NO_THROW(core::parse_manifest(raw, sign(raw), test_keys(), Edition::Hipaa, {})) << exe;
    }
}

// A stop while the executable is unpacked ends it at the next block.
TEST_F(UpdateRig, AStopDuringUnpackingEndsIt) {
    const Release r;
    const QString zip = root_.filePath("update.zip");
    test::write_bytes(zip, r.zip);
    std::atomic<bool> stop{false};
    // The first run, with the flag clear, proves that the zip and the member name are good and
    // that the hash of the unpacked bytes is returned. The second run differs in the flag alone.
    EXPECT_EQ(core::unpack_member(desk_.os().files(), zip, "TessalHub/TessalHub.exe", root_.filePath("exe.part"), stop), hex_sha(kNewExe));
    stop = true;
    try {
        core::unpack_member(desk_.os().files(), zip, "TessalHub/TessalHub.exe", root_.filePath("exe.part"), stop);
        ADD_FAILURE() << "unpacked after the stop";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "download cancelled (shutting down)");
    }

    // Through the staging: the stop comes as the download ends, on a block
    // boundary, so the zip is whole and only the unpacking can see it.
    const auto stored = [](qsizetype n) { return make_zip({{"TessalHub/TessalHub.exe", QByteArray(n, 'x')}}, false); };
    // A stored member adds a fixed number of header bytes to its payload. A 1000-byte member
    // measures that overhead, and subtracting it from two chunks gives the payload that makes the
    // zip exactly two chunks long.
    const qsizetype exe_size = 2 * core::CHUNK - (stored(1000).size() - 1000);
    const QByteArray exact = stored(exe_size);
    ASSERT_EQ(exact.size(), 2 * core::CHUNK);
    // Ignores the stop flag it is given and raises it after the last block, so the transfer itself
    // has no chance to notice the stop.
    struct StopAtTheEnd final : core::UpdateOpener {
        QByteArray body;
        std::atomic<bool>* stop;
        void fetch(const QString&, const core::BodySink& sink, const std::atomic<bool>&) override {
            // Hands out the body in pieces of 65,536 bytes; the min keeps the last piece within
            // the body if the length is not a multiple.
            for (qsizetype at = 0; at < body.size(); at += 65536) {
                if (!sink(QByteArrayView(body).sliced(at, std::min<qsizetype>(65536, body.size() - at)))) {
                    return;
                }
            }
            *stop = true;
        }
    } opener;
    opener.body = exact;
    stop = false;
    opener.stop = &stop;
    // Filled in by hand because the staging takes a manifest that has already been parsed. Hashes
    // and size match the zip, so without the stop it would be staged.
    core::Manifest m;
    m.version = "1.3.28";
    m.url = "https://tessal.ai/downloads/TessalHub-1.3.28.zip";
    m.sha256 = hex_sha(exact);
    m.size = exact.size();
    m.exe = "TessalHub/TessalHub.exe";
    m.exe_sha256 = hex_sha(QByteArray(exe_size, 'x'));
    try {
        core::download_and_stage(desk_.os().files(), m, folder_, opener, stop);
        ADD_FAILURE() << "staged after the stop";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "download cancelled (shutting down)");
    }
    // Shows that the opener reached its end: had the sink refused a block, the flag would still be
    // false and the message would have had another cause.
    EXPECT_TRUE(stop.load());
    expect_untouched();
}

TEST(UpdaterManifest, PersonalManifestsNameAZipBesideThemselves) {
    const Release r;
    // A personal manifest names its zip by bare file name, and the address it was read from
    // supplies the folder.
    const QString source = "file:///srv/share/hub-latest-personal.json";
    Json m = r.manifest("TessalHub-1.3.28.zip", "personal");
    QByteArray raw = bytes_of(m);
    EXPECT_EQ(core::parse_manifest(raw, sign(raw), test_keys(), Edition::Personal, source).url,
              "file:///srv/share/TessalHub-1.3.28.zip");
    try {
        // Without a source address there is no folder to resolve the name against, so the manifest
        // is refused even though its signature is good.
        core::parse_manifest(raw, sign(raw), test_keys(), Edition::Personal, {});
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "a personal manifest is read only from the private update address");
    }
    // Refused are a parent step, a subfolder, a full address, another file type and a name that
    // starts with a dot. A signed manifest thus cannot send the download away from its own folder.
    for (const char* url : {"../TessalHub.zip", "sub/TessalHub.zip", "https://tessal.ai/downloads/x.zip", "x.exe",
                            ".hidden.zip"}) {
        m["url"] = url;
        raw = bytes_of(m);
        try {
            core::parse_manifest(raw, sign(raw), test_keys(), Edition::Personal, source);
            ADD_FAILURE() << url;
        } catch (const UpdateError& e) {
            EXPECT_EQ(e.message(), "manifest download must be a zip file name next to the manifest") << url;
        }
    }
}

// A value may be a Windows path, a network share or an address. A folder gets the standard
// manifest name appended, while a value that ends in .json, in whatever case, is taken as the
// manifest itself.
TEST(UpdaterAddresses, PrivateManifestUrlForms) {
    struct Case {
        const char* value;
        const char* address;
    };
    // Blanks and quotes around the value are stripped first. Plain http is accepted for the
    // loopback address and refused for another host; the public site and its subdomains are
    // refused under https and file alike, and so is a relative path.
    for (const Case c : {
             Case{"", ""},
             Case{"  \"  \"  ", ""},
             Case{"D:\\Updates\\", "file:///D:/Updates/hub-latest-personal.json"},
             Case{"\"D:\\My Updates\"", "file:///D:/My%20Updates/hub-latest-personal.json"},
             Case{"\\\\server\\share\\hub", "file://server/share/hub/hub-latest-personal.json"},
             Case{"D:\\x\\feed.JSON", "file:///D:/x/feed.JSON"},
             Case{"https://updates.example.org/hub/", "https://updates.example.org/hub/hub-latest-personal.json"},
             Case{"https://updates.example.org/hub/feed.json", "https://updates.example.org/hub/feed.json"},
             Case{"file:///srv/hub", "file:///srv/hub/hub-latest-personal.json"},
             Case{"http://127.0.0.1:8080/hub", "http://127.0.0.1:8080/hub/hub-latest-personal.json"},
             Case{"http://updates.example.org/hub", ""},
             Case{"ftp://updates.example.org/hub", ""},
             Case{"https://tessal.ai/private/", ""},
             Case{"https://www.tessal.ai/private/", ""},
             Case{"file://files.tessal.ai/share/", ""},
             Case{"relative\\folder", ""},
         }) {
        EXPECT_EQ(core::private_manifest_url(c.value).toStdString(), c.address) << c.value;
    }
}

// Before: the loopback rule was a text prefix, and "http://127.0.0.1:80@host/"
// (user 127.0.0.1, password 80, host "host") passed it.
TEST(UpdaterAddresses, LoopbackRuleReadsTheParsedHostAndRefusesUserInfo) {
    // The third entry merely starts with the loopback digits and is an ordinary host name;
    // localhost is refused too, because the rule asks for the numeric address.
    for (const char* url : {"http://127.0.0.1:80@evil.example/hub-latest.json", "https://user@updates.example.org/x",
                            "http://127.0.0.1.evil.example:80/x", "http://localhost:8080/x", "ftp://127.0.0.1/x"}) {
        EXPECT_FALSE(core::is_update_address(url)) << url;
        EXPECT_EQ(core::private_manifest_url(url), "") << url;
    }
    EXPECT_TRUE(core::is_update_address("http://127.0.0.1:8080/hub-latest.json"));
    EXPECT_TRUE(core::is_update_address("https://updates.example.org/hub-latest.json"));

    platform::sim::Desktop desk;
    desk.scripted_environment().set_variable(u"TESSALHUB_UPDATE_URL", u"http://127.0.0.1:80@evil.example/hub.json");
    // A refused override is ignored rather than used or reported as an address: the public edition
    // falls back to its built-in address, and the personal one, having none, is left without.
    EXPECT_EQ(core::manifest_url(desk.os().environment(), Edition::Hipaa, {}), core::manifest_url_public());
    EXPECT_EQ(core::manifest_url(desk.os().environment(), Edition::Personal, {}), "");
    // The blanks around the value are trimmed before it is judged.
    desk.scripted_environment().set_variable(u"TESSALHUB_UPDATE_URL", u" http://127.0.0.1:9/hub.json ");
    EXPECT_EQ(core::manifest_url(desk.os().environment(), Edition::Personal, {}), "http://127.0.0.1:9/hub.json");

    std::atomic<bool> stop{false};
    core::CurlOpener opener;
    try {
        // The opener is called directly here, past the address choice above, and has to end in an
        // UpdateError for such an address as well.
        opener.fetch("http://127.0.0.1:80@evil.example/hub.json", [](QByteArrayView) { return true; }, stop);
        FAIL();
    } catch (const UpdateError&) {
    }
}

TEST(UpdaterFacts, EachKindOfUpdatesCheck) {
    platform::sim::Desktop desk;
    const auto& env = desk.os().environment();
    using core::UpdateStop;
    // The three flags are the conditions for checking at all; stop names the first reason not to
    // check, or Runs.
    struct Row {
        Edition edition;
        bool packaged, installed, setting;
        const char* private_value;
        UpdateStop stop;
        core::UpdateChannel channel;
        const char* host;
    };
    // The Secure rows switch off one condition at a time, so each reason is seen alone. Of the
    // personal rows, one uses the public site as its private address, which counts as having no
    // address; a folder on disk runs but has no host to show.
    for (const Row& r : {
             Row{Edition::Hipaa, true, true, true, "", UpdateStop::Runs, core::UpdateChannel::Public, "tessal.ai"},
             Row{Edition::Hipaa, true, true, false, "", UpdateStop::SettingOff, core::UpdateChannel::Public, "tessal.ai"},
             Row{Edition::Hipaa, false, true, true, "", UpdateStop::NotPackaged, core::UpdateChannel::Public, "tessal.ai"},
             Row{Edition::Hipaa, true, false, true, "", UpdateStop::NotInstalled, core::UpdateChannel::Public, "tessal.ai"},
             Row{Edition::Portable, true, true, true, "", UpdateStop::NotShipped, core::UpdateChannel::Public, "tessal.ai"},
             Row{Edition::Personal, true, true, true, "", UpdateStop::NoAddress, core::UpdateChannel::Private, ""},
             Row{Edition::Personal, true, true, true, "https://tessal.ai/x/", UpdateStop::NoAddress,
                 core::UpdateChannel::Private, ""},
             Row{Edition::Personal, true, true, true, "https://Updates.Example.org/hub", UpdateStop::Runs,
                 core::UpdateChannel::Private, "updates.example.org"},
             Row{Edition::Personal, true, true, true, "D:\\Updates", UpdateStop::Runs, core::UpdateChannel::Private, ""},
         }) {
        const core::UpdateFacts f = core::update_facts(env, r.packaged, r.installed, r.setting, r.edition, r.private_value);
        EXPECT_EQ(f.stop, r.stop) << r.private_value;
        EXPECT_EQ(f.channel, r.channel);
        // The host is reported in lower case, whatever case the setting was typed in.
        EXPECT_EQ(f.host.toStdString(), r.host) << r.private_value;
        // The short yes-or-no form must agree with the detailed one, or the program could show one
        // thing and do another.
        EXPECT_EQ(core::enabled_for(env, r.packaged, r.installed, r.setting, r.edition, r.private_value),
                  r.stop == UpdateStop::Runs);
    }
}

TEST_F(SecureChannel, StagesAppliesAndCleansUpAtTheNextStart) {
    auto c = checker();
    QString ready;
    core::UpdateChecker::Options o = options(Edition::Hipaa, opener());
    // The callback receives the version once it is staged, and the captured string lives until the
    // end of the test.
    o.on_ready = [&](const QString& v) { ready = v; };
    c = std::make_unique<core::UpdateChecker>(desk_.os(), o);
    EXPECT_EQ(c->last_status(), "not checked yet");
    // The argument says whether the user asked for the check. The call runs on this thread and
    // returns the staged version, or nothing.
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28");
    EXPECT_EQ(ready, "1.3.28");
    EXPECT_EQ(c->last_status(), "1.3.28 is ready");
    EXPECT_EQ(core::staged_version(folder_).value_or("-"), "1.3.28");
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.update.exe"), kNewExe);
    // The partial files have been renamed or removed by now, so a leftover .part always means an
    // unfinished run.
    EXPECT_TRUE(QDir(folder_).entryList({"*.part"}).isEmpty());
    const Json record = Json::parse(test::read_bytes(folder_ + "/TessalHub.update.json").toStdString());
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    // The JSON type keeps insertion order, so this compares the order of the fields as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exeSha256", "keyId", "stagedAt"}));
    EXPECT_TRUE(test::read_bytes(folder_ + "/TessalHub.update.json").startsWith("{\"version\": \"1.3.28\", \"exeSha256\": "));

    // The request carries our two headers and nothing about the user.
    const auto requests = server_->requests();
    // Three requests make up a full check: the manifest, its signature and the zip.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/downloads/hub-latest.json");
    EXPECT_EQ(requests[1].target, "/downloads/hub-latest.json.sig");
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        // The number is the version of the running program, 1.3.27, and not the one on offer.
        EXPECT_EQ(r.headers.at("user-agent"), "TessalHub-Updater/1.3.27");
        EXPECT_EQ(r.headers.at("cache-control"), "no-cache");
        EXPECT_EQ(r.headers.count("cookie"), 0u);
        EXPECT_EQ(r.headers.count("accept"), 0u);
    }

    // A second check only confirms the staged file.
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28");
    // The count has not moved from 3, so the second check was answered from the staged files
    // without touching the network.
    EXPECT_EQ(server_->requests().size(), 3u);

    // Applying moves the running executable aside and the staged one into its place. It returns
    // the installed path, the new version and the path of the old copy.
    const auto [installed, version, previous] = core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
    EXPECT_EQ(installed, folder_ + "/TessalHub.exe");
    EXPECT_EQ(version, "1.3.28");
    EXPECT_EQ(test::read_bytes(installed), kNewExe);
    // The set-aside name carries a varying part, so it is found by pattern; the exact path is then
    // compared with the one returned.
    const QStringList old = QDir(folder_).entryList({"TessalHub.old-*.exe"});
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(test::read_bytes(folder_ + "/" + old[0]), kOldExe);
    EXPECT_EQ(previous, folder_ + "/" + old[0]);
    EXPECT_FALSE(QFile::exists(folder_ + "/TessalHub.update.json"));
    EXPECT_FALSE(QFile::exists(folder_ + "/TessalHub.update.exe"));
    EXPECT_EQ(test::read_bytes(folder_ + "/version.txt"), "1.3.28\n");
    EXPECT_TRUE(log_.messages("update").contains("applied 1.3.28 over TessalHub.exe (old copy set aside)"));

    // The next start removes the set-aside copy.
    test::write_bytes(folder_ + "/TessalHub.update.zip.part", "left by a crash");
    core::UpdateChecker next(desk_.os(), options(Edition::Hipaa, opener()));
    next.start();
    // Stopping waits for the thread, so the clean-up is over when the folder is listed. The hour's
    // first delay keeps a check from running in between.
    EXPECT_TRUE(next.stop());
    EXPECT_TRUE(QDir(folder_).entryList({"TessalHub.old-*.exe", "*.part"}).isEmpty());
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kNewExe);
}

TEST_F(SecureChannel, HostileInputsStageNothing) {
    const Release& r = release_;
    // The unaltered manifest, shared by the rows that attack the signature, the transfer or the
    // zip.
    const QByteArray good = bytes_of(r.manifest(zip_url()));
    // An Ed25519 signature is R followed by S, 32 bytes each. The block below changes S alone, at
    // offset 32.
    QByteArray lifted = test::openssl_sign(test::primary_test_seed(), good);
    {
        // S + L, the same value modulo the group order.
        const QByteArray order = QByteArray::fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
        // Adds the group order byte by byte from the least significant end, passing the carry on.
        // For example, 0xff + 0xed = 0x1ec stores 0xec and carries 1.
        int carry = 0;
        for (int i = 0; i < 32; ++i) {
            const int v = static_cast<unsigned char>(lifted[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
            lifted[32 + i] = static_cast<char>(v & 0xff);
            carry = v >> 8;
        }
    }
    Json with_bom_json = r.manifest(zip_url());
    // Signed together with the mark, so the signature is right and the JSON reader is what has to
    // refuse it.
    const QByteArray with_bom = "\xEF\xBB\xBF" + good;
    // Returns the edited manifest unsigned; publish_raw signs it because these rows leave the
    // signature blank.
    auto changed = [&](const std::function<void(Json&)>& f) {
        Json m = r.manifest(zip_url());
        f(m);
        return bytes_of(m);
    };
    // One extra byte after a complete zip. The manifest still gives the length without it, so the
    // download has to stop at the stated size instead of reading on.
    QByteArray zip_one_more = r.zip + "x";
    Json bigger = r.manifest(zip_url());
    struct Row {
        std::string what;
        QByteArray manifest;
        QByteArray signature;  // blank: signed by the primary key
        QByteArray zip;        // blank: the release's
        std::string status;
    };
    // The rows follow the order of the steps: signature, length limits on the two small files,
    // manifest fields, download, unpacking. A signature of 64 bytes is 88 base64 characters ending
    // in two equals signs, so chopping one leaves the padding wrong.
    const std::vector<Row> rows = {
        {"signature over other bytes", good, sign(good + "x"), {}, "manifest signature does not match any release key"},
        {"a blank added", good + " ", sign(good), {}, "manifest signature does not match any release key"},
        {"S + L", good, core::base64_encode(lifted), {}, "manifest signature does not match any release key"},
        {"an unknown key", good, sign(good, test::unknown_test_seed()), {},
         "manifest signature does not match any release key"},
        {"outside base64", good, "not*base64", {}, "manifest signature is not base64"},
        {"badly padded", good, sign(good).chopped(1), {}, "manifest signature is not base64"},
        {"16385-byte manifest", QByteArray(16385, ' '), {}, {}, "hub-latest.json is larger than 16384 bytes"},
        {"1025-byte signature", good, QByteArray(1025, 'A'), {}, "hub-latest.json.sig is larger than 1024 bytes"},
        {"BOM before a signed manifest", with_bom, sign(with_bom), {}, "manifest is not JSON"},
        {"zip off the site", changed([](Json& m) { m["url"] = "https://evil.example/TessalHub-1.3.28.zip"; }), {}, {},
         "manifest download URL is not on tessal.ai/downloads"},
        {"size 0", changed([](Json& m) { m["size"] = 0; }), {}, {}, "manifest size is out of range"},
        {"size 209715201", changed([](Json& m) { m["size"] = 209715201; }), {}, {}, "manifest size is out of range"},
        {"size true", changed([](Json& m) { m["size"] = true; }), {}, {}, "manifest size is out of range"},
        {"size 10.0", changed([](Json& m) { m["size"] = 10.0; }), {}, {}, "manifest size is out of range"},
        {"exe at the root", changed([](Json& m) { m["exe"] = "TessalHub.exe"; }), {}, {}, "manifest exe path is malformed"},
        {"exe ../x", changed([](Json& m) { m["exe"] = "../x/TessalHub.exe"; }), {}, {}, "manifest exe path is malformed"},
        {"exe /x", changed([](Json& m) { m["exe"] = "/x/TessalHub.exe"; }), {}, {}, "manifest exe path is malformed"},
        {"one byte beyond size", good, {}, zip_one_more, "download is larger than the manifest says"},
        {"a wrong sha", changed([](Json& m) { m["sha256"] = std::string(64, '0'); }), {}, {},
         "download does not match the manifest's sha256"},
        {"a wrong exe sha", changed([](Json& m) { m["exeSha256"] = std::string(64, '0'); }), {}, {},
         "exe does not match the manifest's exeSha256"},
        {"a missing member", changed([](Json& m) { m["exe"] = "Other/TessalHub.exe"; }), {}, {},
         "Other/TessalHub.exe is not in the downloaded zip"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        publish_raw(row.manifest, row.signature, row.zip);
        // A fresh checker per row, so that no status or state from the row before can answer for
        // this one.
        auto c = checker();
        EXPECT_FALSE(c->check_once(false).has_value());
        EXPECT_EQ(c->last_status().toStdString(), "check failed: " + row.status);
        // Run after every row, so a file left behind by one of them is reported under that row's
        // trace.
        expect_untouched();
    }
}

namespace {

// A stored member whose headers claim one byte more than the largest
// executable: refused on the claim, before a byte is unpacked.
QByteArray claim_size(QByteArray zip, std::uint32_t size) {
    // Overwrites four bytes, least significant first, as zip headers store numbers. 209715201 is
    // 0x0C800001 and is written as 01 00 80 0C.
    auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i) {
            zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    };
    // The local header has 22 bytes before this field, counted from its signature. The search
    // takes the first signature found, which suits a zip with a single member.
    put(zip.indexOf(QByteArray("PK\x03\x04", 4)) + 22);  // local header: uncompressed size
    // The central directory repeats the size, two bytes further in because that header also names
    // the version that made the entry. Both are set so that the two headers agree.
    put(zip.indexOf(QByteArray("PK\x01\x02", 4)) + 24);  // central directory: uncompressed size
    return zip;
}

}  // namespace

TEST_F(SecureChannel, AnOversizedMemberIsRefusedBeforeUnpacking) {
    // The payload is still 300,009 bytes and is stored uncompressed; the claim alone exceeds the
    // limit, by one byte.
    const QByteArray zip = claim_size(make_zip({{"TessalHub/TessalHub.exe", kNewExe}}, false), 209715201);
    Json m = release_.manifest(zip_url());
    // Hash and size are taken from the altered zip, so the download passes and the refusal has to
    // come from the member's header.
    m["sha256"] = hex_sha(zip).toStdString();
    m["size"] = zip.size();
    publish_raw(bytes_of(m), {}, zip);
    auto c = checker();
    EXPECT_FALSE(c->check_once(false));
    EXPECT_EQ(c->last_status(), "check failed: exe in the zip is too large");
    expect_untouched();
}

TEST_F(SecureChannel, DowngradeRedirectAndEarlyCloseAreRefused) {
    // Offers the version that is already running. It is not newer, so the check ends after the
    // manifest, as the zero zip requests show.
    publish(release_.manifest(zip_url(), "hipaa", "1.3.27"));
    auto c = checker();
    EXPECT_FALSE(c->check_once(false));
    EXPECT_EQ(c->last_status(), "up to date (1.3.27)");
    EXPECT_EQ(zip_requests(), 0);
    expect_untouched();

    // Puts the newer version back before the manifest route is replaced; otherwise the version
    // could end the check instead of the redirect.
    publish(release_.manifest(zip_url()));
    server_->set_route("/downloads/hub-latest.json",
                       {302, "", {{"Location", base_.toStdString() + "/elsewhere.json"}}, test::Route::Mode::whole, 0});
    c = checker();
    EXPECT_FALSE(c->check_once(false));
    EXPECT_EQ(c->last_status(), "check failed: redirects are not followed");
    ASSERT_FALSE(server_->requests().empty());
    // The last request is still the manifest's own address, so the Location header was read as a
    // refusal and not visited.
    EXPECT_EQ(server_->requests().back().target, "/downloads/hub-latest.json");

    publish(release_.manifest(zip_url()));
    // The connection closes after half of the body although the headers promise all of it.
    server_->set_route("/downloads/TessalHub-1.3.28.zip",
                       {200, release_.zip.toStdString(), {}, test::Route::Mode::close_early,
                        static_cast<std::size_t>(release_.zip.size() / 2)});
    c = checker();
    EXPECT_FALSE(c->check_once(false));
    const QString status = c->last_status();
    // Either side may notice first: the HTTP client reports a broken transfer, or the length check
    // finds half the size stated in the manifest. Both messages are right.
    EXPECT_TRUE(status.startsWith(QStringLiteral("check failed: download is %1 bytes, manifest says").arg(release_.zip.size() / 2)) ||
                status.startsWith("check failed: download failed: "))
        << status.toStdString();
    expect_untouched();
}

TEST_F(SecureChannel, OnlyTheNamedMemberIsStaged) {
    // The third name is the one that equals the manifest's path once backslashes count as slashes.
    // The others only end in it or resemble it, and a comparison by file name or ending would pick
    // the wrong member.
    const QByteArray zip = make_zip({{"../TessalHub.exe", "escape"},
                                     {"/abs/TessalHub/TessalHub.exe", "absolute"},
                                     {"TessalHub\\TessalHub.exe", kNewExe},
                                     {"../../x/TessalHub/TessalHub.exe", "deeper"}},
                                    false);
    Json m = release_.manifest(zip_url());
    m["sha256"] = hex_sha(zip).toStdString();
    m["size"] = zip.size();
    publish_raw(bytes_of(m), {}, zip);
    auto c = checker();
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28");
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.update.exe"), kNewExe);
    // The place where the first member would land if its name were joined to the install folder.
    EXPECT_FALSE(QFile::exists(root_.filePath("TessalHub.exe")));
    EXPECT_FALSE(QFile::exists(root_.filePath("x")));
    // Lists the whole root rather than single paths: the install folder and the CA file are all
    // that may be there.
    EXPECT_EQ(QDir(root_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"app", "ca.pem"}));
}

TEST_F(SecureChannel, CertificatesFromAnUnknownCaOrForAnotherNameFailTheCheck) {
    test::TestCa stranger("a stranger");
    // One certificate has the right names from a CA nobody trusts, the other a trusted CA but the
    // wrong name. Each fails one half of the check.
    for (const test::PemPair& cert : {stranger.issue(kLoopbackNames), ca_.issue("DNS:other.example")}) {
        test::HttpsTestServer bad(cert);
        env().set_variable(u"TESSALHUB_UPDATE_URL",
                           QString::fromStdString(bad.base_url() + "/downloads/hub-latest.json").toStdU16String());
        auto c = checker();
        EXPECT_FALSE(c->check_once(false));
        EXPECT_TRUE(c->last_status().startsWith("check failed: TLS: ")) << c->last_status().toStdString();
        // The server saw no request, so the connection ended during the handshake and not after
        // the manifest had been asked for.
        EXPECT_TRUE(bad.requests().empty());
        expect_untouched();
    }
}

// The road of the program itself, which passes no CA file: the client trusts
// the system's roots, and the program checks the server's certificate before
// the request goes out. A server of a trusted CA under the right name stages;
// a stranger's CA or another name fails before any request.
TEST_F(SecureChannel, WithTheSystemsRootsOnlyATrustedServerOfTheRightNameIsAsked) {
    // Makes the system trust the test CA for this test. Where that is not possible the test is
    // skipped with the reason, since it could not tell a refusal from a missing root.
    test::SystemRoot root(ca_.certificate_pem());
    if (!root.added()) {
        GTEST_SKIP() << root.why_not();
    }
    // The opener gets no CA file here, which is what sends it to the system's roots.
    const auto system_checker = [&] {
        return std::make_unique<core::UpdateChecker>(desk_.os(),
                                                     options(Edition::Hipaa, std::make_shared<core::CurlOpener>()));
    };
    test::TestCa stranger("a stranger");
    for (const test::PemPair& cert : {stranger.issue(kLoopbackNames), ca_.issue("DNS:other.example")}) {
        test::HttpsTestServer bad(cert);
        // The server offers a complete, properly signed release, so the certificate is the single
        // thing that can stop the check.
        publish_on(bad);
        env().set_variable(u"TESSALHUB_UPDATE_URL",
                           QString::fromStdString(bad.base_url() + "/downloads/hub-latest.json").toStdU16String());
        auto c = system_checker();
        EXPECT_FALSE(c->check_once(false));
        EXPECT_TRUE(c->last_status().startsWith("check failed: TLS: ")) << c->last_status().toStdString();
        EXPECT_TRUE(bad.requests().empty());
        expect_untouched();
    }
    // The variable still names the last refused server, which is gone by now, so it is pointed
    // back at the good one.
    env().set_variable(u"TESSALHUB_UPDATE_URL", (base_ + "/downloads/hub-latest.json").toStdU16String());
    auto c = system_checker();
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28") << c->last_status().toStdString();
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.update.exe"), kNewExe);
}

// A stop request that ends the manifest's fetch says so, whichever opener
// was reading it; nothing was being downloaded.
TEST_F(SecureChannel, AStopDuringTheManifestFetchCancelsTheCheck) {
    // Set before the call, so the fetch meets the stop at its first opportunity and the test needs
    // no timing.
    const std::atomic<bool> stop{true};
    try {
        core::fetch_manifest(env(), *opener(), Edition::Hipaa, test_keys(), stop);
        ADD_FAILURE() << "fetched a manifest after the stop";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "manifest fetch cancelled (shutting down)");
    }
    const QString share = root_.filePath("share");
    // The file exists, so the result cannot be taken for a missing update. Its content would not
    // pass as a manifest, but the stop has to be noticed before that is examined.
    test::write_bytes(share + "/hub-latest-personal.json", "{}");
    const QString address = core::private_manifest_url(QUrl::fromLocalFile(share).toString());
    try {
        core::fetch_private_manifest(address, *opener(), Edition::Personal, test_keys(), stop);
        ADD_FAILURE() << "read a manifest after the stop";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "manifest fetch cancelled (shutting down)");
    }
}

// An option the HTTP client refuses fails the fetch rather than leaving it
// without the limit it stood for.
TEST_F(SecureChannel, AnOptionTheClientRefusesFailsTheFetch) {
    // A negative time is invalid. 4,000,000 s is 4,000,000,000 ms, which does not fit in a signed
    // 32-bit integer, and libcurl refuses it.
    for (const long seconds : {-1L, 4000000L}) {
        SCOPED_TRACE(seconds);
        const auto refusing = opener();
        refusing->set_timeout_s(seconds);
        auto c = std::make_unique<core::UpdateChecker>(desk_.os(), options(Edition::Hipaa, refusing));
        EXPECT_FALSE(c->check_once(false));
        EXPECT_EQ(c->last_status().toStdString(),
                  "check failed: network: the HTTP client refused its CONNECTTIMEOUT option: A libcurl function was "
                  "given a bad argument");
        // The option is refused while the request is being set up, so nothing has been sent.
        EXPECT_TRUE(server_->requests().empty());
        expect_untouched();
    }
}

TEST_F(SecureChannel, StopDuringADownloadJoinsWithinASecond) {
    Json m = release_.manifest(zip_url());
    // 100 MiB, within the 200 MiB limit, so the manifest is accepted and the download has a long
    // way to go when the stop arrives.
    m["size"] = 100 << 20;
    publish(m);
    server_->set_route("/downloads/TessalHub-1.3.28.zip", {200, "", {}, test::Route::Mode::drip, 0});
    core::UpdateChecker::Options o = options(Edition::Hipaa, opener());
    // Lets the background thread check at once, in place of the hour the other tests rely on.
    o.first_delay_s = 0;
    core::UpdateChecker c(desk_.os(), o);
    c.start();
    // Waits for the request and then for the partial file, so the stop arrives while the body is
    // being received and not during the manifest.
    ASSERT_TRUE(test::eventually([&] { return zip_requests() == 1; }, std::chrono::seconds(10)))
        << c.last_status().toStdString() << "; zip requests: " << zip_requests();
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(folder_ + "/TessalHub.update.zip.part"); },
                                 std::chrono::seconds(10)))
        << c.last_status().toStdString();
    // The drip would run for ever: a transfer that missed the stop ends only on its own time-outs.
    const auto before = std::chrono::steady_clock::now();
    // The call may wait up to 30 s, well beyond the 10 s allowed below, so a slow stop is measured
    // instead of being cut short.
    EXPECT_TRUE(c.stop(30.0));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_LT(took, std::chrono::seconds(10)) << took.count() << " ms";
    EXPECT_TRUE(test::eventually([&] { return c.last_status() == "check failed: download cancelled (shutting down)"; }));
    // The partial file seen above must be gone: a cancelled download cleans up after itself.
    expect_untouched();
}

TEST_F(UpdateRig, ApplyingRefusesAnEditedStagedExeAndRestoresOnAFailedSwap) {
    stage_verified();
    // The record keeps the hash of the bytes as verified, so the longer file no longer matches it.
    test::write_bytes(folder_ + "/TessalHub.update.exe", kNewExe + "tampered");
    try {
        core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "staged exe changed on disk since it was verified; discarded");
    }
    // Both the changed executable and its record have been removed, so the next attempt starts
    // with a new download.
    expect_untouched();

    // Stages again, because the refusal above discarded the files. The failure set next hits the
    // second of the two moves.
    stage_verified();
    desk_.files().fail_move(2);  // the running exe moves aside, the new one does not move in
    try {
        core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "could not put the new exe in place: Access is denied.");
    }
    // The first move had succeeded, so the old executable has to be moved back; otherwise the
    // program would be missing from its own path. No set-aside copy remains either.
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kOldExe);
    EXPECT_TRUE(QDir(folder_).entryList({"TessalHub.old-*"}).isEmpty());

    // Nothing is staged again before this attempt. The message below is about the move, which
    // shows that a failed swap keeps the verified update for another try.
    desk_.files().fail_move(1);
    try {
        core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "could not move the running exe aside: Access is denied.");
    }
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kOldExe);

    // Takes away the record and leaves the executable. Without the record there is no hash to
    // check it against, so it does not count as staged.
    QFile::remove(folder_ + "/TessalHub.update.json");
    try {
        core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "no complete update is staged");
    }
}

// The set-aside copy is named so that the log, which masks long digit runs
// as record numbers, names it as it is on disk.
TEST_F(UpdateRig, ASetAsideCopyLeftBehindIsNamedInTheLogAsOnDisk) {
    stage_verified();
    const auto applied = core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
    const QString name = QFileInfo(applied.previous).fileName();
    ASSERT_TRUE(name.startsWith("TessalHub.old-")) << name.toStdString();
    // The lock makes the removal fail, as Windows does for an executable that is still running;
    // the clean-up must log that and carry on.
    desk_.files().lock(QDir::toNativeSeparators(applied.previous).toStdU16String());  // still running
    core::cleanup(desk_.os().files(), folder_);
    const QStringList lines = log_.messages("update").filter("could not remove ");
    ASSERT_EQ(lines.size(), 1) << log_.messages("update").join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("could not remove " + name + ": ")) << lines[0].toStdString();
    // Checks the name directly against the masking: a name with a long run of digits would be
    // changed by it and could not be found from the log.
    EXPECT_EQ(core::mask_accessions(name), name);
}

TEST_F(UpdateRig, CleanupRemovesAStagedUpdateThatIsNotNewer) {
    test::write_bytes(folder_ + "/TessalHub.update.exe", kNewExe);
    // The record gives 1.3.27, the version already running, so there is nothing to gain from
    // applying it. Executable and record both go.
    test::write_bytes(folder_ + "/TessalHub.update.json", R"({"version": "1.3.27", "exeSha256": "x"})");
    // Further leftovers of two kinds, an old copy and a partial file. The final listing must show
    // the installed executable and nothing else.
    test::write_bytes(folder_ + "/TessalHub.old-1700000000.exe", kOldExe);
    test::write_bytes(folder_ + "/TessalHub.exe.part", "x");
    core::cleanup(desk_.os().files(), folder_);
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList{"TessalHub.exe"});
}

// The personal edition from a private file: folder.
class PrivateChannel : public UpdateRig {
protected:
    // Creates the share but leaves it empty, since some tests need an update address where nothing
    // has been published.
    void SetUp() override {
        UpdateRig::SetUp();
        share_ = root_.filePath("share");
        QDir().mkpath(share_);
        // The address goes through the same conversion as a user's setting, so these tests cover
        // that step too.
        address_ = core::private_manifest_url(QUrl::fromLocalFile(share_).toString());
    }
    // Writes the same three files that the server offers, with the zip named in the manifest by
    // file name alone.
    void publish() {
        const QByteArray raw = bytes_of(release_.manifest("TessalHub-1.3.28.zip", "personal"));
        test::write_bytes(share_ + "/hub-latest-personal.json", raw);
        test::write_bytes(share_ + "/hub-latest-personal.json.sig", sign(raw));
        test::write_bytes(share_ + "/TessalHub-1.3.28.zip", release_.zip);
    }
    // The delay can be set per test; the default keeps the background thread idle.
    std::unique_ptr<core::UpdateChecker> checker(double first_delay_s = 3600) {
        core::UpdateChecker::Options o = options(Edition::Personal, std::make_shared<core::CurlOpener>(), address_);
        o.first_delay_s = first_delay_s;
        return std::make_unique<core::UpdateChecker>(desk_.os(), o);
    }

    QString share_;
    QString address_;
    Release release_;
};

TEST_F(PrivateChannel, StagesAndAppliesFromAFileFolder) {
    ASSERT_EQ(address_, QUrl::fromLocalFile(share_).toString() + "/hub-latest-personal.json");
    publish();
    auto c = checker();
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28");
    const auto [installed, version, previous] = core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
    EXPECT_EQ(test::read_bytes(installed), kNewExe);
    EXPECT_EQ(test::read_bytes(folder_ + "/version.txt"), "1.3.28\n");
    // The edition written down is the one the running build reports, not the personal edition that
    // the checker was given in its options.
    EXPECT_EQ(test::read_bytes(folder_ + "/edition.txt"), core::edition_name(core::current_edition()).toUtf8() + '\n');
    EXPECT_EQ(QDir(folder_).entryList({"TessalHub.old-*.exe"}).size(), 1);
    c = checker();
    // A start and a stop are enough for the clean-up, and the hour's delay means that no second
    // update is fetched on the way.
    c->start();
    c->stop();
    EXPECT_TRUE(QDir(folder_).entryList({"TessalHub.old-*.exe"}).isEmpty());
}

// A profile folder whose name the Windows ANSI code page cannot spell: the
// downloaded zip is opened, unpacked and applied there all the same.
TEST_F(PrivateChannel, StagesAndAppliesInAFolderNamedWithAccents) {
    // Changed before the checker is made, because the options copy the folder at that moment.
    folder_ = root_.filePath(QStringLiteral("Profil\u00e9 \u0141ukasz/app"));
    test::write_bytes(folder_ + "/TessalHub.exe", kOldExe);
    publish();
    auto c = checker();
    EXPECT_EQ(c->check_once(false).value_or("-"), "1.3.28") << c->last_status().toStdString();
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.update.exe"), kNewExe);
    core::apply_staged(desk_.os().files(), folder_, folder_ + "/TessalHub.exe");
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kNewExe);
    // A file there that is no zip is refused by libzip's own reason.
    const QString not_zip = folder_ + "/TessalHub.update.zip";
    // Written straight to disk, past the download, so that opening it as an archive is the step
    // that fails.
    test::write_bytes(not_zip, "not a zip at all");
    std::atomic<bool> stop{false};
    try {
        core::unpack_member(desk_.os().files(), not_zip, "TessalHub/TessalHub.exe", folder_ + "/exe.part", stop);
        ADD_FAILURE() << "unpacked a file that is no zip";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), "download failed: Not a zip archive");
    }
}

// The download and the unpacking write through the platform's file layer: a
// full disk or a part file held open by another process fails the update with
// the layer's message, and nothing is left staged.
TEST_F(PrivateChannel, AWriteFaultFailsTheUpdateCleanly) {
    // The fault is a function so that it is set right before its own row runs and not while the
    // table is built.
    struct Row {
        const char* what;
        std::function<void()> fault;
        std::string status;
    };
    // The disk fault strikes the first write of the update; the two locks hit the download and the
    // unpacking separately, by the name of the partial file that each one writes.
    const Row rows[] = {
        {"a full disk", [this] { desk_.files().cut_next_write(10); },
         "download failed: There is not enough space on the disk."},
        {"the zip part in use", [this] { desk_.files().lock((folder_ + "/TessalHub.update.zip.part").toStdU16String()); },
         "download failed: The process cannot access the file because it is being used by another process."},
        {"the exe part in use", [this] { desk_.files().lock((folder_ + "/TessalHub.update.exe.part").toStdU16String()); },
         "download failed: The process cannot access the file because it is being used by another process."},
    };
    publish();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.fault();
        auto c = checker();
        EXPECT_FALSE(c->check_once(false).has_value());
        EXPECT_EQ(c->last_status().toStdString(), "check failed: " + row.status);
        for (const char* part : {"/TessalHub.update.zip.part", "/TessalHub.update.exe.part"}) {
            // Both names are released after each row, whichever was locked, so that a lock cannot
            // fail the row after it.
            desk_.files().unlock((folder_ + part).toStdU16String());
        }
        expect_untouched();
    }
}

TEST_F(PrivateChannel, AnEmptyFolderIsLoggedOncePerRunOfMisses) {
    auto c = checker();
    std::vector<std::pair<QString, bool>> statuses;
    // Records each status together with the flag that tells whether the user asked for that check.
    c->on_status = [&](const QString& s, bool manual) { statuses.emplace_back(s, manual); };
    const QString missing = "no update found at your private update address";
    EXPECT_FALSE(c->check_once(false));
    EXPECT_FALSE(c->check_once(false));
    EXPECT_EQ(c->last_status(), missing);
    // Two misses in a row give one log line, which keeps a regular background check from filling
    // the log.
    EXPECT_EQ(log_.messages("update").count(missing), 1);
    // A check that found nothing still counts as a check and sets the time.
    EXPECT_TRUE(c->last_checked().has_value());
    // A found manifest ends the run of misses.
    const QByteArray raw = bytes_of(release_.manifest("TessalHub-1.3.28.zip", "personal", "1.3.27"));
    test::write_bytes(share_ + "/hub-latest-personal.json", raw);
    test::write_bytes(share_ + "/hub-latest-personal.json.sig", sign(raw));
    EXPECT_FALSE(c->check_once(false));
    EXPECT_EQ(c->last_status(), "up to date (1.3.27)");
    // A manifest without its signature counts as no update found. As the run of misses was broken,
    // the message is logged a second time.
    QFile::remove(share_ + "/hub-latest-personal.json.sig");
    EXPECT_FALSE(c->check_once(true));
    EXPECT_EQ(log_.messages("update").count(missing), 2);
    // Four checks gave four statuses but two log lines for the misses: the limit applies to the
    // log and not to the callback.
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses.back(), std::make_pair(missing, true));
    expect_untouched();
}

TEST_F(PrivateChannel, CheckNowWakesTheThreadAndAStatusCallbackErrorIsLogged) {
    auto c = checker();
    // The callback runs on the checker's thread, so the vector it fills is shared with this one
    // and needs the lock.
    std::mutex m;
    std::vector<bool> manual_flags;
    c->on_status = [&](const QString&, bool manual) {
        std::lock_guard lock(m);
        manual_flags.push_back(manual);
        // Thrown after the flag is recorded, so the test can see both that the callback ran and
        // that its exception was caught and logged.
        throw std::runtime_error("callback broke");
    };
    c->start();
    // The first check is an hour away, so a status within five seconds can come from nothing but
    // this call.
    c->check_now();
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(m);
        return manual_flags.size() == 1;
    }, std::chrono::seconds(5)));
    // Must succeed before the test ends: the mutex and the vector are declared after the checker
    // and are destroyed before it, and the callback refers to both.
    EXPECT_TRUE(c->stop());
    // One entry, and true: the check was marked as asked for, and the exception did not cause a
    // second one. The thread has ended, so no lock is needed.
    EXPECT_EQ(manual_flags, std::vector<bool>{true});
    EXPECT_TRUE(log_.messages("update").contains("status callback failed: callback broke"));
}
