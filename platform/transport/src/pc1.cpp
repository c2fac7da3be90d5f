// The public 128-bit PC1 stream cipher (Pukall). Every operation is on
// 16-bit unsigned words, wrapping modulo 2^16.
//
// The generator's round, as published, swaps its registers around a few
// multiplications; written out, for the word w of round k it computes
//   cx = 0x015a * w + (x1a2 + k) * 0x4e35,  dx = cx + si,
//   si = 0x015a * w,  ax = w * 0x4e35 + 1,  x1a2 = dx,  res = ax ^ dx,
// and the next round's word is ax ^ key word k+1. The guards against zero
// operands of the published form change nothing (a zero factor gives zero;
// the other operand is the constant 0x015a), so the rounds run without
// branches. Xor-ing a byte into every key byte xors it twice into each key
// word.
#include <cstring>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

inline std::uint16_t U16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

}  // namespace

Pc1::Pc1(std::string_view key) {
    std::uint8_t bytes[16] = {};
    std::memcpy(bytes, key.data(), key.size() < sizeof bytes ? key.size() : sizeof bytes);
    for (int k = 0; k < 8; ++k) kw_[k] = U16(bytes[2 * k] * 256u + bytes[2 * k + 1]);
}

// The keystream byte of each step is the two halves of the folded word
// xor-ed together; the byte of plain text then goes into the key. The
// arithmetic runs on 32-bit words and is cut to 16 bits only where a value
// leaves the loop: the low 16 bits of sums, products and xors depend only on
// the low 16 bits of their operands. (x1a2 + k) * 0x4e35 is written
// x1a2 * 0x4e35 + k * 0x4e35 so that each round adds one multiplication to
// the chain that runs from byte to byte.
template <bool kEncrypt>
void Pc1::Apply(std::uint8_t* data, std::size_t size) {
    std::uint32_t k0 = kw_[0], k1 = kw_[1], k2 = kw_[2], k3 = kw_[3], k4 = kw_[4], k5 = kw_[5], k6 = kw_[6],
                  k7 = kw_[7];
    std::uint32_t si = si_, x1a2 = x1a2_;
    for (std::size_t n = 0; n < size; ++n) {
        std::uint32_t inter = 0, ax = 0;
        auto round = [&](std::uint32_t k, std::uint32_t w) {
            const std::uint32_t dx = x1a2 * 0x4e35u + (0x015au * w + k * 0x4e35u + si);
            si = 0x015au * w;
            ax = w * 0x4e35u + 1u;
            x1a2 = dx;
            inter ^= ax ^ dx;
        };
        round(0, k0);
        round(1, ax ^ k1);
        round(2, ax ^ k2);
        round(3, ax ^ k3);
        round(4, ax ^ k4);
        round(5, ax ^ k5);
        round(6, ax ^ k6);
        round(7, ax ^ k7);
        const auto stream = static_cast<std::uint8_t>(((inter >> 8) ^ inter) & 0xffu);
        const std::uint8_t plain = kEncrypt ? data[n] : static_cast<std::uint8_t>(data[n] ^ stream);
        // Xor-ing a byte into every key byte xors it twice into each key word.
        const std::uint32_t twice = plain * 0x0101u;
        k0 ^= twice, k1 ^= twice, k2 ^= twice, k3 ^= twice, k4 ^= twice, k5 ^= twice, k6 ^= twice, k7 ^= twice;
        data[n] = kEncrypt ? static_cast<std::uint8_t>(plain ^ stream) : plain;
    }
    const std::uint32_t words[8] = {k0, k1, k2, k3, k4, k5, k6, k7};
    for (int k = 0; k < 8; ++k) kw_[k] = U16(words[k]);
    si_ = U16(si);
    x1a2_ = U16(x1a2);
}

void Pc1::Encrypt(std::uint8_t* data, std::size_t size) { Apply<true>(data, size); }
void Pc1::Decrypt(std::uint8_t* data, std::size_t size) { Apply<false>(data, size); }

}  // namespace dms::transport
