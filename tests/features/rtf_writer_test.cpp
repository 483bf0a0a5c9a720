/*
 * Checks the RTF text that build_rtf and rtf_escape produce, at three levels. Whole documents are
 * compared byte for byte with stored fixtures, driven by one table of inputs. Awkward input, where
 * no exact output is fixed, must still give ASCII with balanced groups, which a small brace
 * counter verifies. The remaining tests pin the number rounding and the character escapes that the
 * fixtures rely on.
 */
#include "features/tessal/rtf_writer.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <string>

using namespace tessal;
using features::build_rtf;

namespace {

// The fields after the file name are passed to build_rtf in this order. The file name also becomes
// the test's name suffix, so it has to be unique in the table and made of letters, digits and
// underscores.
struct GoldenCase {
    const char* file;  // under tests/fixtures/rtf
    QString text;
    QString list_mode;
    QString font;
    double size;
    bool impression_body;
};

const std::vector<GoldenCase> kGolden = {
    {"headers_bold", "**FINDINGS:** Normal {brace} at C:\\scan.\r\n  <<IMPRESSION>>: Stable.\r\nEXAM: CT\r\nNo header: here",
     "rtf", "", 0.0, false},
    {"impression_list",
     "FINDINGS: Normal.\r\nIMPRESSION:\r\n1. First finding\r\n   wraps here.\r\n\r\n\r\n2. Second.\r\n3) Third.\r\n",
     "rtf", " Calibri ", 11.0, false},
    {"impression_list_plain",
     "FINDINGS: Normal.\r\nIMPRESSION:\r\n1. First finding\r\n   wraps here.\r\n\r\n\r\n2. Second.\r\n3) Third.\r\n",
     "plain", "Calibri", 10.75, false},
    {"list_starts_at_three", "3. Third.\r\n\r\n4. Fourth.\r\n\r\nSigned.", "rtf", "Times {New} Roman", 10.25, true},
    {"two_lists", "IMPRESSION:\r\n1. a\r\n2. b\r\nFINDINGS: x\r\n1. not a list\r\n2. here\r\nIMPRESSION: 1. c\r\n2. d\r\n3. e",
     "rtf", "", 12.0, false},
    // An impression list right before the kept signature, as the plan gives it:
    // the last item without a mark of its own, since the editor keeps the one
    // before the signature.
    {"list_ends_before_the_tail", "\r\n1. New one.\r\n2. New two.", "rtf", "Arial", 11.0, true},
    {"single_item_is_text", "IMPRESSION:\r\n1. Only one.\r\nMore text.", "rtf", "", 0.0, false},
    {"unicode", "IMPRESSION: caf\u00e9 \U0001F600\tafter tab\x01\x1f end", "rtf", "Caf\u00e9 Sans", 0.0, false},
};

QString golden_path(const char* name) {
    return QStringLiteral(TESSAL_FIXTURES_DIR "/rtf/%1.rtf").arg(QString::fromUtf8(name));
}

class RtfGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RtfGolden, MatchesItsFileByteForByte) {
    const GoldenCase& c = GetParam();
    const QByteArray actual = build_rtf(c.text, c.list_mode, c.font, c.size, c.impression_body).toLatin1();
    // Opened without the Text flag, so line endings are compared as stored; a fixture whose \n was
    // converted to \r\n would fail.
    QFile file(golden_path(c.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray expected = file.readAll();
    if (actual != expected) {
        // The output of a failing case is left in the working directory to be compared with its
        // fixture. If it can't be written, the check below still fails.
        QFile out(QDir::current().filePath(QString::fromUtf8(c.file) + ".actual.rtf"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(actual);
        }
    }
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Files, RtfGolden, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.file); });

// Every byte ASCII, and the braces that are not escaped balance and never close
// more than is open.
::testing::AssertionResult well_formed(const QString& rtf) {
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char16_t c = rtf.at(i).unicode();
        if (c > 127) {
            return ::testing::AssertionFailure() << "non-ASCII unit at " << i;
        }
        if (c == u'\\') {
            ++i;  // the escaped character, or the first letter of a control word
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth < 0) {
            // The decrement sits in the condition and runs only for a closing brace. Failing as
            // soon as depth drops below zero catches "}{", which would end at a total of 0.
            return ::testing::AssertionFailure() << "unbalanced close at " << i;
        }
    }
    if (depth != 0) {
        return ::testing::AssertionFailure() << depth << " group(s) left open";
    }
    return ::testing::AssertionSuccess();
}

