/*
 * Seals bytes into a self-contained blob with AES-256-GCM and opens such blobs again. Both
 * directions take the mutex and fetch the key through key(), which loads, creates or generates it
 * on first need and then keeps it in memory. Refused input, missing key, failed randomness and
 * failed decryption end alike in an empty result, so callers can't tell them apart. A blob opens
 * only under the key that sealed it, so losing the key file loses the data.
 */
#include "platform/sim/key_file_protection.h"

#include "platform/local_files.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace tessal::platform::sim {

namespace {

// Blob: magic, nonce, ciphertext, tag. The magic is also the associated data,
// so a blob of another format cannot be passed off as ours.
constexpr std::uint8_t kMagic[4] = {'T', 'D', 'P', '1'};
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 4 + 12 + 16 = 32 bytes: the encrypted body starts at offset 16, and sealing 100 bytes gives a
// blob of 132.
constexpr std::size_t kOverhead = sizeof(kMagic) + kNonceSize + kTagSize;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// An existing key file is used only when it is ours and a regular file.
bool load_key(const std::filesystem::path& path, std::array<std::uint8_t, 32>& key) {
    // The copy below takes 32 bytes unconditionally, so it counts on a result of exactly
    // key.size() bytes.
    std::optional<std::string> bytes = read_private_file(path, key.size());
    if (!bytes) {
        return false;
    }
    std::memcpy(key.data(), bytes->data(), key.size());
    std::fill(bytes->begin(), bytes->end(), '\0');
    return true;
}

// Never replaces an existing key: a second process keeps the one it found.
bool create_key(const std::filesystem::path& path, std::array<std::uint8_t, 32>& key) {
    // The error is not looked at: if the folder is still missing, creating the file fails and
    // reports it.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return false;
    }
    std::string bytes(reinterpret_cast<const char*>(key.data()), key.size());
    const bool created = create_private_file(path, bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return created;
}

}  // namespace

KeyFileProtection::KeyFileProtection(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

void KeyFileProtection::set_refusing(bool refusing) {
    refusing_ = refusing;
}

// The caller must hold mutex_. A failure is not remembered, so the next call tries the file again.
const KeyFileProtection::Key* KeyFileProtection::key() {
    if (have_key_) {
        return &key_;
    }
    // Without a path the key is random for each object, so another object can't open its blobs.
    if (key_file_.empty()) {
        have_key_ = RAND_bytes(key_.data(), static_cast<int>(key_.size())) == 1;
    } else {
        // Lost the race to another process: its key is the one to use.
        have_key_ = load_key(key_file_, key_) || (create_key(key_file_, key_) || load_key(key_file_, key_));
    }
    if (!have_key_) {
        // A failed create_key can leave random bytes here that no file holds.
        std::memset(key_.data(), 0, key_.size());
        return nullptr;
    }
    return &key_;
}

std::optional<DataProtection::Bytes> KeyFileProtection::protect(std::span<const std::uint8_t> clear) {
    if (refusing_) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const Key* k = key();
    // OpenSSL takes lengths as int. The limit of 2147483647 - 32 bytes keeps the cast below from
    // overflowing.
    if (k == nullptr || clear.size() > static_cast<std::size_t>(INT32_MAX) - kOverhead) {
        return std::nullopt;
    }
    Bytes out(kOverhead + clear.size());
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    std::uint8_t* nonce = out.data() + sizeof(kMagic);
    std::uint8_t* body = nonce + kNonceSize;
    // GCM breaks if a nonce repeats under one key, so each blob draws a new one. Equal inputs
    // therefore give different blobs.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The order is fixed by GCM: key and nonce, then the associated data (null output), then the
    // text, and the tag only after the final step. The nonce needs no length setting because 12
    // bytes is the default for GCM.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k->data(), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic, sizeof(kMagic)) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), body, &len, clear.data(), static_cast<int>(clear.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + len, &final_len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + clear.size()) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<DataProtection::Bytes> KeyFileProtection::unprotect(std::span<const std::uint8_t> blob) {
    // The size test must come first: it keeps memcmp inside the blob and body_size below from
    // wrapping under zero. A blob of exactly 32 bytes has an empty body.
    if (refusing_ || blob.size() < kOverhead || std::memcmp(blob.data(), kMagic, sizeof(kMagic)) != 0) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const Key* k = key();
    if (k == nullptr) {
        return std::nullopt;
    }
    const std::uint8_t* nonce = blob.data() + sizeof(kMagic);
    const std::uint8_t* body = nonce + kNonceSize;
    const std::size_t body_size = blob.size() - kOverhead;
    std::uint8_t tag[kTagSize];
    // Copied because the EVP control call takes a non-const pointer.
    std::memcpy(tag, body + body_size, kTagSize);
    Bytes clear(body_size);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The tag is compared only in the final step, so it has to be set before that. Until then
    // `clear` holds text that nothing has verified.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k->data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic, sizeof(kMagic)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), clear.data(), &len, body, static_cast<int>(body_size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), clear.data() + len, &final_len) == 1;
    if (!ok) {
        std::fill(clear.begin(), clear.end(), std::uint8_t{0});
        return std::nullopt;
    }
    return clear;
}

}  // namespace tessal::platform::sim
