#include "core/shipped_settings.h"

#include "core/config_snapshot.h"
#include "core/config_template.h"
#include "core/ini_text.h"
#include "core/site.h"
#include "support/bound_environment.h"
#include "support/u16_text.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tessal::core;
using tessal::test::text;

namespace {

struct Row {
    QString section, key, value, group;
};

// The listings of the shipped table, transcribed key by key.
std::vector<Row> listed_rows() {
    QFile f(QStringLiteral(TESSAL_FIXTURES_DIR "/settings/shipped_defaults.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Row> rows;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#')) {
            continue;
        }
        const QStringList cells = line.split(u'\t');
        rows.push_back({cells.value(0), cells.value(1), cells.value(2), cells.value(3)});
    }
    return rows;
}

ConfigSnapshot snapshot_of(const QString& ini) {
    const IniParse parsed = parse_ini(ini);
    EXPECT_FALSE(parsed.error.has_value());
    std::vector<ConfigSnapshot::Section> sections;
    for (const IniSection& s : parsed.document.sections) {
        ConfigSnapshot::Section out{s.name, {}};
        for (const IniEntry& e : s.entries) {
            out.entries.push_back({e.key, e.value});
        }
        sections.push_back(out);
    }
    return ConfigSnapshot(std::move(sections), std::nullopt);
}

}  // namespace

TEST(ShippedSettings, TableHoldsEveryListedSectionAndKeyInOrder) {
    const std::vector<Row> rows = listed_rows();
    ASSERT_EQ(rows.size(), 185u);
    std::size_t i = 0;
    QStringList section_order;
    for (const ShippedSection& section : DEFAULTS) {
        section_order.append(text(section.name));
        for (const ShippedKey& key : section.keys) {
            ASSERT_LT(i, rows.size());
            const Row& row = rows[i++];
            EXPECT_EQ(text(section.name), row.section) << row.key.toStdString();
            EXPECT_EQ(text(key.key), row.key) << row.section.toStdString();
            EXPECT_EQ(text(key.group), row.group) << row.key.toStdString();
            if (row.value == u"{site}/tessal-ai") {
                EXPECT_EQ(text(key.value), QString::fromUtf16(SITE_URL) + QStringLiteral("/tessal-ai"));
            } else if (row.value == u"{qgenda}") {
                EXPECT_TRUE(text(key.value).startsWith(QStringLiteral("https://")));
            } else {
                EXPECT_EQ(text(key.value), row.value) << row.section.toStdString() << " " << row.key.toStdString();
            }
        }
    }
    EXPECT_EQ(i, rows.size());
    EXPECT_EQ(section_order.size(), 22);
    EXPECT_EQ(section_order.join(u','),
              QStringLiteral("General,Hotkeys,HotkeyGroups,PowerScribe,PACS,Dictation,Velox,BMD,XR,Batch,Tessal,"
                             "RoundTrip,Privacy,Tarvik,Gemini,Epic,Browsers,QGenda,Sites,Credentials,Orbell,Update"));
}

TEST(ShippedSettings, LookupsIgnoreCaseAndSecureOverridesApplyOnlyThere) {
    EXPECT_EQ(edition_default(u"privacy", u"clipboardcleardelay", Edition::Hipaa), QStringLiteral("20"));
    EXPECT_EQ(edition_default(u"privacy", u"clipboardcleardelay", Edition::Personal), QStringLiteral("0"));
    EXPECT_EQ(edition_default(u"PRIVACY", u"ClipboardPolicy", Edition::Portable), QStringLiteral("warn"));
    EXPECT_EQ(edition_default(u"HotkeyGroups", u"Epic", Edition::Hipaa), QStringLiteral("off"));
    EXPECT_EQ(edition_default(u"Privacy", u"NoSuchKey", Edition::Hipaa), QString());
    EXPECT_EQ(edition_default(u"NoSuchSection", u"Url", Edition::Personal), QString());
    ASSERT_NE(shipped_key(u"hotkeys", u"psundo"), nullptr);
    EXPECT_EQ(text(shipped_key(u"hotkeys", u"psundo")->key), QStringLiteral("PsUndo"));
}

TEST(ShippedSettings, SwitchableGroupsAndTheirKeys) {
    ASSERT_EQ(HOTKEY_GROUP_SWITCHES.size(), 3u);
    EXPECT_EQ(text(HOTKEY_GROUP_SWITCHES[2].switch_key), QStringLiteral("Utilities"));
    EXPECT_EQ(hotkey_group_keys(u"dictation").size(), 17);
    EXPECT_EQ(hotkey_group_keys(u"epic"),
              (QStringList{QStringLiteral("EpicOpenPdf"), QStringLiteral("EpicApprove"), QStringLiteral("EpicSearch")}));
    EXPECT_EQ(hotkey_group_keys(u"utility").join(u','),
              QStringLiteral("WindowInfo,AlwaysOnTop,MonitorsOff,Transparent,Opaque"));
    EXPECT_TRUE(hotkey_group_keys(u"tessal").isEmpty()) << "no switch, no switchable keys";
    EXPECT_EQ(hotkey_group_of(u"PacsCtrlAltK"), QStringLiteral("dictation"));
    EXPECT_EQ(hotkey_group_of(u"Forward"), QString());
    EXPECT_EQ(hotkey_group_of(u"psundo"), QString()) << "written exactly as in the table";
}

