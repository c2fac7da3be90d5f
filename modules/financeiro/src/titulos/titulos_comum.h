// Small helpers shared by the title generators of this folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dms/copia_memoria.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/value.h"

namespace dms {
class TdmGeralServer;
class TdmIntegracaoFinanceiraServer;
}  // namespace dms

namespace dms::titulos {

// The columns of a row to insert, in order, each with its bound value.
using Colunas = std::vector<std::pair<std::string, db::Value>>;

// Inserts the row into the table; the column names are this code's own
// constants and every value is a bound parameter.
void Insere(db::Connection& conexao, std::string_view tabela, const Colunas& colunas);

// The session's general-services module (numbering); raises when the
// session has none.
TdmGeralServer& ModuloGeral(TdmIntegracaoFinanceiraServer& m);

// Money and percentages are written with two decimals (halves away from zero).
double Duas(double valor);
db::Value Dinheiro(double valor);

// The copy's value as it stands, null when null or absent.
db::Value ValorOuNulo(const CopiaMemoria& copia, std::string_view coluna);
// The copy's value, null when null, absent, blank text or zero.
db::Value ValorOuNuloSemZero(const CopiaMemoria& copia, std::string_view coluna);

// The origin ValidaOrigem answered: "null" is no origin.
db::Value Origem(const std::string& origem);

// A duplicate as the title key binds it: text, as written ("01", "PV").
db::Value Duplicata(const std::string& duplicata);

// The history of advance, card and cheque titles: the invoice numbers of the
// operation, the billing operation and the vehicle text when there is one.
std::string HistoricoNotas(CopiaMemoria& notas, int fatOperacao, bool temVeiculo, const std::string& veiculo);

// The copy's column as trimmed text, number or integer ("" and 0 when null
// or absent).
std::string Txt(const CopiaMemoria& c, std::string_view coluna);
double Num(const CopiaMemoria& c, std::string_view coluna);
int Int(const CopiaMemoria& c, std::string_view coluna);
long long Int64(const CopiaMemoria& c, std::string_view coluna);

// The text trimmed and compared without case.
bool Igual(std::string_view texto, std::string_view valor);

// The withholding base of the invoice in cdsInformacaoNota (its PIS base,
// else its COFINS base, when the operation withholds, as `incide` says) into
// Base_PCC_NF, and the share of a title of valorTitulo in it into
// Base_PCC_Titulo (none when the invoice has no total).
void BasePCC(TdmIntegracaoFinanceiraServer& m, bool incide, double valorTitulo);

}  // namespace dms::titulos
