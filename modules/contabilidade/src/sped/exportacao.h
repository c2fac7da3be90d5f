// The work state of one journal export of the ECD book: the call's
// parameters, the work file, the layout, the participants, the result table
// and the entry being written.
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "consultas_ecd.h"
#include "dms/transport/callback.h"
#include "kdt/filetext.h"

namespace dms::sped {

// A row of the entries query.
struct Entrada {
    int revenda = 0;
    int anoMes = 0;
    int dia = 0;
    int lancamento = 0;
    std::string tipo;  // "A" the journal, "C" the second set
    std::string lctoResultado;
    bool valorTipoNulo = true;
    double valorTipo = 0;
    // The period tag: T01..T04, TEE, "" for the annual one (T99); none when
    // the entry's month closes no period.
    bool temTag = false;
    std::string tag;
};

struct Exportacao {
    Periodo periodo;
    std::string anoMesT[4];
    std::string anoMesEncerramento;
    std::string contaApuracao;

    int* totalLinhaGeral = nullptr;
    int* totalBloco0 = nullptr;
    int* totalBlocoI = nullptr;
    int* totalBlocoJ = nullptr;
    std::string* dataApuracao = nullptr;

    std::ofstream arquivo;
    std::string caminho;
    kdt::TLayout Layout;
    std::set<std::string> cdsPv0150;  // COD_PART of the participants
    // PERIODO, COD_CTA, COD_CCUS -> VL_CTA (the index order)
    std::map<std::tuple<std::string, std::string, std::string>, double> resultado;
    Entrada atual;
    // Answers of the closing-entry check: branch, entry (0 when it does not
    // matter), tag, kind.
    std::map<std::tuple<int, int, std::string, std::string>, bool> encerramentos;
};

// The text in Windows-1252 (what it cannot hold becomes "?").
std::string ParaWindows1252(const std::string& utf8);

}  // namespace dms::sped
