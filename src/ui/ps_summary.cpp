/*
 * Builds the one-line PowerScribe status in two layers: the head names the product and how far its
 * session has got, and the full line adds masked accessions and the exam name only while a report
 * is open.
 */
#include "ui/ps_summary.h"

#include "core/log.h"

namespace tessal::ui {

QString mask_acc(const QString& accession) {
    return accession.trimmed().isEmpty() ? QString() : core::mask_accessions(accession);
}

QString ps_summary_head(const std::optional<ps::PSState>& state) {
    if (!state) {
        return QStringLiteral("PowerScribe: unknown");
    }
    QString product;
    if (state->product == ps::Product::ps360) {
        product = QStringLiteral("PS360");
    } else if (state->product == ps::Product::psone) {
        product = QStringLiteral("PS One");
    } else {
        return QStringLiteral("PowerScribe not running");
    }
    // Tested before logged_in, so an open report is shown as such whatever the login flag says.
    if (state->report_open) {
        return product + QStringLiteral(" ● report open");
    }
    if (state->logged_in) {
        return product + QStringLiteral(" ○ no report");
    }
    return product + QStringLiteral(" · not logged in");
}

QString ps_summary(const std::optional<ps::PSState>& state) {
    QString line = ps_summary_head(state);
    if (!state || state->product == ps::Product::none || !state->report_open) {
        return line;
    }
    QStringList masked;
    for (const QString& accession : state->accessions) {
        masked.append(mask_acc(accession));
    }
    line += QLatin1Char(' ') + masked.join(QStringLiteral(", "));
    // With no accessions the join is empty and leaves the space added before it: "PS One ● report
    // open " loses that space here.
    while (line.endsWith(QLatin1Char(' '))) {
        line.chop(1);
    }
    if (!state->exam_name.trimmed().isEmpty()) {
        line += QStringLiteral(" · ") + state->exam_name;
    }
    return line;
}

}  // namespace tessal::ui
