#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tessal::core {

// Keeps OpenSSL from every file it would look for where the toolkit was built
// (a folder any user can create on Windows): no configuration file is read,
// ever, and provider modules are looked for only in `modules_dir` (the
// program's own folder). Called once, before any other use.
void confine_crypto(const QString& modules_dir);

// Digests and MACs over OpenSSL's libcrypto. Inputs and outputs are raw bytes.
QByteArray sha256(QByteArrayView data);
QByteArray sha512(QByteArrayView data);

// SHA-256 over data given in pieces (a download, a file read in blocks).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(QByteArrayView data);
    // The digest of everything given; the stream is spent afterwards.
    QByteArray finish();

private:
    void* ctx_;  // EVP_MD_CTX
};

QByteArray hmac_sha256(QByteArrayView key, QByteArrayView data);
// Keyed BLAKE2b (RFC 7693) with an output of 1 to 64 bytes and a key of 1 to 64
// bytes; empty on a size outside those ranges.
QByteArray blake2b_keyed(QByteArrayView key, QByteArrayView data, int output_size);

// Bytes from the OS's secure random source. Throws std::runtime_error only
// when the source itself fails, which nothing can recover from.
QByteArray random_bytes(int count);

// Compares without leaking where the first difference is; sizes may differ.
bool constant_time_equal(QByteArrayView a, QByteArrayView b);

// Standard Base64 with padding.
QByteArray base64_encode(QByteArrayView data);
// Strict: nothing for any character outside the alphabet (white space
// included), a wrong length or misplaced padding.
std::optional<QByteArray> base64_decode(QByteArrayView text);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. seal returns the
// ciphertext followed by the tag; open checks the tag and returns nothing on a
// wrong key, nonce, associated data or any altered byte.
std::optional<QByteArray> aes256gcm_seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView clear,
                                         QByteArrayView associated = {});
std::optional<QByteArray> aes256gcm_open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                         QByteArrayView associated = {});

}  // namespace tessal::core
