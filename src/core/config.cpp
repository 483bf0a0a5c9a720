#include "core/config.h"

#include "core/app_info.h"
#include "core/atomic_file.h"
#include "core/config_template.h"
#include "core/crypto.h"
#include "core/edition.h"
#include "core/hotkey_spec.h"
#include "core/ini_text.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/numbers.h"
#include "core/sealed_payload.h"
#include "core/setting_rules.h"
#include "core/shipped_settings.h"
#include "platform/data_protection.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tessal::core {

namespace {

void log_config(const QString& message) {
    log(QStringLiteral("config"), message);
}

bool is_protected_text(const QString& value) {
    return value.startsWith(QStringView(Config::PROTECTED_PREFIX));
}

// The form of a key the file gets: as the shipped table writes it, else lower case.
QString written_key(const QString& section, const QString& key) {
    const ShippedKey* shipped = shipped_key(section, key);
    return shipped != nullptr ? QString::fromUtf16(shipped->key.data(), static_cast<qsizetype>(shipped->key.size()))
                              : fold_ini_case(key);
}

// "[Tessal] SyncPort 70000 refused (a whole number from 1 to 65535 is needed);
// the default 17870 is used", the section and key as the table names them.
QString refusal_text(QStringView section, QStringView key, const QString& value, const SettingRead& read) {
    const ShippedSection* s = shipped_section(section);
    const ShippedKey* k = shipped_key(section, key);
    const QString shown_section = s != nullptr ? QString::fromUtf16(s->name.data(), static_cast<qsizetype>(s->name.size()))
                                               : section.toString();
    const QString shown_key = k != nullptr ? QString::fromUtf16(k->key.data(), static_cast<qsizetype>(k->key.size()))
                                           : key.toString();
    return QStringLiteral("[%1] %2 %3 refused (%4 is needed); the default %5 is used")
        .arg(shown_section, shown_key, value.trimmed().left(40), read.needed,
             ConfigSnapshot::shipped_default(section, key));
}

// What the parser makes of a value once it is written: its lines stripped,
// trailing blank lines gone. A save is verified against it.
QString as_read_back(const QString& value) {
    if (!value.contains(u'\n') && !value.contains(u'\r')) {
        return value.trimmed();  // one line: only its ends change
    }
    QString normalised = value;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = normalised.split(u'\n');
    for (QString& line : lines) {
        line = line.trimmed();
    }
    QString joined = lines.join(u'\n');
    while (!joined.isEmpty() && joined.back().isSpace()) {
        joined.chop(1);
    }
    return joined;
}

// A key held as the parser holds it is already folded; ASCII in lower case
// is seen to be so without a copy.
QString folded_key(const QString& key) {
    const bool lower_ascii = std::all_of(key.begin(), key.end(), [](QChar c) {
        return c.unicode() < 0x80 && !(c >= u'A' && c <= u'Z');
    });
    return lower_ascii ? key : fold_ini_case(key);
}

// What one section's keys have in common, asked once per section rather than
// once per key: a section of the user's own may hold many thousands.
class SectionFacts {
public:
    explicit SectionFacts(QStringView section)
        : name_(section),
          prefix_(fold_ini_case(section) + u'\n'),
          all_secret_(ConfigSnapshot::is_secret(section, {})),
          some_secret_(holds_secret_keys(QStringView(prefix_).chopped(1))),
          // The table's index folds "section\x1fkey": a name holding that
          // character is looked up key by key.
          shipped_(shipped_section(section) != nullptr || section.contains(u'\x1f')) {}

    bool secret(QStringView key) const { return all_secret_ || (some_secret_ && ConfigSnapshot::is_secret(name_, key)); }
    // Whether any key of the table may be in this section; else every value
    // is plain text, as no rule governs it, and written under its own key.
    bool shipped() const { return shipped_; }
    // Whether any of these setting ids is of this section.
    template <class Ids>
    bool holds_any(const Ids& ids) const {
        return std::any_of(ids.begin(), ids.end(), [this](const QString& id) { return id.startsWith(prefix_); });
    }
    QString id(QStringView key) const { return prefix_ + fold_ini_case(key); }

private:
    static bool holds_secret_keys(QStringView folded_section) {
        static const QStringList sections = [] {
            QStringList out;
            for (const auto& [s, k] : SECRET_KEYS) {
                out.append(fold_ini_case(QStringView(s)));
            }
            return out;
        }();
        return sections.contains(folded_section);
    }

