#pragma once

// A long audit trail for the benchmarks and the GUI-thread checks, written as
// the trail writes it.
#include "core/audit_trail.h"
#include "core/crypto.h"
#include "core/json_text.h"
#include "support/system_locks.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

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

// total records written by the trail itself, each through its lock and tail
// read, one every five minutes from December 2025 on (a year of reading at
// 100,000), so they fall into their month files as a workstation's do: sends,
// paste-backs, round trips and wipes, some fields with non-ASCII text.
inline void write_real_trail(const QString& directory, int total) {
    auto now = std::make_shared<std::int64_t>(1764547200);  // 2025-12-01T00:00:00Z
    core::AuditTrail::Setup setup;
    setup.directory = directory;
    setup.clock = [now] { return *now; };
    setup.user = QStringLiteral("rad.reader");
    setup.host = QStringLiteral("READ-WS-07");
    setup.version = QStringLiteral("1.3.27");
    setup.edition = QStringLiteral("hipaa");
    setup.locks = &system_locks();
    core::AuditTrail trail(std::move(setup));
    const nlohmann::ordered_json reverse = {{"target_app", "PowerScribe 360"}, {"target_kind", "ps360"},
                                            {"chars", 1840},                   {"study", "s-7f3a9c"},
                                            {"mode", "sections"},              {"fallback", false}};
    const nlohmann::ordered_json round_trip = {
        {"reason", "Befund übernommen"}, {"study", "s-7f3a9c"}, {"mode", "auto"}, {"waited_s", 42}};
    for (int i = 0; i < total; ++i) {
        switch (i % 4) {
        case 0: trail.record(QStringLiteral("forward"), QStringLiteral("ok"), fields()); break;
        case 1: trail.record(QStringLiteral("reverse"), QStringLiteral("ok"), reverse); break;
        case 2: trail.record(QStringLiteral("round_trip"), QStringLiteral("ok"), round_trip); break;
        default: trail.record(QStringLiteral("clipboard_cleared"), QStringLiteral("ok"), {{"after", "forward"}}); break;
        }
        *now += 300;
    }
}

}  // namespace tessal::test
