#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dms/transport/frame.h"

using dms::transport::Pc1;

namespace {

std::string Encrypt(std::string_view key, std::string text) {
    Pc1(key).Encrypt(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    return text;
}

std::string Decrypt(std::string_view key, std::string text) {
    Pc1(key).Decrypt(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    return text;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(byte(rng));
    return s;
}

}  // namespace

TEST(Pc1, RoundTripsForRandomKeysAndLengths) {
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<std::size_t> keyLen(0, 24), textLen(0, 700);
    for (int n = 0; n < 300; ++n) {
        const std::string key = RandomBytes(rng, keyLen(rng));
        const std::string plain = RandomBytes(rng, textLen(rng));
        const std::string cipher = Encrypt(key, plain);
        ASSERT_EQ(cipher.size(), plain.size());
        if (plain.size() >= 8) {
            EXPECT_NE(cipher, plain);
        }
        ASSERT_EQ(Decrypt(key, cipher), plain) << "key " << Hex(key);
    }
}

TEST(Pc1, DifferentKeysGiveDifferentCiphertext) {
    const std::string plain = R"({"op":"connect","id":1,"user":"MARIA"})";
    EXPECT_NE(Encrypt("chave-um", plain), Encrypt("chave-dois", plain));
    // Keys differing only in their last significant byte still differ.
    EXPECT_NE(Encrypt("0123456789abcdeX", plain), Encrypt("0123456789abcdeY", plain));
}

TEST(Pc1, ShortKeyIsZeroPaddedAndLongKeyIsCut) {
    const std::string plain = "payload of a frame";
    EXPECT_EQ(Encrypt("abc", plain), Encrypt(std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), plain));
    EXPECT_EQ(Encrypt("0123456789abcdefEXTRA", plain), Encrypt("0123456789abcdef", plain));
}

TEST(Pc1, KeystreamDependsOnPreviousPlaintext) {
    // The key is stirred with each plain byte, so a change flips what follows.
    const std::string key = "0123456789abcdef";
    const std::string a = Encrypt(key, "AAAAAAAAAAAAAAAA");
    const std::string b = Encrypt(key, "AAAABAAAAAAAAAAA");
    EXPECT_EQ(a.substr(0, 4), b.substr(0, 4));
    EXPECT_NE(a.substr(5), b.substr(5));
}

TEST(Pc1, KnownAnswers) {
    // Pinned once from this implementation; a change here breaks every peer.
    EXPECT_EQ(Hex(Encrypt("0123456789abcdef", "Hello, PC1!")), "d61a496e0f316fe4f5339f");
    EXPECT_EQ(Hex(Encrypt("", std::string(8, '\0'))), "64c92087d5b19474");
    EXPECT_EQ(Hex(Encrypt("dms", R"({"id":1})")), "306fafee0ad40980");
}
