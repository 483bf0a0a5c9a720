#include "ui/pages/settings_save.h"

#include "core/config.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessal;
using ui::FormValue;

namespace {

// The settings of a scratch file holding `text`, loaded.
struct Settings {
    explicit Settings(const QByteArray& text) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        EXPECT_TRUE(cfg.load().ok());
    }
    test::BoundEnvironment env{u"personal"};
    test::LogCapture logs;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("TessalHub.ini"));
    core::Config cfg{path, env.desk().os().data_protection()};
};

QStringList keys_of(const std::vector<FormValue>& values) {
    QStringList out;
    for (const FormValue& v : values) {
        out << v.section + u' ' + v.key;
    }
    return out;
}

}  // namespace

// Only what the user changed in the form is written, so an edit made in the
// file meanwhile stands; a group switch the file lacks is written even as
// shown, so the state in force stays what the page showed.
TEST(SettingsSave, OnlyChangedValuesAndUnwrittenGroupSwitchesAreSaved) {
    Settings s("[Hotkeys]\nForward = F9\n[HotkeyGroups]\nEpic = on\n");
    const std::vector<FormValue> form = {
        {"Hotkeys", "Forward", "F9", "F9"},             // unchanged
        {"Hotkeys", "Reverse", "F10", "Ctrl+Backtick"},  // changed here
        {"HotkeyGroups", "Epic", "on", "on"},            // in the file, unchanged
        {"HotkeyGroups", "Dictation", "on", "on"},       // not in the file: pinned as shown
        {"Tessal", "SyncPort", "17870", "17870"},
    };
    EXPECT_EQ(keys_of(ui::values_to_save(form, s.cfg)), (QStringList{"Hotkeys Reverse", "HotkeyGroups Dictation"}));
}

// Values the file cannot hold are not counted as saved, and the first of
// them is named; the others are set.
TEST(SettingsSave, AKeyTheFileCannotHoldIsNamedAndNotCounted) {
    Settings s("[Sites]\nNames = Site1\n");
    const std::vector<FormValue> values = {
        {"Credentials", "A=B", "secret", ""},
        {"Hotkeys", "Reverse", "F10", ""},
        {"Credentials", "C=D", "secret", ""},
        {"Tessal", "SyncPort", "70000", ""},  // refused by its rule
    };
    const ui::WrittenValues written = ui::set_values(s.cfg, values);
    EXPECT_EQ(written.changed, 1);
    ASSERT_TRUE(written.refused);
    EXPECT_EQ(*written.refused, (core::SectionKey{"Credentials", "A=B"}));
    EXPECT_EQ(s.cfg.hotkey(u"Reverse"), QStringLiteral("F10"));
}

// The status line names the first thing that went wrong, in this order, and
// is an error whenever anything did.
TEST(SettingsSave, TheStatusLineSaysWhatDidNotSave) {
    const core::ConfigResult ok{};
    const core::ConfigResult keys{core::ConfigResult::Status::KeysRefused, "[Credentials] X"};
    const core::SectionKey renamed{"Credentials", "A=B"};
    struct Case {
        ui::SaveOutcome outcome;
        const char* starts;
        const char* colour;
    };
    const Case cases[] = {
        {{ok, std::nullopt, false, true}, "Saved. Reloading services…", "OK"},
        {{ok, renamed, true, false}, "Saved, except [Credentials] A=B, which the settings file cannot hold", "ERR"},
        {{keys, std::nullopt, true, false}, "Saved, except [Credentials] X. Reloading", "ERR"},
        {{ok, std::nullopt, true, false}, "Saved, but 'Start with Windows' is set only by the installed copy", "ERR"},
        {{ok, std::nullopt, false, false}, "Saved, but 'Start with Windows' could not be written to the registry", "ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starts);
        const ui::StatusLine line = ui::save_status(c.outcome);
        EXPECT_TRUE(line.text.startsWith(QString::fromUtf8(c.starts))) << line.text.toStdString();
        EXPECT_TRUE(line.text.endsWith(QStringLiteral("Reloading services…"))) << line.text.toStdString();
        EXPECT_EQ(line.colour_token, QString::fromLatin1(c.colour));
    }
}
