#pragma once

// What the several-thread digest test computes on every thread, in one place
// for the test and for the helper process that runs it from a cold start.
#include "core/crypto.h"

#include <QByteArray>

namespace tessal::test {

// Every digest, MAC and seal of core/crypto over fixed inputs, one after the
// other; "open failed" in place of the seal when opening it again fails.
inline QByteArray every_digest() {
    const QByteArray key(32, 'k');
    const QByteArray nonce(12, 'n');
    const QByteArray data = QByteArray("2026-12-17T09:30:00 study-open ").repeated(40);
    core::Sha256Stream stream;
    stream.update(data.first(100));
    stream.update(data.sliced(100));
    const QByteArray sealed = core::aes256gcm_seal(key, nonce, data).value_or(QByteArray());
    const bool opens = core::aes256gcm_open(key, nonce, sealed) == data;
    return core::sha256(data) + stream.finish() + core::sha512(data) + core::hmac_sha256(key, data) +
           core::blake2b_keyed(key, data, 32) + (opens ? sealed : QByteArray("open failed"));
}

}  // namespace tessal::test
