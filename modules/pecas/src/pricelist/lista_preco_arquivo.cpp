/*
 * Turns the text of a fixed-width price list into typed values and keeps a received stream as a
 * work file on disk. LeLinha cuts a line into columns by 1-based position and hands the pieces to
 * the small rule functions for hyphens, the IPI rate and the two-digit year. RegraPisCofins works
 * on the same two-character tax code that LeLinha leaves untrimmed in its result. Nothing is
 * remembered from one call to the next except the counter that numbers the work files.
 */
#include "lista_preco_arquivo.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::listapreco {

namespace {

// Windows-1252 characters 0x80-0x9F as Unicode code points (0: undefined,
// kept as U+FFFD).
constexpr char32_t kCp1252Alto[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Stops at three bytes, which covers code points below 0x10000; the largest one passed here is
// 0xFFFD. The euro sign 0x20AC, for example, becomes E2 82 AC.
void AcrescentaUtf8(std::string& saida, char32_t c) {
    if (c < 0x80) {
        saida += static_cast<char>(c);
    } else if (c < 0x800) {
        saida += static_cast<char>(0xC0 | (c >> 6));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        saida += static_cast<char>(0xE0 | (c >> 12));
        saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The lead byte tells how many continuation bytes (10xxxxxx) must follow. A stray continuation
// byte, or C0, C1 and F5 upwards as a lead, makes the whole text invalid; an empty text is valid.
bool Utf8Valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        if (c < 0x80) {
            n = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the text is invalid; the test also keeps the next
            // read in range.
            if (i + k >= s.size()) return false;
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

// The text at a 1-based position, trimmed.
std::string Campo(std::string_view linha, long posicao, long tamanho) {
    return kdt::Trim(kdt::Copy(linha, posicao, tamanho));
}

bool UmDe(std::string_view valor, std::initializer_list<std::string_view> lista) {
    for (std::string_view v : lista)
        if (valor == v) return true;
    return false;
}

}  // namespace

const char* ChaveMarca(Marca marca) { return marca == Marca::Mits ? "MITS" : "SUZU"; }

// Accepts both kinds of slash, and the folder keeps its last one. "listas/MIT_45000.txt" gives
// nome "MIT_45000.txt", caminho "listas/" and dtaHora 45000.
NomeArquivo LeNomeArquivo(const std::string& pNomeArq) {
    NomeArquivo r;
    const auto barra = pNomeArq.find_last_of("/\\");
    if (barra == std::string::npos) {
        r.nome = pNomeArq;
    } else {
        r.nome = pNomeArq.substr(barra + 1);
        r.caminho = pNomeArq.substr(0, barra + 1);
    }
    // Every occurrence of the extension goes, whatever its case.
    std::string resto = r.nome;
    const auto ponto = r.nome.rfind('.');
    if (ponto != std::string::npos) {
        const std::string extensao = kdt::UpperCase(r.nome.substr(ponto));
        std::string sem;
        const std::string maiusculo = kdt::UpperCase(resto);
        std::size_t i = 0;
        while (i < resto.size()) {
            // Near the end of the text compare() looks at the shorter remainder, which then
            // differs from the extension, so no bounds test is needed.
            if (maiusculo.compare(i, extensao.size(), extensao) == 0) {
                i += extensao.size();
            } else {
                sem += resto[i++];
            }
        }
        resto = sem;
    }
    const auto sublinhado = resto.find('_');
    // Without a "_" the whole remaining name is tried as the number.
    const std::string numero = sublinhado == std::string::npos ? resto : resto.substr(sublinhado + 1);
    r.dtaHora = kdt::StrToFloatDef(numero, 0);
    return r;
}

int AnoQuatroDigitos(int anoDoisDigitos) { return anoDoisDigitos < 90 ? 2000 + anoDoisDigitos : 1900 + anoDoisDigitos; }

// Text that is already valid UTF-8 passes unchanged, so it isn't encoded twice. One invalid
// sequence makes the whole line count as Windows-1252: a lone byte E7 followed by plain letters
// becomes C3 A7.
std::string LinhaUtf8(std::string_view bruta) {
    if (Utf8Valido(bruta)) return std::string(bruta);
    std::string saida;
    saida.reserve(bruta.size() + 16);
    for (char ch : bruta) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            saida += ch;
        } else if (c < 0xA0) {
            const char32_t u = kCp1252Alto[c - 0x80];
            AcrescentaUtf8(saida, u ? u : 0xFFFD);
        } else {
            // From 0xA0 up, Windows-1252 and Unicode share the same values, so the table isn't
            // needed.
            AcrescentaUtf8(saida, c);
        }
    }
    return saida;
}

// With the rule on, "AB-12 34" becomes "AB1234", while "AB 1234" keeps its blank because it has no
// hyphen.
std::string AplicaHifen(const std::string& codigo, bool hifenLigado) {
    if (!hifenLigado || codigo.find('-') == std::string::npos) return codigo;
    std::string sem = kdt::SubstituiStr(codigo, "-", "");
    if (sem.find(' ') != std::string::npos) sem = kdt::SubstituiStr(sem, " ", "");
    return sem;
}

// The comparison is by text, so "1" or " 1" does not count as "01".
bool TributacaoSemIpi(std::string_view tributacao) { return UmDe(tributacao, {"00", "01", "06", "08", "12", "14"}); }

// The order of the tests decides. The listed codes leave both bases at 0 and the rates unset,
// whatever the NCM. A monofasica part also has bases of 0, with rates of 0 in the first brand
// only. The rest get bases of 100: code "01" gives 1.65 and 7.6 in the first brand and unset rates
// in the second.
PisCofins RegraPisCofins(Marca marca, std::string_view tributacao, bool monofasica) {
    PisCofins r;
    if (UmDe(tributacao, {"00", "02", "04", "08", "10", "13", "14"})) return r;
    if (monofasica) {
        if (marca == Marca::Mits) {
            r.pctPis = 0;
            r.pctCofins = 0;
        }
        return r;
    }
    r.basePis = 100;
    r.baseCofins = 100;
    if (marca == Marca::Mits) {
        switch (kdt::StrToInt(tributacao)) {
            case 0:
            case 2:
            case 4:
            case 13:
            case 14:
                r.pctPis = 2.3;
                r.pctCofins = 10.8;
                break;
            case 1:
            case 3:
            case 5:
            case 6:
            case 7:
            case 11:
            case 12:
                r.pctPis = 1.65;
                r.pctCofins = 7.6;
                break;
            // A number outside both groups, such as 9, keeps the bases of 100 with the rates
            // unset.
            default:
                break;
        }
    }
    return r;
}

bool LinhaEmBranco(std::string_view linha) { return kdt::Trim(linha).empty(); }

LinhaListaPreco LeLinha(std::string_view linha, Marca marca, int modoNcm, bool hifenLigado) {
    LinhaListaPreco r;
    const bool suzu = marca == Marca::Suzu;
    r.codigo = Campo(linha, 1, 18);
    r.alternativo = Campo(linha, 19, 18);
    if (suzu) {
        r.codigo = AplicaHifen(r.codigo, hifenLigado);
        r.alternativo = AplicaHifen(r.alternativo, hifenLigado);
    }
    r.descricao = kdt::LimpaString(Campo(linha, 37, 40));
    // First brand only: when the description columns come out empty, the field is read again two
    // columns earlier, overlapping the last two columns of the alternative code.
    if (!suzu && r.descricao.empty()) r.descricao = kdt::LimpaString(Campo(linha, 35, 40));
    // Left untrimmed, because the tax rules compare exactly two characters; it must be read before
    // the IPI rate, which depends on it.
    r.tributacao = kdt::Copy(linha, 136, 2);
    // The amounts carry two implied decimals: "1000" is 10 percent. For a code without IPI the
    // columns aren't converted at all, so bad text there raises nothing.
    r.aliquotaIpi = TributacaoSemIpi(r.tributacao) ? 0 : kdt::StrToFloat(kdt::Copy(linha, 78, 4)) / 100;
    r.precoLista = kdt::StrToFloat(kdt::Copy(linha, 82, 10)) / 100;
    r.precoAlternativo = kdt::StrToFloat(kdt::Copy(linha, 92, 10)) / 100;
    const int dia = kdt::StrToInt(kdt::Copy(linha, 112, 2));
    const int mes = kdt::StrToInt(kdt::Copy(linha, 114, 2));
    // The date is stored as day, month, year: "150324" is 15 March 2024.
    const int ano = AnoQuatroDigitos(kdt::StrToInt(kdt::Copy(linha, 116, 2)));
    r.dtaPreco = kdt::EncodeDate(ano, mes, dia);
    r.ncm = modoNcm == 0 ? Campo(linha, 123, 8) : modoNcm == 1 ? Campo(linha, 123, 10) : std::string{};
    r.ncmLongo = Campo(linha, 123, 13);
    // The alert changes nothing in the values; ncm has already been cut to the width modoNcm
    // chose.
    if (suzu && kdt::Length(r.ncmLongo) > 10) {
        r.alerta = kdt::AlinhaEsq(r.codigo, 25) + " Alerta: Classificação Fiscal com mais de 10 dígitos [" +
                   r.ncmLongo + "] - considerado [" + r.ncm + "]";
    }
    return r;
}

std::int64_t NcmNumerico(const std::string& ncm) { return ncm.empty() ? 0 : kdt::StrToInt64(ncm); }

std::filesystem::path GravaArquivoTrabalho(const std::filesystem::path& pasta, Marca marca, int sessao,
                                           const std::string& conteudo) {
    static std::atomic<unsigned> sequencia{0};
    std::error_code ec;
    // The error is deliberately not tested here: if the folder is still missing, the open below
    // fails and raises with the reason.
    std::filesystem::create_directories(pasta, ec);
    const char* prefixo = marca == Marca::Mits ? "ImpPecaMIT" : "ImpPecaSUZ";
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        const auto arquivo = pasta / fmt::format("{}_{}_{}_{}.txt", prefixo, ::getpid(), sessao, ++sequencia);
        // O_EXCL refuses a name that already exists, such as a file left by an earlier process
        // with the same id; the loop then tries the next number.
        const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error(fmt::format("Não foi possível criar o arquivo de trabalho {}: {}",
                                                 arquivo.string(), std::strerror(errno)));
        }
        // Reads of at most 1,024 bytes, each written as it came; the copy
        // stops after the first short read.
        std::size_t lido = 0;
        bool ok = true;
        for (;;) {
            // When the size is an exact multiple of 1,024 the loop ends on a block of 0 bytes:
            // 2,048 bytes take two full blocks and an empty one. Empty content leaves an empty
            // file.
            const std::size_t bloco = std::min<std::size_t>(1024, conteudo.size() - lido);
            std::size_t escrito = 0;
            while (ok && escrito < bloco) {
                const ssize_t n = ::write(fd, conteudo.data() + lido + escrito, bloco - escrito);
                // A write interrupted by a signal is repeated, and a partial write goes on from
                // where it stopped.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                    ok = false;
                else
                    escrito += static_cast<std::size_t>(n);
            }
            lido += bloco;
            if (!ok || bloco < 1024) break;
        }
        // Saved now because close and remove may change errno before the message is built.
        const int erro = errno;
        ::close(fd);
        if (!ok) {
            // An incomplete copy is deleted, so that it can't be taken for a whole list.
            std::filesystem::remove(arquivo, ec);
            throw std::runtime_error(fmt::format("Não foi possível gravar o arquivo de trabalho {}: {}",
                                                 arquivo.string(), std::strerror(erro)));
        }
        return arquivo;
    }
    throw std::runtime_error("Não foi possível criar o arquivo de trabalho da lista de preços.");
}

}  // namespace dms::listapreco