TEST(ShippedSettings, EditionTablesAreEmptyForPersonal) {
    EXPECT_TRUE(skipped_sections(Edition::Personal).isEmpty());
    EXPECT_TRUE(skipped_keys(Edition::Personal).isEmpty());
    EXPECT_TRUE(edition_comments(Edition::Personal).isEmpty());
    EXPECT_EQ(skipped_sections(Edition::Hipaa).size(), 10);
    EXPECT_EQ(skipped_keys(Edition::Hipaa).size(), 12 + 9 + 2);
    EXPECT_TRUE(skipped_keys(Edition::Portable).contains({QStringLiteral("Tarvik"), QStringLiteral("BmdPromptFile")}));
}

TEST(ShippedSettings, SecretKeysAreTheEngineKeysAndEveryCredential) {
    EXPECT_TRUE(ConfigSnapshot::is_secret(u"Gemini", u"ApiKey"));
    EXPECT_TRUE(ConfigSnapshot::is_secret(u"gemini", u"FALLBACKAPIKEY"));
    EXPECT_TRUE(ConfigSnapshot::is_secret(u"Credentials", u"Site2"));
    EXPECT_TRUE(ConfigSnapshot::is_secret(u"credentials", u"MyOwnHospital")) << "every key of [Credentials]";
    EXPECT_FALSE(ConfigSnapshot::is_secret(u"Gemini", u"Model"));
    EXPECT_FALSE(ConfigSnapshot::is_secret(u"Sites", u"Site1"));
    EXPECT_EQ(SECRET_KEYS.size(), 5u);
}

TEST(HotkeyGroups, SecureCopyKeepsOnlyTheSetsItsUserChanged) {
    const ConfigSnapshot blank_undo = snapshot_of(QStringLiteral("[Hotkeys]\nPsUndo =\n"));
    EXPECT_TRUE(hotkey_group_customized(blank_undo, u"dictation")) << "a blank counts as a change";
    EXPECT_TRUE(hotkey_group_enabled(blank_undo, u"dictation", Edition::Hipaa));
    EXPECT_FALSE(hotkey_group_enabled(blank_undo, u"epic", Edition::Hipaa));
    EXPECT_FALSE(hotkey_group_enabled(blank_undo, u"utility", Edition::Hipaa));
    EXPECT_EQ(hotkey_groups_off(blank_undo, Edition::Hipaa), (QStringList{QStringLiteral("epic"), QStringLiteral("utility")}));
    EXPECT_TRUE(hotkey_groups_off(blank_undo, Edition::Personal).isEmpty());

    const ConfigSnapshot same_chord = snapshot_of(QStringLiteral("[Hotkeys]\nPsUndo = ctrl+z\nEpicSearch = ^+3\n"));
    EXPECT_FALSE(hotkey_group_enabled(same_chord, u"dictation", Edition::Hipaa)) << "the shipped chord, written otherwise";
    EXPECT_FALSE(hotkey_group_enabled(same_chord, u"epic", Edition::Hipaa)) << "the AutoHotkey form of the same chord";
    EXPECT_TRUE(hotkey_group_enabled(same_chord, u"tessal", Edition::Hipaa)) << "groups without a switch are always on";
}

TEST(HotkeyGroups, SwitchWordDecidesElseTheEditionDefault) {
    struct Case {
        const char* word;
        Edition edition;
        bool on;
    };
    for (const Case c : {Case{" Off ", Edition::Personal, false}, Case{"Off", Edition::Hipaa, false},
                         Case{"no", Edition::Portable, false}, Case{"0", Edition::Personal, false},
                         Case{"YES", Edition::Hipaa, true}, Case{"1", Edition::Hipaa, true},
                         Case{"maybe", Edition::Personal, true}, Case{"maybe", Edition::Hipaa, false},
                         Case{"", Edition::Personal, true}, Case{"", Edition::Hipaa, false}}) {
        const ConfigSnapshot s = snapshot_of(QStringLiteral("[HotkeyGroups]\nEpic = %1\n").arg(QString::fromUtf8(c.word)));
        EXPECT_EQ(hotkey_group_enabled(s, u"epic", c.edition), c.on) << "'" << c.word << "'";
    }
    const ConfigSnapshot changed = snapshot_of(QStringLiteral("[HotkeyGroups]\nEpic = maybe\n[Hotkeys]\nEpicApprove = F9\n"));
    EXPECT_TRUE(hotkey_group_enabled(changed, u"epic", Edition::Hipaa)) << "falls through to customised";
}

