#pragma once

#include "platform/result.h"

#include <string_view>

namespace tessal::platform {

// Checks the certificate the server of a Schannel TLS connection presented,
// in the program itself: Windows' own Schannel checks it only where the
// system's TLS does (Wine's does not). The chain must lead to a root of the
// system's store and be good for server authentication, and the certificate
// must name `host`. Revocation is checked where the revocation servers can be
// reached; a network that blocks them fails nothing, a revoked certificate
// fails. `security_context` is the connection's context handle (CtxtHandle).
// An error says what was refused; on a system without Schannel every call is
// an error.
Status check_schannel_server(const void* security_context, std::u16string_view host);

}  // namespace tessal::platform
