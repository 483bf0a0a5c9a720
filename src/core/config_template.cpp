/*
 * Produces the text of a fresh settings file and puts it on disk. default_config_text walks the
 * DEFAULTS table, leaves out what the edition skips, and joins comments, keys and defaults with
 * LF. initial_config_text prefers an embedded default.ini and falls back to that template.
 * write_default_config takes the chosen text, turns its line ends into CR LF and moves it into
 * place through a temporary file, leaving an existing file alone.
 */
#include "core/config_template.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/shipped_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <vector>

namespace tessal::core {

namespace {

// The length is passed along because a view need not end in a null character.
QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// The template keeps two keys next to their partners rather than in table order.
std::vector<const ShippedKey*> template_order(const ShippedSection& section) {
    std::vector<const ShippedKey*> keys;
    for (const ShippedKey& key : section.keys) {
        keys.push_back(&key);
    }
    // Searches afresh on each call, since every move shifts indices; -1 means the key is not in
    // this section.
    const auto position = [&keys](std::u16string_view name) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i]->key == name) {
                return static_cast<std::ptrdiff_t>(i);
            }
        }
        return std::ptrdiff_t{-1};
    };
    // Moves a key to stand before the one now at target. From A B C D, moving D before index 1
    // gives A D B C; moving A before index 3 gives B C A D. A missing key or target leaves the
    // order alone.
    const auto move_before = [&](std::u16string_view moved, std::ptrdiff_t target) {
        const std::ptrdiff_t from = position(moved);
        if (from < 0 || target < 0) {
            return;
        }
        const ShippedKey* key = keys[static_cast<std::size_t>(from)];
        keys.erase(keys.begin() + from);
        // Taking out an earlier key has shifted the target one place to the left.
        if (from < target) {
            --target;
        }
        keys.insert(keys.begin() + target, key);
    };
    if (section.name == u"Hotkeys") {
        const std::ptrdiff_t reverse = position(u"Reverse");
        // One past Reverse means directly after it. A missing Reverse must stay -1, as adding 1
        // would give 0 and move the key to the front.
        move_before(u"ReverseImpression", reverse < 0 ? -1 : reverse + 1);
        // Looked up only now, because the move above may have changed its place.
        const std::ptrdiff_t impression = position(u"ReverseImpression");
        move_before(u"ReverseAnyway", impression < 0 ? -1 : impression + 1);
    } else if (section.name == u"PACS") {
        move_before(u"SectraReadyTimeoutMs", position(u"SectraSendsAfterActivate"));
    }
    return keys;
}

QString header_line(Edition edition) {
    return edition == Edition::Hipaa
               ? QStringLiteral("; Tessal Hub (Secure edition) settings. Edit here or in Settings; the tray has Reload settings.")
               : QStringLiteral("; Tessal Hub settings. Edit here or in Settings; the tray has Reload settings.");
}

}  // namespace

QString default_config_text(Edition edition) {
    const QSet<QString> skipped = skipped_sections(edition);
    const QSet<SectionKey> skipped_pairs = skipped_keys(edition);
    const QMap<SectionKey, QStringList> replaced = edition_comments(edition);
    QStringList lines{header_line(edition), QStringLiteral("; Hotkey format: [Ctrl+][Alt+][Shift+][Win+]Key"),
                      QString()};
    for (const ShippedSection& section : DEFAULTS) {
        const QString name = text(section.name);
        if (skipped.contains(name)) {
            continue;
        }
        QStringList body;
        for (const ShippedKey* key : template_order(section)) {
            const SectionKey id{name, text(key->key)};
            if (skipped_pairs.contains(id)) {
                continue;  // its comment lines go with it
            }
            // An edition's replacement stands in for the whole table comment. The empty case is
            // handled apart because splitting an empty text gives one empty item, which would
            // print a bare "; " line.
            const QStringList comment = replaced.contains(id) ? replaced.value(id)
                                        : key->comment.empty() ? QStringList()
                                                               : text(key->comment).split(u'\n');
            for (const QString& line : comment) {
                body.append(QStringLiteral("; ") + line);
            }
            body.append(id.second + u'=' + edition_default(name, id.second, edition));
        }
        // A section whose keys are all skipped gets no header either.
        if (body.isEmpty()) {
            continue;
        }
        lines.append(u'[' + name + u']');
        lines.append(body);
        // Separates the sections; as the last item it also makes the joined text end in a line
        // break.
        lines.append(QString());
    }
    const QString out = lines.join(u'\n');
    // Runs over the joined text, so section names, keys and defaults pass through it as well as
    // comments.
    return edition == Edition::Personal ? out : scrub(out);
}

QString portable_config_text() {
    return default_config_text(Edition::Portable);
}

QString hipaa_config_text() {
    return default_config_text(Edition::Hipaa);
}

QString config_text_for(Edition edition) {
    return default_config_text(edition);
}

InitialConfig initial_config_text() {
    QFile embedded(resource_path(QStringLiteral("default.ini")));
    if (!embedded.exists()) {
        return {default_config_text(), QStringLiteral("template")};
    }
    QString error;
    if (embedded.open(QIODevice::ReadOnly)) {
        QByteArray bytes = embedded.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            bytes.remove(0, 3);
        }
        // Stateless makes a multi-byte character cut off at the end count as an error instead of
        // being held back for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens when the result becomes a QString, so hasError means something
        // only after this line.
        const QString decoded = decoder.decode(bytes);
        if (!decoder.hasError()) {
            return {decoded, QStringLiteral("embedded")};
        }
        error = QStringLiteral("not valid UTF-8");
    } else {
        error = embedded.errorString();
    }
    // Reached when the resource exists but cannot be opened or decoded; a build without one
    // returned earlier with no log line.
    log(QStringLiteral("config"), QStringLiteral("embedded default ini unreadable (%1); using the template").arg(error));
    return {default_config_text(), QStringLiteral("template")};
}

bool write_default_config(const QString& path) {
    if (QFileInfo::exists(path)) {
        return false;
    }
    const InitialConfig initial = initial_config_text();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString body = initial.text;
    // Existing CR LF pairs are reduced to LF first; otherwise they would come out as CR CR LF.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // Written beside the target and renamed into place: a crash leaves no half
    // file, and the rename refuses to replace a file that appeared meanwhile.
    QFile temp(path + QStringLiteral(".new"));
    // The message is copied out of temp before remove() can reset it. Nothing is logged when a
    // file now exists at path: another process created it first, and the settings are there.
    const auto fail = [&](const QString& error) {
        temp.remove();
        if (!QFileInfo::exists(path)) {
            log(QStringLiteral("config"), QStringLiteral("Could not write default config: %1").arg(error));
        }
        return false;
    };
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return fail(temp.errorString());
    }
    const QByteArray bytes = body.toUtf8();
    // The flush pushes buffered bytes out now, so a full disk shows up here and not after the
    // rename.
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        return fail(temp.errorString());
    }
    // Closed before the rename, since Windows generally refuses to rename a file still held open.
    temp.close();
    if (!QFile::rename(temp.fileName(), path)) {
        return fail(QStringLiteral("%1 could not be created").arg(QFileInfo(path).fileName()));
    }
    log(QStringLiteral("config"), QStringLiteral("default config written (%1)").arg(initial.source));
    return true;
}

}  // namespace tessal::core
