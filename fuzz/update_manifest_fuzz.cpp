// Feeds arbitrary bytes to the update manifest's reader as a manifest signed
// by a release key (so every field's check is reached, not only the
// signature's), and unsigned. Properties checked on every input:
//  - an unsigned or wrongly signed manifest is always refused;
//  - an accepted one names a version, a positive size and SHA-256 digests of
//    64 hex digits, and is signed by the key that signed it.
#include "core/edition.h"
#include "core/update_fetch.h"
#include "core/updater.h"
#include "openssl_ed25519.h"
#include "update_test_keys.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace tessal;

namespace {

bool is_digest(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

core::Manifest parse(QByteArrayView raw, QByteArrayView signature, const std::vector<core::ReleaseKey>& keys,
                     bool& accepted) {
    try {
        core::Manifest m = core::parse_manifest(raw, signature, keys, core::Edition::Personal,
                                                QStringLiteral("https://updates.example/hub-latest-personal.json"));
        accepted = true;
        return m;
    } catch (const core::UpdateError&) {
        accepted = false;
        return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const std::vector<core::ReleaseKey> keys = {
        {QStringLiteral("primary"), test::openssl_public_key(test::primary_test_seed())},
        {QStringLiteral("backup"), test::openssl_public_key(test::backup_test_seed())},
    };
    const QByteArray signature = test::openssl_sign(test::primary_test_seed(), raw).toBase64();
    bool accepted = false;
    const core::Manifest m = parse(raw, signature, keys, accepted);
    if (accepted && (!core::is_version_text(m.version) || m.size <= 0 || !is_digest(m.sha256) ||
                     (!m.exe_sha256.isEmpty() && !is_digest(m.exe_sha256)) || m.key_id != u"primary")) {
        __builtin_trap();
    }
    const QByteArray foreign = test::openssl_sign(test::unknown_test_seed(), raw).toBase64();
    parse(raw, foreign, keys, accepted);
    if (accepted) {
        __builtin_trap();
    }
    parse(raw, QByteArray(), keys, accepted);
    if (accepted) {
        __builtin_trap();
    }
    return 0;
}
