#pragma once

#include "features/editions/edition_modules.h"

#include <QStringView>

namespace tessal::features {

// Whether [section] key (any case) is a setting of a module this build lacks:
// the worksheet pipelines (their sections, their hotkeys, the draft and save
// answers of their case flow), the automatic sync (its [Tessal] keys), the
// browser login (its hotkeys, [Browsers], [QGenda] and the QGenda password).
// Such a key is not offered for editing, since nothing would read it; a value
// the file holds for it is kept as written.
bool absent_module_setting(QStringView section, QStringView key, const BuiltModules& modules = built_modules());

}  // namespace tessal::features
