// The distributor's price-list file: the fixed-width line of each part, the
// stamp in the file's name, the tax rules of a line and the work file a run
// reads. Pure functions, apart from the work file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dms/linha_utf8.h"

namespace dms::listapreco {

// The two brands of the distributor: "MITS" (first) and "SUZU" (second).
enum class Marca { Mits, Suzu };
const char* ChaveMarca(Marca marca);

// The name a client sends, split: the name without its folder, the folder,
// and the stamp (the number after the first "_" of the name without its
// extension; 0 when that is not a number).
struct NomeArquivo {
    std::string nome;
    std::string caminho;
    double dtaHora = 0;
};
NomeArquivo LeNomeArquivo(const std::string& pNomeArq);

// The full year of a two-digit year: 00-89 are 2000-2089, 90-99 are 1990-1999.
int AnoQuatroDigitos(int anoDoisDigitos);

// The hyphen rule: with it on, a code holding "-" loses every "-" and then,
// when it holds blanks, every blank; a code without "-" stays as it is.
std::string AplicaHifen(const std::string& codigo, bool hifenLigado);

// Whether the tax code (two characters) makes the IPI rate 0.
bool TributacaoSemIpi(std::string_view tributacao);

// What a line's tax code and NCM make of the PIS/COFINS columns. Bases are
// always decided; rates only in the first brand's rules (nullopt: left as
// they are).
struct PisCofins {
    double basePis = 0;
    double baseCofins = 0;
    std::optional<double> pctPis;
    std::optional<double> pctCofins;
};
// Raises kdt::ConvertError when the first brand reaches the rates with a tax
// code that is not a number.
PisCofins RegraPisCofins(Marca marca, std::string_view tributacao, bool monofasica);

// One line of the file, decoded. Raises kdt::ConvertError for a number that
// is not one or an impossible date.
struct LinhaListaPreco {
    std::string codigo;       // after the hyphen rule (second brand)
    std::string alternativo;  // after the hyphen rule (second brand); "" none
    std::string descricao;    // cleaned
    double aliquotaIpi = 0;   // percentage
    double precoLista = 0;
    double precoAlternativo = 0;
    double dtaPreco = 0;     // platform date
    std::string ncm;         // as written to POSICAO_FISCAL
    std::string ncmLongo;    // the 13 characters at 123, trimmed
    std::string tributacao;  // the two characters at 136
    std::string alerta;      // second brand: the classification alert, or ""
};
// True when the line is blank (it is skipped).
bool LinhaEmBranco(std::string_view linha);
// modoNcm: 0 = 8 digits, 1 = 10 digits, other = no NCM.
LinhaListaPreco LeLinha(std::string_view linha, Marca marca, int modoNcm, bool hifenLigado);

// The NCM as the number the tax table is keyed by (empty = 0); raises
// kdt::ConvertError when it is not a number.
std::int64_t NcmNumerico(const std::string& ncm);

// The client's stream kept as a work file of its own in `pasta`, named after
// the brand ("ImpPecaMIT_..." / "ImpPecaSUZ_..."), copied in reads of at most
// 1,024 bytes. Two runs never get the same file. Raises std::runtime_error
// when it cannot be written.
std::filesystem::path GravaArquivoTrabalho(const std::filesystem::path& pasta, Marca marca, int sessao,
                                           const std::string& conteudo);

}  // namespace dms::listapreco
