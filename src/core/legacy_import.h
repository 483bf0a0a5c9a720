#pragma once

#include <QString>
#include <QStringList>

namespace tessal::core {

class Config;

struct LegacyImport {
    enum class Status {
        Done,     // every older file found was read (or skipped with a log line)
        Refused,  // the settings file itself failed to load: nothing imported
        NotUtf8,  // an older file is not UTF-8; what came before it was imported
    };
    Status status = Status::Done;
    // "<file>: [<section>] <key>" for every value set, Tarvik.ini first. Never a value.
    QStringList imported;
    // "<file>: [Hotkeys] <key> (<reason>)" for every chord left behind because
    // no hotkey may take it; the chord in force stays.
    QStringList refused;
    QString error;
};

// Takes the values of the older tools' settings files (Tarvik.ini, then
// TessalBridge.ini, each from the first of the folders that holds it) into the
// settings in memory; saving is the caller's. Imported secrets are protected by
// that save.
LegacyImport import_legacy(Config& settings, const QStringList& folders);

}  // namespace tessal::core
