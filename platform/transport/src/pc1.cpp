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

// Mixes the current key into the generator and answers the keystream byte
// (the two halves of the folded word, xor-ed together).
std::uint8_t Pc1::Step() {
    std::uint32_t si = si_, x1a2 = x1a2_;
    std::uint16_t inter = 0, ax = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint32_t w = k == 0 ? kw_[0] : static_cast<std::uint16_t>(ax ^ kw_[k]);
        const std::uint16_t dx = U16(0x015au * w + U16(x1a2 + k) * 0x4e35u + si);
        si = U16(0x015au * w);
        ax = U16(w * 0x4e35u + 1u);
        x1a2 = dx;
        inter = static_cast<std::uint16_t>(inter ^ ax ^ dx);
    }
    si_ = static_cast<std::uint16_t>(si);
    x1a2_ = static_cast<std::uint16_t>(x1a2);
    return static_cast<std::uint8_t>((inter >> 8) ^ (inter & 0xff));
}

void Pc1::Encrypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t stream = Step();
        const std::uint8_t plain = data[n];
        const auto twice = static_cast<std::uint16_t>(plain * 0x0101u);
        for (auto& w : kw_) w ^= twice;
        data[n] = static_cast<std::uint8_t>(plain ^ stream);
    }
}

void Pc1::Decrypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t stream = Step();
        const auto plain = static_cast<std::uint8_t>(data[n] ^ stream);
        const auto twice = static_cast<std::uint16_t>(plain * 0x0101u);
        for (auto& w : kw_) w ^= twice;
        data[n] = plain;
    }
}

}  // namespace dms::transport
