// The paste-back's rich text taken in by a real rich-edit control, the kind of
// control the dictation editor is, the way a paste gives it: over the planned
// selection, right before the kept signature. Windows only; under Wine in CI.
#include "features/tessal/paste_planner.h"
#include "features/tessal/rtf_writer.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace tessal;

namespace {

struct Control {
    const wchar_t* dll;
    const wchar_t* window_class;
};

enum class Road { stream_in, clipboard };

struct Row {
    const char* name;
    Control control;
    Road road;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Row kRows[] = {
    {"Msftedit_StreamIn", {L"msftedit.dll", MSFTEDIT_CLASS}, Road::stream_in},
    {"Msftedit_Paste", {L"msftedit.dll", MSFTEDIT_CLASS}, Road::clipboard},
    {"Riched20_StreamIn", {L"riched20.dll", RICHEDIT_CLASSW}, Road::stream_in},
    {"Riched20_Paste", {L"riched20.dll", RICHEDIT_CLASSW}, Road::clipboard},
};

struct Paragraph {
    QString text;
    WORD numbering = 0;     // PFN_*: 0 is none
    LONG start_indent = 0;  // twips, the first line's
    LONG offset = 0;        // twips, the other lines' against the first
    std::string describe() const {
        return "\"" + text.toStdString() + "\" numbering " + std::to_string(numbering) + " start " +
               std::to_string(start_indent) + " offset " + std::to_string(offset);
    }
};

std::string describe(const std::vector<Paragraph>& paragraphs) {
    std::string out;
    for (const Paragraph& p : paragraphs) {
        out += "\n  " + p.describe();
    }
    return out;
}

struct Source {
    QByteArray bytes;
    qsizetype at = 0;
};

DWORD CALLBACK read_source(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
    auto* source = reinterpret_cast<Source*>(cookie);
    const qsizetype n = std::min<qsizetype>(wanted, source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.constData() + source->at, static_cast<std::size_t>(n));
    source->at += n;
    *given = static_cast<LONG>(n);
    return 0;
}

HGLOBAL global_copy(const void* data, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), data, size);
        GlobalUnlock(memory);
    }
    return memory;
}

class RichEdit {
public:
    explicit RichEdit(const Control& control) {
        if (LoadLibraryW(control.dll) == nullptr) {
            return;
        }
        // Hidden: nothing needs painting, and no message loop is needed, since
        // every message below is sent on the window's own thread.
        window_ = CreateWindowExW(0, control.window_class, L"", WS_POPUP | ES_MULTILINE, 0, 0, 600, 400, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~RichEdit() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    RichEdit(const RichEdit&) = delete;
    RichEdit& operator=(const RichEdit&) = delete;

    bool ok() const { return window_ != nullptr; }

    void set_text(const QString& text) {
        SETTEXTEX how{ST_DEFAULT, 1200};
        SendMessageW(window_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(text.utf16()));
    }

    // Paragraph marks as the control keeps them: one CR each.
    QString text() const {
        GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
        const auto units = SendMessageW(window_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
        std::vector<wchar_t> buffer(static_cast<std::size_t>(units) + 1);
        GETTEXTEX how{};
        how.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        how.flags = GT_DEFAULT;
        how.codepage = 1200;
        const auto got = SendMessageW(window_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how),
                                      reinterpret_cast<LPARAM>(buffer.data()));
        return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(got));
    }

    void select(qsizetype from, qsizetype to) {
        CHARRANGE range{static_cast<LONG>(from), static_cast<LONG>(to)};
        SendMessageW(window_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }

    ::testing::AssertionResult stream_in(const QByteArray& rtf) {
        Source source{rtf};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = read_source;
        const auto taken =
            SendMessageW(window_, EM_STREAMIN, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream));
        if (stream.dwError != 0 || taken <= 0) {
            return ::testing::AssertionFailure() << "EM_STREAMIN took " << taken << ", error " << stream.dwError;
        }
        return ::testing::AssertionSuccess();
    }

    // As the paste-back leaves the clipboard (the text, and the same report as
    // rich text), then the paste itself.
    ::testing::AssertionResult paste(const QByteArray& rtf, const QString& text) {
        const UINT rich = RegisterClipboardFormatW(CF_RTF);
        bool opened = false;
        for (int i = 0; i < 50 && !opened; ++i) {
            opened = OpenClipboard(window_) != 0;
            if (!opened) {
                Sleep(10);
            }
        }
        if (!opened) {
            return ::testing::AssertionFailure() << "the clipboard stayed held by another program";
        }
        EmptyClipboard();
        // Both with their terminating NUL.
        const auto rtf_size = static_cast<std::size_t>(rtf.size()) + 1;
        const auto text_size = static_cast<std::size_t>(text.size() + 1) * sizeof(char16_t);
        const bool set = SetClipboardData(rich, global_copy(rtf.constData(), rtf_size)) != nullptr &&
                         SetClipboardData(CF_UNICODETEXT, global_copy(text.utf16(), text_size)) != nullptr;
        CloseClipboard();
        if (!set) {
            return ::testing::AssertionFailure() << "SetClipboardData failed: " << GetLastError();
        }
        SendMessageW(window_, WM_PASTE, 0, 0);
        return ::testing::AssertionSuccess();
    }

    std::vector<Paragraph> paragraphs() {
        std::vector<Paragraph> out;
        const QString all = text();
        qsizetype start = 0;
        for (const QString& line : all.split(u'\r')) {
            select(start, start);
            PARAFORMAT2 format{};
            format.cbSize = sizeof(format);
            format.dwMask = PFM_NUMBERING | PFM_STARTINDENT | PFM_OFFSET;
            SendMessageW(window_, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
            out.push_back({line, format.wNumbering, format.dxStartIndent, format.dxOffset});
            start += line.size() + 1;
        }
        return out;
    }

private:
    HWND window_ = nullptr;
};

// Where an anchor of the plan lies in the text, found as the editor's own
// search finds it: case-insensitive, forwards, counting earlier occurrences.
qsizetype locate(const QString& text, const core::Anchor& anchor) {
    if (anchor.kind == core::Anchor::Kind::doc_start) {
        return 0;
    }
    if (anchor.kind == core::Anchor::Kind::doc_end) {
        return text.size();
    }
    qsizetype at = -anchor.needle.size();
    for (int i = 0; i <= anchor.occurrence && at != -1; ++i) {
        at = text.indexOf(anchor.needle, at + anchor.needle.size(), Qt::CaseInsensitive);
    }
    if (at == -1) {
        return -1;
    }
    return anchor.at == core::Anchor::At::end ? at + anchor.needle.size() : at;
}

const QString kSignature = QStringLiteral("Electronically signed by Dr X");

class RtfInRichEdit : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (!edit.ok()) {
            GTEST_SKIP() << "this system has no rich-edit control "
                         << QString::fromWCharArray(GetParam().control.window_class).toStdString();
        }
        edit.set_text("IMPRESSION:\r1. Old one.\r2. Old two.\r" + kSignature);
    }