    QStringView name_;
    QString prefix_;
    bool all_secret_;
    bool some_secret_;
    bool shipped_;
};

// What a save writes for one key; the section and key are the view's or the
// disk's own, which outlive the save.
struct Written {
    const QString* section;
    const QString* key;  // as held (lower case)
    QString written;     // as the file gets it
    QString value;       // the text written (a secret protected)
    QString read_back;
};

// A text taken a block of characters at a time, however it is handed over:
// the blocks' hashes chain into the text's digest (its length and two hashes
// of different seeds, 128 bits that no edit by hand matches by chance, at a
// small part of a cryptographic digest's cost), and their UTF-8 is gathered.
// A save tells by the digest whether the file is still the one it read.
class TextBlocks {
public:
    explicit TextBlocks(bool utf8) : utf8_(utf8) { block_.reserve(kBlock); }

    void add(QStringView piece) {
        while (!piece.isEmpty()) {
            const qsizetype n = std::min(piece.size(), kBlock - block_.size());
            block_.append(piece.first(n));
            piece = piece.sliced(n);
            if (block_.size() == kBlock) {
                flush(false);
            }
        }
    }
    QByteArray digest() {
        flush(true);
        const std::array<quint64, 3> parts{length_, first_, second_};
        return QByteArray(reinterpret_cast<const char*>(parts.data()), sizeof(parts));
    }
    QByteArray take_utf8() {
        flush(true);
        return std::move(bytes_);
    }

private:
    static constexpr qsizetype kBlock = 64 * 1024;

    void flush(bool last) {
        if (!block_.isEmpty()) {
            const std::size_t size = static_cast<std::size_t>(block_.size()) * sizeof(QChar);
            first_ = qHashBits(block_.constData(), size, first_);
            second_ = qHashBits(block_.constData(), size, second_);
            length_ += static_cast<quint64>(block_.size());
            if (utf8_) {
                pending_ += block_;
            }
            block_.clear();
        }
        if (utf8_ && !pending_.isEmpty()) {
            // A pair split at a block's end is converted whole with the next block.
            const bool hold = !last && pending_.back().isHighSurrogate();
            bytes_ += QStringView(pending_).chopped(hold ? 1 : 0).toUtf8();
            pending_ = hold ? QString(pending_.back()) : QString();
        }
    }

    bool utf8_;
    QString block_;
    QString pending_;
    QByteArray bytes_;
    quint64 length_ = 0;
    quint64 first_ = 0x9e3779b97f4a7c15U;
    quint64 second_ = 0xc2b2ae3d27d4eb4fU;
};

QByteArray digest_of(QStringView text) {
    TextBlocks blocks(false);
    blocks.add(text);
    return blocks.digest();
}

// The file with the writes applied in place: its text in UTF-8, the text's
// digest, and the text parsed.
struct InPlace {
    QByteArray utf8;
    QByteArray digest;
    IniDocument document;
};

InPlace as_it_stands(const QString& text, IniDocument document) {
    TextBlocks blocks(true);
    blocks.add(text);
    QByteArray digest = blocks.digest();
    return {blocks.take_utf8(), std::move(digest), std::move(document)};
}

// The disk's entries a save writes back as they stand, in file order: every
// one but those it leaves out (set here, refused at the load, or a clear
// secret that could not be protected), a clear secret protected. Made as
// they are visited, not held: a file may hold many thousands.
class KeptDisk {
public:
    explicit KeptDisk(const IniDocument& disk) : disk_(disk) {}

    const IniDocument& disk() const { return disk_; }
    void leave_out(const IniEntry& entry) { left_out_.insert(&entry); }
    void seal(const IniEntry& entry, QString sealed) { sealed_.insert(&entry, std::move(sealed)); }

