#pragma once

#include <QString>
#include <QStringList>

namespace tessal::platform {
class System;
}

namespace tessal::core {

class Config;

struct LegacyImport {
    enum class Status {
        Done,     // every older file found was read (or skipped with a log line)
        Refused,  // the settings file itself failed to load: nothing imported
        NotUtf8,  // an older file could not be decoded (no code page given); the other was imported
    };
    Status status = Status::Done;
    // "<file>: [<section>] <key>" for every value set, Tarvik.ini first. Never a value.
    QStringList imported;
    // "<file>: [<section>] <key> (<reason>)" for every value left behind
    // because the next load would refuse it (a chord no hotkey may take, a
    // word or number no reader takes); the value in force stays.
    QStringList refused;
    QString error;
};

// Takes the values of the older tools' settings files (Tarvik.ini, then
// TessalBridge.ini, each from the first of the folders that holds it) into the
// settings in memory; saving is the caller's. Imported secrets are protected by
// that save. Each file is imported on its own: one that cannot be read is
// logged ("legacy import failed: ...") and the other still taken in. A file
// that is not UTF-8 is read in the system's ANSI code page (system), as the
// older tools wrote it; without a system such a file is not imported.
LegacyImport import_legacy(Config& settings, const QStringList& folders, platform::System* system = nullptr);

}  // namespace tessal::core
