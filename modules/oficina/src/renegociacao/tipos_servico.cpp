// The per-type states of an order recomputed from its requests, the empty
// warranty requests of a closing or reopening, the item tax codes of the
// double-taxation tables and the reserved contract and scheduling calls.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "../modulos_sessao.h"
#include "../reabertura/reabertura.h"
#include "../scania/lista_solicitacoes.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The order columns of the type letters, in the order they are recomputed.
struct ColunaTipo {
    // Bound as :Letra and compared with TIPO_SERVICO_OS of the requests.
    const char* letra;
    // Formatted straight into the SQL text, since a column name cannot be a bound parameter; it
    // has to stay a constant of the code.
    const char* coluna;
};
constexpr ColunaTipo kExterno{"E", "SERVICO_EXTERNO"};
constexpr ColunaTipo kInterno{"I", "SERVICO_INTERNO"};
constexpr ColunaTipo kGarantia{"G", "SERVICO_GARANTIA"};
constexpr ColunaTipo kRevisao{"R", "SERVICO_REVISAO"};
// Recomputed for Scania alone; for other makes ReprocessaTipoServico leaves this column as it is.
constexpr ColunaTipo kContrato{"C", "SERVICO_PMS_SCANIA"};

}  // namespace

// Returns an empty string on success and the error text on failure, so callers test the text and
// need no catch for standard exceptions. No transaction is opened here: updates that ran before a
// failure are left for the caller to keep or roll back.
std::string TdmOficinaServer::ReprocessaTipoServico(int Empresa, int Revenda, int NroOS) {
    const bool scania = Aplicacao && Aplicacao->Marca() == oficina::kMarcaScania;
    const db::Params base{{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", NroOS}};
    // The subqueries name OFI_ORDEM_SERVICO without an alias to refer to the row being updated, so
    // the update statements must not give that table one.
    const std::string daOrdem = "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS";
    // The order's requests of one letter, cancelled ones aside.
    const std::string solicitacoes = "from OFI_SOLICITACAO S where S.EMPRESA = OFI_ORDEM_SERVICO.EMPRESA and "
                                     "S.REVENDA = OFI_ORDEM_SERVICO.REVENDA and S.CONTATO = "
                                     "OFI_ORDEM_SERVICO.CONTATO and S.TIPO_SERVICO_OS = :Letra";
    try {
        // Closing by request derives each state afresh from the invoice state of the requests. The
        // other branch only corrects the stored state where it disagrees with them.
        if (scania && oficina::Geral(*this).EncerrarOSPorSolicitacaoScania()) {
            for (const ColunaTipo& t : {kExterno, kInterno, kGarantia, kRevisao, kContrato}) {
                auto tem = [&](const std::string& nf) {
                    return "exists (select 1 " + solicitacoes + " and S.SITUACAO <> 8 and " + nf + ")";
                };
                // The order of the cases is the precedence: one request still open outweighs all
                // the others. For example, requests in 'P' and 'F' give 7, adding one in 'A' or
                // with a null SITUACAO_NF gives 1, and a letter with no request outside situation
                // 8 gives 0.
                Db().Execute(fmt::format("update OFI_ORDEM_SERVICO set {} = case when {} then 1 when {} then 7 when "
                                         "{} then 8 when {} then 9 else 0 end where {}",
                                         t.coluna, tem("coalesce(S.SITUACAO_NF, 'A') = 'A'"),
                                         tem("S.SITUACAO_NF = 'P'"), tem("S.SITUACAO_NF = 'F'"),
                                         tem("S.SITUACAO_NF = 'E'"), daOrdem),
                             db::Params(base).Add("Letra", t.letra));
            }
        } else {
            std::vector<ColunaTipo> tipos{kExterno, kGarantia, kRevisao, kInterno};
            if (scania) tipos.push_back(kContrato);
            for (const ColunaTipo& t : tipos) {
                const db::Params p = db::Params(base).Add("Letra", t.letra);
                // First a state above 0 is cleared when no request of the letter is in situation
                // 6, 7 or 9 to support it.
                Db().Execute(fmt::format("update OFI_ORDEM_SERVICO set {0} = 0 where {1} and {0} > 0 and not exists "
                                         "(select 1 {2} and S.SITUACAO in (6, 7, 9))",
                                         t.coluna, daOrdem, solicitacoes),
                             p);
                // Then a type at 0 or 8 goes to 1 if a request is in situation 6 and the cash desk
                // has no row for this contact and type. With requests in 6 and 7, a column at 8
                // becomes 1 without such a row and stays 8 with one. A column at 7 is not touched
                // by this step. What the previous update cleared cannot come back here, as it had
                // no request in 6.
                Db().Execute(fmt::format("update OFI_ORDEM_SERVICO set {0} = 1 where {1} and {0} in (0, 8) and "
                                         "exists (select 1 {2} and S.SITUACAO = 6) and not exists (select 1 from "
                                         "FAT_FRENTE_CAIXA F where F.EMPRESA = OFI_ORDEM_SERVICO.EMPRESA and "
                                         "F.REVENDA = OFI_ORDEM_SERVICO.REVENDA and F.CONTATO = "
                                         "OFI_ORDEM_SERVICO.CONTATO and F.TIPO_OS = :Letra)",
                                         t.coluna, daOrdem, solicitacoes),
                             p);
            }
        }
    } catch (const std::exception& e) {
        return std::string("Erro ao ajustar tipo de serviço: ") + e.what();
    }
    return "";
}

// Handles warranty requests with neither parts nor services, in both directions: a closing moves
// them to situation 9, a reopening moves those in 9 to 6. Returns whether any was found. Because
// the query skips requests already moved, a second closing in a row finds none and returns false.
// The situation held before the closing is not kept, so a request that went from 7 to 9 comes back
// as 6.
bool TdmOficinaServer::SolicitacoesGarantiaVazias(const std::string& ANroOS, bool AFechamento) {
    const std::vector<int> ordens = oficina::scania::NumerosDaLista(ANroOS);
    db::Params p{{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                 {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0}};
    // Lista receives p along with the numbers, so it has to run before p goes to the query that
    // contains its text.
    const std::string lista = oficina::reabertura::Lista(ordens, p, "Os");
    try {
        const auto vazias =
            Db().Query(std::string("select S.EMPRESA, S.REVENDA, S.CONTATO, S.NRO_SOLICITACAO from OFI_SOLICITACAO S "
                                   "join OFI_ORDEM_SERVICO O on O.EMPRESA = S.EMPRESA and O.REVENDA = S.REVENDA and "
                                   "O.CONTATO = S.CONTATO where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
                                   "O.NRO_OS in ") +
                           lista + " and S.TIPO_SERVICO_OS = 'G' and " +
                           (AFechamento ? "S.SITUACAO <> 9" : "S.SITUACAO = 9") +
                           " and not exists (select 1 from OFI_PECA_SOLICITADA L where L.EMPRESA = S.EMPRESA and "
                           "L.REVENDA = S.REVENDA and L.CONTATO = S.CONTATO and L.NRO_SOLICITACAO = "
                           "S.NRO_SOLICITACAO) and not exists (select 1 from OFI_SERVICO_SOLICITADO L where "
                           "L.EMPRESA = S.EMPRESA and L.REVENDA = S.REVENDA and L.CONTATO = S.CONTATO and "
                           "L.NRO_SOLICITACAO = S.NRO_SOLICITACAO)",
                       p)
                .Rows();
        // The update uses the full key of the request, because NRO_SOLICITACAO is matched together
        // with the contact throughout and does not identify a request alone.
        for (const db::Row& r : vazias)
            Db().Execute("update OFI_SOLICITACAO set SITUACAO = :Situacao where EMPRESA = :Empresa and REVENDA = "
                         ":Revenda and CONTATO = :Contato and NRO_SOLICITACAO = :Nro",
                         {{"Situacao", AFechamento ? 9 : 6},
                          {"Empresa", r["EMPRESA"]},
                          {"Revenda", r["REVENDA"]},
                          {"Contato", r["CONTATO"]},
                          {"Nro", r["NRO_SOLICITACAO"]}});
        return !vazias.empty();
    } catch (const std::exception& e) {
        // Callers get a runtime_error whatever the original type was; only the message survives,
        // so a handler for a more specific database error will not match.
        throw std::runtime_error(e.what());
    }
}

// Tax code of a stock item in a contact's quotation. Request and entry numbers are optional
// filters, left out when zero or negative. Finding nothing gives an empty string, unlike
// RetornaCodTributBitribOS, which gives "0".
std::string TdmOficinaServer::RetornaCodTributBitribOrcam(int pItemEstoque, int pContato, int pNroSolicitacao,
                                                          int pNroLancamento) {
    db::Params p{{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                 {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                 {"Item", pItemEstoque},
                 {"Contato", pContato}};
    std::string sql = "select first 1 M.CODTRIBUTACAO_ITEM_E from OFI_ORCAMENTO_MAISTRIB M join OFI_PECA_SOLICITADA "
                      "L on L.EMPRESA = M.EMPRESA and L.REVENDA = M.REVENDA and L.CONTATO = M.CONTATO where "
                      "M.EMPRESA = :Empresa and M.REVENDA = :Revenda and M.CONTATO = :Contato and L.ITEM_ESTOQUE = "
                      ":Item";
    // Each filter adds its text and its parameter together, so the statement has no placeholder
    // without a value and no value without a placeholder.
    if (pNroSolicitacao > 0) {
        sql += " and M.NRO_SOLICITACAO = :Solicitacao";
        p.Add("Solicitacao", pNroSolicitacao);
    }
    if (pNroLancamento > 0) {
        sql += " and M.NRO_LANCAMENTO = :Lancamento";
        p.Add("Lancamento", pNroLancamento);
    }
    return kdt::Trim(Db().Query(sql, p).OptionalScalar<std::string>().value_or(""));
}

// The counterpart for service orders, reading OFI_PECA_OS_MAISTRIB. Order and contact are optional
// here too, and each one given also tightens the join between the part and its tax row.
std::string TdmOficinaServer::RetornaCodTributBitribOS(int pItemEstoque, int pNroOS, int pNroSolicitacao,
                                                       int pNroLancamento, int pContato) {
    db::Params p{{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                 {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                 {"Item", pItemEstoque}};
    std::string sql = "select first 1 M.CODTRIBUTACAO_ITEM_E from OFI_PECA_OS_MAISTRIB M join OFI_PECA_OS L on "
                      "L.EMPRESA = M.EMPRESA and L.REVENDA = M.REVENDA";
    // Kept apart from the select because the blocks below still append join conditions, which must
    // come before the where. For pNroOS 120 the join gains L.NRO_OS = M.NRO_OS and the where gains
    // M.NRO_OS = :NroOS.
    std::string onde = " where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and L.ITEM_ESTOQUE = :Item";
    if (pNroOS > 0) {
        sql += " and L.NRO_OS = M.NRO_OS";
        onde += " and M.NRO_OS = :NroOS";
        p.Add("NroOS", pNroOS);
    }
    if (pContato > 0) {
        sql += " and L.CONTATO = M.CONTATO";
        onde += " and M.CONTATO = :Contato";
        p.Add("Contato", pContato);
    }
    if (pNroSolicitacao > 0) {
        onde += " and M.NRO_SOLICITACAO = :Solicitacao";
        p.Add("Solicitacao", pNroSolicitacao);
    }
    if (pNroLancamento > 0) {
        onde += " and M.NRO_LANCAMENTO = :Lancamento";
        p.Add("Lancamento", pNroLancamento);
    }
    const auto codigo = Db().Query(sql + onde, p).OptionalScalar<std::string>();
    // "0" stands for no code found; a stored code that is blank comes back as an empty string
    // after the trim.
    return codigo ? kdt::Trim(*codigo) : "0";
}

void TdmOficinaServer::RemoveKitContratado(int, int, int, int) {}
void TdmOficinaServer::RemoveVinculoContrato(int, int, int, int) {}
std::string TdmOficinaServer::ConsultaAgendamentoSOB(int, int, bool) { return ""; }

}  // namespace dms
