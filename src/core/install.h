#pragma once

#include "core/edition.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

class QTextStream;

namespace tessal::platform {
class Environment;
class Files;
class Os;
}

namespace tessal::core {

// The per-user install: the program copies itself once from wherever the user
// started it into the install folder, stamps its version there and registers
// that copy to start at sign-in. Nothing here deletes the source executable.

inline constexpr char16_t EXE_NAME[] = u"TessalHub.exe";
inline constexpr char16_t NEW_EXE_NAME[] = u"TessalHub.new.exe";
inline constexpr char16_t VERSION_FILE[] = u"version.txt";
// The installed copy's edition word, beside its version: the edition is built
// in, and a copy of another edition is never handed over to.
inline constexpr char16_t EDITION_FILE[] = u"edition.txt";
inline constexpr char16_t INSTALL_SUBDIR[] = u"app";
inline constexpr char16_t RUN_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t TEST_RUN_KEY[] = u"Software\\TessalHub\\TestRun";
inline constexpr char16_t RUN_VALUE[] = u"TessalHub";

// An install the user can act on failed; the message is fit to show.
class InstallError : public std::runtime_error {
public:
    explicit InstallError(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The version's numbers: digits of each dot-separated piece, up to the first
// piece with none ("1.3b.4" gives 1, 3, 4; "1.x.2" gives 1).
std::vector<long long> version_tuple(const QString& text);
// Element by element; a tuple that is a prefix of a longer one is smaller.
int compare_versions(const QString& a, const QString& b);

QString install_dir(const platform::Environment& env);
QString installed_exe(const platform::Environment& env);
QString version_file(const platform::Environment& env);
QString edition_file(const platform::Environment& env);
QString running_exe(const platform::Environment& env);

// True when the executable is the install folder's or lies under it (paths
// compared case-insensitively, as Windows does); a resolve error answers false.
bool is_installed_copy(const platform::Environment& env, const QString& exe = {});
// A folder the user's download or desktop clutter lives in: the parent named
// tmp, temp, desktop or downloads, any Downloads above it, or TEMP/TMP.
bool is_transient_location(const platform::Environment& env, const QString& path);

// version.txt stripped; nothing when missing or empty.
std::optional<QString> installed_version(platform::Os& os);
bool installed_is_newer_or_equal(platform::Os& os, const QString& source = {});
// The edition edition.txt names; without a usable record (a copy installed
// before the record was kept), the edition marker built into the installed
// executable; nothing when neither says.
std::optional<Edition> installed_edition(platform::Os& os);
// The edition marker built into an executable, found as the resource compiler
// stores a small file: a four-byte big-endian length, then the word and a line
// feed. Nothing when the file cannot be read, holds no marker, or holds the
// markers of two editions.
std::optional<Edition> executable_edition(platform::Files& files, const QString& exe);
// Writes this run's edition word into the file.
void stamp_edition(platform::Files& files, const QString& path);
// Writes the version and a line feed into the file (a failure is ignored).
void stamp_version(platform::Files& files, const QString& path, const QString& version);

struct InstallOptions {
    bool start_with_windows = true;
    QString source;                 // blank: the running executable
    std::optional<bool> packaged;   // nothing: whether this is the packaged program
};
// Copies the program into the install folder (never writing over the
// installed file in place), stamps the version, copies a missing settings
// file and prompts, and writes the Run value. The installed path; throws
// InstallError.
QString install_self(platform::Os& os, const InstallOptions& options = {});

// Starts the executable detached, in its own folder; false (logged) when the
// system refused.
bool launch(platform::Os& os, const QString& exe, const QStringList& arguments = {});

// The Run value's data: the executable (the running one when blank) quoted.
QString startup_command(const platform::Environment& env, const QString& exe = {});
bool read_start_with_windows(platform::Os& os);
QString read_start_command(platform::Os& os);
// Enabled sets the value (default startup_command()); disabled deletes it,
// a missing value being no error. False (logged) on a registry error.
bool write_start_with_windows(platform::Os& os, bool enabled, const QString& command = {});

// The console --install: prints to out and answers the exit code.
int run_install_cli(platform::Os& os, QTextStream& out);

}  // namespace tessal::core
