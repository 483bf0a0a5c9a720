#pragma once

#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

namespace tessal::platform {
class Environment;
}

namespace tessal::core {

// Where the program's files live. Every location is worked out from the
// environment facet on each call and never fails: a folder is created when
// said, and a failure to create it is ignored (the path comes back all the same).

// True for the installed or packaged executable; false when it runs from a
// build tree of the sources (whose root then stands for the program folder).
bool is_frozen(const platform::Environment& env);

// The folder of the executable when frozen, the source tree root otherwise.
QString app_dir(const platform::Environment& env);
// TessalHub.ini in the program folder.
QString config_path(const platform::Environment& env);
// The user's prompt folder beside the executable.
QString prompts_dir(const platform::Environment& env);
// The default prompts this build carries: inside the executable when frozen,
// the source tree's prompts folder otherwise.
QString shipped_prompts_dir(const platform::Environment& env);

// LOCALAPPDATA when set and not empty; else the OS's per-user local data folder
// when it exists; else the program folder.
QString local_appdata(const platform::Environment& env);
// TESSALHUB_DATA_DIR (stripped; blank is unset), else TessalHub under local
// application data; created on every call. When it cannot be created, "data"
// in the program folder.
QString data_dir(const platform::Environment& env);
// logs/TessalHub.log, state/<name>.json and audit/ in the data folder; the
// sub-folder is created.
QString log_path(const platform::Environment& env);
QString state_path(const platform::Environment& env, const QString& name);
QString audit_dir(const platform::Environment& env);
// state.json in ORBELL_DATA_DIR (stripped; blank is unset), else in Orbell under
// local application data; the folder is created.
QString orbell_state_path(const platform::Environment& env);

// For a freshly unpacked executable of the personal edition: copies every
// shipped prompt (*.md, in name order) that is missing from the prompts folder
// under target (the program folder when empty). Never overwrites a file; the
// first file error ends the copying. Returns the names copied; nothing at all
// in the distributed editions.
QStringList materialize_first_run(const platform::Environment& env, const QString& target = {});

// Files built into the executable (the Qt resource system).
inline constexpr char16_t RESOURCE_DIR[] = u":/resources";
// The path of a built-in file, whether or not it exists; callers test it.
QString resource_path(const QString& name);
// A built-in file's text; nothing when it is missing, unreadable or not in
// the encoding.
std::optional<QString> read_text(const QString& name, QStringConverter::Encoding encoding = QStringConverter::Utf8);

}  // namespace tessal::core
