#include "core/sent_chords.h"

#include "core/config_snapshot.h"

#include <gtest/gtest.h>

using namespace tessal;
using core::ConfigSnapshot;
using core::ParsedSpec;

namespace {

ParsedSpec chord(const char16_t* text) {
    const auto parsed = core::parse_spec(text);
    EXPECT_TRUE(parsed) << QString::fromUtf16(text).toStdString();
    return parsed.value_or(ParsedSpec{});
}

}  // namespace

TEST(SentChords, ABoundChordTakesTheSentKeyWithAnyModifiersTheUserAdds) {
    struct Case {
        const char16_t* bound;
        const char16_t* sent;
        bool takes;
    };
    const Case cases[] = {
        {u"F12", u"F12", true},
        {u"Ctrl+F12", u"F12", true},  // the user still holds Ctrl when the F12 goes out
        {u"Ctrl+Shift+F12", u"F12", true},
        {u"F12", u"Ctrl+F12", false},
        {u"Ctrl+K", u"Ctrl+K", true},
        {u"Ctrl+Alt+K", u"Ctrl+K", true},
        {u"Ctrl+K", u"Ctrl+Alt+K", false},
        {u"K", u"Ctrl+K", false},
        {u"CapsLock", u"CapsLock", true},
        {u"Ctrl+Backtick", u"Ctrl+Alt+Backtick", false},
        {u"Ctrl+F11", u"F12", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::takes(chord(c.bound), chord(c.sent)), c.takes)
            << QString::fromUtf16(c.bound).toStdString() << " / " << QString::fromUtf16(c.sent).toStdString();
    }
}

TEST(SentChords, AColumnResolvesItsSettingsAndDropsWhatSendsNothing) {
    const ConfigSnapshot shipped;
    const ConfigSnapshot edited = shipped.with_value(QStringLiteral("PACS"), QStringLiteral("SectraNextCaseKeys"), QString())
                                      .with_value(QStringLiteral("PACS"), QStringLiteral("OtherNextCaseKeys"), QStringLiteral("Alt+N"))
                                      .with_value(QStringLiteral("Tessal"), QStringLiteral("CopyChord"), QStringLiteral("Ctrl+Nope"));
    struct Case {
        const char16_t* column;
        const ConfigSnapshot* settings;
        std::vector<ParsedSpec> chords;
    };
    const Case cases[] = {
        {u"F12", &shipped, {chord(u"F12")}},
        {u"Tab | CapsLock", &shipped, {chord(u"Tab"), chord(u"CapsLock")}},
        {u"[PACS] SectraNextCaseKeys", &shipped, {chord(u"Ctrl+Numpad0")}},
        {u"[PACS] OtherNextCaseKeys", &shipped, {}},  // shipped blank: sign only
        {u"[PACS] SectraNextCaseKeys|[PACS] OtherNextCaseKeys", &edited, {chord(u"Alt+N")}},
        {u"[Tessal] CopyChord|Ctrl+C", &edited, {chord(u"Ctrl+C")}},  // unreadable: the literal fallback only
        {u"Ctrl+C|[Tessal] CopyChord", &shipped, {chord(u"Ctrl+C")}},  // once
        {u"", &shipped, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::sent_chords(c.column, *c.settings), c.chords) << QString::fromUtf16(c.column).toStdString();
    }
}
