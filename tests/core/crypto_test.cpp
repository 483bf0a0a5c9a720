#include "core/crypto.h"

#include "crypto_workload.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

using namespace tessal::core;

TEST(Crypto, DigestsMatchPublishedVectors) {
    EXPECT_EQ(sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("").toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha512("abc").toHex(),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // RFC 4231, test case 2.
    EXPECT_EQ(hmac_sha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, KeyedBlake2bHonoursKeyAndOutputSize) {
    QByteArray key;
    for (int i = 0; i < 64; ++i) {
        key.append(static_cast<char>(i));
    }
    // The reference keyed known-answer test: empty input, key 00..3f.
    EXPECT_EQ(blake2b_keyed(key, "", 64).toHex(),
              "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786"
              "b5e996e8f0f4eb981fc214b005f42d2ff4233499391653df7aefcbc13fc51568");
    // A 16-byte output is its own parameter, not a cut of the 64-byte one.
    const QByteArray k32(32, 'k');
    EXPECT_EQ(blake2b_keyed(k32, "abc", 16).toHex(), "c741392fb3956d217ba181c601bfd493");
    EXPECT_NE(blake2b_keyed(QByteArray(32, 'j'), "abc", 16), blake2b_keyed(k32, "abc", 16));
    EXPECT_TRUE(blake2b_keyed(k32, "abc", 0).isEmpty());
    EXPECT_TRUE(blake2b_keyed(k32, "abc", 65).isEmpty());
    EXPECT_TRUE(blake2b_keyed("", "abc", 16).isEmpty());
}

TEST(Crypto, RandomBytesAreFreshAndSized) {
    const QByteArray a = random_bytes(32);
    const QByteArray b = random_bytes(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    EXPECT_TRUE(random_bytes(0).isEmpty());
}

TEST(Crypto, ConstantTimeEqualComparesWholeValues) {
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
}

TEST(Crypto, Base64DecodeIsStrict) {
    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
    EXPECT_EQ(base64_decode("aGVsbG8=").value_or("?"), "hello");
    EXPECT_EQ(base64_decode("").value_or("?"), "");
    struct Case {
        const char* text;
        const char* why;
    };
    for (const Case c : {Case{"aGVsbG8", "padding missing"}, Case{"aGVs bG8=", "a blank inside"},
                         Case{"aGVsbG8=\n", "a line break"}, Case{"aGVs*G8=", "outside the alphabet"},
                         Case{"aG=sbG8=", "padding in the middle"}, Case{"aGVsbG-_", "the URL-safe alphabet"}}) {
        EXPECT_FALSE(base64_decode(c.text).has_value()) << c.why;
    }
}

TEST(Crypto, AesGcmMatchesTheGcmSpecificationVectors) {
    const QByteArray key(32, '\0');
    const QByteArray nonce(12, '\0');
    // Test cases 13 and 14 of the published GCM test vectors (256-bit key).
    EXPECT_EQ(aes256gcm_seal(key, nonce, "").value_or("?").toHex(), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_EQ(aes256gcm_seal(key, nonce, QByteArray(16, '\0')).value_or("?").toHex(),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
}

TEST(Crypto, AesGcmOpenRejectsEveryAlteration) {
    const QByteArray key = random_bytes(32);
    const QByteArray nonce = random_bytes(12);
    const QByteArray sealed = aes256gcm_seal(key, nonce, "site password", "ad").value();
    EXPECT_EQ(aes256gcm_open(key, nonce, sealed, "ad").value_or("?"), "site password");
    for (int i = 0; i < sealed.size(); ++i) {
        QByteArray altered = sealed;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        EXPECT_FALSE(aes256gcm_open(key, nonce, altered, "ad").has_value()) << "byte " << i;
    }
    EXPECT_FALSE(aes256gcm_open(key, nonce, sealed, "other").has_value());
    EXPECT_FALSE(aes256gcm_open(random_bytes(32), nonce, sealed, "ad").has_value());
    EXPECT_FALSE(aes256gcm_open(key, nonce, sealed.left(15), "ad").has_value());
    EXPECT_FALSE(aes256gcm_seal(key.left(16), nonce, "x").has_value());
}

// The state feed's connections, the audit trail's writer and verifier and the
// updater's download digest on threads of their own, at the same time, from
// the program's start on. An OpenSSL whose locks and run-once guards are
// no-ops races in its own set-up and tables then: the process crashes or a
// digest comes out wrong. Each helper process makes its first use of OpenSSL
// on four threads at once, as a starting program does.
TEST(Crypto, DigestsOnSeveralThreadsAtOnceFromTheStart) {
    const QByteArray expected = tessal::test::every_digest().toHex();
    ASSERT_FALSE(expected.contains(QByteArray("open failed").toHex()));
    for (int run = 0; run < 8; ++run) {
        QProcess helper;
        helper.start(QStringLiteral(TESSAL_CRYPTO_THREADS_HELPER), {QStringLiteral("4"), QStringLiteral("200")});
        ASSERT_TRUE(helper.waitForFinished(60'000)) << "run " << run;
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << "run " << run;
        EXPECT_EQ(helper.exitCode(), 0) << "run " << run;
        EXPECT_EQ(helper.readAllStandardOutput().trimmed().toStdString(), expected.toStdString()) << "run " << run;
    }
}
