#include "powerscribe/ps_state.h"

namespace tessal::ps {

QString integration_name(Integration integration) {
    switch (integration) {
    case Integration::radwherecom:
        return QStringLiteral("radwherecom");
    case Integration::applog:
        return QStringLiteral("applog");
    case Integration::xmlstatus:
        return QStringLiteral("xmlstatus");
    case Integration::none:
        break;
    }
    return QStringLiteral("none");
}

QString mic_name(Mic mic) {
    switch (mic) {
    case Mic::on:
        return QStringLiteral("on");
    case Mic::off:
        return QStringLiteral("off");
    case Mic::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

bool PSState::mic_quiet(double now, double seconds) const {
    if (mic == Mic::on) {
        return false;
    }
    return !last_dictation_read || now - *last_dictation_read >= seconds;
}

bool PSState::dictated_after(double since) const {
    return last_dictation_read && *last_dictation_read > since;
}

}  // namespace tessal::ps
