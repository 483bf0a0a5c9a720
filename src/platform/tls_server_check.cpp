#include "platform/tls_server_check.h"

namespace tessal::platform {

// POSIX build: libcurl's TLS library checks the server itself; there is no
// Schannel connection to check here.
Status check_schannel_server(const void*, std::u16string_view) {
    return OsError{kErrorGenFailure, u"no Schannel on this system"};
}

}  // namespace tessal::platform
