#include "core/build_tree.h"

namespace tessal::core {

BuildTree build_tree() {
    return {u"" TESSAL_BINARY_DIR, u"" TESSAL_SOURCE_DIR};
}

}  // namespace tessal::core
