/*
 * Checks the notice records column by column, the numeric and empty-value rules, the file names
 * and the work file. Most tests start from the one complete notice that Individual builds, change
 * a few fields and compare slices of the resulting file. Expected lines are written with columns
 * counted from 1, while substr counts from 0, so column 30 is offset 29. Detail lines are compared
 * after the conversion to Windows-1252, where one byte is one character and the offsets match the
 * columns.
 */
#include "dms/aviso_venda_gm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "dms/testing/registro_fixo.h"
#include "kdt/dates.h"

namespace {

using dms::avisovendagm::CamposAvisoVenda;

using dms::testing::Linha;

// 5 August 2026, 14:30:05.
kdt::TDateTime Geracao() { return kdt::EncodeDateTime(2026, 8, 5, 14, 30, 5, 0); }

// A notice for an individual with every kind of field filled. Several values are deliberately too
// long, too short or punctuated, so that the same data also exercises the cutting, the zero
// filling and the digit filter.
CamposAvisoVenda Individual() {
    CamposAvisoVenda c;
    c.momento = Geracao();
    c.numero_dn = "654321";
    // Twelve digits for a field of nine: the last nine remain, "654321012".
    c.numero_nota_entrada = "987654321012";
    c.chassi = "9BGKS48U0JG123456";
    c.cod_gm = "12";
    c.transf_concessionaria = "AB";
    c.tipo_venda = "2";
    c.forma_pagamento = "3";
    c.tipo_uso = "P";
    c.veiculo_troca = "N";
    c.bonus_fabrica = 1500.5;
    c.numero_leasing = "LEA-77";
    c.bonus_gmcard = 250;
    c.data_entrada = kdt::EncodeDate(2026, 7, 1);
    // Seven digits for a field of six, so the file holds "234567".
    c.numero_nota_fiscal = "1234567";
    c.data_nota = kdt::EncodeDate(2026, 8, 4);
    c.tot_nota_fiscal = 98765.43;
    c.nome = "José da Conceição";
    // The outer blanks of each part must go, leaving "RUA das Flores apto 12".
    c.endereco_entrega = dms::avisovendagm::MontaEndereco(" RUA ", "das Flores", " apto 12 ");
    c.bairro_entrega = "Centro";
    // One digit short of a full postal code, so a zero goes in front. The billing code further
    // down has the hyphen instead, which is filtered out.
    c.cep_entrega = "1310100";
    c.municipio_entrega = "São Paulo";
    c.uf_entrega = "SP";
    c.ddd_telefone = "11";
    // Ten digits for a field of nine: the first one is lost and "133334444" remains.
    c.telefone = "1133334444";
    c.fisjur = "F";
    c.documento = "12345678909";
    c.data_nascimento = kdt::EncodeDate(1980, 2, 29);
    c.email = "jose@example.com";
    c.pessoa_fisica = true;
    c.renda_mensal = 4321.1;
    c.sexo = "M";
    c.ddd_comercial = "011";
    c.telefone_comercial = "55556666";
    c.endereco_cobranca = dms::avisovendagm::MontaEndereco("AV", "Paulista", "");
    c.cep_cobranca = "01311-000";
    c.municipio_cobranca = "São Paulo";
    c.uf_cobranca = "SP";
    c.ddd_celular = "11";
    c.celular = "999998888";
    return c;
}

std::string Pad(const std::string& s, std::size_t n) { return dms::testing::Preenche(s, n); }

// The detail as the file holds it: one byte per character.
std::string DetalheNoArquivo(const CamposAvisoVenda& c) {
    // The detail starts after the 700 bytes of the header and its two-byte line end, hence offset
    // 702.
    return dms::avisovendagm::ConteudoArquivo(c).substr(702, 700);
}

// Columns not named in the expected line are blank, so the comparison also covers the filling up
// to 700. Both records hold plain ASCII here, so they can be compared directly without the
// conversion.
TEST(AvisoVendaGm, CabecalhoETrailer) {
    const CamposAvisoVenda c = Individual();
    const std::string cabecalho = Linha(700)
                                      .Em(1, 8, "HDRAVD03")
                                      .Em(9, 16, "04082026")
                                      .Em(17, 24, "05082026")
                                      .Em(25, 30, "143005")
                                      .Em(31, 36, "654321")
                                      .Em(37, 39, "GMB")
                                      .Texto();
    EXPECT_EQ(dms::avisovendagm::Cabecalho(c), cabecalho);
    const std::string trailer = Linha(700)
                                    .Em(1, 5, "TRLAV")
                                    .Em(6, 11, "143005")
                                    .Em(12, 20, "000000003")
                                    .Em(21, 24, "0000")
                                    .Em(25, 35, "00000098765")
                                    .Texto();
    EXPECT_EQ(dms::avisovendagm::Trailer(c), trailer);
}

// Compares the whole detail line at once, so a field of the wrong width fails even if its own text
// is right. The gaps at 473 to 489, 528 to 577 and 586 to 700 must be blank; the first is the
// trade-in chassis, which Individual leaves empty.
TEST(AvisoVendaGm, DetalheDePessoaFisica) {
    const CamposAvisoVenda c = Individual();
    const std::string esperado = Linha(700)
                                     .Em(1, 3, "DAV")
                                     .Em(4, 12, "654321012")
                                     .Em(13, 29, "9BGKS48U0JG123456")
                                     .Em(30, 33, "0012")
                                     .Em(34, 36, "AB ")
                                     .Em(37, 37, "2")
                                     .Em(38, 38, "3")
                                     .Em(39, 108, Pad("Jose da Concei\xE7" "ao", 70))  // Windows-1252 bytes
                                     .Em(109, 178, Pad("RUA das Flores apto 12", 70))
                                     .Em(179, 206, Pad("Centro", 28))
                                     .Em(207, 214, "01310100")
                                     .Em(215, 244, Pad("S\xE3o Paulo", 30))
                                     .Em(245, 246, "SP")
                                     .Em(247, 250, "0011")
                                     .Em(251, 259, "133334444")
                                     .Em(260, 260, "F")
                                     .Em(261, 274, "00012345678909")
                                     .Em(275, 275, "P")
                                     .Em(276, 281, "234567")
                                     .Em(282, 289, "04082026")
                                     .Em(290, 300, "00009876543")
                                     .Em(301, 308, "29021980")
                                     .Em(309, 358, Pad("jose@example.com", 50))
                                     .Em(359, 369, "00000432110")
                                     .Em(370, 370, "M")
                                     .Em(371, 405, Pad("AV Paulista ", 35))
                                     .Em(406, 413, "01311000")
                                     .Em(414, 443, Pad("S\xE3o Paulo", 30))
                                     .Em(444, 445, "SP")
                                     .Em(446, 458, "01155556666  ")
                                     .Em(459, 471, "11 999998888 ")
                                     .Em(472, 472, "N")
                                     .Em(490, 498, "000150050")
                                     .Em(499, 518, Pad("LEA-77", 20))
                                     .Em(519, 527, "000025000")
                                     .Em(578, 585, "01072026")
                                     .Texto();
    const std::string arquivo = dms::avisovendagm::ConteudoArquivo(c);
    // Each record takes 700 bytes plus 2 for its line end, 2106 in all. The header thus starts at
    // 0, the detail at 702 and the trailer at 1404, with the line ends at 700, 1402 and 2104.
    ASSERT_EQ(arquivo.size(), 3u * 702u);
    EXPECT_EQ(arquivo.substr(700, 2), "\r\n");
    EXPECT_EQ(arquivo.substr(702, 700), esperado);
    EXPECT_EQ(arquivo.substr(1402, 2), "\r\n");
    EXPECT_EQ(arquivo.substr(2104, 2), "\r\n");
    EXPECT_EQ(arquivo.substr(0, 8), "HDRAVD03");
    EXPECT_EQ(arquivo.substr(1404, 5), "TRLAV");
}

// Income, sex and business telephone keep the values from Individual. The zeros and blanks
// expected below can therefore come only from the flag, not from empty input.
TEST(AvisoVendaGm, PessoaJuridicaSemEmail) {
    CamposAvisoVenda c = Individual();
    c.pessoa_fisica = false;
    c.fisjur = "J";
    c.documento = "11222333000181";
    c.email = "";
    c.sexo = "M";  // ignored for a company
    const std::string d = DetalheNoArquivo(c);
    EXPECT_EQ(d.substr(260, 14), "11222333000181");
    // An empty address is replaced by the fixed text, padded to the same 50 columns that an
    // address takes.
    EXPECT_EQ(d.substr(308, 50), Pad("CC-04/13", 50));
    EXPECT_EQ(d.substr(358, 11), "00000000000");
    EXPECT_EQ(d.substr(369, 1), " ");
    EXPECT_EQ(d.substr(445, 13), std::string(13, ' '));
}

TEST(AvisoVendaGm, CamposNumericos) {
    struct Caso {
        std::string cod_gm, esperado;
    };
    // Covers a short code, a long one that keeps its front, an empty one and one with blanks
    // around it.
    for (const Caso& caso : {Caso{"12", "0012"}, Caso{"123456", "1234"}, Caso{"", "0000"}, Caso{" 7 ", "0007"}}) {
        CamposAvisoVenda c = Individual();
        c.cod_gm = caso.cod_gm;
        EXPECT_EQ(DetalheNoArquivo(c).substr(29, 4), caso.esperado) << caso.cod_gm;
    }
    CamposAvisoVenda c = Individual();
    // Below ten and with a fraction above one half, so the two roundings differ visibly: 960 cents
    // in the detail and 10 whole units in the trailer.
    c.tot_nota_fiscal = 9.6;
    // The entry invoice number from Individual is still set, so finding "000004567" shows that
    // this field takes precedence.
    c.numero_nf_gmb = "4567";
    c.documento = "";
    // A date without value must still fill its eight columns, with zeros. The entry date in the
    // next line follows the same rule.
    c.data_nascimento.reset();
    c.data_entrada.reset();
    const std::string d = DetalheNoArquivo(c);
    EXPECT_EQ(d.substr(289, 11), "00000000960");
    EXPECT_EQ(dms::avisovendagm::Trailer(c).substr(24, 11), "00000000010");
    EXPECT_EQ(d.substr(3, 9), "000004567");
    EXPECT_EQ(d.substr(260, 14), "00000000000000");
    EXPECT_EQ(d.substr(300, 8), "00000000");
    EXPECT_EQ(d.substr(577, 8), "00000000");
}

// The day of the year is checked at its edges: 1 January needs two leading zeros, and 31 December
// of a leap year is 366. For 5 August 2026 it is 212 days up to the end of July plus 5, or 217.
TEST(AvisoVendaGm, NomeDoArquivo) {
    EXPECT_EQ(dms::avisovendagm::NomeArquivo(Geracao()), "AV143005.217");
    EXPECT_EQ(dms::avisovendagm::NomeArquivo(kdt::EncodeDateTime(2026, 1, 1, 0, 0, 9, 0)), "AV000009.001");
    EXPECT_EQ(dms::avisovendagm::NomeArquivo(kdt::EncodeDateTime(2024, 12, 31, 23, 59, 59, 0)), "AV235959.366");
}

TEST(AvisoVendaGm, ArquivoDeTrabalhoDeCadaChamada) {
    namespace fs = std::filesystem;
    // The random suffix keeps separate runs out of each other's folder. The folder is not created
    // here, so the first call also has to create it.
    const fs::path pasta = fs::temp_directory_path() / ("aviso_gm_" + std::to_string(std::random_device{}()));
    const auto a = dms::avisovendagm::PassaPorArquivoTrabalho(pasta, "AV143005.217", "primeiro");
    const auto b = dms::avisovendagm::PassaPorArquivoTrabalho(pasta, "AV143005.217", "segundo");
    // Both answers are dereferenced below, so a missing one ends the test here.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "primeiro");
    EXPECT_EQ(*b, "segundo");
    // Both calls used the same base name. An empty folder shows that each one deleted its own work
    // file after reading it back.
    EXPECT_TRUE(fs::is_empty(pasta));
    fs::remove_all(pasta);
    // A folder that cannot be made gives nothing.
    EXPECT_FALSE(dms::avisovendagm::PassaPorArquivoTrabalho("/proc/nao/existe", "AV", "x"));
}

}  // namespace
