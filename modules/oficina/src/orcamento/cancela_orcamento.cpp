// The service advisor cancels a workshop budget: the parts requested under
// it lose their reservations, pending-part requests and stock commitments, a
// copy of them stays with the budget, the requests are detached from it and
// an after-sales contact is recorded; all in one transaction, committed only
// when every step succeeded and the stock stayed consistent. Also the
// registries the reception screen refreshes in one call.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../oficina_ct/oficina_ct_server.h"
#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/transport/callback.h"

namespace dms {

namespace {

namespace peca = oficina::situacao_peca_solicitada;

// Stock quantities are kept with four decimals: a difference below that is
// no quantity at all.
double NaEscalaDoEstoque(double quantidade) { return std::round(quantidade * 10000) / 10000; }

// A caller may pass no callback; the message is then dropped and the result of the cancellation is
// the same.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The brackets take either the public code of a stock item, from Executa, or the budget number,
// when DesvinculaOrcamento fails.
std::string ErroDescompromete(const std::string& item) {
    return fmt::format("mtError#$#[Erro 2422] Orçamento não cancelado. Erro ao descomprometer o item [{}].", item);
}

// One cancellation: the company and branch in use and what the run found.
class Cancelamento {
public:
    // Holds references to the module and its connection, so it must not outlive the call that
    // created it. Company and branch arrive already resolved: -1 has no special meaning in here.
    Cancelamento(TdmOficinaCTServer& m, int empresa, int revenda, int contato, int orcamento,
                 transport::Callback* cb)
        : m_(m), db_(m.Db()), e_(empresa), r_(revenda), contato_(contato), orcamento_(orcamento), cb_(cb) {}

    // Ends in one of three ways: true after the commit, false after a rollback when a step marked
    // the run as failed, or an exception, also after a rollback, when a read or the commit itself
    // fails. The steps report through integro_ and estoqueConsistente_ instead of return values,
    // so the decision is taken once, after both have run.
    bool Executa() {
        TdmConexaoServer* conexao = m_.dmConexaoServer;
        if (!conexao || !conexao->IniciaTransacao())
            throw std::runtime_error(conexao ? conexao->GetMensagemErro() : "Sem conexão com o banco de dados.");
        try {
            // The order of these two matters. Libera finds the parts through the NRO_ORCAMENTO of
            // their requests, which DesvinculaOrcamento clears, and the copy made there must take
            // the parts in the state Libera leaves them in.
            Libera();
            DesvinculaOrcamento();
            // Rolls back before sending the message, so the client's callback does not run with
            // this transaction still open.
            if (!(integro_ && estoqueConsistente_)) {
                conexao->RollbackTransacao();
                Envia(cb_, ErroDescompromete(item_));
                return false;
            }
            if (!conexao->ComitaTransacao()) throw std::runtime_error(conexao->GetMensagemErro());
        } catch (...) {
            // The transaction may already be over here, for instance when the callback throws
            // after the rollback above, so it is rolled back only if it is still open.
            if (conexao->EmTransacao()) conexao->RollbackTransacao();
            throw;
        }
        // Stands outside the try block because the transaction has ended: an error raised here
        // reaches the caller but no longer undoes the cancellation.
        RegistraContatoPosVenda();
        return true;
    }

private:
    db::Params Chave() const { return {{"Empresa", e_}, {"Revenda", r_}, {"Contato", contato_}}; }
    db::Params ChaveOrcamento() const {
        db::Params p = Chave();
        p.Add("Orcamento", orcamento_);
        return p;
    }

    // A write whose failure marks the run failed while the run goes on.
    void Guarda(const std::string& sql, const db::Params& p) {
        // Keeps the exception from leaving, so the remaining parts are still handled and each
        // failing statement gets its own log entry. Nothing written is kept in that case, since
        // Executa rolls back once integro_ is false. Reads do not pass through here: a failing
        // query ends the run.
        try {
            db_.Execute(sql, p);
        } catch (const std::exception& e) {
            integro_ = false;
            m_.RegistraErro(fmt::format("CancelaOrcamento: {}", e.what()), "CancelaOrcamento", e.what(), sql, "");
        }
    }

