/*
 * Installs the packaged program into its own folder under the data directory, and answers which
 * version and edition stand there, whether a path belongs to that folder, and what the Windows Run
 * value starts. install_self drives the work: it creates the folder, replaces the executable
 * unless it is the same file, writes the version and edition stamps, brings over missing settings
 * and prompts, and optionally writes the Run value. A failure to make the folder or place the
 * executable throws InstallError; later steps log or ignore theirs and go on. Files, registry and
 * processes are reached through platform::Os, and no state is kept between calls.
 */
#include "core/install.h"

#include "core/app_info.h"
#include "core/config.h"
#include "core/ini_text.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/updater.h"
#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <limits>

namespace tessal::core {

namespace {

constexpr char16_t kInstallTemp[] = u"TessalHub.install.tmp";

// Backslashes read as separators on every system, so Windows paths resolve
// the same way in the simulation.
QString clean(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
    // An empty path stays empty, which is_installed_copy relies on to recognise a missing one.
    return p.isEmpty() ? p : QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

// Follows links to the real file. canonicalFilePath is empty for a path that does not exist, and
// then the cleaned path stands in, so folders not yet created can still be compared.
QString resolved(const QString& path) {
    const QString cleaned = clean(path);
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    return canonical.isEmpty() ? cleaned : canonical;
}

// Both paths must already be cleaned to forward slashes. The slash added to the folder keeps a
// sibling out: "C:/Apps/Hub2/a.exe" starts with "C:/Apps/Hub" but not with "C:/Apps/Hub/".
bool same_or_under(const QString& path, const QString& folder) {
    return path.compare(folder, Qt::CaseInsensitive) == 0 ||
           path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/', Qt::CaseInsensitive);
}

std::u16string native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdU16String();
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString error_text(const platform::OsError& error) {
    return QString::fromStdU16String(error.message.empty() ? error.text() : error.message);
}

QString stripped_variable(const platform::Environment& env, std::u16string_view name) {
    const auto value = env.variable(name);
    return value ? QString::fromStdU16String(*value).trimmed() : QString();
}

// Only the exact value 1, once trimmed, switches to the test key. Reads and writes of the Run
// value both choose their key here, so they meet in the same place.
std::u16string run_key(const platform::Environment& env) {
    return stripped_variable(env, u"TESSALHUB_TEST_RUNKEY") == u"1" ? TEST_RUN_KEY : RUN_KEY;
}

std::chrono::seconds whole_seconds(platform::FileTime t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
}

// Judges by size and modification time, not by content. Fractions of a second are dropped because
// file systems keep times to different precision: 10.1 s and 10.9 s count as equal, 10.9 s and
// 11.0 s do not.
bool same_file(const platform::FileEntry& a, const platform::FileEntry& b) {
    return a.size == b.size && whole_seconds(a.modified) == whole_seconds(b.modified);
}

// Copies one file the destination lacks; the error text, or nothing.
std::optional<QString> copy_missing(platform::Files& files, const QString& from, const QString& to) {
    // An existing destination is left untouched and answered like a success, so a caller that must
    // know whether a copy was made has to look beforehand.
    if (files.stat(native(to)).ok()) {
        return std::nullopt;
    }
    const auto bytes = files.read_all(native(from));
    if (!bytes.ok()) {
        return error_text(bytes.error());
    }
    const auto written = files.write_all(native(to), bytes.value());
    if (!written.ok()) {
        return error_text(written.error());
    }
    return std::nullopt;
}

// Whether a settings text holds a secret in clear, one the settings store
// protects when it saves.
bool holds_clear_secret(const QString& text) {
    // A text that does not parse yields an empty document and so counts as holding no secret. The
    // parser has already lower-cased the keys handed to is_secret.
    for (const IniSection& section : parse_ini(text).document.sections) {
        for (const IniEntry& entry : section.entries) {
            if (Config::is_secret(section.name, entry.key) && !entry.value.isEmpty() &&
                !entry.value.startsWith(QStringView(Config::PROTECTED_PREFIX))) {
                return true;
            }
        }
    }
    return false;
}

// The installed copy of a settings file that holds a secret in clear is
// saved through the settings store, which stores it protected; the file it
// came from stays as it came. True when that file holds one.
bool protect_copied_secrets(platform::Os& os, const QString& from, const QString& to) {
    // The decision rests on the source file, and the true result speaks of that file: it is
    // returned even when saving the installed copy failed, since the source still holds its clear
    // text either way.
    const auto bytes = os.files().read_all(native(from));
    if (!bytes.ok() || !holds_clear_secret(QString::fromStdString(bytes.value()))) {
        return false;
    }
    Config installed(to, os.data_protection());
    ConfigResult saved = installed.load();
    // Saved only after a good load; saving a store that failed to load could write over the copied
    // settings.
    if (saved.ok()) {
        saved = installed.save();
    }
    if (!saved.ok()) {
        log(QStringLiteral("install"), QStringLiteral("settings secrets not protected: %1").arg(saved.error));
    }
    return true;
}

// Writes the new executable beside the target and then moves it over, so a
// failure half-way never leaves a truncated program where the Run value
// points.
void replace_executable(platform::Os& os, const QString& source, const QString& target) {
    platform::Files& files = os.files();
    const auto bytes = files.read_all(native(source));
    if (!bytes.ok()) {
        throw InstallError(QStringLiteral("Could not read %1: %2").arg(shown(source), error_text(bytes.error())));
    }
    const QString folder = QFileInfo(target).absolutePath();
    // The temporary file sits in the target's own folder, so the move stays on one volume and is a
    // rename rather than a second copy.
    const QString temp = folder + u'/' + QString::fromUtf16(kInstallTemp);
    const auto written = files.write_all(native(temp), bytes.value());
    if (!written.ok()) {
        (void)files.remove(native(temp));
        throw InstallError(QStringLiteral("Could not write %1: %2").arg(shown(target), error_text(written.error())));
    }
    // The next start's same-file test compares these times.
    if (const auto source_info = files.stat(native(source)); source_info.ok()) {
        (void)files.set_times(native(temp), source_info.value().accessed, source_info.value().modified);
    }
    const auto moved = files.move(native(temp), native(target), true);
    if (moved.ok()) {
        return;
    }
    // A locked target is told apart from other failures because the user can act on it: the
    // message asks them to exit the running copy.
    if (platform::is_locked(moved.error())) {
        const QString beside = folder + u'/' + QString::fromUtf16(NEW_EXE_NAME);
        if (!files.move(native(temp), native(beside), true).ok()) {
            (void)files.remove(native(temp));
        }
        throw InstallError(QStringLiteral("%1 is in use (the installed Tessal Hub is probably running). The new "
                                          "version was saved as %2; exit the running copy and rename it to %3.")
                               .arg(shown(target), QString::fromUtf16(NEW_EXE_NAME), QString::fromUtf16(EXE_NAME)));
    }
    (void)files.remove(native(temp));
    throw InstallError(QStringLiteral("Could not write %1: %2").arg(shown(target), error_text(moved.error())));
}

}  // namespace

// The base class holds the message as UTF-8 for what(); message_ keeps the QString for callers
// that show it.
InstallError::InstallError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

// Takes the digits of each dotted piece and stops at the first piece without one. "v4.10" gives
// {4, 10}, "1.x.3" gives {1}, and a text without digits gives an empty list. Digits on both sides
// of a letter run together, so "2rc3" is read as 23.
std::vector<long long> version_tuple(const QString& text) {
    std::vector<long long> parts;
    for (const QString& piece : text.trimmed().split(u'.')) {
        QString digits;
        for (const QChar c : piece) {
            if (c >= u'0' && c <= u'9') {
                digits.append(c);
            }
        }
        if (digits.isEmpty()) {
            break;
        }
        // A run of digits too long for the type counts as the largest number.
        bool ok = false;
        const long long n = digits.toLongLong(&ok);
        parts.push_back(ok ? n : std::numeric_limits<long long>::max());
    }
    return parts;
}

int compare_versions(const QString& a, const QString& b) {
    const auto x = version_tuple(a);
    const auto y = version_tuple(b);
    if (x == y) {
        return 0;
    }
    // Numbers are compared piece by piece, so 4.10 is above 4.9. When one list is the start of the
    // other, the shorter is lower: 1.2 comes before 1.2.0, and an empty list before any other.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : 1;
}

QString install_dir(const platform::Environment& env) {
    return data_dir(env) + u'/' + QString::fromUtf16(INSTALL_SUBDIR);
}

QString installed_exe(const platform::Environment& env) {
    return install_dir(env) + u'/' + QString::fromUtf16(EXE_NAME);
}

QString version_file(const platform::Environment& env) {
    return install_dir(env) + u'/' + QString::fromUtf16(VERSION_FILE);
}

QString edition_file(const platform::Environment& env) {
    return install_dir(env) + u'/' + QString::fromUtf16(EDITION_FILE);
}

QString running_exe(const platform::Environment& env) {
    return clean(QString::fromStdU16String(env.executable_path()));
}

bool is_installed_copy(const platform::Environment& env, const QString& exe) {
    // Both sides are resolved through links, so a copy started by way of a link to the folder is
    // still recognised. Any file at or below the folder counts, whatever its name, apart from the
    // set-aside copies excluded below.
    const QString path = resolved(exe.isEmpty() ? running_exe(env) : exe);
    const QString folder = resolved(install_dir(env));
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    // The copy an update set aside is deleted by the next start: never the
    // installed one, so nothing (the Run value) is pointed at it.
    if (QFileInfo(path).fileName().startsWith(QString::fromUtf16(OLD_PREFIX), Qt::CaseInsensitive)) {
        return false;
    }
    return same_or_under(path, folder);
}

// Looks at the folder that holds the file, by three tests of different reach: its own name, a
// downloads folder anywhere above it, and the folders named by the TEMP and TMP variables.
bool is_transient_location(const platform::Environment& env, const QString& path) {
    const QString parent = QFileInfo(resolved(path)).absolutePath();
    const QString name = QFileInfo(parent).fileName().toLower();
    // These words match the immediate parent only: "D:/temp/a.exe" is caught here, while
    // "D:/temp/tools/a.exe" is not, since a folder called temp higher up may be a lasting place.
    for (const char16_t* word : {u"tmp", u"temp", u"desktop", u"downloads"}) {
        if (name == QStringView(word)) {
            return true;
        }
    }
    // Downloads counts at any depth, because an archive is often unpacked into a folder of its own
    // there: "Downloads/hub/a.exe" is transient too.
    for (const QString& component : parent.split(u'/', Qt::SkipEmptyParts)) {
        if (component.compare(u"downloads", Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const char16_t* variable : {u"TEMP", u"TMP"}) {
        const QString value = stripped_variable(env, variable);
        if (!value.isEmpty() && same_or_under(parent, resolved(value))) {
            return true;
        }
    }
    return false;
}

std::optional<QString> installed_version(platform::Os& os) {
    const auto bytes = os.files().read_all(native(version_file(os.environment())));
    if (!bytes.ok()) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(bytes.value().data(), static_cast<qsizetype>(bytes.value().size())).trimmed();
    // A blank stamp is treated like a missing one, so callers fall back to other evidence instead
    // of comparing against an empty version.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<Edition> installed_edition(platform::Os& os) {
    // The stamp is read first because it is one short word; the fallback reads the whole
    // executable. A missing stamp or a word that names no edition leads to that search.
    if (const auto bytes = os.files().read_all(native(edition_file(os.environment()))); bytes.ok()) {
        const QString word = QString::fromUtf8(bytes.value().data(), static_cast<qsizetype>(bytes.value().size())).trimmed();
        if (const auto named = edition_from_name(word)) {
            return named;
        }
    }
    return executable_edition(os.files(), installed_exe(os.environment()));
}

// Searches the program's bytes for the embedded edition word of each edition. The answer is given
// only when exactly one is found; none, or two different ones, gives nothing rather than a guess.
std::optional<Edition> executable_edition(platform::Files& files, const QString& exe) {
    const auto bytes = files.read_all(native(exe));
    if (!bytes.ok()) {
        return std::nullopt;
    }
    std::optional<Edition> found;
    for (const Edition edition : EDITIONS) {
        const std::string word = edition_name(edition).toStdString() + '\n';
        std::string marker(4, '\0');
        // The marker is a four-byte length, highest byte first, then the word with its line break:
        // a four-letter word gives 0, 0, 0, 5 and five bytes of text. The length keeps the word
        // from matching by chance in ordinary text.
        marker[3] = static_cast<char>(word.size());  // every word is shorter than 256 bytes
        marker += word;
        if (bytes.value().find(marker) == std::string::npos) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = edition;
    }
    return found;
}

// Writes the edition of the program that is running, ended by a line break. The result is dropped
// because installed_edition can also find the edition in the executable.
void stamp_edition(platform::Files& files, const QString& path) {
    const QByteArray word = edition_name(current_edition()).toUtf8() + '\n';
    (void)files.write_all(native(path), std::string_view(word.constData(), static_cast<std::size_t>(word.size())));
}

// A failed write does not stop the install; where no stamp exists, installed_is_newer_or_equal
// compares file times instead.
void stamp_version(platform::Files& files, const QString& path, const QString& version) {
    const QByteArray stamp = version.toUtf8() + '\n';
    (void)files.write_all(native(path), std::string_view(stamp.constData(), static_cast<std::size_t>(stamp.size())));
}

// Answers from the best evidence available: the version stamp when there is one, otherwise the two
// files' sizes and times. A missing executable, or a folder in its place, is false, so the caller
// sees nothing worth keeping.
bool installed_is_newer_or_equal(platform::Os& os, const QString& source) {
    platform::Files& files = os.files();
    const auto installed = files.stat(native(installed_exe(os.environment())));
    if (!installed.ok() || installed.value().is_dir) {
        return false;
    }
    if (const auto stamp = installed_version(os)) {
        return compare_versions(*stamp, QString::fromUtf16(APP_VERSION)) >= 0;
    }
    const auto running = files.stat(native(source.isEmpty() ? running_exe(os.environment()) : clean(source)));
    if (!running.ok()) {
        return false;
    }
    // Must come before the time comparison: a copy whose time was cut to whole seconds, 10.0 s
    // against 10.9 s, would otherwise look older than the file it was made from.
    if (same_file(installed.value(), running.value())) {
        return true;
    }
    return installed.value().modified >= running.value().modified;
}

// Can be repeated: a second run finds the same executable and existing settings, leaves both alone
// and only refreshes the stamps. Returns the installed executable's path, or throws InstallError
// when the program is not packaged, the folder cannot be made or the executable cannot be placed.
QString install_self(platform::Os& os, const InstallOptions& options) {
    const platform::Environment& env = os.environment();
    platform::Files& files = os.files();
    if (!options.packaged.value_or(is_frozen(env))) {
        throw InstallError(QStringLiteral("Install is only available from the built TessalHub.exe."));
    }
    const QString source = resolved(options.source.isEmpty() ? running_exe(env) : options.source);
    const QString folder = install_dir(env);
    const QString target = folder + u'/' + QString::fromUtf16(EXE_NAME);
    if (const auto made = files.create_folders(native(folder)); !made.ok()) {
        throw InstallError(QStringLiteral("Cannot create %1: %2").arg(shown(folder), error_text(made.error())));
    }

    const auto target_info = files.stat(native(target));
    bool skip = false;
    if (target_info.ok()) {
        // When the installed copy runs the install itself, source and target are one file, and
        // moving a new file over it would meet the lock of the running program.
        if (resolved(target).compare(source, Qt::CaseInsensitive) == 0) {
            skip = true;
        } else if (const auto source_info = files.stat(native(source)); source_info.ok()) {
            skip = same_file(target_info.value(), source_info.value());
        }
    }
    if (!skip) {
        replace_executable(os, source, target);
    }
    // Stamped even when the copy was skipped, so an installation without stamps gains them, and
    // only after replace_executable has returned, so a failed replacement does not announce a
    // version that is not there.
    stamp_version(files, version_file(env), QString::fromUtf16(APP_VERSION));
    stamp_edition(files, edition_file(env));

    QStringList copied;
    bool clear_secret_left = false;
    const QString source_folder = QFileInfo(source).absolutePath();
    // When the program already stands in the install folder, its settings and prompts are there as
    // well and nothing needs bringing over.
    if (resolved(source_folder).compare(resolved(folder), Qt::CaseInsensitive) != 0) {
        const QString ini = QString::fromUtf16(CONFIG_FILE);
        const QString ini_from = source_folder + u'/' + ini;
        // Both ends are checked here although copy_missing checks the target again: its silent
        // answer for an existing file would otherwise list the settings as copied.
        if (files.stat(native(ini_from)).ok() && !files.stat(native(folder + u'/' + ini)).ok()) {
            if (const auto failed = copy_missing(files, ini_from, folder + u'/' + ini)) {
                log(QStringLiteral("install"), QStringLiteral("ini copy failed: %1").arg(*failed));
            } else {
                copied << ini;
                clear_secret_left = protect_copied_secrets(os, ini_from, folder + u'/' + ini);
            }
        }
        const QString prompts_from = source_folder + QStringLiteral("/prompts");
        const QString prompts_to = folder + QStringLiteral("/prompts");
        if (const auto listed = files.list(native(prompts_from)); listed.ok()) {
            QStringList names;
            for (const platform::FileEntry& entry : listed.value()) {
                const QString name = QString::fromStdU16String(entry.name);
                if (!entry.is_dir && name.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive)) {
                    names << name;
                }
            }
            // Sorted so the copies and the log line come in the same order whatever order the
            // folder listing had.
            names.sort();
            for (const QString& name : names) {
                if (files.stat(native(prompts_to + u'/' + name)).ok()) {
                    continue;
                }
                // Reached only for a prompt that is missing, so no empty prompts folder is left
                // behind when there is nothing to copy. A failure ends the loop, as the remaining
                // files would probably fail alike, but not the install.
                if (const auto made = files.create_folders(native(prompts_to)); !made.ok()) {
                    log(QStringLiteral("install"), QStringLiteral("prompts copy failed: %1").arg(error_text(made.error())));
                    break;
                }
                if (const auto failed = copy_missing(files, prompts_from + u'/' + name, prompts_to + u'/' + name)) {
                    log(QStringLiteral("install"), QStringLiteral("prompts copy failed: %1").arg(*failed));
                    break;
                }
                copied << QStringLiteral("prompts/") + name;
            }
        }
    }

    QString run_key_state = QStringLiteral("not asked");
    if (options.start_with_windows) {
        // The Run value names the installed copy, not the source, which may sit in a downloads
        // folder that is later emptied. A failure is only recorded in the log line, since the
        // program itself is in place.
        run_key_state = write_start_with_windows(os, true, startup_command(env, target)) ? QStringLiteral("written")
                                                                                         : QStringLiteral("FAILED");
    }
    const QString left_behind = clear_secret_left ? QStringLiteral("; the downloaded %1 still holds a secret in clear")
                                                        .arg(QString::fromUtf16(CONFIG_FILE))
                                                  : QString();
    log(QStringLiteral("install"),
        QStringLiteral("installed %1 to %2 (copied: %3; run key: %4%5)")
            .arg(QString::fromUtf16(APP_VERSION), shown(target),
                 copied.isEmpty() ? QStringLiteral("exe only") : copied.join(QStringLiteral(", ")), run_key_state,
                 left_behind));
    return target;
}

bool launch(platform::Os& os, const QString& exe, const QStringList& arguments) {
    const QString path = clean(exe);
    // The path goes first in the command line as well as in `application`, because a Windows
    // program expects its own name as argument 0.
    std::vector<std::u16string> argv{native(path)};
    for (const QString& argument : arguments) {
        argv.push_back(argument.toStdU16String());
    }
    platform::StartRequest request;
    request.application = native(path);
    request.command_line = platform::join_command_line(argv);
    // The program starts in its own folder rather than inheriting the caller's, which may be a
    // temporary one.
    request.working_dir = native(QFileInfo(path).absolutePath());
    const auto started = os.processes().start_detached(request);
    if (!started.ok()) {
        log(QStringLiteral("install"), QStringLiteral("launch failed for %1: %2").arg(shown(path), error_text(started.error())));
        return false;
    }
    return true;
}

// The quotes keep a path with spaces whole, since Windows reads the Run value as a command line.
// Without an exe given, the running program is used.
QString startup_command(const platform::Environment& env, const QString& exe) {
    // A development run registers itself as it runs; the packaged program's
    // path is the same call.
    return u'"' + shown(exe.isEmpty() ? running_exe(env) : clean(exe)) + u'"';
}

bool read_start_with_windows(platform::Os& os) {
    // Any command that is not blank counts as on, even one that names another copy; a caller that
    // cares which one must read the command.
    return !read_start_command(os).trimmed().isEmpty();
}

QString read_start_command(platform::Os& os) {
    const auto value = os.registry().read(platform::RegistryHive::current_user, platform::RegistryView::default_view,
                                          run_key(os.environment()), RUN_VALUE);
    // A value of another type, such as a number, is read as no command, just like a missing value.
    if (!value || (value->type != platform::RegistryValue::Type::string &&
                   value->type != platform::RegistryValue::Type::expand_string)) {
        return {};
    }
    return QString::fromStdU16String(value->text);
}

bool write_start_with_windows(platform::Os& os, bool enabled, const QString& command) {
    const std::u16string key = run_key(os.environment());
    platform::Status result = platform::ok_status();
    if (enabled) {
        const QString data = command.isEmpty() ? startup_command(os.environment()) : command;
        result = os.registry().write(platform::RegistryHive::current_user, platform::RegistryView::default_view, key,
                                     RUN_VALUE, platform::RegistryValue::string(data.toStdU16String()));
    } else {
        result = os.registry().remove(platform::RegistryHive::current_user, platform::RegistryView::default_view, key,
                                      RUN_VALUE);
        // Removing a value that is not there already gives the wanted state, so switching off
        // twice succeeds both times.
        if (!result.ok() && result.error().code == platform::kErrorFileNotFound) {
            result = platform::ok_status();
        }
    }
    if (!result.ok()) {
        log(QStringLiteral("install"),
            QStringLiteral("Start with Windows registry update failed: %1").arg(error_text(result.error())));
        return false;
    }
    return true;
}

int run_install_cli(platform::Os& os, QTextStream& out) {
    try {
        const QString target = install_self(os, InstallOptions{});
        // Read back from the registry rather than taken from the install, so the output shows what
        // Windows will really start, including a value left by an earlier install.
        const QString command = read_start_command(os);
        out << "installed: " << shown(target) << '\n'
            << "run key  : " << (command.trimmed().isEmpty() ? QStringLiteral("(not written)") : command) << '\n';
        out.flush();
        // The result is meant as the process exit code: 0 once installed, 1 when install_self
        // threw InstallError. Other exceptions pass through to the caller.
        return 0;
    } catch (const InstallError& e) {
        out << "install failed: " << e.message() << '\n';
        out.flush();
        return 1;
    }
}

}  // namespace tessal::core
