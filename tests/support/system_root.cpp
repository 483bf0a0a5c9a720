#include "support/system_root.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#endif

namespace tessal::test {

#ifdef _WIN32

namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

SystemRoot::SystemRoot(const std::string& certificate_pem) {
    // Windows itself asks the user before it takes a new root for them.
    if (!under_wine()) {
        why_not_ = "a new trusted root is added only in a Wine prefix of the test run's own";
        return;
    }
    DWORD size = 0;
    if (!CryptStringToBinaryA(certificate_pem.data(), static_cast<DWORD>(certificate_pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        why_not_ = "the test CA's certificate does not decode";
        return;
    }
    der_.resize(size);
    CryptStringToBinaryA(certificate_pem.data(), static_cast<DWORD>(certificate_pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der_.data()), &size, nullptr, nullptr);
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) {
        why_not_ = "the current user's root store does not open (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // Closed with no context of it held, the store writes the new root out,
    // where the system's chain engine reads it.
    added_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                              size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    if (!added_) {
        why_not_ = "the root store refused the test CA (error " + std::to_string(GetLastError()) + ")";
    }
    CertCloseStore(store, 0);
}

SystemRoot::~SystemRoot() {
    if (!added_) {
        return;
    }
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    PCCERT_CONTEXT ours = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                       static_cast<DWORD>(der_.size()));
    if (store && ours) {
        if (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr)) {
            CertDeleteCertificateFromStore(found);
        }
    }
    if (ours) {
        CertFreeCertificateContext(ours);
    }
    if (store) {
        CertCloseStore(store, 0);
    }
}

#else

SystemRoot::SystemRoot(const std::string&) {
    why_not_ = "the system's root store here is the machine's own; the program's own check of the server runs on "
               "Windows and is tested under Wine";
}

SystemRoot::~SystemRoot() = default;

#endif

}  // namespace tessal::test
