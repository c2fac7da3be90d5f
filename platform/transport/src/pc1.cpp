// The public 128-bit PC1 stream cipher (Pukall). Every operation is on
// 16-bit unsigned words, wrapping modulo 2^16.
//
// The generator's round, as published, swaps its registers around a few
// multiplications; written out, for the word w of round j it computes
//   dx = (x1a2 + j) * 0x4e35 + 0x015a * w + si,
//   si = 0x015a * w,  ax = w * 0x4e35 + 1,  x1a2 = dx,  res = ax ^ dx,
// and the next round's word is ax ^ key word j+1. The guards against zero
// operands of the published form change nothing (a zero factor gives zero;
// the other operand is the constant 0x015a).
//
// Two facts make it fast. Each plain byte is xor-ed into every key byte, so
// every key word is its first value xor-ed with (p * 0x0101), p the xor of
// all plain bytes so far: a key has only 256 states, and the round words w,
// their ax and the si a byte leaves depend on that state alone. And x1a2
// runs through the rounds as dx_j = x1a2 * A^(j+1) + si * A^j + E_j (A =
// 0x4e35), E_j again a function of the state. So one table per key holds,
// for each state, the eight E_j, the xor of the eight ax and the si left
// behind, and a byte costs eight independent multiply-adds (one vector
// operation) instead of a chain of sixteen multiplications.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

using V8 = std::uint16_t __attribute__((vector_size(16)));
using V4 = std::uint32_t __attribute__((vector_size(16)));

constexpr std::uint16_t kA = 0x4e35, kB = 0x015a;

// The 128-bit key, zero-padded.
using Chave = std::array<std::uint8_t, 16>;

constexpr std::uint16_t U16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

// A^(j+1) and A^j for the eight rounds.
constexpr V8 kPotencias = {
    U16(kA), U16(kA * kA), U16(U16(kA * kA) * kA), U16(U16(U16(kA * kA) * kA) * kA),
    U16(U16(U16(U16(kA * kA) * kA) * kA) * kA), U16(U16(U16(U16(U16(kA * kA) * kA) * kA) * kA) * kA),
    U16(U16(U16(U16(U16(U16(kA * kA) * kA) * kA) * kA) * kA) * kA),
    U16(U16(U16(U16(U16(U16(U16(kA * kA) * kA) * kA) * kA) * kA) * kA) * kA)};
constexpr V8 kPotenciasAnteriores = {
    1, U16(kA), U16(kA * kA), U16(U16(kA * kA) * kA), U16(U16(U16(kA * kA) * kA) * kA),
    U16(U16(U16(U16(kA * kA) * kA) * kA) * kA), U16(U16(U16(U16(U16(kA * kA) * kA) * kA) * kA) * kA),
    U16(U16(U16(U16(U16(U16(kA * kA) * kA) * kA) * kA) * kA) * kA)};

}  // namespace

struct Pc1::Tabela {
    V8 e[256];
    V8 qsi[256];            // A^j * si after the eighth round, for the next byte's rounds
    std::uint16_t ax[256];  // the eight ax xor-ed together
    std::uint16_t si[256];  // si after the eighth round

    explicit Tabela(const Chave& chave) {
        for (unsigned p = 0; p < 256; ++p) {
            std::uint16_t k[8];
            for (int j = 0; j < 8; ++j) k[j] = U16((chave[2 * j] * 256u + chave[2 * j + 1]) ^ (p * 0x0101u));
            std::uint16_t w = k[0], anterior = 0, somaAx = 0, ej = 0;
            for (int j = 0; j < 8; ++j) {
                if (j > 0) w = U16(w * kA + 1u) ^ k[j];  // the previous round's ax ^ key word
                ej = j == 0 ? U16(kB * w) : U16(ej * kA + j * kA + kB * w + kB * anterior);
                e[p][j] = ej;
                somaAx ^= U16(w * kA + 1u);
                anterior = w;
            }
            ax[p] = somaAx;
            si[p] = U16(kB * anterior);
            qsi[p] = kPotenciasAnteriores * si[p];
        }
    }
};