    // Steps 2 to 4: the budget cancelled, its requested parts released.
    void Libera() {
        // Only "S" turns this on; a branch without a parameter row counts as off, and the
        // committed quantities are then left alone.
        const bool comprometePendente =
            db_.Query("select COMPROMETE_ITEM_PENDENTE from PEC_PARAMETRO where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda",
                      {{"Empresa", e_}, {"Revenda", r_}})
                .OptionalScalar<std::string>()
                .value_or("") == "S";
        Guarda("update OFI_ORCAMENTO set SITUACAO = :Cancelado where EMPRESA = :Empresa and REVENDA = :Revenda and "
               "CONTATO = :Contato and NRO_ORCAMENTO = :Orcamento",
               [&] {
                   db::Params p = ChaveOrcamento();
                   p.Add("Cancelado", oficina::situacao_atendimento::kCancelado);
                   return p;
               }());

        // Takes the parts that have moved past the requested state, in requests of this budget
        // that are not cancelled; a request with a null state counts as 0. The left join keeps a
        // part whose stock item is not found, with a null public code. All rows are in memory
        // before the loop starts, so changing SITUACAO inside it does not affect what is read.
        db::Params leitura = ChaveOrcamento();
        leitura.Add("Solicitada", peca::kSolicitada);
        leitura.Add("Cancelada", oficina::situacao_solicitacao::kCancelada);
        const std::vector<db::Row> pecas =
            db_.Query("select P.CONTATO, P.NRO_SOLICITACAO, P.NRO_LANCAMENTO, P.SITUACAO, P.ITEM_ESTOQUE, "
                      "P.QUANTIDADE, P.QTD_ALOCADA, I.ITEM_ESTOQUE_PUB from OFI_PECA_SOLICITADA P join "
                      "OFI_SOLICITACAO S on S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = "
                      "P.CONTATO and S.NRO_SOLICITACAO = P.NRO_SOLICITACAO left join PEC_ITEM_ESTOQUE I on "
                      "I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = P.ITEM_ESTOQUE where P.EMPRESA = :Empresa and "
                      "P.REVENDA = :Revenda and P.CONTATO = :Contato and P.SITUACAO > :Solicitada and "
                      "coalesce(S.SITUACAO, 0) <> :Cancelada and S.NRO_ORCAMENTO = :Orcamento order by "
                      "P.NRO_SOLICITACAO, P.NRO_LANCAMENTO",
                      leitura)
                .Rows();
        for (const db::Row& p : pecas) {
            const db::Params linha{{"Empresa", e_},
                                   {"Revenda", r_},
                                   {"Contato", p["CONTATO"].AsInteger()},
                                   {"Solicitacao", p["NRO_SOLICITACAO"].AsInteger()},
                                   {"Lancamento", p["NRO_LANCAMENTO"].AsInteger()}};
            Guarda("delete from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                   ":Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :Lancamento",
                   linha);
            db::Params solicitada = linha;
            solicitada.Add("Solicitada", peca::kSolicitada);
            Guarda("update OFI_PECA_SOLICITADA set SITUACAO = :Solicitada where EMPRESA = :Empresa and REVENDA = "
                   ":Revenda and CONTATO = :Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = "
                   ":Lancamento",
                   solicitada);

            const int item = p["ITEM_ESTOQUE"].AsInteger();
            // This is the state read before the loop. The table already says requested by now, so
            // reading it again would hide that the part was reserved and its stock would not be
            // released.
            const int situacao = p["SITUACAO"].AsInteger();
            if (situacao == peca::kReservada || situacao == peca::kReservadaOrcamento) {
                // The parts service refuses a move it cannot make with an
                // error of its own: a failed release either way.
                try {
                    // The allocated quantity goes in with its sign reversed: a part with
                    // QTD_ALOCADA 3 is moved by -3. The call receives this run's connection, and
                    // an answer below zero is a failure.
                    if (m_.dmGeralServer->MovimentaItem(&db_, e_, r_, item, "ORCADA", "OFICINA",
                                                        -p["QTD_ALOCADA"].AsFloat(), false) < 0)
                        integro_ = false;
                } catch (const std::exception& e) {
                    integro_ = false;
                    m_.RegistraErro(fmt::format("CancelaOrcamento: {}", e.what()), "CancelaOrcamento", e.what(), "",
                                    "");
                }
            }

            // Each part overwrites the code, so after the loop it is that of the last part read,
            // unless DesvinculaOrcamento finds one still reserved.
            item_ = p["ITEM_ESTOQUE_PUB"].AsString();
            // Read after the release, so the quantities include the move just made. An item
            // without a row in this branch skips both checks below.
            const std::optional<db::Row> estoque =
                db_.Query("select QTD_ORCADA, QTD_COMPROMETIDA from PEC_ITEM_REVENDA where EMPRESA = :Empresa and "
                          "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                          {{"Empresa", e_}, {"Revenda", r_}, {"Item", item}})
                    .FirstRow();
            // Rounding keeps floating-point residue from failing the run: -0.00004 becomes zero
            // and passes, while -0.0001 marks the stock as inconsistent. Later parts cannot set
            // the flag back to true.
            if (estoque && NaEscalaDoEstoque((*estoque)["QTD_ORCADA"].AsFloat()) < 0) estoqueConsistente_ = false;
            // Applies to reserved and unreserved parts alike and takes off the requested quantity,
            // not the allocated one: with 5 committed and a part of 2, 3 remain.
            if (estoque && comprometePendente && NaEscalaDoEstoque((*estoque)["QTD_COMPROMETIDA"].AsFloat()) > 0)
                Guarda("update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = QTD_COMPROMETIDA - :Quantidade where "
                       "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                       {{"Quantidade", p["QUANTIDADE"].AsFloat()}, {"Empresa", e_}, {"Revenda", r_}, {"Item", item}});
        }
    }

    // Step 5, one block: its first error ends it.
    void DesvinculaOrcamento() {
        // Declared outside the try block so that the handler can log the statement that was
        // running when the error came.
        std::string sql;
        try {
            // Filtered by attendance, not by budget, and limited to payment conditions that exist
            // for the company.
            sql = "delete from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                  ":Contato and CONDICAO in (select CONDICAO from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa)";
            db_.Execute(sql, Chave());

            db::Params reservada = ChaveOrcamento();
            reservada.Add("Reservada", peca::kReservada);
            reservada.Add("ReservadaOrcamento", peca::kReservadaOrcamento);
            sql = "select I.ITEM_ESTOQUE_PUB from OFI_PECA_SOLICITADA P join OFI_SOLICITACAO S on "
                  "S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = P.CONTATO and S.NRO_SOLICITACAO = "
                  "P.NRO_SOLICITACAO left join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = "
                  "P.ITEM_ESTOQUE where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato and "
                  "S.NRO_ORCAMENTO = :Orcamento and P.SITUACAO in (:Reservada, :ReservadaOrcamento)";
            // Checks Libera's work: no part of the budget may still be reserved. Cancelled
            // requests are included here, though Libera skips them. A hit does not stop the block;
            // it makes Executa roll everything back and name this part.
            if (std::optional<db::Row> ainda = db_.Query(sql, reservada).FirstRow()) {
                item_ = (*ainda)["ITEM_ESTOQUE_PUB"].AsString();
                estoqueConsistente_ = false;
            }

            // Copies every part of the budget, including those that were never reserved. The
            // budget number comes from the request, so the copy has to be made before the update
            // that clears it.
            sql = "insert into OFI_PECA_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, "
                  "NRO_LANCAMENTO, MOTIVO_CANCELAMENTO, REVENDA_ESTOQUE, ROMANEIO, SITUACAO, KIT, ITEM_ESTOQUE, "
                  "QUANTIDADE, QTD_ALOCADA, VAL_UNITARIO, VAL_DESCONTO, PER_DESCONTO, VAL_AJUSTADO, TIPO_DESCONTO, "
                  "DTA_SOLICITACAO) select P.EMPRESA, P.REVENDA, P.CONTATO, S.NRO_ORCAMENTO, P.NRO_SOLICITACAO, "
                  "P.NRO_LANCAMENTO, P.MOTIVO_CANCELAMENTO, P.REVENDA_ESTOQUE, P.ROMANEIO, P.SITUACAO, P.KIT, "
                  "P.ITEM_ESTOQUE, P.QUANTIDADE, P.QTD_ALOCADA, P.VAL_UNITARIO, P.VAL_DESCONTO, P.PER_DESCONTO, "
                  "P.VAL_AJUSTADO, P.TIPO_DESCONTO, P.DTA_SOLICITACAO from OFI_PECA_SOLICITADA P join "
                  "OFI_SOLICITACAO S on S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = P.CONTATO "
                  "and S.NRO_SOLICITACAO = P.NRO_SOLICITACAO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda "
                  "and P.CONTATO = :Contato and S.NRO_ORCAMENTO = :Orcamento";
            db_.Execute(sql, ChaveOrcamento());

            // Comes last, because the reservation check and the copy both find their rows through
            // this column.
            sql = "update OFI_SOLICITACAO set NRO_ORCAMENTO = null where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "and CONTATO = :Contato and NRO_ORCAMENTO = :Orcamento";
            db_.Execute(sql, ChaveOrcamento());
        } catch (const std::exception& e) {
            // The error stops here and is not thrown again; the flag is what leads Executa to roll
            // back.
            integro_ = false;
            m_.RegistraErro(fmt::format("CancelaOrcamento: {}", e.what()), "CancelaOrcamento", e.what(), sql, "");
            Envia(cb_, ErroDescompromete(std::to_string(orcamento_)));
        }
    }

    // After the commit: the after-sales contact of the budget's customer. A
    // budget whose attendance's customer is not found gets none.
    void RegistraContatoPosVenda() {
        // Starts from OFI_ORCAMENTO and not from the requests, which no longer carry the budget
        // number at this point.
        const std::optional<db::Row> cliente =
            db_.Query("select C.CLIENTE from OFI_ORCAMENTO O join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and "
                      "A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO join CAC_CONTATO C on C.EMPRESA = A.EMPRESA "
                      "and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO join FAT_CLIENTE F on F.CLIENTE = "
                      "C.CLIENTE where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.CONTATO = :Contato and "
                      "O.NRO_ORCAMENTO = :Orcamento",
                      ChaveOrcamento())
                .FirstRow();
        // A customer that is not found is logged only: the cancellation is already committed and
        // still answers true.
        if (!cliente || (*cliente)["CLIENTE"].IsNull()) {
            const std::string texto = fmt::format(
                "Cliente do atendimento [{}] não encontrado: o contato pós-venda do orçamento [{}] cancelado não foi "
                "gravado.",
                contato_, orcamento_);
            m_.RegistraErro("CancelaOrcamento: " + texto, "CancelaOrcamento", texto, "", texto);
            return;
        }
        m_.dmGeralServer->GravaContatoPosVenda(Componente{}, e_, r_, (*cliente)["CLIENTE"].AsInt64(), contato_, 0, "8",
                                               m_.Aplicacao->BancoDados(), "", "", "");
    }

    TdmOficinaCTServer& m_;
    db::Connection& db_;
    const int e_, r_, contato_, orcamento_;
    transport::Callback* cb_;
    // Both flags start true and only ever turn false, so one failure in any part decides the whole
    // run.
    bool integro_ = true;
    bool estoqueConsistente_ = true;
    std::string item_;
};

}  // namespace

bool TdmOficinaCTServer::CancelaOrcamento(int Contato, int Nro_Orcamento, int Empresa, int Revenda,
                                          transport::Callback* cbPfMensagem) {
    // Both values must be -1 for the session's to be used; company 3 with branch -1 is taken as
    // given.
    const bool daSessao = Empresa == -1 && Revenda == -1;
    const int empresa = daSessao ? Aplicacao->Empresa() : Empresa;
    const int revenda = daSessao ? Aplicacao->Revenda() : Revenda;
    // Without a budget number there is nothing to cancel: releasing the
    // parts of every request of the attendance would leave no budget behind.
    if (Nro_Orcamento <= 0) {
        Envia(cbPfMensagem,
              fmt::format("mtError#$#[Erro 2422] Orçamento não cancelado. Número do orçamento inválido [{}].",
                          Nro_Orcamento));
        return false;
    }
    // A new object for each call, so the flags and the item code of an earlier cancellation cannot
    // carry over.
    return Cancelamento(*this, empresa, revenda, Contato, Nro_Orcamento, cbPfMensagem).Executa();
}

}  // namespace dms
