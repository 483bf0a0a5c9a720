/*
 * Pins down how INI text is parsed, looked up and edited, working on string literals except for
 * one test that writes small files to the temporary directory. Parser tests expect either a
 * document or an error with a kind and a line, and many read values back through the two lookup
 * helpers. Editor tests apply set calls in sequence, then compare the resulting text or parse it
 * again to prove that its meaning survived. Two tests hold two routes to the same answer: parsing
 * against an earlier document must match parsing alone, and the section index must match the
 * one-pass search.
 */
#include "core/ini_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tessal::core;
using namespace Qt::StringLiterals;

namespace {

// Compares names exactly, case included, so a test can tell [General] from [general]. The result
// points into doc and is valid only as long as doc is; nullptr means no such section. The shared
// defaults are not searched.
const IniSection* section(const IniDocument& doc, const char16_t* name) {
    for (const IniSection& s : doc.sections) {
        if (s.name == QStringView(name)) {
            return &s;
        }
    }
    return nullptr;
}

// A missing section and a missing key both give the "<missing>" marker, so a key that exists with
// an empty value can be told from one that is absent.
QString value(const IniDocument& doc, const char16_t* sec, const char16_t* key) {
    const IniSection* s = section(doc, sec);
    const IniEntry* e = s != nullptr ? s->find(QStringView(key)) : nullptr;
    return e != nullptr ? e->value : QStringLiteral("<missing>");
}

}  // namespace

TEST(IniText, EntriesCommentsAndDelimiters) {
    // The text mixes CRLF, LF and a lone CR on purpose. If the lone CR after "Empty =" did not end
    // the line, the SPACED line would be swallowed into that value and both checks at the end
    // would fail.
    const IniParse p = parse_ini(
        u"; a comment\r\n"
        u"  # an indented comment\r\n"
        u"[Tessal]\r\n"
        u"IntegratePhrase = Integrate these findings: ; not a comment\r\n"
        u"Url: https://tessal.example/tessal-ai?x=1\r\n"
        u"Phrase=50% done %(home)s\n"
        u"Empty =\r"
        u"SPACED   =   padded   \n");
    ASSERT_FALSE(p.error.has_value()) << p.error->message().toStdString();
    ASSERT_EQ(p.document.sections.size(), 1u);
    // A semicolon starts a comment at the beginning of a line, after blanks at most; inside a
    // value it is plain text. The key is found in lower case although the text writes it in mixed
    // case.
    EXPECT_EQ(value(p.document, u"Tessal", u"integratephrase"), QStringLiteral("Integrate these findings: ; not a comment"));
    EXPECT_EQ(value(p.document, u"Tessal", u"url"), QStringLiteral("https://tessal.example/tessal-ai?x=1"))
        << "the first delimiter splits; the rest belongs to the value";
    EXPECT_EQ(value(p.document, u"Tessal", u"phrase"), QStringLiteral("50% done %(home)s")) << "no interpolation";
    EXPECT_EQ(value(p.document, u"Tessal", u"empty"), QString());
    EXPECT_EQ(value(p.document, u"Tessal", u"spaced"), QStringLiteral("padded"));
}

TEST(IniText, SectionsDifferingInCaseStayApartAndDefaultIsShared) {
    const IniParse p = parse_ini(u"[DEFAULT]\nshared = 1\n[General]\na = 1\n[general]\na = 2\n");
    ASSERT_FALSE(p.error.has_value());
    // Three headers give two sections, because [DEFAULT] goes to the separate defaults member and
    // is not counted here.
    ASSERT_EQ(p.document.sections.size(), 2u);
    EXPECT_EQ(value(p.document, u"General", u"a"), QStringLiteral("1"));
    EXPECT_EQ(value(p.document, u"general", u"a"), QStringLiteral("2"));
    ASSERT_TRUE(p.document.defaults.has_value());
    EXPECT_EQ(p.document.defaults->entries.at(0).value, QStringLiteral("1"));
}

TEST(IniText, ContinuationLinesJoinWithLineFeeds) {
    const IniParse p = parse_ini(
        u"[Tarvik]\n"
        u"Note = first\n"
        u"    second\n"
        u"\n"
        u"  ; a comment inside is skipped\n"
        u"    third\n"
        u"\n"
        u"Next = x\n"
        u"  [Looks like a header]\n");
    ASSERT_FALSE(p.error.has_value());
    // The blank line between second and third survives as an empty line, the comment line leaves
    // no trace, and the blank line after third is dropped because no continuation follows it. That
    // gives first, second, an empty line, third.
    EXPECT_EQ(value(p.document, u"Tarvik", u"note"), QStringLiteral("first\nsecond\n\nthird"));
    EXPECT_EQ(value(p.document, u"Tarvik", u"next"), QStringLiteral("x\n[Looks like a header]"))
        << "an indented line under a key continues it, whatever it holds";
}