    template <class Visit>
    void for_each(Visit&& visit) const {
        if (disk_.defaults) {
            visit_section(*disk_.defaults, visit);
        }
        for (const IniSection& section : disk_.sections) {
            visit_section(section, visit);
        }
    }

private:
    template <class Visit>
    void visit_section(const IniSection& section, Visit& visit) const {
        const bool shipped = SectionFacts(section.name).shipped();
        for (const IniEntry& e : section.entries) {
            if (left_out_.contains(&e)) {
                continue;
            }
            const auto sealed = sealed_.constFind(&e);
            const QString& value = sealed == sealed_.constEnd() ? e.value : *sealed;
            visit(Written{&section.name, &e.key, shipped ? written_key(section.name, e.key) : e.key, value,
                          as_read_back(value)});
        }
    }

    const IniDocument& disk_;
    QSet<const IniEntry*> left_out_;
    QHash<const IniEntry*, QString> sealed_;
};

// Whether written values read back as written in a parsed document: each
// section found as a save finds it (exact name, else folded), each entry by
// key. Looked up through tables built once, so a file of many keys is checked
// in one pass, and each section's entries followed in step: the kept ones
// come in file order, so the next entry, or one a little further on, is
// nearly always the one; a table of keys is made only for a section where it
// is not. The document must stay where it is while this is used.
class ReadBack {
public:
    explicit ReadBack(const IniDocument& document) : document_(document) {
        sections_.reserve(static_cast<qsizetype>(document.sections.size()));
        for (std::size_t i = 0; i < document.sections.size(); ++i) {
            sections_.add(document.sections[i].name, static_cast<qsizetype>(i));
        }
    }

    bool reads(const Written& w) {
        const IniSection* section = nullptr;
        if (*w.section == u"DEFAULT") {
            section = document_.defaults ? &*document_.defaults : nullptr;
        } else {
            const qsizetype i = sections_.find(*w.section);
            section = i < 0 ? nullptr : &document_.sections[static_cast<std::size_t>(i)];
        }
        const IniEntry* entry = section != nullptr ? entry_of(section, folded_key(*w.key)) : nullptr;
        return entry != nullptr && entry->value == w.read_back;
    }

private:
    struct InStep {
        std::size_t next = 0;
        std::optional<QHash<QStringView, const IniEntry*>> keys;
    };

    const IniEntry* entry_of(const IniSection* section, const QString& key) {
        InStep& step = steps_[section];
        const auto& all = section->entries;
        for (std::size_t i = step.next; i < std::min(all.size(), step.next + 4); ++i) {
            if (all[i].key == key) {
                step.next = i + 1;
                return &all[i];
            }
        }
        if (!step.keys) {
            step.keys.emplace();
            for (const IniEntry& e : all) {
                if (!step.keys->contains(e.key)) {
                    step.keys->insert(e.key, &e);
                }
            }
        }
        return step.keys->value(key, nullptr);
    }

