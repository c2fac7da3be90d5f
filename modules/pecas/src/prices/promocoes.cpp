// The branch's price-policy switches and the copy of a parts promotion to
// other branches.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/peca_server.h"
#include "dms/server_interface.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The branch's parts parameters; nullopt without a row.
std::optional<db::Row> Parametro(db::Connection& db, int empresa, int revenda) {
    // One query serves all three switch methods. Nothing is cached, so each call sees the current
    // parameters at the cost of a read.
    return db
        .Query(
            "select UTILIZA_POLT_DEPTO_ABC, UTILIZA_POLITICA_ORIGEM_PC_IT, PER_ORIGEM_IMPORTADO_PC_IT, "
            "PER_ORIGEM_NACIONAL_PC_IT from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
            {{"Empresa", empresa}, {"Revenda", revenda}})
        .FirstRow();
}

// A missing row counts as switched off. Trailing blanks are cut, so a padded "S " still counts as
// on; a lowercase "s" does not.
bool Chave(const std::optional<db::Row>& r, const char* coluna) {
    return r && kdt::TrimRight((*r)[coluna].AsString()) == "S";
}

}  // namespace

bool TdmPecaServer::UtilizaPoliticaAbc(int pEmpresa, int pRevenda) {
    return Chave(Parametro(Db(), pEmpresa, pRevenda), "UTILIZA_POLT_DEPTO_ABC");
}

bool TdmPecaServer::UtilizaPoliticaOrigem(int pEmpresa, int pRevenda) {
    return Chave(Parametro(Db(), pEmpresa, pRevenda), "UTILIZA_POLITICA_ORIGEM_PC_IT");
}

// Returns whether the origin policy is on and puts the percentage of the part's origin in
// pPercent. An origin other than exactly "I" takes the national percentage; the value is not
// trimmed, so "I " is national too.
bool TdmPecaServer::UtilizaPoliticaOrigemPercentual(int pEmpresa, int pRevenda, const std::string& pOrigemPeca,
                                                    double& pPercent) {
    // Set first, so a caller that ignores a false result finds 0 and not an older value.
    pPercent = 0;
    const auto r = Parametro(Db(), pEmpresa, pRevenda);
    // Also guards the next line: Chave is false without a row, so r can be dereferenced after it.
    if (!Chave(r, "UTILIZA_POLITICA_ORIGEM_PC_IT")) return false;
    pPercent = (*r)[pOrigemPeca == "I" ? "PER_ORIGEM_IMPORTADO_PC_IT" : "PER_ORIGEM_NACIONAL_PC_IT"].AsFloat();
    return true;
}

// Reads and checks the whole target list before it writes, then copies the promotion with its
// items to every target in one transaction. An empty list is a success with nothing to do. False
// means that no copy was kept; the reason goes to the log.
bool TdmPecaServer::DuplicaPromocao(int iPfEmpresa, int iPfRevenda, int iPfPromocao,
                                    const std::string& sPfSelecionados) {
    // The target branches: fields split at ";", trimmed, up to the first empty one.
    std::vector<int> destinos;
    // The empty field is also what ends the list, so "3;5;;8" yields 3 and 5 and never looks at 8.
    for (int n = 1;; ++n) {
        const std::string campo = kdt::Trim(kdt::SeparaCampos(sPfSelecionados, n, ";"));
        if (campo.empty()) break;
        const auto revenda = kdt::TryStrToInt(campo);
        if (!revenda) {
            RegistraErro("DuplicaPromocao: revenda de destino inválida \"" + campo + "\"", "udmPecaServer",
                         "Revenda de destino inválida: " + campo, "", "Erro ao duplicar a promoção");
            // Leaves before any copy is made, so one bad entry stops the good ones as well.
            return false;
        }
        // Duplicates are kept: "3;3" makes two copies in branch 3, the second under the next free
        // number.
        destinos.push_back(*revenda);
    }
    if (destinos.empty()) return true;

    db::Connection& db = Db();
    const db::Params origem{{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Promocao", iPfPromocao}};
    // The copy is an insert from a select, which would insert no rows and raise no error if the
    // source were missing. This check turns that case into a failure.
    if (!db.Query("select count(*) from PEC_PROMOCAO where EMPRESA = :Empresa and REVENDA = :Revenda and PROMOCAO = "
                  ":Promocao",
                  origem)
             .Scalar<int>()) {
        // No message channel: the server log names the missing promotion.
        if (TdmServerInterface* si = dmServerInterface())
            si->LogRoutineError("DuplicaPromocao", fmt::format("A promoção {} da empresa {} revenda {} não existe.",
                                                               iPfPromocao, iPfEmpresa, iPfRevenda));
        return false;
    }

    auto copia = [&] {
        for (const int destino : destinos) {
            // The smallest free number not below the source's.
            int numero = iPfPromocao;
            // Searched separately for each target, so one promotion can have different numbers in
            // different branches. Source 10 stays 10 where it is free and becomes 12 where 10 and
            // 11 exist. If the source's own branch is a target, its number is taken and the copy
            // moves to a later one.
            while (db.Query("select count(*) from PEC_PROMOCAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                            "PROMOCAO = :Promocao",
                            {{"Empresa", iPfEmpresa}, {"Revenda", destino}, {"Promocao", numero}})
                       .Scalar<int>() > 0)
                ++numero;
            // A fresh copy per target, because Destino and Numero change each time. Revenda and
            // Promocao keep pointing at the source in both inserts.
            db::Params p = origem;
            p.Add("Destino", destino);
            p.Add("Numero", numero);
            db.Execute(
                "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DES_PROMOCAO, COND_PAGAMENTO, "
                "DTA_INICIO, DTA_FIM, DEPARTAMENTOS_VALIDADE, ATUALIZA_DEMANDA) select EMPRESA, :Destino, "
                ":Numero, DES_PROMOCAO, COND_PAGAMENTO, DTA_INICIO, DTA_FIM, DEPARTAMENTOS_VALIDADE, "
                "ATUALIZA_DEMANDA from PEC_PROMOCAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "PROMOCAO = :Promocao",
                p);
            // Takes over only the items that the target branch has in PEC_ITEM_REVENDA, so a copy
            // can have fewer items than its source, or none. QTD_VENDIDA is copied with its
            // current value and does not restart at zero.
            db.Execute(
                "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PCT_PROMOCAO, "
                "PRECO_PROMOCAO, QTD_VENDIDA) select I.EMPRESA, :Destino, :Numero, I.ITEM_ESTOQUE, "
                "I.PCT_PROMOCAO, I.PRECO_PROMOCAO, I.QTD_VENDIDA from PEC_ITEM_PROMOCAO I where I.EMPRESA = "
                ":Empresa and I.REVENDA = :Revenda and I.PROMOCAO = :Promocao and exists (select 1 from "
                "PEC_ITEM_REVENDA V where V.EMPRESA = I.EMPRESA and V.REVENDA = :Destino and V.ITEM_ESTOQUE "
                "= I.ITEM_ESTOQUE)",
                p);
        }
    };
    try {
        // A failure at one target also removes the copies already made for the earlier ones. A
        // repeated run searches for free numbers again, so it takes account of promotions created
        // in the meantime.
        db::RunInTransaction(db, copia,
                             {.retryConflictsFor = std::chrono::seconds(10), .savepointInCallersTransaction = true});
        return true;
    } catch (const std::exception& e) {
        RegistraErro("DuplicaPromocao: " + std::string(e.what()), "udmPecaServer", e.what(), "",
                     "Erro ao duplicar a promoção");
        return false;
    }
}

}  // namespace dms