TEST(IniText, StrictParserRejectsTheWholeTextWithKindAndLineOnly) {
    struct Case {
        const char16_t* text;
        IniError::Kind kind;
        int line;
    };
    for (const Case c : {
             Case{u"[A]\nx=1\n[B]\n[A]\n", IniError::Kind::DuplicateSection, 4},
             Case{u"[A]\nKey=1\n\nkey: 2\n", IniError::Kind::DuplicateKey, 4},
             Case{u"; fine\nkey=1\n[A]\n", IniError::Kind::EntryBeforeSection, 2},
             Case{u"[A]\njust words\n", IniError::Kind::Malformed, 2},
             Case{u"[A]\n = value without key\n", IniError::Kind::Malformed, 2},
             Case{u"[A]\n[]\n", IniError::Kind::Malformed, 2},
             Case{u"[A] trailing\nx=1\n", IniError::Kind::EntryBeforeSection, 1},
             Case{u"[DEFAULT]\n[DEFAULT]\n", IniError::Kind::DuplicateSection, 2},
         }) {
        const IniParse p = parse_ini(c.text);
        ASSERT_TRUE(p.error.has_value()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(p.error->kind, c.kind) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(p.error->line, c.line) << QString::fromUtf16(c.text).toStdString();
        // An error leaves no partial result: sections read before the bad line are not handed out
        // either.
        EXPECT_TRUE(p.document.sections.empty());
    }
    // Comparing the complete message proves that the content of the offending line is not echoed,
    // which matters when a malformed line holds a password.
    const IniParse secret = parse_ini(u"[Credentials]\nSite1 hunter2-canary\n");
    ASSERT_TRUE(secret.error.has_value());
    EXPECT_EQ(secret.error->message(), QStringLiteral("line that is no header, comment or entry at line 2"));
    EXPECT_EQ(parse_ini(u"[A]\nx=1\n[A]\n").error->message(), QStringLiteral("duplicate section at line 3"));
}

// A text read against the document it likely repeats (the file before a
// save) reads exactly as it reads alone: the same sections, keys and values,
// and a key repeated in a section refused at the same line, whether the twin
// of the key in that document was taken by the first or the second of them.
TEST(IniText, AgainstTheDocumentItRepeatsATextReadsAsItReadsAlone) {
    struct Case {
        const char16_t* like;
        const char16_t* text;
    };
    // Flattens a section to "key=value" strings in file order, so the list comparison also catches
    // a changed order or a differently spelled key.
    const auto entries_of = [](const IniSection& s) {
        QStringList out;
        for (const IniEntry& e : s.entries) {
            out << e.key + u'=' + e.value;
        }
        return out;
    };
    for (const Case c : {
             Case{u"[A]\nx=1\ny=2\n", u"[A]\nx=1\ny=3\nz=4\n[B]\nw=5\n"},
             Case{u"[A]\nx=1\ny=2\n", u"[A]\ny=2\nx=1\n"},
             Case{u"[A]\nnote = one\n    two\n\nnext = 3\n", u"[A]\nNote = one\n    two\n\n    three\nnext = 3\n"},
             Case{u"[A]\nx=1\ny=2\n", u"[A]\nx=1\nX=5\n"},
             Case{u"[A]\nx=1\ny=2\n", u"[A]\nq=0\nx=1\nx=1\n"},
             Case{u"[A]\na=1\nb=2\nc=3\n", u"[A]\nc=0\na=1\nc=3\n"},
             Case{u"[DEFAULT]\nk=1\n[B]\nk=2\n", u"[DEFAULT]\nk=1\n[B]\nk=2\nK=3\n"},
             Case{u"[A]\nx=1\n", u"[a]\nx=1\n[A]\nx=1\nx=2\n"},
         }) {
        const std::string name = QString::fromUtf16(c.text).toStdString();
        const IniParse like = parse_ini(c.like);
        ASSERT_FALSE(like.error.has_value());
        const IniParse alone = parse_ini(c.text);
        const IniParse against = parse_ini(c.text, &like.document);
        // Must stop the test on a mismatch, since the branch below dereferences both errors once
        // the lone parse has one.
        ASSERT_EQ(against.error.has_value(), alone.error.has_value()) << name;
        if (alone.error) {
            EXPECT_EQ(against.error->kind, alone.error->kind) << name;
            EXPECT_EQ(against.error->line, alone.error->line) << name;
            continue;
        }
        ASSERT_EQ(against.document.sections.size(), alone.document.sections.size()) << name;
        for (std::size_t i = 0; i < alone.document.sections.size(); ++i) {
            EXPECT_EQ(against.document.sections[i].name, alone.document.sections[i].name) << name;
            EXPECT_EQ(entries_of(against.document.sections[i]), entries_of(alone.document.sections[i])) << name;
        }
        ASSERT_EQ(against.document.defaults.has_value(), alone.document.defaults.has_value()) << name;
        if (alone.document.defaults) {
            EXPECT_EQ(entries_of(*against.document.defaults), entries_of(*alone.document.defaults)) << name;
        }
    }
}

TEST(IniEditor, RewritesOnlyTheKeysLineAndKeepsEverythingElse) {
    IniEditor editor(
        u"; head\r\n"
        u"[Hotkeys]\r\n"
        u"; the send key\r\n"
        u"forward : Backtick\r\n"
        u"Reverse=Ctrl+Backtick\r\n"
        u"\r\n"
        u"[Tessal]\r\n"
        u"Url = x\r\n"
        u"\r\n"
        u"\r\n");
    // The key is found whatever its case, and its line is rewritten as a whole: "forward :
    // Backtick" becomes "Forward=F20", with the caller's spelling and an equals sign.
    editor.set(QStringLiteral("Hotkeys"), QStringLiteral("Forward"), QStringLiteral("F20"));
    // An empty value writes "RoundTrip=" rather than removing the key. The section is matched
    // without regard to case, and the new line goes before the blank line that closes the section.
    editor.set(QStringLiteral("hotkeys"), QStringLiteral("RoundTrip"), QString());
    editor.set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QStringLiteral("17871"));
    // No such section exists, so header and key are appended at the end, after the two blank lines
    // already there and without adding another.
    editor.set(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"), QStringLiteral("on"));
    EXPECT_EQ(editor.text(),
              QStringLiteral("; head\r\n"
                             "[Hotkeys]\r\n"
                             "; the send key\r\n"
                             "Forward=F20\r\n"
                             "Reverse=Ctrl+Backtick\r\n"
                             "RoundTrip=\r\n"
                             "\r\n"
                             "[Tessal]\r\n"
                             "Url = x\r\n"
                             "SyncPort=17871\r\n"
                             "\r\n"
                             "\r\n"
                             "[Privacy]\r\n"
                             "AuditTrail=on\r\n"));
}

TEST(IniEditor, MultiLineValuesAndIndentedEntriesKeepTheirMeaning) {
    // A line continues a key when it is indented deeper than that key. Note sits at two blanks and
    // its continuations at six, while other, again at two, starts a new key.
    IniEditor editor(
        u"[A]\n"
        u"  note = old\n"
        u"      old second\n"
        u"  ; kept comment\n"
        u"      old third\n"
        u"  other = 1\n"
        u"[B]\n"
        u"  x = 1\n"
        u"  [C]\n");
    // The new value holds an empty line in its middle, so it has to be written with continuation
    // lines that the parser joins back to the same three lines.
    editor.set(QStringLiteral("A"), QStringLiteral("note"), QStringLiteral("one\n\ntwo"));
    // The new key lands between x and the indented [C]. Written at column zero, it would turn that
    // header into its own continuation line, and section C would vanish.
    editor.set(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("2"));
    const QString text = editor.text(u"\n");
    const IniParse p = parse_ini(text);
    ASSERT_FALSE(p.error.has_value()) << text.toStdString();
    EXPECT_EQ(value(p.document, u"A", u"note"), QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(value(p.document, u"A", u"other"), QStringLiteral("1")) << "an indented neighbour stays its own key";
    EXPECT_EQ(value(p.document, u"B", u"y"), QStringLiteral("2"));
    EXPECT_NE(section(p.document, u"C"), nullptr) << "an indented header after an insert stays a header";
    EXPECT_TRUE(text.contains(QStringLiteral("; kept comment"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("old")));
}

TEST(IniFile, ReadsUtf8NotesTheByteOrderMarkAndRefusesOtherBytes) {
    // The process id in the directory name keeps test runs going on at the same time from sharing
    // files.
    const QString dir = QDir::tempPath() + QStringLiteral("/tessal-ini-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // The file is closed when f goes out of scope, before the caller passes the returned name to
    // the reader, so the bytes are on hand by then.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir + u'/' + QString::fromUtf8(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // The three leading bytes are the UTF-8 byte order mark. They are reported through the bom
    // flag and must not appear in the text, or the first header would not start its line.
    const IniFile bom = read_ini_file(write("bom.ini", "\xEF\xBB\xBF[A]\nx=\xC3\xA9\n"));
    EXPECT_EQ(bom.status, IniFile::Status::Read);
    EXPECT_TRUE(bom.bom);
    EXPECT_EQ(bom.text, QStringLiteral("[A]\nx=é\n"));
    // In UTF-8 the byte E9 opens a three-byte sequence, and a line feed cannot continue it. The
    // file is refused with empty text instead of replacement characters.
    const IniFile latin1 = read_ini_file(write("latin1.ini", "[A]\nx=\xE9\n"));
    EXPECT_EQ(latin1.status, IniFile::Status::NotUtf8);
    EXPECT_TRUE(latin1.text.isEmpty());
    EXPECT_EQ(read_ini_file(dir + QStringLiteral("/none.ini")).status, IniFile::Status::Missing);
    QDir(dir).removeRecursively();
}

TEST(IniEditor, OuterBlanksInAHeaderAreNoPartOfTheSectionName) {
    // One rule for the parser, the getters and the saver: "[ G ]" is G.
    const IniParse parsed = parse_ini(u"[ G ]\nT=1\n");
    ASSERT_FALSE(parsed.error.has_value());
    EXPECT_EQ(parsed.document.sections.at(0).name, QStringLiteral("G"));
    const IniParse twice = parse_ini(u"[G]\nT=1\n[ G ]\nT=2\n");
    ASSERT_TRUE(twice.error.has_value());
    EXPECT_EQ(twice.error->kind, IniError::Kind::DuplicateSection);
    IniEditor loose(u"[ General ]\nTheme=dark\n");
    // The blanks inside the header do not hinder the match, and the header line itself is left as
    // it was written.
    loose.set(QStringLiteral("general"), QStringLiteral("Theme"), QStringLiteral("light"));
    EXPECT_EQ(loose.text(u"\n"), QStringLiteral("[ General ]\nTheme=light\n"));
}

// The table every settings lookup goes through finds what the one-pass rule
// finds: the first exact name, else the first equal once folded.
TEST(IniSectionIndex, FindsWhatTheOnePassRuleFinds) {
    const QStringList names = {u"General"_s, u"general"_s, u"GENERAL"_s, u"Dictation"_s, u"\u0130stanbul"_s, u"Filler"_s};
    IniSectionIndex index;
    for (qsizetype i = 0; i < names.size(); ++i) {
        index.add(names[i], i);
    }
    const QStringList wanted = {u"General"_s, u"general"_s, u"GENERAL"_s, u"gEnErAl"_s, u"dictation"_s,
                                u"DICTATION"_s, u"i\u0307stanbul"_s, u"\u0130stanbul"_s, u"Missing"_s, QString()};
    for (const QString& w : wanted) {
        const qsizetype by_pass =
            match_ini_section(names.size(), [&names](qsizetype i) -> const QString& { return names[i]; }, w);
        EXPECT_EQ(index.find(w), by_pass) << w.toStdString();
    }
    // Positions 0, 1 and 2 all fold to the same name and none is spelled gEnErAl, so the lowest
    // position wins.
    EXPECT_EQ(index.find(u"gEnErAl"), 0) << "the first folded match, not a later one";
    EXPECT_EQ(index.find(u"Missing"), -1);
}

// Short and long sections are edited alike: a key in any case is found and
// replaced, a missing one appended to its own section.
TEST(IniEditor, FindsKeysInShortAndLongSectionsAlike) {
    for (const int keys : {1, 15, 40}) {
        QString text = u"[Small]\nOther = 1\n[Many]\n"_s;
        for (int i = 0; i < keys; ++i) {
            // arg() fills both places with the same number, so each key carries its own index as
            // its value.
            text += u"Key%1 = %1\n"_s.arg(i);
        }
        text += u"[Last]\nz = 1\n"_s;
        IniEditor editor(text);
        editor.set(u"Many"_s, u"key0"_s, u"changed"_s);
        editor.set(u"many"_s, u"new"_s, u"added"_s);
        const IniParse p = editor.parse();
        ASSERT_FALSE(p.error.has_value()) << keys;
        EXPECT_EQ(value(p.document, u"Many", u"key0"), u"changed"_s) << keys;
        EXPECT_EQ(value(p.document, u"Many", u"new"), u"added"_s) << keys;
        EXPECT_EQ(value(p.document, u"Last", u"new"), u"<missing>"_s) << keys;
        // The replaced key adds no entry and the new one adds one: 15 keys give 16 entries.
        // Position 1 is [Many], between [Small] and [Last].
        EXPECT_EQ(p.document.sections.at(1).entries.size(), static_cast<std::size_t>(keys + 1)) << keys;
    }
}