    const IniDocument& document_;
    IniSectionIndex sections_;
    QHash<const IniSection*, InStep> steps_;
};

// The writes applied in place, those chosen and then those kept; nothing when
// the result would not read back as exactly what was written.
std::optional<InPlace> write_in_place(const QString& original, const std::vector<const Written*>& chosen,
                                      const KeptDisk* kept = nullptr) {
    const auto for_each = [&](auto&& visit) {
        for (const Written* w : chosen) {
            visit(*w);
        }
        if (kept != nullptr) {
            kept->for_each(visit);
        }
    };
    IniEditor editor(original);
    for_each([&editor](const Written& w) { editor.set(*w.section, w.written, w.value); });
    // Most of the text is the disk's as it was: those strings are shared.
    IniParse check = editor.reread(kept != nullptr ? &kept->disk() : nullptr);
    if (check.error) {
        return std::nullopt;
    }
    bool all_read_back = true;
    {
        ReadBack read_back(check.document);
        for_each([&](const Written& w) { all_read_back = all_read_back && read_back.reads(w); });
    }
    if (!all_read_back) {
        return std::nullopt;
    }
    TextBlocks blocks(true);
    editor.write_text([&blocks](QStringView piece) { blocks.add(piece); });
    QByteArray digest = blocks.digest();
    return InPlace{blocks.take_utf8(), std::move(digest), std::move(check.document)};
}

bool storable_key(const QString& key) {
    const QString k = key.trimmed();
    return !k.isEmpty() && k == key && !k.contains(u'=') && !k.contains(u':') && !k.contains(u'\n') &&
           !k.contains(u'\r') && !k.startsWith(u';') && !k.startsWith(u'#') && !k.startsWith(u'[');
}

QString setting_id(QStringView section, QStringView key) {
    return fold_ini_case(section) + u'\n' + fold_ini_case(key);
}

// Drops the section's values that no reader could take, so every getter gives
// the shipped default, and says which (by key; the text is a number or a word
// the user wrote, never a secret). A [DEFAULT] value the section would inherit
// is judged by the section's rule: refused, the section no longer sees it.
void refuse_unreadable(ConfigSnapshot::Section& section, const std::optional<ConfigSnapshot::Section>& defaults,
                       QStringList& refused, QHash<QString, QString>& texts) {
    auto& entries = section.entries;
    const QStringView name = QStringView(section.name).trimmed();
    if (!SectionFacts(name).shipped()) {
        return;  // plain text throughout: nothing to refuse
    }
    for (auto it = entries.begin(); it != entries.end();) {
        const SettingRead read = read_setting(name, it->key, it->value);
        if (read.ok()) {
            ++it;
            continue;
        }
        refused << refusal_text(name, it->key, it->value, read);
        texts.insert(setting_id(name, it->key), it->value);
        // Dropped, it must not let the [DEFAULT] value through in its place.
        section.refused_defaults.push_back(it->key);
        it = entries.erase(it);
    }
    if (!defaults) {
        return;
    }
    QSet<QString> own;
    own.reserve(static_cast<qsizetype>(entries.size()));
    for (const ConfigSnapshot::Entry& e : entries) {
        own.insert(e.key);
    }
    for (const ConfigSnapshot::Entry& d : defaults->entries) {
        if (own.contains(d.key) || std::find(section.refused_defaults.begin(), section.refused_defaults.end(), d.key) !=
                       section.refused_defaults.end()) {
            continue;
        }
        const SettingRead read = read_setting(name, d.key, d.value);
        if (!read.ok()) {
            refused << refusal_text(name, d.key, d.value, read);
            texts.insert(setting_id(name, d.key), d.value);
            section.refused_defaults.push_back(d.key);
        }
    }
}

const IniEntry* entry_in(const IniDocument& doc, QStringView section, QStringView key) {
    const IniSection* s = nullptr;
    if (section == u"DEFAULT") {
        s = doc.defaults ? &*doc.defaults : nullptr;
    } else {
        // Asked for the few keys set since the load: one pass, no table.
        const qsizetype i = match_ini_section(
            static_cast<qsizetype>(doc.sections.size()),
            [&doc](qsizetype n) -> const QString& { return doc.sections[static_cast<std::size_t>(n)].name; }, section);
        s = i < 0 ? nullptr : &doc.sections[static_cast<std::size_t>(i)];
    }
    return s == nullptr ? nullptr : s->find(fold_ini_case(key));
}

bool storable_section(const QString& section) {
    return !section.trimmed().isEmpty() && section.trimmed() == section && !section.contains(u'\n') &&
           !section.contains(u'\r');
}

}  // namespace

Config::Config(QString path, platform::DataProtection& protection)
    : path_(std::move(path)), protection_(protection), view_(std::make_shared<const ConfigSnapshot>()) {}

std::shared_ptr<const ConfigSnapshot> Config::snapshot() const {
    std::lock_guard lock(view_mutex_);
    return view_;
}

void Config::publish(std::shared_ptr<const ConfigSnapshot> view) {
    std::lock_guard lock(view_mutex_);
    view_ = std::move(view);
}

void Config::set_notifier(std::shared_ptr<Notifier> notifier) {
    std::lock_guard lock(write_mutex_);
    notifier_ = std::move(notifier);
}