    // One impression paste-back into the control: planned over the control's
    // own text, the planned stretch selected, the rich text put there.
    void paste_back(const QString& polished) {
        const QString editor = edit.text();
        const features::PastePlan plan = features::plan_paste(editor, polished, QStringLiteral("impression"));
        ASSERT_TRUE(plan.ok) << plan.reason.toStdString();
        const qsizetype from = locate(editor, plan.start);
        const qsizetype to = locate(editor, plan.end);
        ASSERT_TRUE(from >= 0 && to >= from) << from << " " << to;
        ASSERT_EQ(editor.mid(from, to - from), plan.expected);
        const QByteArray rtf =
            features::build_rtf(plan.text, QStringLiteral("rtf"), QStringLiteral("Arial"), 11.0, plan.impression_body)
                .toLatin1();
        edit.select(from, to);
        if (GetParam().road == Road::stream_in) {
            ASSERT_TRUE(edit.stream_in(rtf));
        } else {
            ASSERT_TRUE(edit.paste(rtf, plan.text));
        }
    }

    // Over the typed items, then over the list that first paste left.
    static inline const QString kFirst =
        "FINDINGS: Normal.\r\nIMPRESSION:\r\n1. New one.\r\n2. New two.\r\n" + kSignature;
    static inline const QString kSecond =
        QStringLiteral("IMPRESSION:\r\n1. Newer one.\r\n2. Newer two.\r\n3. Newer three.");

    RichEdit edit{GetParam().control};
};

// The header, the items as one hanging list, the kept signature on its own
// line right after them.
TEST_P(RtfInRichEdit, ListItemsThenTheSignatureOnItsOwnLine) {
    const auto check = [&](const std::vector<QString>& items) {
        const std::vector<Paragraph> got = edit.paragraphs();
        const std::string all = describe(got);
        ASSERT_EQ(got.size(), items.size() + 2) << all;
        EXPECT_EQ(got.front().text, "IMPRESSION:") << all;
        EXPECT_EQ(got.front().numbering, 0) << all;
        EXPECT_EQ(got.front().start_indent, 0) << all;
        EXPECT_EQ(got.front().offset, 0) << all;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Paragraph& item = got[i + 1];
            // A control that knows no list shows the written number as text.
            const bool numbered = item.numbering == PFN_ARABIC;
            EXPECT_EQ(item.text, numbered ? items[i] : QString::number(i + 1) + ". " + items[i]) << all;
            EXPECT_EQ(item.start_indent, 0) << all;
            EXPECT_EQ(item.offset, features::LIST_INDENT_TWIPS) << all;
        }
        EXPECT_EQ(got.back().text, kSignature) << all;
    };

    paste_back(kFirst);
    ASSERT_FALSE(HasFatalFailure());
    {
        SCOPED_TRACE("over typed items");
        check({"New one.", "New two."});
    }
    paste_back(kSecond);
    ASSERT_FALSE(HasFatalFailure());
    {
        SCOPED_TRACE("over a pasted list");
        check({"Newer one.", "Newer two.", "Newer three."});
    }
}

// A control gives the paragraph after a pasted paragraph mark that mark's
// formatting (Wine's does): the paste must leave the mark before the
// signature the editor's own, or the signature takes the last item's indent.
TEST_P(RtfInRichEdit, SignatureAfterTheListHasNoListFormatting) {
    const auto check = [&] {
        const std::vector<Paragraph> got = edit.paragraphs();
        const std::string all = describe(got);
        const Paragraph& signature = got.back();
        EXPECT_EQ(signature.text, kSignature) << all;
        EXPECT_EQ(signature.numbering, 0) << all;
        EXPECT_EQ(signature.start_indent, 0) << all;
        EXPECT_EQ(signature.offset, 0) << all;
    };

    paste_back(kFirst);
    ASSERT_FALSE(HasFatalFailure());
    check();
    paste_back(kSecond);
    ASSERT_FALSE(HasFatalFailure());
    check();
}

INSTANTIATE_TEST_SUITE_P(Controls, RtfInRichEdit, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
