#include "core/build_tree.h"

namespace tessal::core {

BuildTree build_tree() {
    return {};
}

}  // namespace tessal::core
