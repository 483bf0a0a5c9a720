#pragma once

#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tessal::ps {

// Only a study description ever leaves this unit: a short text naming a modality
// or procedure, never report text, never anything identifier-shaped.
inline constexpr qsizetype MAX_EXAM_NAME_CHARS = 100;
inline constexpr qsizetype MAX_EXAM_NAME_WORDS = 14;

// PowerScribe One's main window and its order-panel description field.
inline constexpr char16_t PSONE_ROOT_AUTOMATION_ID[] = u"AutId_PowerScribeOne";
inline constexpr char16_t PSONE_DESCRIPTION_AUTOMATION_ID[] =
    u"AutId_DisplayTemplateControl_Description_ValueTextBlock";

// Control characters to spaces, white space collapsed and trimmed, a leading field
// label ("Procedure:", "Exam -") removed, separators stripped from both ends, then
// cut to MAX_EXAM_NAME_CHARS (never inside a surrogate pair).
QString normalize_exam_name(const QString& text);

// True for a short procedure description that names a modality (or a weak
// modality code beside an anatomy word) and holds no honorific, long digit run,
// date, time, name-like shape, address character, window-title word or finding
// word.
bool looks_like_exam_name(const QString& text);

// The words of an exam-shaped text that are modality, anatomy or procedure
// words, or the plain words of an order (contrast, side, views): any other
// token, such as a name beside the description, is dropped ("CT HEAD SMITH" is
// "CT HEAD"). Applied after looks_like_exam_name, whose rejections see the
// whole text.
QString keep_exam_words(const QString& text);

// The best exam-shaped candidate: one naming a body part beats a bare modality
// label, then the shortest, then the first. Empty when none passes.
QString choose_exam_name(const QStringList& candidates);

}  // namespace tessal::ps
