/*
 * Wraps OpenSSL for hashing, keyed MACs, random bytes and AES-256-GCM, and adds strict Base64.
 * One-shot hashes go through digest and both MACs through mac, which throw when the library fails;
 * sealing, opening and decoding return nullopt instead, as bad input is an expected outcome there.
 * Sha256Stream carries one context from its constructor through update to finish. confine_crypto
 * has to run before the library is first used, or a configuration may already have been loaded.
 */
#include "core/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <QDir>

#include <memory>
#include <stdexcept>

// Without thread support every lock and run-once inside OpenSSL does nothing,
// and the program digests on several threads at once (the state feed, the
// audit trail, the updater): such a libcrypto crashes it, so it is refused here.
#ifndef OPENSSL_THREADS
#error "this OpenSSL was built without thread support (configure it with threads)"
#endif

namespace tessal::core {

namespace {

// Both sizes are in bytes. The tag is appended to the ciphertext, so a sealed text is 16 bytes
// longer than its clear text.
constexpr int kGcmNonce = 12;
constexpr int kGcmTag = 16;

// These deleters let unique_ptr free the OpenSSL objects on every way out, including a throw or an
// early return.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MacFree {
    void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

// An empty view may hold a null pointer, which OpenSSL can take as "argument not given", for a MAC
// key as an example. The address of a real byte avoids that, and with length 0 it is not read.
const unsigned char* bytes(QByteArrayView v) {
    static const unsigned char empty = 0;
    return v.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(v.data());
}

// data() detaches a shared array first, so writing through the pointer cannot change another copy.
// The pointer holds only until the array is resized or reassigned.
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

QByteArray digest(const EVP_MD* md, QByteArrayView data) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Sized by the algorithm: 32 bytes for SHA-256, 64 for SHA-512.
    QByteArray out(EVP_MD_get_size(md), '\0');
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes(data), static_cast<std::size_t>(data.size())) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), bytes(out), &len) != 1) {
        throw std::runtime_error("digest failed");
    }
    return out;
}

// One MAC computation; params configure the algorithm (digest, output size).
QByteArray mac(const char* algorithm, QByteArrayView key, QByteArrayView data, const OSSL_PARAM* params,
               int expected_size) {
    std::unique_ptr<EVP_MAC, MacFree> m(EVP_MAC_fetch(nullptr, algorithm, nullptr));
    if (!m) {
        throw std::runtime_error("MAC algorithm unavailable");
    }
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(m.get()));
    QByteArray out(expected_size, '\0');
    std::size_t len = 0;
    // The steps stop at the first failure. The last test catches params that ask for a shorter
    // output than expected_size, which would leave zero bytes at the end of the result.
    if (!ctx || EVP_MAC_init(ctx.get(), bytes(key), static_cast<std::size_t>(key.size()), params) != 1 ||
        EVP_MAC_update(ctx.get(), bytes(data), static_cast<std::size_t>(data.size())) != 1 ||
        EVP_MAC_final(ctx.get(), bytes(out), &len, static_cast<std::size_t>(out.size())) != 1 ||
        len != static_cast<std::size_t>(expected_size)) {
        throw std::runtime_error("MAC failed");
    }
    return out;
}

// The cipher calls take bare pointers and assume these lengths, so a shorter key or nonce would be
// read past its end.
bool valid_gcm_inputs(QByteArrayView key, QByteArrayView nonce) {
    return key.size() == 32 && nonce.size() == kGcmNonce;
}

}  // namespace

void confine_crypto(const QString& modules_dir) {
    // Once marked done without a configuration, no later start of the
    // library loads one.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    const QByteArray dir = QDir::toNativeSeparators(modules_dir).toUtf8();
    // The null context is the library's default one, which the rest of this code uses too;
    // provider modules are then looked for in this directory.
    OSSL_PROVIDER_set_default_search_path(nullptr, dir.constData());
}

QByteArray sha256(QByteArrayView data) {
    // Fetched once: the implicit fetch of EVP_sha256() takes the library's
    // lock on every call, which threads hashing side by side queue on.
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // The fetched object is kept for the life of the process and shared by all threads. If the
    // fetch failed, the null is kept as well and each call uses EVP_sha256().
    return digest(fetched != nullptr ? fetched : EVP_sha256(), data);
}