TEST(RtfWriter, HostileTextStaysASCIIWithBalancedBraces) {
    QString hostile = QStringLiteral("IMPRESSION:\r\n1. {\\rtf1\\ansi}}} \\par {\\*\\fonttbl x}\r\n2. \\u-1? \\'e9 \\\\");
    hostile += QChar(0);
    hostile += QStringLiteral("\x01\x02\x1b\x7f");
    hostile += QChar(0xD800);  // a lone high surrogate
    hostile += QStringLiteral(" tail ");
    hostile += QChar(0xDC00);  // a lone low surrogate
    hostile += QStringLiteral("\r\n{{{{\r\n}\r\n\\");
    QString big;
    // The loop stops at the first length of at least 1,048,576 UTF-16 units, so the last append
    // may overshoot.
    big.reserve(1 << 20);
    while (big.size() < (1 << 20)) {
        big += QStringLiteral("FINDINGS: {x}\\ \u00e9\U0001F600\t\r\n1. a\r\n2. b\r\n");
    }
    for (const QString& text : {hostile, big, QString(), QStringLiteral("\r\n"), QStringLiteral("}")}) {
        for (const char* mode : {"rtf", "plain"}) {
            for (bool body : {false, true}) {
                const QString rtf = build_rtf(text, QString::fromLatin1(mode), "{\\evil}\u00e9", 11.0, body);
                EXPECT_TRUE(well_formed(rtf)) << mode << " " << body << " " << text.size();
                EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset0 "
                                           "\\{\\\\evil\\}\\u233?;}}"));
                EXPECT_TRUE(rtf.endsWith("\n}"));
            }
        }
    }
}

TEST(RtfWriter, FontSizesRoundHalvesToEven) {
    struct Row {
        double size;
        const char* fs;  // blank: no \fs
        int space_after;
    };
    // \fs counts half points: 10.25 gives 20.5, which goes to the even 20, where rounding halves
    // up would give 21. The spacing fits 23 times the size: 12.5 gives 287.5 and so 288. Sizes of
    // zero or less write no \fs and are spaced as 12 points, 12 x 23 = 276.
    const Row rows[] = {
        {10.25, "\\fs20", 236}, {10.75, "\\fs22", 247}, {11.0, "\\fs22", 253}, {0.0, "", 276},
        {-3.0, "", 276},        {12.5, "\\fs25", 288},  {0.5, "\\fs1", 12},
    };
    for (const Row& row : rows) {
        const QString rtf = build_rtf("IMPRESSION:\r\n1. a\r\n\r\n2. b", "rtf", "", row.size);
        const QString fmt = QStringLiteral("\\f0") + QString::fromLatin1(row.fs);
        EXPECT_TRUE(rtf.contains(QStringLiteral("\\sa%1%2 {\\listtext%2 1. }a\\par").arg(row.space_after).arg(fmt)))
            << row.size << "\n" << rtf.toStdString();
        // The last item has no space after it and no closing \par, so the document's end follows
        // its text directly.
        EXPECT_TRUE(rtf.contains(QStringLiteral("\\sa0%1 {\\listtext%1 2. }b\n}").arg(fmt))) << row.size;
        if (row.fs[0] == 0) {
            EXPECT_FALSE(rtf.contains("\\fs"));
        }
    }
}

TEST(RtfWriter, Escaping) {
    // The space after \tab ends the control word; without it the following "e" would be read as
    // part of its name.
    EXPECT_EQ(features::rtf_escape(QStringLiteral("a{b}c\\d\te\x01\x7f")), "a\\{b\\}c\\\\d\\tab e");
    EXPECT_EQ(features::rtf_escape(QString::fromUtf16(u"x\u0080\u0085\u009fy\u00a0")), "xy\\u160?")
        << "C1 controls are dropped like C0 ones; the first printable character past them is kept";
    EXPECT_EQ(features::rtf_escape(QString::fromUtf16(u"\u00e9\u20ac\U0001F600")), "\\u233?\\u8364?\\u-10179?\\u-8704?");
    EXPECT_EQ(features::rtf_escape(QString(QChar(0xFFFF))), "\\u-1?");
}

}  // namespace
