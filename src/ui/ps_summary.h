#pragma once

#include "powerscribe/ps_state.h"

#include <QString>

#include <optional>

namespace tessal::ui {

// The one-line PowerScribe status of the dashboard and the top bar, such as
// "PS One ● report open ***1234 · CT HEAD". Accessions are masked.
QString ps_summary(const std::optional<ps::PSState>& state);
// The start of ps_summary that says the product and its state ("PS One ●
// report open"), without the accessions and the exam name.
QString ps_summary_head(const std::optional<ps::PSState>& state);

// mask_accessions of one accession; blank for a blank one.
QString mask_acc(const QString& accession);

}  // namespace tessal::ui
