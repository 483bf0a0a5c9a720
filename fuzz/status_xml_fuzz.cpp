// Feeds arbitrary bytes to the XML integration's status file as PowerScribe
// rewrites it: the input is split at its first NUL into the file the watcher
// finds at its start and the file written after it. Properties checked on
// every input:
//  - every event is stamped and names its source;
//  - the same file read again at once announces nothing (one close is
//    written several times within a moment).
#include "platform/sim/clocks.h"
#include "powerscribe/xml_status_source.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace tessal;

namespace {

bool write_file(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes.data(), bytes.size()) == bytes.size();
}

void check(const std::vector<ps::PSEvent>& events) {
    for (const ps::PSEvent& event : events) {
        if (event.ts == 0.0 || event.source.isEmpty()) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.xml"));
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\0');
    const QByteArrayView first = split < 0 ? bytes : bytes.first(split);
    const QByteArrayView second = split < 0 ? bytes : bytes.sliced(split + 1);

    platform::sim::VirtualClock clock;
    QFile::remove(path);
    if (!write_file(path, first)) {
        return 0;
    }
    ps::XmlStatusSource source(path, std::nullopt, clock);
    check(source.seed());
    clock.advance(std::chrono::seconds(3));
    if (!write_file(path, second)) {
        return 0;
    }
    check(source.poll());
    clock.advance(std::chrono::milliseconds(40));
    if (!source.poll().empty()) {
        __builtin_trap();  // the same file announced twice
    }
    return 0;
}
