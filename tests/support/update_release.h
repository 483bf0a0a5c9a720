#pragma once

// A release as an update server offers it: the zip that holds the
// executable, the manifest that names both, and the manifest's signature by
// the primary test key.

#include "core/crypto.h"
#include "core/json_text.h"
#include "support/openssl_ed25519.h"
#include "support/update_test_keys.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <zip.h>

namespace tessal::test {

inline QByteArray zip_of(const QByteArray& exe) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("r.zip"));
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* src = zip_source_buffer(z, exe.constData(), static_cast<zip_uint64_t>(exe.size()), 0);
    zip_file_add(z, "TessalHub/TessalHub.exe", src, ZIP_FL_ENC_UTF_8);
    zip_close(z);
    QFile file(dir.filePath("r.zip"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString hex_sha(const QByteArray& bytes) {
    return QString::fromLatin1(core::sha256(bytes).toHex());
}

struct Release {
    QByteArray zip;        // TessalHub.zip
    QByteArray manifest;   // hub-latest-personal.json
    QByteArray signature;  // hub-latest-personal.json.sig
};

inline Release personal_release(const QString& version, const QByteArray& exe) {
    Release r;
    r.zip = zip_of(exe);
    nlohmann::ordered_json m;
    m["schema"] = 1;
    m["product"] = "TessalHub";
    m["edition"] = "personal";
    m["version"] = version.toStdString();
    m["url"] = "TessalHub.zip";
    m["sha256"] = hex_sha(r.zip).toStdString();
    m["exeSha256"] = hex_sha(exe).toStdString();
    m["size"] = r.zip.size();
    m["exe"] = "TessalHub/TessalHub.exe";
    r.manifest = QByteArray::fromStdString(core::json_text(m));
    r.signature = core::base64_encode(openssl_sign(primary_test_seed(), r.manifest));
    return r;
}

}  // namespace tessal::test