std::optional<QString> Config::protect(const QString& clear) const {
    const QByteArray bytes = clear.toUtf8();
    const auto sealed = protection_.protect(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
    if (!sealed) {
        return std::nullopt;
    }
    const QByteArray raw(reinterpret_cast<const char*>(sealed->data()), static_cast<qsizetype>(sealed->size()));
    return QStringView(PROTECTED_PREFIX).toString() + QString::fromLatin1(base64_encode(raw));
}

std::optional<QString> Config::unprotect(const QString& stored) const {
    const std::optional<QByteArray> raw =
        base64_decode(stored.mid(QStringView(PROTECTED_PREFIX).size()).trimmed().toLatin1());
    if (!raw) {
        return std::nullopt;
    }
    const auto clear = protection_.unprotect(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(raw->constData()), static_cast<std::size_t>(raw->size())));
    if (!clear) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(clear->data()),
                                                 static_cast<qsizetype>(clear->size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

ConfigResult Config::load() {
    return load_file(false);
}

ConfigResult Config::reload() {
    return load_file(true);
}

ConfigResult Config::load_file(bool keep_view) {
    std::lock_guard lock(write_mutex_);
    const IniFile file = read_ini_file(path_);
    switch (file.status) {
    case IniFile::Status::Missing:
        if (keep_view) {
            // Gone while running (deleted, or moved by hand): the defaults
            // would switch the audit trail and the policy off.
            log_config(QStringLiteral("Config missing; keeping the previous settings"));
            return {ConfigResult::Status::Missing, QStringLiteral("the file is missing")};
        }
        publish(std::make_shared<const ConfigSnapshot>());
        refused_.clear();
        refused_texts_.clear();
        base_ = {};
        base_digest_.clear();
        pending_.clear();
        load_failed_ = false;
        told_ = false;
        return {};
    case IniFile::Status::NotUtf8:
        load_failed_ = true;
        load_error_ = file.error;
        told_ = false;
        return {ConfigResult::Status::NotUtf8, file.error};
    case IniFile::Status::FileError:
        if (keep_view) {
            log_config(QStringLiteral("Config unreadable; keeping the previous settings (%1)").arg(file.error));
        } else {
            log_config(QStringLiteral("Config unreadable; using defaults (%1)").arg(file.error));
            publish(std::make_shared<const ConfigSnapshot>());
            refused_.clear();
            refused_texts_.clear();
            base_ = {};
            base_digest_.clear();
            pending_.clear();
        }
        load_failed_ = true;
        load_error_ = file.error;
        told_ = false;
        return {ConfigResult::Status::Unreadable, file.error};
    case IniFile::Status::Read:
        break;
    }
    IniParse parsed = parse_ini(file.text);
    if (parsed.error) {
        const QString error = parsed.error->message();
        if (keep_view) {
            log_config(QStringLiteral("Config unreadable; keeping the previous settings (%1)").arg(error));
        } else {
            log_config(QStringLiteral("Config unreadable; using defaults (%1)").arg(error));
            publish(std::make_shared<const ConfigSnapshot>());
            refused_.clear();
            refused_texts_.clear();
            base_ = {};
            base_digest_.clear();
            pending_.clear();
        }
        load_failed_ = true;
        load_error_ = error;
        told_ = false;
        return {ConfigResult::Status::Unreadable, error};
    }
    adopt(std::move(parsed.document), digest_of(file.text));
    return {};
}

void Config::adopt(IniDocument document, QByteArray digest) {
    base_ = IniDocument();  // no longer asked; gone before the new view is built
    const auto convert = [this](const IniSection& in) {
        ConfigSnapshot::Section out{in.name, {}};
        out.entries.reserve(in.entries.size());
        const SectionFacts facts(in.name);
        for (const IniEntry& e : in.entries) {
            ConfigSnapshot::Entry entry{e.key, e.value};
            if (facts.secret(e.key) && is_protected_text(e.value)) {
                out.stored.emplace_back(e.key, e.value);
                entry.value = unprotect(e.value).value_or(QString());
                if (entry.value.isEmpty()) {
                    log_config(QStringLiteral("[%1] %2: the protected value cannot be opened by this Windows user; "
                                              "it reads as blank")
                                   .arg(in.name, e.key));
                }
            }
            out.entries.push_back(std::move(entry));
        }
        return out;
    };
    std::optional<ConfigSnapshot::Section> defaults;
    if (document.defaults) {
        defaults = convert(*document.defaults);
    }
    std::vector<ConfigSnapshot::Section> sections;
    sections.reserve(document.sections.size());
    QStringList refused;
    QHash<QString, QString> texts;
    for (const IniSection& s : document.sections) {
        sections.push_back(convert(s));
        refuse_unreadable(sections.back(), defaults, refused, texts);
    }
    auto view = std::make_shared<const ConfigSnapshot>(std::move(sections), std::move(defaults));
    // A refused chord stays in the view as written (the Settings page shows it
    // beside its field); the registration skips its key.
    for (const auto& [key, why] : refused_hotkeys(*view)) {
        refused << QStringLiteral("[Hotkeys] %1 %2 refused (%3); it is not registered")
                       .arg(key, view->hotkey(key).trimmed().left(40), why);
    }
    for (const QString& why : refused) {
        log_config(why);
    }
    refused_ = refused;
    refused_texts_ = std::move(texts);
    base_ = std::move(document);
    base_digest_ = std::move(digest);
    pending_.clear();
    publish(std::move(view));
    load_failed_ = false;
    told_ = false;
}

std::optional<QString> Config::refused_text(QStringView section, QStringView key) const {
    std::lock_guard lock(write_mutex_);
    const auto it = refused_texts_.constFind(setting_id(section, key));
    return it == refused_texts_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QStringList Config::refused_values() const {
    std::lock_guard lock(write_mutex_);
    return refused_;
}

QString Config::load_error() const {
    std::lock_guard lock(write_mutex_);
    return load_failed_ ? load_error_ : QString();
}

ConfigResult Config::refuse(const QString& reason) {
    log_config(QStringLiteral("could not save settings: %1 is unreadable (%2); it was left as it is")
                   .arg(QFileInfo(path_).fileName(), reason));
    if (!told_ && notifier_) {
        told_ = true;
        tell_not_saved(QStringLiteral("%1 could not be read (%2). Mend or remove it, then reload settings.")
                           .arg(QFileInfo(path_).fileName(), reason));
    }
    return {ConfigResult::Status::Refused, reason};
}

void Config::tell_not_saved(const QString& body) {
    try {
        notifier_->notify(QStringLiteral("Settings not saved"), body, u"warn");
    } catch (...) {
        log_config(QStringLiteral("notifier failed"));
    }
}

ConfigResult Config::save() {
    std::lock_guard lock(write_mutex_);
    if (load_failed_) {
        return refuse(load_error_);
    }
    // A file gone since the load is written anew from the whole view, its
    // best copy; otherwise only what was set goes over the file as it is.
    const bool whole_view = !QFileInfo::exists(path_);
    if (whole_view) {
        write_default_config(path_);
    }
    IniFile file = read_ini_file(path_);
    switch (file.status) {
    case IniFile::Status::NotUtf8:
        return {ConfigResult::Status::NotUtf8, file.error};
    case IniFile::Status::FileError:
        // A file that exists but cannot be read now is never replaced by what
        // little the view holds: its comments and other keys would be lost.
        return refuse(file.error);
    case IniFile::Status::Missing:
    case IniFile::Status::Read:
        break;
    }
    // Unchanged since the load or the last save, the usual case: the document
    // of then is the document of now, and the text is not parsed again.
    IniParse parsed_now;
    const IniDocument* disk_now = &base_;
    if (base_digest_.isEmpty() || digest_of(file.text) != base_digest_) {
        parsed_now = parse_ini(file.text);
        if (parsed_now.error) {
            return refuse(parsed_now.error->message());  // broken by hand since it was loaded
        }
        disk_now = &parsed_now.document;
    }
    const IniDocument& disk = *disk_now;

    const std::shared_ptr<const ConfigSnapshot> view = snapshot();
    std::vector<Written> writes;
    if (whole_view) {
        std::size_t room = view->raw_defaults() ? view->raw_defaults()->entries.size() : 0;
        for (const ConfigSnapshot::Section& section : view->raw_sections()) {
            room += section.entries.size();
        }
        writes.reserve(room);
    }
    QStringList refused;
    // A key edited by hand since the load and set here as well: the set value
    // wins, and the log names the key (never either value).
    const auto warn_if_edited = [this](const QString& section, const ConfigSnapshot::Entry& entry,
                                       const IniDocument& disk) {
        const IniEntry* on_disk = entry_in(disk, section, entry.key);
        const IniEntry* at_load = entry_in(base_, section, entry.key);
        if ((on_disk != nullptr) == (at_load != nullptr) && (on_disk == nullptr || on_disk->value == at_load->value)) {
            return;  // not edited on disk
        }
        if (on_disk != nullptr) {
            QString disk_value = on_disk->value;
            if (ConfigSnapshot::is_secret(section, entry.key) && is_protected_text(disk_value)) {
                disk_value = unprotect(disk_value).value_or(QString());
            }
            if (as_read_back(disk_value) == as_read_back(entry.value)) {
                return;  // both made the same change
            }
        }
        log_config(QStringLiteral("[%1] %2 was changed in %3 since it was loaded; the value saved from the program "
                                  "replaces that edit")
                       .arg(section, entry.key, QFileInfo(path_).fileName()));
    };
    QSet<QString> gathered;
    const auto gather = [&](const ConfigSnapshot::Section& section) {
        const SectionFacts facts(section.name);
        if (!whole_view && !facts.holds_any(pending_)) {
            return;
        }
        for (const ConfigSnapshot::Entry& entry : section.entries) {
            const QString id = facts.id(entry.key);
            if (!whole_view && !pending_.contains(id)) {
                continue;
            }
            gathered.insert(id);
            if (!whole_view) {
                warn_if_edited(section.name, entry, disk);
            }
            QString value = entry.value;
            if (const QString stored = section.stored_of(entry.key); !stored.isEmpty()) {
                // The protected text as the file held it: unchanged since the
                // load, or the only copy of a secret this user cannot open.
                value = stored;
            } else if (facts.secret(entry.key) && !value.trimmed().isEmpty()) {
                // In memory a secret is always clear, whatever its text looks like.
                const std::optional<QString> sealed = protect(value.trimmed());
                if (!sealed) {
                    refused << QStringLiteral("[%1] %2 could not be protected").arg(section.name, entry.key);
                    continue;
                }
                value = *sealed;
            }
            writes.push_back({&section.name, &entry.key, written_key(section.name, entry.key), value, as_read_back(value)});
        }
    };
    if (view->raw_defaults()) {
        gather(*view->raw_defaults());
    }
    for (const ConfigSnapshot::Section& section : view->raw_sections()) {
        gather(section);
    }
    // The rest of the file is written back as it stands on disk now (each
    // entry in the key=value form; a secret held in clear, written by hand,
    // stored protected), so a key edited by hand since the load keeps its edit.
    const QList<QString> refused_ids = refused_texts_.keys();
    KeptDisk kept(disk);
    const auto keep_disk = [&](const IniSection& section) {
        const SectionFacts facts(section.name);
        // Most sections hold no key set here and no refused value: no key of
        // theirs is looked up.
        const bool set_or_refused = facts.holds_any(gathered) || facts.holds_any(refused_ids);
        for (const IniEntry& e : section.entries) {
            // A value the load refused stays exactly as the user wrote it.
            if (set_or_refused) {
                const QString id = facts.id(e.key);
                if (gathered.contains(id) || refused_texts_.contains(id)) {
                    kept.leave_out(e);
                    continue;
                }
            }
            if (facts.secret(e.key) && !e.value.trimmed().isEmpty() && !is_protected_text(e.value)) {
                std::optional<QString> sealed = protect(e.value.trimmed());
                if (!sealed) {
                    refused << QStringLiteral("[%1] %2 could not be protected").arg(section.name, e.key);
                    kept.leave_out(e);
                    continue;
                }
                kept.seal(e, std::move(*sealed));
            }
        }
    };
    if (!whole_view) {
        if (disk.defaults) {
            keep_disk(*disk.defaults);
        }
        for (const IniSection& section : disk.sections) {
            keep_disk(section);
        }
    }

    // Every value must read back as exactly what was written, and none may change
    // another's meaning. All at once first; when that fails, key by key, so one
    // value that cannot be written in place is refused by name and the rest saved.
    std::vector<const Written*> all;
    all.reserve(writes.size());
    for (const Written& w : writes) {
        all.push_back(&w);
    }
    std::optional<InPlace> done = write_in_place(file.text, all, whole_view ? nullptr : &kept);
    if (!done && !whole_view) {
        // One by one below: the kept entries too, each its own write.
        kept.for_each([&writes](const Written& w) { writes.push_back(w); });
        all.clear();
        for (const Written& w : writes) {
            all.push_back(&w);
        }
    }
    if (!done) {
        // Each write is kept when the writes kept before and it still read
        // back. One that leaves the text kept so far as it is (most, in a
        // file of many keys) need only read back in that text's parse; only
        // one that changes a line is tried on the whole text again.
        std::vector<const Written*> chosen;
        done = as_it_stands(file.text, disk);
        bool written = false;  // `done` is the editor's text, not the file's own
        IniEditor as_chosen(file.text);
        std::optional<ReadBack> in_done;
        for (const Written* w : all) {
            if (written && as_chosen.leaves_as_is(*w->section, w->written, w->value)) {
                if (in_done->reads(*w)) {
                    chosen.push_back(w);
                } else {
                    refused << QStringLiteral("[%1] %2 cannot be written back in place").arg(*w->section, *w->key);
                }
                continue;
            }
            chosen.push_back(w);
            if (std::optional<InPlace> attempt = write_in_place(file.text, chosen)) {
                in_done.reset();
                done = std::move(attempt);
                in_done.emplace(done->document);
                written = true;
                as_chosen.set(*w->section, w->written, w->value);
            } else {
                chosen.pop_back();
                refused << QStringLiteral("[%1] %2 cannot be written back in place").arg(*w->section, *w->key);
            }
        }
    }

    file.text = QString();  // written in place; its bytes are all that is needed now
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QByteArray bytes = file.bom ? QByteArray("\xEF\xBB\xBF") + done->utf8 : std::move(done->utf8);
    QString reason;
    if (bytes.size() > MAX_SETTINGS_FILE_BYTES) {
        // The next start would refuse its own file and run the defaults.
        const QString error = QStringLiteral("%1 would be larger than %2 MB, which no start would read")
                                  .arg(QFileInfo(path_).fileName())
                                  .arg(MAX_SETTINGS_FILE_BYTES / (1024 * 1024));
        log_config(QStringLiteral("could not save settings: %1; it was left as it is").arg(error));
        if (notifier_) {
            tell_not_saved(error + QStringLiteral(". It keeps its previous settings; remove what it need not hold, "
                                                  "then save again."));
        }
        return {ConfigResult::Status::WriteFailed, error};
    }
    if (!write_file_atomically(path_, bytes, &reason)) {
        const QString error = QStringLiteral("%1 could not be replaced (%2)").arg(QFileInfo(path_).fileName(), reason);
        log_config(QStringLiteral("could not save settings: %1").arg(error));
        if (!told_write_failed_ && notifier_) {
            told_write_failed_ = true;
            tell_not_saved(error + QStringLiteral(". It keeps its previous settings; your changes hold until %1 "
                                                  "exits. Save again once the disk has room.")
                                       .arg(QString::fromUtf16(APP_NAME)));
        }
        return {ConfigResult::Status::WriteFailed, error};
    }
    told_write_failed_ = false;
    // The view becomes the file as written: hand edits kept on disk are the
    // settings in force too.
    adopt(std::move(done->document), std::move(done->digest));
    if (!refused.isEmpty()) {
        for (const QString& why : refused) {
            log_config(QStringLiteral("could not save settings: %1; the other settings were saved").arg(why));
        }
        return {ConfigResult::Status::KeysRefused, refused.join(QStringLiteral("; "))};
    }
    return {};
}

bool Config::set(const QString& section, const QString& key, const QString& value) {
    if (!storable_section(section) || !storable_key(key)) {
        log_config(QStringLiteral("a setting was not stored: its section or key name cannot be written to the file"));
        return false;
    }
    // What the next load would refuse is never stored, whoever writes it.
    if (const SettingRead read = read_setting(section, key, value); !read.ok()) {
        log_config(QStringLiteral("a setting was not stored: ") + refusal_text(section, key, value, read));
        return false;
    }
    std::lock_guard lock(write_mutex_);
    publish(std::make_shared<const ConfigSnapshot>(snapshot()->with_value(section, key, value)));
    pending_.insert(setting_id(section, key));
    return true;
}

QString resolve_api_key(const Config& settings) {
    if (!feature_enabled(u"tarvik")) {
        return {};  // no worksheet engine: the sealed payload is never opened
    }
    const QString key = settings.get(u"Gemini", u"ApiKey").trimmed();
    if (!key.isEmpty()) {
        return key;
    }
    return payload().api_key();
}

}  // namespace tessal::core
