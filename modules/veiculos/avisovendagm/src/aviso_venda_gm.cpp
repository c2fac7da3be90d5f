/*
 * Builds the three fixed-width records of a sale notice from field values, and passes finished
 * bytes through a temporary file. Small helpers bring each value to its exact width, and
 * Cabecalho, Detalhe and Trailer join the pieces in column order. The records stay in UTF-8, with
 * widths counted in characters, until ConteudoArquivo converts them and adds the line ends.
 * Nothing is shared between calls, so the results depend on the arguments alone, apart from the
 * work file on disk.
 */
#include "dms/aviso_venda_gm.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kdt/data_juliana.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "kdt/windows1252.h"

namespace dms::avisovendagm {

namespace {

// Works byte by byte, so punctuation, blanks and the bytes of accented letters all drop out:
// "01311-000" gives "01311000".
std::string Digitos(std::string_view texto) {
    std::string saida;
    for (char c : texto)
        if (c >= '0' && c <= '9') saida += c;
    return saida;
}

// A number in exactly `largura` digits, zeros on the left; a longer one keeps
// its last digits.
std::string Zeros(std::string_view texto, std::size_t largura) {
    return kdt::FormataString(Digitos(texto), largura, '0', true);
}

// The sign is dropped, since a minus would take up one of the digit columns.
std::string Zeros(std::int64_t numero, std::size_t largura) {
    return kdt::FormataString(std::to_string(numero < 0 ? -numero : numero), largura, '0', true);
}

// The product can land a hair under the whole number of cents, so it is rounded and not truncated:
// 98765.43 gives 9876543.
std::int64_t Centavos(double valor) { return std::llround(kdt::RoundToKDT(valor, -2) * 100.0); }

std::string Texto(std::string_view texto, std::size_t largura) { return kdt::AlinhaEsq(texto, largura); }

std::string Data(const std::optional<kdt::TDateTime>& data) {
    return data ? kdt::FormatDateTime("ddmmyyyy", *data) : std::string("00000000");
}

std::string Hora(kdt::TDateTime momento) { return kdt::FormatDateTime("hhnnss", momento); }

// Unlike Zeros, a long code keeps its first four characters, and letters are not filtered out:
// "123456" gives "1234", " 7 " gives "0007" and an empty code "0000".
std::string CodigoGm(std::string_view codigo) {
    if (kdt::Length(codigo) > 4) return kdt::Copy(codigo, 1, 4);
    return kdt::FormataString(kdt::Trim(codigo), 4, '0', true);
}

}  // namespace

// The separating blanks stay even when a part is empty, so "AV", "Paulista" and "" give "AV
// Paulista " with a blank at the end.
std::string MontaEndereco(std::string_view tipovia, std::string_view logradouro, std::string_view complemento) {
    return std::string(kdt::Trim(tipovia)) + " " + std::string(kdt::Trim(logradouro)) + " " +
           std::string(kdt::Trim(complemento));
}

std::string Cabecalho(const CamposAvisoVenda& c) {
    return kdt::VerificaTamanho("HDRAVD03" + Data(c.data_nota) + Data(c.momento) + Hora(c.momento) +
                                    Texto(c.numero_dn, 6) + "GMB",
                                kTamanhoRegistro, "A");
}

// The order and widths of these pieces are the layout: changing one width shifts every column
// after it. They add up to 700 by themselves, as no call pads the record at the end the way the
// header and trailer are padded.
std::string Detalhe(const CamposAvisoVenda& c) {
    std::string r = "DAV";
    r += kdt::Trim(c.numero_nf_gmb).empty() ? Zeros(c.numero_nota_entrada, 9) : Zeros(c.numero_nf_gmb, 9);
    r += Texto(c.chassi, 17);
    r += CodigoGm(c.cod_gm);
    r += Texto(c.transf_concessionaria, 3);
    r += Zeros(c.tipo_venda, 1);
    r += Zeros(c.forma_pagamento, 1);
    r += Texto(kdt::LimpaString(c.nome), 70);
    r += Texto(c.endereco_entrega, 70);
    r += Texto(c.bairro_entrega, 28);
    r += Zeros(c.cep_entrega, 8);
    r += Texto(c.municipio_entrega, 30);
    r += Texto(c.uf_entrega, 2);
    r += Zeros(c.ddd_telefone, 4);
    r += Zeros(c.telefone, 9);
    r += Texto(c.fisjur, 1);
    r += Zeros(c.documento, 14);
    r += Texto(c.tipo_uso, 1);
    r += Zeros(c.numero_nota_fiscal, 6);
    r += Data(c.data_nota);
    r += Zeros(Centavos(c.tot_nota_fiscal), 11);
    r += Data(c.data_nascimento);
    r += Texto(kdt::Trim(c.email).empty() ? std::string_view("CC-04/13") : std::string_view(c.email), 50);
    // The branches on pessoa_fisica fill the same widths either way, 11 here, then 1 and 13
    // further down, so the columns after them stay in place.
    r += c.pessoa_fisica ? Zeros(Centavos(c.renda_mensal), 11) : std::string(11, '0');
    r += c.pessoa_fisica ? Texto(c.sexo, 1) : std::string(" ");
    r += Texto(c.endereco_cobranca, 35);
    r += Zeros(c.cep_cobranca, 8);
    r += Texto(c.municipio_cobranca, 30);
    r += Texto(c.uf_cobranca, 2);
    r += c.pessoa_fisica ? Texto(c.ddd_comercial, 3) + Texto(c.telefone_comercial, 10) : std::string(13, ' ');
    r += Texto(c.ddd_celular, 3) + Texto(c.celular, 10);
    r += Texto(c.veiculo_troca, 1);
    r += Texto(c.chassi_troca, 17);
    r += Zeros(Centavos(c.bonus_fabrica), 9);
    r += Texto(c.numero_leasing, 20);
    r += Zeros(Centavos(c.bonus_gmcard), 9);
    // These blanks fill columns 528 to 577, which puts the entry date at 578.
    r += std::string(50, ' ');
    r += Data(c.data_entrada);
    r += std::string(115, ' ');
    return r;
}

// The total goes here in whole units, rounded, while the detail holds it in cents: 9.6 is written
// as 10 here and as 960 there.
std::string Trailer(const CamposAvisoVenda& c) {
    const auto inteiro = static_cast<std::int64_t>(kdt::RoundToKDT(c.tot_nota_fiscal, 0));
    return kdt::VerificaTamanho("TRLAV" + Hora(c.momento) + Zeros(3, 9) + "0000" + Zeros(inteiro, 11),
                                kTamanhoRegistro, "A");
}

std::string ConteudoArquivo(const CamposAvisoVenda& campos) {
    std::string conteudo;
    for (const std::string& registro : {Cabecalho(campos), Detalhe(campos), Trailer(campos)}) {
        conteudo += kdt::ParaWindows1252(registro);
        conteudo += "\r\n";
    }
    return conteudo;
}

std::string NomeArquivo(kdt::TDateTime momento) {
    return fmt::format("AV{}.{:03}", Hora(momento), kdt::DataJuliana(momento));
}

std::optional<std::string> PassaPorArquivoTrabalho(const std::filesystem::path& pasta, std::string_view nome,
                                                   std::string_view conteudo) {
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    // mkstemp makes the name unique and opens the file for this call only:
    // two notices of the same second never share a work file.
    std::string modelo = (pasta / (std::string(nome) + ".XXXXXX")).string();
    // mkstemp writes the final name over the six X in place, so it needs a writable buffer ending
    // in a zero byte.
    std::vector<char> caminho(modelo.begin(), modelo.end());
    caminho.push_back('\0');
    const int fd = ::mkstemp(caminho.data());
    if (fd < 0) return std::nullopt;
    const std::filesystem::path arquivo(caminho.data());
    bool gravado = true;
    // write may take fewer bytes than it was offered, so the loop goes on from where the last call
    // stopped.
    for (std::size_t feito = 0; feito < conteudo.size();) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n <= 0) {
            gravado = false;
            break;
        }
        feito += static_cast<std::size_t>(n);
    }
    // Closing can report a write error that came late, so its result counts as part of the
    // writing.
    if (::close(fd) != 0) gravado = false;
    std::optional<std::string> lido;
    if (gravado) {
        std::ifstream entrada(arquivo, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves the stream in a failed state, and lido stays
        // without a value.
        if (entrada.good() || entrada.eof()) lido = std::move(bytes);
    }
    // Reached after a failed write too, so no work file is left behind on that path. An error in
    // deleting does not change the answer.
    std::filesystem::remove(arquivo, erro);
    return lido;
}

}  // namespace dms::avisovendagm
