#include "core/notifier.h"

namespace tessal::core {

QStringView shown_level(QStringView word) {
    for (const QStringView level : LEVELS) {
        if (word == level) {
            return level;
        }
    }
    return LEVELS[0];
}

}  // namespace tessal::core