TEST(ConfigTemplate, PersonalTemplateListsEveryKeyUnderItsComments) {
    const QString t = default_config_text(Edition::Personal);
    const QStringList lines = t.split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("; Tessal Hub settings. Edit here or in Settings; the tray has Reload settings."));
    EXPECT_EQ(lines[1], QStringLiteral("; Hotkey format: [Ctrl+][Alt+][Shift+][Win+]Key"));
    EXPECT_EQ(lines[2], QString());
    int comments = 0;
    for (int i = 3; i < lines.size(); ++i) {
        comments += lines[i].startsWith(u';') ? 1 : 0;
    }
    EXPECT_EQ(comments, 295);
    EXPECT_TRUE(t.endsWith(QStringLiteral("ManifestUrl=\n")));

    // Parsed back, the template holds exactly the shipped defaults.
    const IniParse parsed = parse_ini(t);
    ASSERT_FALSE(parsed.error.has_value());
    ASSERT_EQ(parsed.document.sections.size(), 22u);
    int keys = 0;
    for (const IniSection& s : parsed.document.sections) {
        for (const IniEntry& e : s.entries) {
            ++keys;
            EXPECT_EQ(e.value, edition_default(s.name, e.key, Edition::Personal)) << e.key.toStdString();
        }
    }
    EXPECT_EQ(keys, 185);

    // Two keys stand beside their partners.
    EXPECT_LT(t.indexOf(QStringLiteral("\nReverse=")), t.indexOf(QStringLiteral("\nReverseImpression=")));
    EXPECT_LT(t.indexOf(QStringLiteral("\nReverseImpression=")), t.indexOf(QStringLiteral("\nReverseAnyway=")));
    EXPECT_LT(t.indexOf(QStringLiteral("\nReverseAnyway=")), t.indexOf(QStringLiteral("\nIntegrate=")));
    EXPECT_LT(t.indexOf(QStringLiteral("\nSectraReadyTimeoutMs=")), t.indexOf(QStringLiteral("\nSectraSendsAfterActivate=")));
    EXPECT_TRUE(t.contains(QStringLiteral("http://127.0.0.1:<SyncPort>/state")));
    EXPECT_TRUE(t.contains(QStringLiteral("Url=https://tessal.ai/tessal-ai\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("; pings, as the Tessal AI site may. Only for developing the page; off by\n"
                                          "; default, since any program here can serve such a page.\nLocalDevOrigins=off\n")));
}

TEST(ConfigTemplate, DistributedEditionsAreShapedAndScrubbed) {
    const QString hipaa = default_config_text(Edition::Hipaa);
    EXPECT_TRUE(hipaa.startsWith(QStringLiteral("; Tessal Hub (Secure edition) settings.")));
    for (const char* absent : {"[Credentials]", "[Velox]", "[Tarvik]", "\nCapture=", "\nSiteToggle=", "\nAutoSync=",
                               "\nLegacyImportDone=", "\nManifestUrl=", "\nCopyButtonFraction=", "-- Tarvik",
                               "-- Login keys", "Gemini", "gemini"}) {
        EXPECT_FALSE(hipaa.contains(QString::fromUtf8(absent))) << absent;
    }
    for (const char* present : {"ClipboardClearDelay=20\n", "ClipboardPolicy=block\n", "AuditTrail=on\n",
                                "[HotkeyGroups]\n", "Dictation=off\n", "opaque study token",
                                "only ever a keystroke target", "Checks tessal.ai for signed updates"}) {
        EXPECT_TRUE(hipaa.contains(QString::fromUtf8(present))) << present;
    }
    const IniParse parsed = parse_ini(hipaa);
    ASSERT_FALSE(parsed.error.has_value());
    for (const IniSection& s : parsed.document.sections) {
        for (const IniEntry& e : s.entries) {
            EXPECT_EQ(e.value, edition_default(s.name, e.key, Edition::Hipaa)) << e.key.toStdString();
        }
    }

    const QString portable = default_config_text(Edition::Portable);
    EXPECT_TRUE(portable.startsWith(QStringLiteral("; Tessal Hub settings.")));
    EXPECT_FALSE(portable.contains(QStringLiteral("[Gemini]")));
    EXPECT_FALSE(portable.contains(QStringLiteral("[Update]")));
    EXPECT_FALSE(portable.contains(QStringLiteral("\nPromptFile=")));
    EXPECT_FALSE(portable.contains(QStringLiteral("\nXrPromptFile=")));
    EXPECT_TRUE(portable.contains(QStringLiteral("put your own links here")));
    EXPECT_TRUE(portable.contains(QStringLiteral("(blank = the app settings Model)"))) << "scrubbed";
    EXPECT_EQ(config_text_for(Edition::Portable), portable);
    EXPECT_EQ(hipaa_config_text(), hipaa);
}

TEST(ConfigTemplate, RunningEditionPicksTheTemplate) {
    tessal::test::BoundEnvironment env(u"hipaa");
    EXPECT_EQ(default_config_text(), hipaa_config_text());
    env.set_edition(u"personal");
    EXPECT_EQ(default_config_text(), default_config_text(Edition::Personal));
}
