// Feeds arbitrary bytes to the settings file's parser and in-place editor.
// Properties checked on every input:
//  - a rejected text yields no sections;
//  - an accepted one has no duplicate sections and no duplicate keys, all keys
//    in lower case;
//  - rewriting every entry with its own value in place gives a text that parses
//    to the same sections and values (what a save relies on).
#include "core/ini_text.h"

#include <QSet>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

using namespace tessal::core;

namespace {

[[noreturn]] void fail() {
    __builtin_trap();
}

void check_document(const IniDocument& doc) {
    QSet<QString> names;
    for (const IniSection& s : doc.sections) {
        if (names.contains(s.name) || s.name == u"DEFAULT") {
            fail();
        }
        names.insert(s.name);
        QSet<QString> keys;
        for (const IniEntry& e : s.entries) {
            if (keys.contains(e.key) || e.key != e.key.toLower() || e.key.isEmpty()) {
                fail();
            }
            keys.insert(e.key);
        }
    }
}

const IniSection* find(const IniDocument& doc, const QString& name) {
    for (const IniSection& s : doc.sections) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const IniParse parsed = parse_ini(text);
    if (parsed.error) {
        if (!parsed.document.sections.empty() || parsed.document.defaults || parsed.error->line < 1) {
            fail();
        }
        return 0;
    }
    check_document(parsed.document);

    IniEditor editor(text);
    for (const IniSection& s : parsed.document.sections) {
        for (const IniEntry& e : s.entries) {
            editor.set(s.name, e.key, e.value);
        }
    }
    const IniParse again = parse_ini(editor.text());
    if (again.error) {
        fail();
    }
    check_document(again.document);
    for (const IniSection& s : parsed.document.sections) {
        const IniSection* t = find(again.document, s.name);
        if (t == nullptr) {
            fail();
        }
        for (const IniEntry& e : s.entries) {
            const IniEntry* written = t->find(e.key);
            if (written == nullptr || written->value != e.value) {
                fail();
            }
        }
    }
    return 0;
}
