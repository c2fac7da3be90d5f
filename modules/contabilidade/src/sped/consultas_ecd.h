// The statements that read the journal for the ECD book: the entries of the
// period (with their row count), the lines of one entry, the division total
// of an entry and the closing-entry check. Every value from the call is a
// bound parameter, each item of a list its own.
#pragma once

#include <string>
#include <vector>

#include "dms/db/query.h"

namespace dms::sped {

// What the statements take from the export call.
struct Periodo {
    int empresa = 0;
    std::vector<int> revendas;
    std::vector<int> revendasDesconsiderar;  // empty: no branch left out
    std::string tipoArq;                     // book type
    int dataIni = 0, dataFim = 0;            // yyyymmdd
    int anoMes = 0;                          // the month of book types other than G and F
    int prgpSistema = 0;                     // 1: the closing entry is a counterpart of the entry
    int formaApuracao = 0;                   // 1: quarterly
    int anoMesEncerramento = 0;              // 0: none
    int anoMesT[4] = {0, 0, 0, 0};           // T01..T04 (0: not given)
    std::string contaApuracao;               // empty: any account
    std::vector<int> historicos;             // standard histories of closing entries
    bool temCentroCusto = false;
    int g = 0;                               // how cost-centre codes are written
    bool comTipoItem = true;                 // cost-centre codes carry the item type

    bool GouF() const { return tipoArq == "G" || tipoArq == "F"; }
    int AnoMesFim() const { return dataFim / 100; }
};

struct Consulta {
    std::string sql;
    db::Params params;
};

// One row per main entry of the period, ordered by branch, month, day and
// entry, with QtdReg (the number of rows) on every row.
Consulta ConsultaLancamentos(const Periodo& p);
// The lines of the journal entry of a row of the entries query, each with
// TIPO 'A' (the journal) or 'C' (the second set).
Consulta ConsultaLinhas(const Periodo& p, int revenda, int anoMes, int lancamento);
// The division total of an entry, its disregarded lines left out.
Consulta ConsultaTotalDivisao(const Periodo& p, int revenda, int anoMes, int lancamento);
// Whether a closing entry exists for the branch, entry, period tag ("" for
// the annual one) and row kind ('A' the journal, 'C' the second set).
Consulta ConsultaEncerramento(const Periodo& p, int revenda, int lancamento, const std::string& tag,
                              const std::string& tipo);

// A list text of whole codes ("1", "1,2", "1;2"; blanks and quotes around an
// item ignored); another item raises.
std::vector<int> ListaDeCodigos(const std::string& texto);

}  // namespace dms::sped
