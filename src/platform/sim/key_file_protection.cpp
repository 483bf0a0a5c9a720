#include "platform/sim/key_file_protection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr std::size_t kOverhead = sizeof(kMagic) + kNonceSize + kTagSize;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool read_exact(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra = 0;
    return ::read(fd, &extra, 1) == 0;  // exactly the key, nothing after it
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// An existing key file is used only when it is ours and a regular file; group
// or world bits that crept in are taken away again.
bool load_key(const std::filesystem::path& path, std::array<std::uint8_t, 32>& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) {
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    }
    ok = ok && read_exact(fd, key.data(), key.size());
    ::close(fd);
    return ok;
}

// Written to a private temporary name and linked into place, so a second
// process never reads a half-written key and never replaces an existing one.
bool create_key(const std::filesystem::path& path, std::array<std::uint8_t, 32>& key) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return false;
    }
    const std::filesystem::path temp = path.string() + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    return linked;
}

}  // namespace

KeyFileProtection::KeyFileProtection(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

void KeyFileProtection::set_refusing(bool refusing) {
    refusing_ = refusing;
}

const KeyFileProtection::Key* KeyFileProtection::key() {
    if (have_key_) {
        return &key_;
    }
    if (key_file_.empty()) {
        have_key_ = RAND_bytes(key_.data(), static_cast<int>(key_.size())) == 1;
    } else {
        // Lost the race to another process: its key is the one to use.
        have_key_ = load_key(key_file_, key_) || (create_key(key_file_, key_) || load_key(key_file_, key_));
    }
    if (!have_key_) {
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
    if (k == nullptr || clear.size() > static_cast<std::size_t>(INT32_MAX) - kOverhead) {
        return std::nullopt;
    }
    Bytes out(kOverhead + clear.size());
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    std::uint8_t* nonce = out.data() + sizeof(kMagic);
    std::uint8_t* body = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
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
    std::memcpy(tag, body + body_size, kTagSize);
    Bytes clear(body_size);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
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
