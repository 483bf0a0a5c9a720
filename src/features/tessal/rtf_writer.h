#pragma once

#include <QString>

namespace tessal::features {

// The paste-back's rich text. Numbered impression items become one genuine
// single-level list, so the editor keeps them numbered when the radiologist
// inserts or deletes an item; each paragraph opens with \pard\plain, so the
// formatting at the paste point never carries into the pasted text. Whatever
// the text holds, the document is ASCII with balanced braces. Nothing logs.

inline const QString DEFAULT_RTF_FONT = QStringLiteral("Arial");
inline constexpr int LINE_TWIPS_PER_POINT = 23;
inline constexpr int LIST_INDENT_TWIPS = 360;

// list_mode: "rtf" writes lists; anything else keeps the typed numbers.
// font_size in points; 0 (or anything not a positive number): no size.
// impression_body: the text starts inside the impression.
QString build_rtf(const QString& text, const QString& list_mode = QStringLiteral("rtf"), const QString& font_name = {},
                  double font_size = 0.0, bool impression_body = false);

// Text as RTF: \ { } escaped, tab as \tab, other control characters (C0, DEL, C1) dropped,
// everything beyond ASCII as \uN? per UTF-16 unit.
QString rtf_escape(const QString& text);

}  // namespace tessal::features
