// The renegotiation steps on Scania warranty claims (R.R.): restoring the
// situation a claim had before "AT", and deleting the open claims of the
// order's warranty requests (refusing one that is not open). Both run in the
// caller's transaction on the session's connection.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "lista_solicitacoes.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// Situation codes as stored in COD_SITUACAO_RR; the numeric ID_SITUACAO_RR is looked up through
// that table and not fixed in the code.
constexpr const char* kSituacaoAberta = "A";
constexpr const char* kSituacaoAT = "AT";

// The claim's detail tables, emptied in this order before the claim itself.
constexpr const char* kTabelasDaGarantia[] = {
    "SCA_DADOS_GARANTIA_ATUALIZACAO", "SCA_DADOS_GARANTIA_DESMEMBRA",   "SCA_DADOS_GARANTIA_PROD_FATOR",
    "SCA_DADOS_GARANTIA_PRODUTOS",    "SCA_DADOS_GARANTIA_RECLAMACAO", "SCA_DADOS_GARANTIA_RECLAMACAO2",
    "SCA_DADOS_GARANTIA",
};

using oficina::Geral;

}  // namespace

// Restores by appending a history row with the earlier situation, never by changing or deleting
// the "AT" row. A database error gives false, which RenegociacaoOS records while it carries on.
// The connection argument is ignored in favour of Db(), and Aplicacao must be set, as it is used
// without a test.
bool TdmOficinaServer::RestauraSituacaoRRScania(db::Connection*, int NroOs, int NroSolicitacao) {
    try {
        const int empresa = Aplicacao->Empresa();
        const int revenda = Aplicacao->Revenda();
        const std::optional<int> garantia =
            Db().Query("select max(ID_GARANTIA) from SCA_DADOS_GARANTIA where EMPRESA = :Empresa and REVENDA = "
                       ":Revenda and NRO_OS = :NroOs and NRO_SOLICITACAO = :Solicitacao",
                       {{"Empresa", empresa}, {"Revenda", revenda}, {"NroOs", NroOs}, {"Solicitacao", NroSolicitacao}})
                .OptionalScalar<int>();
        // An order and request without a claim have nothing to restore, and this counts as success
        // so that the renegotiation is not failed for it.
        if (!garantia) return true;

        // The situation before "AT": that of the newest history row of
        // another code; else the open situation.
        int situacao = Db().Query("select A.ID_SITUACAO_RR from SCA_DADOS_GARANTIA_ATUALIZACAO A where "
                                  "A.ID_GARANTIA_ATUALIZA = (select max(H.ID_GARANTIA_ATUALIZA) from "
                                  "SCA_DADOS_GARANTIA_ATUALIZACAO H join SCA_CAD_SITUACAO_RR S on S.ID_SITUACAO_RR = "
                                  "H.ID_SITUACAO_RR where H.ID_GARANTIA = :Garantia and S.COD_SITUACAO_RR <> :AT)",
                                  {{"Garantia", *garantia}, {"AT", kSituacaoAT}})
                           .OptionalScalar<int>()
                           .value_or(0);
        // Zero doubles as "not found" for the history lookup. With rows 10 in "A" and 11 in "AT",
        // the lookup picks row 10 and this step is skipped; with only "AT" rows the open situation
        // is taken.
        if (situacao == 0)
            situacao = Db().Query("select ID_SITUACAO_RR from SCA_CAD_SITUACAO_RR where COD_SITUACAO_RR = :Aberta",
                                  {{"Aberta", kSituacaoAberta}})
                           .OptionalScalar<int>()
                           .value_or(0);

        TdmGeralServer& geral = Geral(*this);
        // Two numbers from the same table name under different keys: the row's id under the column
        // name, and its position in the claim's history under the claim's own number, so claim 57
        // asks with "57".
        const int id = geral.BuscaProximoNumeroTran(nullptr, empresa, revenda, "SCA_DADOS_GARANTIA_ATUALIZACAO",
                                                    "ID_GARANTIA_ATUALIZA", 1);
        const int sequencia = geral.BuscaProximoNumeroTran(nullptr, empresa, revenda, "SCA_DADOS_GARANTIA_ATUALIZACAO",
                                                           std::to_string(*garantia), 1);
        // ExcluiDadosGarantiaScania reads the row with the highest SEQUENCIA as the claim's
        // current situation, so the sequence written here matters as much as the situation.
        Db().Execute("insert into SCA_DADOS_GARANTIA_ATUALIZACAO (ID_GARANTIA_ATUALIZA, ID_GARANTIA, SEQUENCIA, "
                     "ID_SITUACAO_RR, DTA_CADASTRO, USUARIO_CADASTRO) values (:Id, :Garantia, :Sequencia, :Situacao, "
                     ":Cadastro, :Usuario)",
                     {{"Id", id},
                      {"Garantia", *garantia},
                      {"Sequencia", sequencia},
                      {"Situacao", situacao},
                      {"Cadastro", db::Value::DateTime(kdt::Now())},
                      {"Usuario", Aplicacao->Usuario()}});
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

// Has three outcomes: true when all selected claims were deleted or none was found, false on a
// database error, and a runtime_error for a claim that is not open. That last one is not caught
// here, so it reaches the caller with its message for the user.
bool TdmOficinaServer::ExcluiDadosGarantiaScania(db::Connection*, int NroOs, const std::string& Solicitacoes) {
    const bool porSolicitacao = Geral(*this).EncerrarOSPorSolicitacaoScania();
    try {
        db::Params p{{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"NroOs", NroOs}};
        // The left joins keep a claim that has no history row in the result; inner joins would
        // drop it unnoticed and leave it undeleted.
        std::string sql =
            "select G.ID_GARANTIA, G.NRO_RR, S.COD_SITUACAO_RR, S.DESC_SITUACAO_RR from SCA_DADOS_GARANTIA G join "
            "OFI_ORDEM_SERVICO O on O.EMPRESA = G.EMPRESA and O.REVENDA = G.REVENDA and O.NRO_OS = G.NRO_OS join "
            "OFI_SOLICITACAO SO on SO.EMPRESA = O.EMPRESA and SO.REVENDA = O.REVENDA and SO.CONTATO = O.CONTATO and "
            "SO.NRO_SOLICITACAO = G.NRO_SOLICITACAO left join SCA_DADOS_GARANTIA_ATUALIZACAO A on A.ID_GARANTIA = "
            "G.ID_GARANTIA and A.SEQUENCIA = (select max(A2.SEQUENCIA) from SCA_DADOS_GARANTIA_ATUALIZACAO A2 where "
            "A2.ID_GARANTIA = G.ID_GARANTIA) left join SCA_CAD_SITUACAO_RR S on S.ID_SITUACAO_RR = A.ID_SITUACAO_RR "
            "where G.EMPRESA = :Empresa and G.REVENDA = :Revenda and G.NRO_OS = :NroOs and SO.TIPO_SERVICO_OS = 'G'";
        // Only when closing by request does the list narrow the claims; otherwise Solicitacoes is
        // ignored and the claims of all the order's warranty requests are taken.
        if (porSolicitacao) {
            std::vector<int> lista = oficina::scania::NumerosDaLista(Solicitacoes);
            // An empty list would produce "in ()", which is not valid SQL; -1 keeps the statement
            // valid and stands for no request, so nothing is deleted.
            if (lista.empty()) lista.push_back(-1);
            sql += " and G.NRO_SOLICITACAO in (" + oficina::scania::MarcadoresDaLista(lista, p) + ")";
        }
        for (const db::Row& rr : Db().Query(sql + " order by G.ID_GARANTIA", p).Rows()) {
            const std::string codigo = kdt::Trim(rr["COD_SITUACAO_RR"].AsString());
            // Checked claim by claim in ID_GARANTIA order, not for all beforehand. If claim 5 is
            // open and claim 7 is not, the rows of 5 are already deleted when 7 throws, so the
            // caller has to roll back.
            if (codigo != kSituacaoAberta)
                throw std::runtime_error("R.R. " + kdt::Trim(rr["NRO_RR"].AsString()) +
                                         " não está aberta. É necessário cancelar manualmente a R.R., antes de "
                                         "renegociar.\r\n\r\nSituação atual: " +
                                         codigo + "-" + kdt::Trim(rr["DESC_SITUACAO_RR"].AsString()));
            // The first table emptied holds the history that the situation comes from, so the
            // check above has to come before these deletes.
            for (const char* tabela : kTabelasDaGarantia)
                Db().Execute(fmt::format("delete from {} where ID_GARANTIA = :Garantia", tabela),
                             {{"Garantia", rr["ID_GARANTIA"].AsInteger()}});
        }
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace dms
