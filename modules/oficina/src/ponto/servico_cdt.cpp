// The time clock's service lines and the deletion of entries: a new service
// of an order created for a mechanic (requested-service line, order line and
// the mechanic's link, written together), the deletion of an entry with the
// line it leaves empty and its deletion record, and the contract queries,
// which have no behaviour here.
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "ponto.h"
#include "../modulos_sessao.h"

namespace dms {

using namespace oficina::ponto;

namespace {

using oficina::Geral;

// A statement whose failure turns the answer false without ending the call.
bool Grava(db::Connection& db, std::string_view sql, const db::Params& p) {
    // Only database errors become false. Anything else passes through to the caller's catch, which
    // rolls back.
    try {
        db.Execute(sql, p);
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace

// Returns false when the order or service is unknown or an insert fails, and throws when its own
// transaction can't start or commit. Inside a transaction opened by the caller nothing is undone
// here: on false, the rollback is the caller's to do.
bool TdmOficinaServer::GravaServico(int Empresa, int Revenda, int Nro_OS, int Mecanico, int Servico,
                                    int Executado_Secao, int Nro_Solicitacao, const std::string& Tipo_Servico,
                                    const std::string& Descricao, const std::string& ObsMecanico, double Quantidade,
                                    double Val_Unitario, int& Nro_Lancamento, bool UtilizarTransacao,
                                    transport::Callback* cbPfMensagem) {
    db::Connection& db = Db();
    const std::optional<int> contato =
        db.Query("select CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
                 ":NroOS",
                 {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", Nro_OS}})
            .OptionalScalar<int>();
    // No order: nothing is written.
    if (!contato) return false;

    // A request number of 0 asks for the lowest request of the order's contact with the same
    // service type. If there is none, the number stays 0 and the rows are written with it.
    if (Nro_Solicitacao == 0)
        Nro_Solicitacao = db.Query("select min(NRO_SOLICITACAO) from OFI_SOLICITACAO where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and CONTATO = :Contato and TIPO_SERVICO = :Tipo",
                                   {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", *contato}, {"Tipo", Tipo_Servico}})
                              .OptionalScalar<int>()
                              .value_or(0);
    const std::optional<int> tipoRequisicao =
        db.Query("select s.TIPO_REQUISICAO from OFI_SERVICO s join OFI_MAODEOBRA m on m.EMPRESA = s.EMPRESA and "
                 "m.MAODEOBRA = s.MAODEOBRA where s.EMPRESA = :Empresa and s.SERVICO = :Servico",
                 {{"Empresa", Empresa}, {"Servico", Servico}})
            .OptionalScalar<int>();
    // Whether the service exists is asked separately, so the answer doesn't depend on what
    // TIPO_REQUISICAO holds.
    const bool servicoConhecido =
        db.Query("select 1 from OFI_SERVICO s join OFI_MAODEOBRA m on m.EMPRESA = s.EMPRESA and m.MAODEOBRA = "
                 "s.MAODEOBRA where s.EMPRESA = :Empresa and s.SERVICO = :Servico",
                 {{"Empresa", Empresa}, {"Servico", Servico}})
            .FirstRow()
            .has_value();

    // Called alone, the three rows are written in a transaction of their own.
    TdmConexaoServer* conexao = dmConexaoServer;
    // Decided before anything starts and kept to the end: only the call that opened the
    // transaction may commit it or roll it back.
    const bool propria = !db.InTransaction();
    // The connection object is needed only when the transaction is this method's own. Each later
    // use of it is also behind propria, so a null one is never dereferenced.
    if (propria && (!conexao || !conexao->IniciaTransacao()))
        throw std::runtime_error(conexao ? conexao->GetMensagemErro() : "Sem conexão com o banco de dados.");
    // Inside the method's own transaction the numbers must come through the same connection,
    // whatever the caller asked. In a caller's transaction the parameter decides.
    const bool naTransacao = UtilizarTransacao || propria;
    try {
        const auto numero = [&](const char* tabela, const std::string& chave) {
            return naTransacao ? Geral(*this).BuscaProximoNumeroTran(&db, Empresa, Revenda, tabela, chave, 1)
                               : Geral(*this).BuscaProximoNumero(Empresa, Revenda, tabela, chave, cbPfMensagem, 1);
        };
        // Request lines are numbered within contact and request: contact 120 with request 2 uses
        // the key "120|2". The order line further down is numbered within the order alone.
        const int lancamentoSol = numero("OFI_SERVICO_SOLICITADO", fmt::format("{}|{}", *contato, Nro_Solicitacao));
        bool ok = Grava(
            db,
            "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
            "NRO_LANCAMENTO, SITUACAO, MECANICO, SERVICO, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, PER_DESCONTO, "
            "VAL_AJUSTADO, TIPO_DESCONTO, AGENDADO, DESCRICAO) values (:Empresa, :Revenda, :Contato, :Solicitacao, "
            ":Solicitacao, :Lancamento, 2, :Mecanico, :Servico, :Quantidade, :Unitario, 0, 0, 0, 'N', 'N', :Descricao)",
            {{"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Contato", *contato},
             {"Solicitacao", Nro_Solicitacao},
             {"Lancamento", lancamentoSol},
             {"Mecanico", Mecanico},
             {"Servico", Servico},
             {"Quantidade", Quantidade},
             {"Unitario", Val_Unitario},
             {"Descricao", Descricao}});
        // Filled before the insert, so the caller can receive a number even when the answer is
        // false. Use it only after true.
        Nro_Lancamento = numero("OFI_SERVICO_OS", std::to_string(Nro_OS));
        // An unknown service skips this insert and makes the answer false. The closing "&& ok"
        // comes last on purpose: the insert is still tried after an earlier failure, and that
        // failure isn't forgotten.
        ok = servicoConhecido &&
             Grava(db,
                   "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
                   "NRO_LANCAMENTO_SOL, MECANICO, SERVICO, TIPO_SERVICO, OBS_MECANICO, QUANTIDADE, VAL_DESCONTO, "
                   "PER_DESCONTO, VAL_SERVICO, TIPO_DESCONTO, TIPO_REQUISICAO, SITUACAO, DESCRICAO) values (:Empresa, "
                   ":Revenda, :NroOS, :Lancamento, :Contato, :Solicitacao, :LancamentoSol, :Mecanico, :Servico, "
                   ":Tipo, :Obs, :Quantidade, 0, 0, :Valor, 'N', :Requisicao, 'O', :Descricao)",
                   {{"Empresa", Empresa},
                    {"Revenda", Revenda},
                    {"NroOS", Nro_OS},
                    {"Lancamento", Nro_Lancamento},
                    {"Contato", *contato},
                    {"Solicitacao", Nro_Solicitacao},
                    {"LancamentoSol", lancamentoSol},
                    {"Mecanico", Mecanico},
                    {"Servico", Servico},
                    {"Tipo", Tipo_Servico},
                    {"Obs", ObsMecanico},
                    {"Quantidade", Quantidade},
                    {"Valor", Val_Unitario},
                    {"Requisicao", tipoRequisicao},
                    {"Descricao", Descricao}}) &&
             ok;
        // Tried whatever happened to the two rows before it; ok only stays true when all three
        // were written.
        ok = Grava(db,
                   "insert into OFI_MECANICO_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, MECANICO, "
                   "EXECUTADO_SECAO) values (:Empresa, :Revenda, :NroOS, :Lancamento, :Mecanico, :Secao)",
                   {{"Empresa", Empresa},
                    {"Revenda", Revenda},
                    {"NroOS", Nro_OS},
                    {"Lancamento", Nro_Lancamento},
                    {"Mecanico", Mecanico},
                    {"Secao", Executado_Secao}}) &&
             ok;
        // Done before the commit, so in the method's own transaction the order's change date and
        // the new rows stand or fall together.
        if (ok) AtualizaDataAlteracaoOS(std::to_string(Empresa), std::to_string(Revenda), std::to_string(Nro_OS), false);
        if (propria) {
            if (ok) {
                // A failed commit is thrown to the catch below, which rolls back if the
                // transaction is still open.
                if (!conexao->ComitaTransacao()) throw std::runtime_error(conexao->GetMensagemErro());
            } else {
                conexao->RollbackTransacao();
            }
        }
        return ok;
    } catch (...) {
        // The transaction may already have ended when the exception arrives, so its state is
        // checked before the rollback. The exception then goes on to the caller.
        if (propria && conexao->EmTransacao()) conexao->RollbackTransacao();
        throw;
    }
}

bool TdmOficinaServer::ExcluiLancamentoCDT(int Empresa, int Revenda, int Mecanico, int Sequencia,
                                           const std::string& Dta_Inicio, transport::Callback* /*cbPfMensagem*/) {
    db::Connection& db = Db();
    TdmConexaoServer* conexao = dmConexaoServer;
    // Read before the transaction starts, so a malformed date throws with nothing to undo.
    const Instante inicio = LeDataHora(Dta_Inicio);
    // Unlike GravaServico, this always starts a transaction and doesn't look for one already open.
    if (!conexao || !conexao->IniciaTransacao())
        throw std::runtime_error(conexao ? conexao->GetMensagemErro() : "Sem conexão com o banco de dados.");
    try {
        const db::Params chave{{"Empresa", Empresa},
                               {"Revenda", Revenda},
                               {"Mecanico", Mecanico},
                               {"Inicio", Parametro(inicio)},
                               {"Sequencia", Sequencia}};
        // Has to run before the delete: the order line is reached through the entry's own row, and
        // its keys, status and end are needed afterwards. An entry without an order line gives no
        // row.
        const std::optional<db::Row> r =
            db.Query("select s.NRO_OS, s.NRO_LANCAMENTO, s.CONTATO, s.NRO_SOLICITACAO, s.NRO_LANCAMENTO_SOL, "
                     "s.SITUACAO, c.DTA_ENCERRAMENTO from OFI_CDT c join OFI_SERVICO_OS s on s.EMPRESA = c.EMPRESA and "
                     "s.REVENDA = c.REVENDA and s.NRO_OS = c.NRO_OS and s.NRO_LANCAMENTO = c.NRO_LANCAMENTO where "
                     "c.EMPRESA = :Empresa and c.REVENDA = :Revenda and c.MECANICO = :Mecanico and c.DTA_INICIO = "
                     ":Inicio and c.SEQUENCIA = :Sequencia",
                     chave)
                .FirstRow();
        const int nroOS = r ? (*r)["NRO_OS"].AsInteger() : 0;
        const int lancamento = r ? (*r)["NRO_LANCAMENTO"].AsInteger() : 0;
        const Instante fim = r ? Valor((*r)["DTA_ENCERRAMENTO"]) : 0;
        CodigoRegistroExcluido = Dta_Inicio + "-" + kdt::FormatDateTime("hh:nn:ss", ParaDataHora(fim)) + " " +
                                 std::to_string(nroOS) + "-" + std::to_string(lancamento);

        // Runs even when the query above found nothing. Deleting no row is not a database error,
        // so ok stays true in that case.
        bool ok = Grava(db,
                        "delete from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico "
                        "and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
                        chave);
        // The order line is considered for removal only when the entry had one and its status
        // isn't "N".
        if (ok && r && kdt::Trim((*r)["SITUACAO"].AsString()) != "N") {
            const db::Params linha{{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", nroOS}, {"Lancamento", lancamento}};
            // Asked after the delete, so the removed entry no longer counts. An entry of any
            // mechanic on the same line is enough to keep it.
            const bool restam = db.Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                         "NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento",
                                         linha)
                                    .FirstRow()
                                    .has_value();
            if (!restam) {
                db::Params mecanico = linha;
                mecanico.Add("Mecanico", Mecanico);
                // Removes the link of this mechanic only. As in GravaServico, "&& ok" at the end
                // lets each delete run while keeping an earlier failure.
                ok = Grava(db,
                           "delete from OFI_MECANICO_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento and MECANICO = :Mecanico",
                           mecanico) && ok;
                ok = Grava(db,
                           "delete from OFI_PROGRAMACAO_OFICINA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "NRO_OS = :NroOS and NRO_LANCAMENTO_OS = :Lancamento",
                           linha) && ok;
                // The order line goes after the link and schedule rows that carry its number.
                ok = Grava(db,
                           "delete from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
                           ":NroOS and NRO_LANCAMENTO = :Lancamento",
                           linha) && ok;
                // The order line is already gone here, so the keys of its request line come from
                // the row read at the start.
                ok = Grava(db,
                           "delete from OFI_SERVICO_SOLICITADO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "CONTATO = :Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :LancamentoSol",
                           {{"Empresa", Empresa},
                            {"Revenda", Revenda},
                            {"Contato", (*r)["CONTATO"].AsInteger()},
                            {"Solicitacao", (*r)["NRO_SOLICITACAO"].AsInteger()},
                            {"LancamentoSol", (*r)["NRO_LANCAMENTO_SOL"].AsInteger()}}) && ok;
            }
        }
        // The deletion record goes with the deletion: when it cannot be
        // written, nothing is deleted.
        if (ok) {
            // An error while writing the record only sets ok to false: the caller gets false after
            // the rollback, not an exception.
            try {
                GravaLogExclusaoCDT();
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (ok) {
            if (!conexao->ComitaTransacao()) throw std::runtime_error(conexao->GetMensagemErro());
        } else {
            // After a rollback nothing was deleted, so the code must not go on naming an entry as
            // deleted. On success it keeps its value after the call.
            CodigoRegistroExcluido.clear();
            conexao->RollbackTransacao();
        }
        return ok;
    } catch (...) {
        CodigoRegistroExcluido.clear();
        if (conexao->EmTransacao()) conexao->RollbackTransacao();
        throw;
    }
}

// A fixed answer, whatever the arguments: the parameters are unnamed because none is read.
bool TdmOficinaServer::ItemPertenceContrato(int, int, int, int, int, int) { return false; }

bool TdmOficinaServer::ServicoPertenceContrato(int, int, int, int, int, int) { return false; }

bool TdmOficinaServer::PossuiContratadosRevisaoNaMedida(int, int, int, std::string& sPfContratos) {
    // Emptied so that a text left from an earlier call isn't taken for a list of contracts.
    sPfContratos.clear();
    return false;
}

bool TdmOficinaServer::PossuiRevisaoNaMedida(int, int, int, int) { return false; }

bool TdmOficinaServer::PossuiKitsContratados(int, int, std::int64_t, const std::string&, std::string& sPfKitsContratados) {
    // Cleared for the same reason as the list of contracts above: false always comes with an empty
    // text.
    sPfKitsContratados.clear();
    return false;
}

}  // namespace dms