namespace {

// Ciphers are made per frame. The tables are the process's, one per key,
// made once and kept for the process's life (9 kB each; a process uses one
// key or a few); each thread keeps the ones it used last, so that a frame
// finds its table without taking a lock or touching a count that every
// thread shares. Keys beyond kChaves get a table of their cipher's own.
constexpr std::size_t kChaves = 16;

const Pc1::Tabela* TabelaDaChave(const Chave& chave) {
    struct Registro {
        std::mutex mutex;
        std::vector<std::pair<Chave, std::unique_ptr<const Pc1::Tabela>>> tabelas;
    };
    static Registro* registro = new Registro;  // outlives every thread at exit
    std::lock_guard lock(registro->mutex);
    for (const auto& [c, tabela] : registro->tabelas)
        if (c == chave) return tabela.get();
    if (registro->tabelas.size() == kChaves) return nullptr;
    registro->tabelas.emplace_back(chave, std::make_unique<const Pc1::Tabela>(chave));
    return registro->tabelas.back().second.get();
}

const Pc1::Tabela* TabelaDe(const Chave& chave) {
    struct Entrada {
        Chave chave{};
        const Pc1::Tabela* tabela = nullptr;
    };
    thread_local std::array<Entrada, 4> cache;
    thread_local std::size_t proxima = 0;
    for (const auto& entrada : cache)
        if (entrada.tabela && entrada.chave == chave) return entrada.tabela;
    const Pc1::Tabela* tabela = TabelaDaChave(chave);
    if (!tabela) return nullptr;
    cache[proxima] = {chave, tabela};
    proxima = (proxima + 1) % cache.size();
    return tabela;
}

}  // namespace

Pc1::Pc1(std::string_view key) {
    Chave bytes{};
    std::memcpy(bytes.data(), key.data(), std::min(key.size(), bytes.size()));
    tabela_ = TabelaDe(bytes);
    if (!tabela_) {
        propria_ = std::make_shared<const Tabela>(bytes);
        tabela_ = propria_.get();
    }
}

template <bool kEncrypt>
void Pc1::Apply(std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const Tabela& t = *tabela_;
    std::uint8_t p = xor_, usado = p;
    // x1a2 and A^j * si stay in vector registers, x1a2 in every lane: the
    // next byte's x1a2 is taken from the last round's lane without a trip
    // through a general register.
    V8 x1a2 = V8{} + x1a2_;
    V8 qsi = kPotenciasAnteriores * si_;
    for (std::size_t n = 0; n < size; ++n) {
        // What does not depend on this byte's state is summed first; the
        // state's table row is the last addition.
        const V8 base = kPotencias * x1a2 + qsi;
        const V8 dx = base + t.e[p];
        // The eight words xor-ed together, halving the vector three times.
        V8 r = dx ^ __builtin_shufflevector(dx, dx, 4, 5, 6, 7, 0, 1, 2, 3);
        r ^= __builtin_shufflevector(r, r, 2, 3, 0, 1, 6, 7, 4, 5);
        r ^= reinterpret_cast<V8>(reinterpret_cast<V4>(r) >> 16);
        const std::uint16_t inter = t.ax[p] ^ r[0];
        const auto stream = static_cast<std::uint8_t>((inter >> 8) ^ inter);
        x1a2 = __builtin_shufflevector(dx, dx, 7, 7, 7, 7, 7, 7, 7, 7);
        qsi = t.qsi[p];
        usado = p;
        const std::uint8_t plain = kEncrypt ? data[n] : static_cast<std::uint8_t>(data[n] ^ stream);
        data[n] = kEncrypt ? static_cast<std::uint8_t>(plain ^ stream) : plain;
        p ^= plain;
    }
    xor_ = p;
    x1a2_ = x1a2[0];
    si_ = t.si[usado];
}

void Pc1::Encrypt(std::uint8_t* data, std::size_t size) { Apply<true>(data, size); }
void Pc1::Decrypt(std::uint8_t* data, std::size_t size) { Apply<false>(data, size); }

}  // namespace dms::transport
