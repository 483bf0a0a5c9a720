#pragma once

// A long audit trail for the benchmarks and the GUI-thread checks, written as
// the trail writes it.
#include "core/audit_trail.h"
#include "core/crypto.h"
#include "core/json_text.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace tessal::test {

inline nlohmann::ordered_json fields() {
    return {{"source_app", "PowerScribe 360"}, {"source_kind", "ps360"}, {"study", "s-7f3a9c"},
            {"read_mode", "uia"},             {"in_browser", true},     {"waited_s", 12}};
}

// total records over twelve month files of 2026, one hash chain.
inline void write_trail(const QString& directory, int total) {
    using Json = nlohmann::ordered_json;
    core::JsonTextOptions options = core::JsonTextOptions::compact();
    options.sort_keys = true;
    QString prev = QString::fromLatin1(core::GENESIS);
    for (int month = 1, seq = 1; month <= 12; ++month) {
        QFile f(QDir(directory).filePath(QStringLiteral("audit-2026-%1.jsonl").arg(month, 2, 10, QChar(u'0'))));
        f.open(QIODevice::WriteOnly);
        QByteArray bytes;
        for (; seq <= total * month / 12; ++seq) {
            Json rec = {{"seq", seq},      {"ts", "2026-09-03T14:02:11-04:00"}, {"event", "forward"},
                        {"outcome", "ok"}, {"user", "rad.reader"},           {"host", "READ-WS-07"},
                        {"app", "Tessal Hub"}, {"version", "1.3.27"},       {"edition", "hipaa"}};
            const Json extra = fields();
            for (auto it = extra.begin(); it != extra.end(); ++it) {
                rec[it.key()] = it.value();
            }
            rec["prev"] = prev.toStdString();
            const std::string body = core::canonical(rec);
            prev = QString::fromLatin1(core::sha256(QByteArrayView(body.data(), static_cast<qsizetype>(body.size()))).toHex());
            rec["hash"] = prev.toStdString();
            bytes += QByteArray::fromStdString(core::json_text(rec, options)) + "\r\n";
        }
        f.write(bytes);
    }
}

}  // namespace tessal::test
