// The public 128-bit PC1 stream cipher (Pukall). Every operation is on
// 16-bit unsigned words, wrapping modulo 2^16; products are formed in 32 bits
// first so that no signed overflow can occur after integer promotion.
#include <cstring>
#include <utility>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

inline std::uint16_t Mul(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

inline std::uint16_t Add(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

Pc1::Pc1(std::string_view key) {
    std::memset(key_, 0, sizeof key_);
    std::memcpy(key_, key.data(), key.size() < sizeof key_ ? key.size() : sizeof key_);
}

// One round of the generator for the word x1a0_[i_]; answers res.
std::uint16_t Pc1::Code() {
    std::uint16_t dx = Add(x1a2_, i_);
    std::uint16_t ax = x1a0_[i_];
    std::uint16_t cx = 0x015a;
    const std::uint16_t bx = 0x4e35;

    std::swap(ax, si_);
    std::swap(ax, dx);
    if (ax != 0) ax = Mul(ax, bx);
    std::swap(ax, cx);
    if (ax != 0) {
        ax = Mul(ax, si_);
        cx = Add(ax, cx);
    }
    std::swap(ax, si_);
    ax = Mul(ax, bx);
    dx = Add(cx, dx);
    ax = Add(ax, 1);

    x1a2_ = dx;
    x1a0_[i_] = ax;
    ++i_;
    return static_cast<std::uint16_t>(ax ^ dx);
}

// Mixes the current key into the generator and answers the keystream byte
// (the two halves of the folded word, xor-ed together).
std::uint8_t Pc1::Step() {
    x1a0_[0] = static_cast<std::uint16_t>(key_[0] * 256u + key_[1]);
    std::uint16_t inter = Code();
    for (int k = 1; k < 8; ++k) {
        x1a0_[k] = static_cast<std::uint16_t>(x1a0_[k - 1] ^ (key_[2 * k] * 256u + key_[2 * k + 1]));
        inter = static_cast<std::uint16_t>(inter ^ Code());
    }
    i_ = 0;
    const auto cfc = static_cast<std::uint8_t>(inter >> 8);
    const auto cfd = static_cast<std::uint8_t>(inter & 0xff);
    return static_cast<std::uint8_t>(cfc ^ cfd);
}

void Pc1::Encrypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t stream = Step();
        const std::uint8_t plain = data[n];
        for (auto& k : key_) k ^= plain;
        data[n] = static_cast<std::uint8_t>(plain ^ stream);
    }
}

void Pc1::Decrypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t stream = Step();
        const auto plain = static_cast<std::uint8_t>(data[n] ^ stream);
        for (auto& k : key_) k ^= plain;
        data[n] = plain;
    }
}

}  // namespace dms::transport
