/*
 * Tests the Pc1 stream cipher through round trips, pinned ciphertexts and comparison with a second
 * implementation written out in the anonymous namespace. The cipher state moves on with every
 * plain byte, so both directions must start from a freshly keyed object and process the bytes in
 * order. The Encrypt and Decrypt helpers therefore build a new Pc1 per call, while the last test
 * keeps one object alive across slices. Random inputs come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "dms/transport/frame.h"

using dms::transport::Pc1;

namespace {

// Takes the text by value because the cipher overwrites its buffer; the caller's string stays
// intact for later comparison.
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
    // Unsigned iteration keeps c >> 4 within 0..15; a negative char such as 0xd6 would otherwise
    // index before the digits.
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


// The cipher as published: sixteen key bytes stirred with every plain byte,
// eight rounds of the register-swapping generator per byte.
class Publicado {
public:
    explicit Publicado(std::string_view key) {
        // Keys under sixteen bytes keep the zeros from the member initialiser, and bytes past the
        // sixteenth are ignored.
        for (std::size_t n = 0; n < 16 && n < key.size(); ++n) cle_[n] = static_cast<unsigned char>(key[n]);
    }
    std::string Cifra(std::string text, bool encrypt) {
        for (auto& ch : text) {
            Assemble();
            // Folds the 16-bit word into one byte: 0x1234 gives 0x12 ^ 0x34 = 0x26.
            const unsigned char stream = static_cast<unsigned char>((inter_ >> 8) ^ (inter_ & 255));
            const unsigned char in = static_cast<unsigned char>(ch);
            const unsigned char plain = encrypt ? in : static_cast<unsigned char>(in ^ stream);
            // Both directions stir in the plain byte, never the cipher byte, which keeps their key
            // states equal. It happens after the stream byte is computed, so a byte affects only
            // those after it.
            for (auto& k : cle_) k ^= plain;
            ch = static_cast<char>(encrypt ? plain ^ stream : plain);
        }
        return text;
    }

private:
    using W = std::uint16_t;
    // With s = x1a0_[i_], the swaps reduce to this, modulo 65536: x1a2_ becomes (x1a2_ + i_) *
    // 0x4e35 + 0x015a * s + old si_, si_ becomes 0x015a * s, and x1a0_[i_] becomes s * 0x4e35 + 1.
    void Code() {
        W dx = W(x1a2_ + i_), ax = x1a0_[i_], cx = 0x015a, bx = 0x4e35, tmp;
        tmp = ax, ax = si_, si_ = tmp;
        tmp = ax, ax = dx, dx = tmp;
        if (ax != 0) ax = W(ax * bx);
        tmp = ax, ax = cx, cx = tmp;
        if (ax != 0) {
            ax = W(ax * si_);
            cx = W(ax + cx);
        }
        tmp = ax, ax = si_, si_ = tmp;
        ax = W(ax * bx);
        dx = W(cx + dx);
        ax = W(ax + 1);
        x1a2_ = dx;
        x1a0_[i_] = ax;
        res_ = W(ax ^ dx);
        i_ = W(i_ + 1);
    }
    void Assemble() {
        x1a0_[0] = W(cle_[0] * 256 + cle_[1]);
        Code();
        inter_ = res_;
        for (int k = 1; k < 8; ++k) {
            // Code() has already replaced x1a0_[k - 1], so each word chains on the previous
            // round's output; filling all eight words first would change the stream. Key bytes
            // pair high byte first: k = 1 takes bytes 2 and 3.
            x1a0_[k] = W(x1a0_[k - 1] ^ (cle_[2 * k] * 256 + cle_[2 * k + 1]));
            Code();
            inter_ = W(inter_ ^ res_);
        }
        // Eight rounds leave i_ at 8, one past the array. x1a2_ and si_ are deliberately not
        // reset, as they carry over to the next byte.
        i_ = 0;
    }
    unsigned char cle_[16] = {};
    W x1a0_[8] = {}, x1a2_ = 0, si_ = 0, i_ = 0, res_ = 0, inter_ = 0;
};

}  // namespace

TEST(Pc1, RoundTripsForRandomKeysAndLengths) {
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<std::size_t> keyLen(0, 24), textLen(0, 700);
    for (int n = 0; n < 300; ++n) {
        const std::string key = RandomBytes(rng, keyLen(rng));
        const std::string plain = RandomBytes(rng, textLen(rng));
        const std::string cipher = Encrypt(key, plain);
        ASSERT_EQ(cipher.size(), plain.size());
        // Very short ciphertext can equal its plaintext by chance, and empty text always does.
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
    // The explicit length 16 is needed because construction from a bare literal would stop at the
    // first zero.
    EXPECT_EQ(Encrypt("abc", plain), Encrypt(std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), plain));
    EXPECT_EQ(Encrypt("0123456789abcdefEXTRA", plain), Encrypt("0123456789abcdef", plain));
}

TEST(Pc1, KeystreamDependsOnPreviousPlaintext) {
    // The key is stirred with each plain byte, so a change flips what follows.
    const std::string key = "0123456789abcdef";
    const std::string a = Encrypt(key, "AAAAAAAAAAAAAAAA");
    const std::string b = Encrypt(key, "AAAABAAAAAAAAAAA");
    EXPECT_EQ(a.substr(0, 4), b.substr(0, 4));
    // Index 4 is skipped because its plaintext itself differs; from index 5 the plaintexts match,
    // so a difference can only come from the keystream.
    EXPECT_NE(a.substr(5), b.substr(5));
}

TEST(Pc1, KnownAnswers) {
    // Pinned once from this implementation; a change here breaks every peer.
    EXPECT_EQ(Hex(Encrypt("0123456789abcdef", "Hello, PC1!")), "d61a496e0f316fe4f5339f");
    EXPECT_EQ(Hex(Encrypt("", std::string(8, '\0'))), "64c92087d5b19474");
    EXPECT_EQ(Hex(Encrypt("dms", R"({"id":1})")), "306fafee0ad40980");
}

TEST(Pc1, MatchesThePublishedCipherWholeAndInSlices) {
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> keyLen(0, 20), textLen(0, 3000), cut(0, 64);
    for (int n = 0; n < 200; ++n) {
        const std::string key = RandomBytes(rng, keyLen(rng));
        const std::string plain = RandomBytes(rng, textLen(rng));
        const std::string cipher = Publicado(key).Cifra(plain, true);
        ASSERT_EQ(Encrypt(key, plain), cipher) << "key " << Hex(key);
        ASSERT_EQ(Publicado(key).Cifra(cipher, false), plain);
        // One cipher object over consecutive slices, as the frame reader feeds zlib.
        std::string sliced = cipher;
        Pc1 decifra(key);
        for (std::size_t at = 0; at < sliced.size();) {
            // A cut of 0 is allowed and exercises an empty Decrypt call; the min stops the last
            // slice at the end of the buffer.
            const std::size_t step = std::min(cut(rng), sliced.size() - at);
            decifra.Decrypt(reinterpret_cast<std::uint8_t*>(sliced.data() + at), step);
            at += step;
        }
        ASSERT_EQ(sliced, plain) << "key " << Hex(key);
    }
}
