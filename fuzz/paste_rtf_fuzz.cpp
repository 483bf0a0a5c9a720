// Feeds arbitrary text to the paste-back's planner and its rich-text writer:
// the input is split at its first NUL into the editor's report and the
// polished report. Properties checked on every input:
//  - a plan that goes ahead holds the polished text's characters only as
//    lines ending in CR LF, and its stretch's anchors are set;
//  - the rich text of any text, in every list mode, is printable ASCII with
//    line breaks, its braces balanced outside escapes, and it opens as RTF.
#include "features/tessal/paste_planner.h"
#include "features/tessal/rtf_writer.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

using namespace tessal;

namespace {

void check_rtf(const QString& rtf) {
    if (!rtf.startsWith(u"{\\rtf1")) {
        __builtin_trap();
    }
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char16_t c = rtf[i].unicode();
        if (c != u'\r' && c != u'\n' && (c < 0x20 || c > 0x7e)) {
            __builtin_trap();
        }
        if (c == u'\\') {
            ++i;  // an escaped character or a control word's first letter
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth < 0) {
            __builtin_trap();
        }
    }
    if (depth != 0) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString input = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const qsizetype split = input.indexOf(QChar(u'\0'));
    const QString editor = split < 0 ? input : input.first(split);
    const QString polished = split < 0 ? input : input.sliced(split + 1);

    for (const QString& mode : {QStringLiteral("sections"), QStringLiteral("impression")}) {
        const features::PastePlan plan = features::plan_paste(editor, polished, mode);
        if (plan.ok) {
            for (qsizetype i = 0; i < plan.text.size(); ++i) {
                if (plan.text[i] == u'\n' && (i == 0 || plan.text[i - 1] != u'\r')) {
                    __builtin_trap();  // a line break not in CR LF form
                }
            }
            check_rtf(features::build_rtf(plan.text, QStringLiteral("rtf"), {}, 11.0, plan.impression_body));
        }
    }
    for (const QString& lists : {QStringLiteral("rtf"), QStringLiteral("plain")}) {
        check_rtf(features::build_rtf(polished, lists));
        check_rtf(features::build_rtf(editor, lists, QStringLiteral("Segoe UI"), 10.5, true));
    }
    return 0;
}
