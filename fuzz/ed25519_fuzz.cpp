// A differential check of the program's Ed25519 verifier against OpenSSL's.
// The input is a public key (32 bytes), a signature (64 bytes) and a
// message (the rest); both verifiers must agree on it. A signature OpenSSL
// makes with a seed taken from the input must verify, and the same signature
// over a message one bit off must not.
#include "core/ed25519.h"
#include "openssl_ed25519.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

using namespace tessal;

namespace {

bool openssl_verify(QByteArrayView key, QByteArrayView message, QByteArrayView signature) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.data()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = pkey != nullptr && ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), 64,
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     static_cast<size_t>(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 96) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArrayView key = bytes.first(32);
    const QByteArrayView signature = bytes.sliced(32, 64);
    const QByteArrayView message = bytes.sliced(96);
    if (core::ed25519::verify(key, message, signature) != openssl_verify(key, message, signature)) {
        __builtin_trap();
    }
    // The first 32 bytes as a seed: a genuine signature over the message.
    const QByteArray public_key = test::openssl_public_key(key);
    const QByteArray genuine = test::openssl_sign(key, message);
    if (!core::ed25519::verify(public_key, message, genuine)) {
        __builtin_trap();
    }
    QByteArray altered = message.toByteArray();
    altered.append('\0');
    altered[0] = static_cast<char>(altered[0] ^ 1);
    if (core::ed25519::verify(public_key, altered, genuine)) {
        __builtin_trap();
    }
    return 0;
}
