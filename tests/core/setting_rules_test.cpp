#include "core/setting_rules.h"

#include "core/numbers.h"
#include "core/shipped_settings.h"
#include "support/bound_environment.h"
#include "support/u16_text.h"

#include <gtest/gtest.h>

using namespace tessal::core;
namespace test = tessal::test;
using tessal::test::text;

namespace {

struct ReadCase {
    const char* section;
    const char* key;
    const char* written;
    const char* value;  // nullptr: refused
};

void expect_reads(const ReadCase& c) {
    const SettingRead read = read_setting(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.written));
    if (c.value == nullptr) {
        EXPECT_FALSE(read.ok()) << c.key << " '" << c.written << "' read as " << read.value.toStdString();
        EXPECT_TRUE(read.refusal().startsWith(QStringLiteral("must be "))) << read.refusal().toStdString();
    } else {
        EXPECT_TRUE(read.ok()) << c.key << " '" << c.written << "': " << read.refusal().toStdString();
        EXPECT_EQ(read.value, QString::fromUtf8(c.value)) << c.key << " '" << c.written << "'";
    }
}

}  // namespace

TEST(SettingRules, EachKindReadsWhatItsReadersTakeAndRefusesTheRest) {
    test::BoundEnvironment personal(u"personal");
    const ReadCase cases[] = {
        {"Privacy", "AuditTrail", " ON ", "on"},
        {"Privacy", "AuditTrail", "no", "off"},
        {"Privacy", "AuditTrail", "enabled", nullptr},
        {"Privacy", "AuditTrail", "onn", nullptr},
        {"Privacy", "AuditTrail", "", "off"},  // the personal default
        {"privacy", "audittrail", "1", "on"},
        {"Privacy", "ClipboardPolicy", "Block", "block"},
        {"Privacy", "ClipboardPolicy", " STRICT ", "strict"},
        {"Privacy", "ClipboardPolicy", "blokc", nullptr},
        {"Privacy", "ClipboardPolicy", "", "warn"},
        {"RoundTrip", "WindowMinutes", "ten", nullptr},
        {"RoundTrip", "WindowMinutes", "0,75", nullptr},
        {"RoundTrip", "WindowMinutes", "-5", nullptr},
        {"RoundTrip", "WindowMinutes", "300ms", nullptr},
        {"RoundTrip", "WindowMinutes", "inf", nullptr},
        {"RoundTrip", "WindowMinutes", "nan", nullptr},
        {"RoundTrip", "WindowMinutes", "31", nullptr},
        {"RoundTrip", "WindowMinutes", "1e1", "10"},
        {"RoundTrip", "WindowMinutes", "2.5", "2.5"},
        {"Tessal", "SyncPort", "8080.5", nullptr},
        {"Tessal", "SyncPort", "70000", nullptr},
        {"Tessal", "SyncPort", "0", nullptr},
        {"Tessal", "SyncPort", "99999999999999999999", nullptr},
        {"Tessal", "SyncPort", "+8080", "8080"},
        {"Tessal", "SyncPort", "65535", "65535"},
        {"Tessal", "SyncPort", "", "17870"},
        {"Privacy", "ClipboardClearDelay", "20s", nullptr},
        {"Privacy", "ClipboardClearDelay", "1e6", nullptr},
        {"Privacy", "ClipboardClearDelay", "2.5", "2.5"},
        {"PACS", "SectraSendsAfterActivate", "1.5", nullptr},
        {"Tessal", "CopyChord", "Ctrl+Insert", "Ctrl+Insert"},
        {"Tessal", "CopyChord", "Ctrl+Foo", nullptr},
        {"Dictation", "SelectAllChord", "", ""},  // blank: the current selection is used
        {"Tessal", "TitleFragment", "anything at all", "anything at all"},
        {"Nowhere", "Unknown", " kept ", "kept"},
    };
    for (const ReadCase& c : cases) {
        expect_reads(c);
    }
}

TEST(SettingRules, ARefusalSaysWhatIsNeeded) {
    EXPECT_EQ(read_setting(u"Tessal", u"SyncPort", u"8080.5").refusal(),
              QStringLiteral("must be a whole number from 1 to 65535"));
    EXPECT_EQ(read_setting(u"Privacy", u"ClipboardClearDelay", u"soon").refusal(),
              QStringLiteral("must be a number of seconds from 0 to 86400"));
    EXPECT_EQ(read_setting(u"Privacy", u"ClipboardPolicy", u"blokc").refusal(),
              QStringLiteral("must be one of block, strict, warn"));
    EXPECT_EQ(read_setting(u"Privacy", u"AuditTrail", u"enabled").refusal(), QStringLiteral("must be on or off"));
}

// A blank switch reads as the edition's default: in the Secure edition the
// audit trail stays on.
TEST(SettingRules, ABlankReadsAsTheEditionsDefault) {
    test::BoundEnvironment hipaa(u"hipaa");
    EXPECT_EQ(read_setting(u"Privacy", u"AuditTrail", u"  ").value, QStringLiteral("on"));
    EXPECT_EQ(read_setting(u"Privacy", u"ClipboardPolicy", u"").value, QStringLiteral("block"));
    EXPECT_EQ(read_setting(u"Privacy", u"ClipboardClearDelay", u"").value, QStringLiteral("20"));
}

// Every key of the table with its shipped default in each edition, that
// edition running.
template <typename Check>
void each_shipped_default(Check check) {
    for (const Edition edition : EDITIONS) {
        test::BoundEnvironment bound(edition_name(edition).toStdU16String());
        for (const ShippedSection& section : DEFAULTS) {
            for (const ShippedKey& key : section.keys) {
                const QString shipped = edition_default(text(section.name), text(key.key), edition);
                const std::string where = edition_name(edition).toStdString() + " [" + text(section.name).toStdString() +
                                          "] " + text(key.key).toStdString() + " = " + shipped.toStdString();
                check(text(section.name), key, shipped, where);
            }
        }
    }
}

// The schema itself: no key ships a default its own rule refuses, and no
// switch or number ships without a rule that reads it.
TEST(SettingRules, EveryShippedDefaultOfEveryEditionReadsUnderItsOwnRule) {
    each_shipped_default([](const QString& section, const ShippedKey& key, const QString& shipped, const std::string& where) {
        const SettingRead read = read_setting(section, text(key.key), shipped);
        EXPECT_TRUE(read.ok()) << where << ": " << read.refusal().toStdString();
    });
}

TEST(SettingRules, EverySwitchAndNumberDefaultHasARuleOfItsKind) {
    using Kind = SettingRule::Kind;
    each_shipped_default([](const QString&, const ShippedKey& key, const QString& shipped, const std::string& where) {
        const QString word = shipped.trimmed().toLower();
        if (word == u"on" || word == u"off") {
            EXPECT_EQ(key.rule.kind, Kind::words) << where;
        } else if (parse_float(word, NonFinite::Refuse)) {
            EXPECT_TRUE(key.rule.kind == Kind::whole || key.rule.kind == Kind::decimal) << where;
        }
    });
}