QByteArray sha512(QByteArrayView data) {
    return digest(EVP_sha512(), data);
}

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

// Pieces add up in call order: "ab" and then "c" give the same digest as "abc" at once.
void Sha256Stream::update(QByteArrayView data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes(data), static_cast<std::size_t>(data.size()));
}

// Ends the computation. Nothing here starts the context again, so neither update nor a second
// finish may follow.
QByteArray Sha256Stream::finish() {
    QByteArray out(32, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), bytes(out), &len);
    return out;
}

QByteArray hmac_sha256(QByteArrayView key, QByteArrayView data) {
    // A writable array because the parameter constructor takes a non-const pointer; the size 0
    // passed with it tells OpenSSL to measure the string itself.
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    return mac("HMAC", key, data, params, 32);
}

QByteArray blake2b_keyed(QByteArrayView key, QByteArrayView data, int output_size) {
    // BLAKE2b allows 1 to 64 bytes of output and a key of up to 64; an empty key is refused too,
    // as the result would not be keyed. Such input gives an empty array, not an exception, so
    // callers must check for it.
    if (output_size < 1 || output_size > 64 || key.isEmpty() || key.size() > 64) {
        return {};
    }
    // A named variable because the parameter keeps its address, which must stay valid until mac
    // returns.
    std::size_t size = static_cast<std::size_t>(output_size);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    return mac("BLAKE2BMAC", key, data, params, output_size);
}

QByteArray random_bytes(int count) {
    QByteArray out(count > 0 ? count : 0, '\0');
    // Throws rather than returning the zero-filled buffer, which a caller could mistake for random
    // bytes. A count of zero or less gives an empty array.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) {
        throw std::runtime_error("secure random source failed");
    }
    return out;
}

// Differing lengths return at once, so the time taken may reveal the length. For equal lengths
// CRYPTO_memcmp reads every byte wherever the first difference lies.
bool constant_time_equal(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.isEmpty() || CRYPTO_memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0;
}

QByteArray base64_encode(QByteArrayView data) {
    return data.toByteArray().toBase64();
}

std::optional<QByteArray> base64_decode(QByteArrayView text) {
    // Qt's AbortOnBase64DecodingErrors rejects characters outside the alphabet
    // and misplaced padding; the length check makes padding mandatory.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Only the standard alphabet passes: line breaks, spaces and the URL variant's - and _ are
    // refused. "TQ==" decodes to "M", while "TQ" has already failed the length test. An empty text
    // decodes to an empty array, not nullopt.
    for (const char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/' || c == '=';
        if (!alphabet) {
            return std::nullopt;
        }
    }
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

// Returns ciphertext followed by the tag: 100 clear bytes give 116. The nonce is not part of the
// result, so the caller must keep it for opening, and must not use it twice with the same key,
// which would break GCM's protection.
std::optional<QByteArray> aes256gcm_seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView clear,
                                         QByteArrayView associated) {
    if (!valid_gcm_inputs(key, nonce)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(clear.size() + kGcmTag, '\0');
    int len = 0;
    int tail = 0;
    // The order is fixed: associated data goes in before the clear text, with a null output
    // because it is authenticated but not encrypted, and the tag can be read only after the final
    // step.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        (associated.isEmpty() ||
         EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) == 1) &&
        EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(clear), static_cast<int>(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, bytes(out) + clear.size()) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> aes256gcm_open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                         QByteArrayView associated) {
    // Exactly 16 bytes is allowed: that is a sealed empty text, all tag.
    if (!valid_gcm_inputs(key, nonce) || sealed.size() < kGcmTag) {
        return std::nullopt;
    }
    const qsizetype body = sealed.size() - kGcmTag;
    // A copy of its own, because the control call below takes a non-const pointer.
    QByteArray tag = sealed.sliced(body).toByteArray();
    QByteArray out(body, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    // The tag is handed over before the final step, which is where it is checked. It matches only
    // with the same key, nonce, associated data and ciphertext.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        (associated.isEmpty() ||
         EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) == 1) &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(sealed), static_cast<int>(body)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &tail) == 1;
    if (!ok) {
        // Decryption writes clear bytes before the tag is checked, so on a failure they are wiped
        // and not handed out.
        out.fill('\0');
        return std::nullopt;
    }
    return out;
}

}  // namespace tessal::core
