// Hand-built fixed-width records for tests of file layouts: a line of blanks
// with texts placed at the positions (counted from 1) a layout lists.
//
//   Linha(700).Em(1, 3, "DAV").Em(13, 29, "9BGKS48U0JG123456").Texto()
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace dms::testing {

class Linha {
public:
    explicit Linha(std::size_t largura) : linha_(largura, ' ') {}
    // The text must fill positions de to ate exactly (one byte each).
    Linha& Em(std::size_t de, std::size_t ate, const std::string& texto) {
        EXPECT_EQ(texto.size(), ate - de + 1) << "positions " << de << "-" << ate;
        linha_.replace(de - 1, texto.size(), texto);
        return *this;
    }
    const std::string& Texto() const { return linha_; }

private:
    std::string linha_;
};

// The text filled with blanks on the right to n bytes.
inline std::string Preenche(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace dms::testing
