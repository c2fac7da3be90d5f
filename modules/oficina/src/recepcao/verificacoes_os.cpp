// Questions the workshop client asks while it handles a service order:
// whether a contact has warranty requests (and an automaker recall among
// them), whether the branch blocks budgets without payment for a type letter
// and which type letter a service line of an order belongs to. They only
// read.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"

namespace dms {

// The return value and sPfTemRecall answer two questions from one query: true with "N" means that
// there are warranty requests but no recall among them.
bool TdmOficinaServer::VerificaSolicitacaoGarantiaFCA(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                      std::string& sPfTemRecall) {
    // Set before the query so that a contact without requests also gets a definite answer, not the
    // caller's old text.
    sPfTemRecall = "N";
    bool temGarantia = false;
    // A null SITUACAO is read as 0. Without the coalesce the comparison with null would be unknown
    // and the request would drop out of the result.
    for (const db::Row& row :
         Db().Query("select GAR_RECALL_FCA from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "CONTATO = :Contato and coalesce(SITUACAO, 0) <> :Cancelada and TIPO_SERVICO_OS = :Garantia",
                    {{"Empresa", iPfEmpresa},
                     {"Revenda", iPfRevenda},
                     {"Contato", iPfContato},
                     {"Cancelada", oficina::situacao_solicitacao::kCancelada},
                     {"Garantia", std::string(oficina::Letra(oficina::TipoServicoOS::Garantia))}})
             .Rows()) {
        // The loop does not stop at the first row, because the recall may be on a later one: rows
        // "N", "S", "N" give true and "S".
        temGarantia = true;
        if (row["GAR_RECALL_FCA"].AsString() == "S") sPfTemRecall = "S";
    }
    return temGarantia;
}

// Two levels decide: the general flag of the session's branch must be "S", and so must the flag of
// the type asked about. A letter that matches none of the types below is not blocked.
bool TdmOficinaServer::VerificaParBloqOrcaSPagto(const std::string& pTipoServicoOS) {
    std::optional<db::Row> row =
        Db().Query("select BLOQUEAR_ORCAMENTO_S_PGTO, BLOQUEAR_ORCAMENTO_S_PGTO_EXT, BLOQUEAR_ORCAMENTO_S_PGTO_REV, "
                   "BLOQUEAR_ORCAMENTO_S_PGTO_INT, BLOQUEAR_ORCAMENTO_S_PGTO_GAR from OFI_PARAMETRO where "
                   "EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
            .FirstRow();
    // A branch without a parameter row blocks nothing. The return here also guarantees that the
    // row exists when bloqueia reads it.
    if (!row || (*row)["BLOQUEAR_ORCAMENTO_S_PGTO"].AsString() != "S") return false;
    auto bloqueia = [&](const char* coluna) { return (*row)[coluna].AsString() == "S"; };
    using Tipo = oficina::TipoServicoOS;
    auto tipo = [&](Tipo t) { return pTipoServicoOS == oficina::Letra(t); };
    // The warranty column governs two letters, but the Scania contract letter counts only when the
    // session's brand is Scania. Under another brand that letter gives false even with the column
    // at "S".
    return (bloqueia("BLOQUEAR_ORCAMENTO_S_PGTO_EXT") && tipo(Tipo::Externo)) ||
           (bloqueia("BLOQUEAR_ORCAMENTO_S_PGTO_REV") && tipo(Tipo::Revisao)) ||
           (bloqueia("BLOQUEAR_ORCAMENTO_S_PGTO_INT") && tipo(Tipo::Interno)) ||
           (bloqueia("BLOQUEAR_ORCAMENTO_S_PGTO_GAR") &&
            (tipo(Tipo::Garantia) || (Aplicacao->Marca() == oficina::kMarcaScania && tipo(Tipo::ContratoScania))));
}

// The type letter is not taken from the line itself but from its service type, matched within the
// line's own company and branch. An unknown order or line gives an empty string, not an error.
std::string TdmOficinaServer::BuscaTipoLctoOS(int iPfEmpresa, int iPfRevenda, int iPfNroOS, int iPfNroLancamento) {
    return Db()
        .Query("select T.TIPO_SERVICO_OS from OFI_SERVICO_OS S join OFI_TIPO_SERVICO T on T.EMPRESA = S.EMPRESA and "
               "T.REVENDA = S.REVENDA and T.TIPO_SERVICO = S.TIPO_SERVICO where S.EMPRESA = :Empresa and "
               "S.REVENDA = :Revenda and S.NRO_OS = :NroOS and S.NRO_LANCAMENTO = :Lancamento",
               {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"NroOS", iPfNroOS}, {"Lancamento", iPfNroLancamento}})
        .OptionalScalar<std::string>()
        .value_or("");
}

}  // namespace dms
