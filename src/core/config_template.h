#pragma once

#include "core/edition.h"

#include <QString>

namespace tessal::core {

// The commented settings file an edition ships: its header line, the hotkey
// format line, then every section and key the edition keeps, in table order,
// each key under its comment lines. Lines end in LF here; files get CR LF.
// In every edition but personal the text is scrubbed of the engine's names.
QString default_config_text(Edition edition = current_edition());
QString portable_config_text();
QString hipaa_config_text();
QString config_text_for(Edition edition);

struct InitialConfig {
    QString text;
    QString source;  // "embedded" or "template"
};

// A fresh file's text: the complete settings file built into the executable
// (default.ini) when there is one and it reads as UTF-8, else the template.
InitialConfig initial_config_text();

// Creates the file from initial_config_text when nothing exists at path; never
// writes over a file. True when it wrote one.
bool write_default_config(const QString& path);

}  // namespace tessal::core
