// The GM sale-notice file (GM CONNECT): a header, a detail and a trailer of
// 700 characters each, in Windows-1252, every line ended by CR LF. The same
// records serve the sale notice and its cancellation, whichever module makes
// them; each caller reads its own data, makes its own checks and hands the
// field values here.
//
//   dms::avisovendagm::CamposAvisoVenda campos;
//   campos.momento = geracao;            // date and time of generation
//   campos.numero_dn = "123456";
//   ...
//   const std::string nome = dms::avisovendagm::NomeArquivo(geracao);  // "AV143005.217"
//   const std::string bytes = dms::avisovendagm::ConteudoArquivo(campos);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kdt/dates.h"

namespace dms::avisovendagm {

// Width of every record, without its CR LF.
inline constexpr std::size_t kTamanhoRegistro = 700;

// The field values of one notice, as read (texts in UTF-8). Numbers held as
// text keep only their digits when written; a date without value is written
// "00000000".
struct CamposAvisoVenda {
    // Generation date and time: the header's date and time, the trailer's
    // time and the file name.
    kdt::TDateTime momento = 0;
    std::string numero_dn;  // GMC_PARAMETRO.NUMERO_DN

    // The vehicle and the notice row.
    std::string numero_nf_gmb;         // GMC_AVISO_VENDA.NUMERO_NF_GMB: when not blank, the entry invoice
    std::string numero_nota_entrada;   // VEI_VEICULO.NUMERO_NOTA_NFENTRADA otherwise
    std::string chassi;                // VEI_VEICULO.CHASSI
    std::string cod_gm;                // FAT_VENDEDOR.COD_GM of the salesman
    std::string transf_concessionaria;
    std::string tipo_venda;            // one digit ("6" in a cancellation)
    std::string forma_pagamento;       // one digit
    std::string tipo_uso;              // GMC_AVISO_VENDA.TIPO_USO
    std::string veiculo_troca;         // the trade-in flag as it goes to the file
    std::string chassi_troca;          // chassis of a GM trade-in, else empty
    double bonus_fabrica = 0;
    std::string numero_leasing;
    double bonus_gmcard = 0;
    std::optional<kdt::TDateTime> data_entrada;  // VEI_VEICULO.DTA_ENTRADA

    // The sale invoice.
    std::string numero_nota_fiscal;
    std::optional<kdt::TDateTime> data_nota;  // DTA_ENTRADA_SAIDA
    double tot_nota_fiscal = 0;

    // The customer. `nome` is written without accents (kdt::LimpaString);
    // the addresses as MontaEndereco composes them, cut by the caller.
    std::string nome;
    std::string endereco_entrega;
    std::string bairro_entrega;
    std::string cep_entrega;
    std::string municipio_entrega;
    std::string uf_entrega;
    std::string ddd_telefone;
    std::string telefone;
    std::string fisjur;
    std::string documento;  // CPF or CNPJ digits; empty gives 14 zeros
    std::optional<kdt::TDateTime> data_nascimento;  // birth or foundation date
    std::string email;                              // empty gives "CC-04/13"
    // A customer with an individual's record: income, sex and business
    // telephone are written; otherwise 11 zeros, a blank and 13 blanks.
    bool pessoa_fisica = false;
    double renda_mensal = 0;
    std::string sexo;
    std::string ddd_comercial;
    std::string telefone_comercial;
    std::string endereco_cobranca;
    std::string cep_cobranca;
    std::string municipio_cobranca;
    std::string uf_cobranca;
    std::string ddd_celular;
    std::string celular;
};

// Street type, street and complement, each trimmed, joined by one blank.
std::string MontaEndereco(std::string_view tipovia, std::string_view logradouro, std::string_view complemento);

// The records in UTF-8, 700 characters each, without line ends.
std::string Cabecalho(const CamposAvisoVenda& campos);
std::string Detalhe(const CamposAvisoVenda& campos);
std::string Trailer(const CamposAvisoVenda& campos);

// The whole file: the three records in Windows-1252, each followed by CR LF
// (2,106 bytes).
std::string ConteudoArquivo(const CamposAvisoVenda& campos);

// "AV", the time HHMMSS, "." and the day of the year in three digits.
std::string NomeArquivo(kdt::TDateTime momento);

// Writes the content to a work file of its own in folder (created when
// missing), named after nome with a suffix no other call shares, reads it
// back and deletes it. Answers the bytes read, or nothing when the file could
// not be written or read.
std::optional<std::string> PassaPorArquivoTrabalho(const std::filesystem::path& pasta, std::string_view nome,
                                                   std::string_view conteudo);

}  // namespace dms::avisovendagm
