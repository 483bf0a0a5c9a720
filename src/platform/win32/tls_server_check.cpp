#include "platform/tls_server_check.h"

// The chain parameters with their revocation time-out field.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include "platform/win32/wide.h"

#include <memory>
#include <string>

namespace tessal::platform {

namespace {

// All revocation servers together may take this long; one that does not
// answer in time leaves the status unknown, which passes.
constexpr DWORD kRevocationWaitMs = 15000;

// Revocation that could not be learnt: a hospital network that blocks the
// revocation servers must not fail every check.
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// SECURITY_FLAG_IGNORE_REVOCATION of HTTPSPolicyCallbackData's fdwChecks
// (mingw does not declare it). Some policy providers fail an unknown
// revocation status whatever the policy flags say; a revoked certificate is
// refused before the policy runs, from the chain's own status.
constexpr DWORD kPolicyIgnoresRevocation = 0x00000080;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};

std::u16string hex(DWORD value) {
    std::u16string out = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += u"0123456789abcdef"[(value >> shift) & 0xf];
    }
    return out;
}

// The code goes into the text too: the system has no words for some of them.
OsError refused(DWORD code, std::u16string what) {
    what += u" (" + hex(code) + u")";
    const std::u16string detail = win32::error_message(code);
    if (!detail.empty()) {
        what += u": " + detail;
    }
    return OsError{static_cast<std::uint32_t>(code), std::move(what)};
}

}  // namespace

Status check_schannel_server(const void* security_context, std::u16string_view host) {
    if (!security_context) {
        return OsError{kErrorGenFailure, u"the TLS connection has no security context"};
    }
    auto* context = static_cast<CtxtHandle*>(const_cast<void*>(security_context));
    PCCERT_CONTEXT presented = nullptr;
    const SECURITY_STATUS read = QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented);
    if (read != SEC_E_OK || !presented) {
        return refused(static_cast<DWORD>(read), u"the server's certificate could not be read");
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(presented);

    // The intermediates the server sent travel in the certificate's own store.
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {server_auth};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    chain_para.dwUrlRetrievalTimeout = kRevocationWaitMs;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chain_para,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                     CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                                 nullptr, &built)) {
        return refused(GetLastError(), u"the server's certificate chain could not be built");
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);
    if (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) {
        return refused(static_cast<DWORD>(CRYPT_E_REVOKED), u"the server's certificate was refused");
    }

    std::wstring name = win32::wide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = kPolicyIgnoresRevocation;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return refused(GetLastError(), u"the server's certificate could not be checked");
    }
    if (status.dwError != 0) {
        return refused(status.dwError, u"the server's certificate was refused");
    }
    // Whatever else the chain found wrong refuses it too, whether or not the
    // policy looked at it.
    if (const DWORD left = chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown; left != 0) {
        return OsError{kErrorGenFailure, u"the server's certificate chain is not trusted (trust status " + hex(left) + u")"};
    }
    return ok_status();
}

}  // namespace tessal::platform
