#pragma once

#include "features/tessal/editor_tools.h"

#include <QMetaType>

// The answer of the editor.detect action travels as the tool's own result
// type inside the QVariant, so the producer and the Settings page cannot
// disagree about its shape.
Q_DECLARE_METATYPE(tessal::features::DetectResult)
