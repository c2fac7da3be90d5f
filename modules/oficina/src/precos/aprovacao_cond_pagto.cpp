// The approval state of the payment conditions of a budget or service order.
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Answers of ConsisteAprovacaoCondPagto.
constexpr int kSemCondicoes = 0;
// 1 and 2 mean that some condition lacks approval, 3 and 4 that all have it; odd values speak of
// the budget, even ones of the order.
constexpr int kOrcamentoNaoAprovado = 1;
constexpr int kOSNaoAprovada = 2;
constexpr int kOrcamentoAprovado = 3;
constexpr int kOSAprovada = 4;

}  // namespace

int TdmOficinaServer::ConsisteAprovacaoCondPagto(int, int, int pContato, int pNro_OS, const std::string& pTipoServicoOS,
                                                 std::string& pCondPagtos, std::string& pCondPagtosNaoAprovadas) {
    // Company and branch come from the session; the first two arguments are ignored.
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    std::vector<db::Row> condicoes;
    bool daOS = false;
    if (pNro_OS > 0) {
        condicoes = Db().Query(
                            "select CONDICAO, ORCAMENTO_APROVADO from OFI_FORMA_PAGAMENTO_OS where EMPRESA = :Empresa "
                            "and REVENDA = :Revenda and NRO_OS = :NroOS and TIPO_SERVICO_OS = :Tipo and ORIGEM = 'G' "
                            "order by CONTADOR",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"NroOS", pNro_OS}, {"Tipo", pTipoServicoOS}})
                        .Rows();
        // The order's own conditions win. An order without any falls back to the budget's, and the
        // answer is then 1 or 3 although an order number was given.
        daOS = !condicoes.empty();
    }
    if (!daOS)
        condicoes = Db().Query(
                            "select distinct F.CONDICAO, F.NRO_DIAS, F.VALOR, F.ORCAMENTO_APROVADO from "
                            "OFI_FORMA_PAGAMENTO F join OFI_SOLICITACAO S on S.EMPRESA = F.EMPRESA and "
                            "S.REVENDA = F.REVENDA and S.CONTATO = F.CONTATO where F.EMPRESA = :Empresa and "
                            "F.REVENDA = :Revenda and F.CONTATO = :Contato and F.ORIGEM = 'P' order by F.CONDICAO, "
                            "F.NRO_DIAS, F.VALOR",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", pContato}})
                        .Rows();
    // Leaves before the two lists are assigned, so they keep the caller's text.
    if (condicoes.empty()) return kSemCondicoes;

    std::string aprovadas;
    std::string naoAprovadas;
    // Only an exact "S" counts as approved. Condition 5 with "S" and 8 with "N" build "5," and
    // "8,".
    for (const db::Row& r : condicoes)
        (r["ORCAMENTO_APROVADO"].AsString() == "S" ? aprovadas : naoAprovadas) += r["CONDICAO"].AsString() + ",";
    pCondPagtos = kdt::FiltroVirgula(aprovadas);
    pCondPagtosNaoAprovadas = kdt::FiltroVirgula(naoAprovadas);
    // One condition without approval is enough: in that example an order gives 2 and a budget 1,
    // even though 5 is approved.
    if (!naoAprovadas.empty()) return daOS ? kOSNaoAprovada : kOrcamentoNaoAprovado;
    return daOS ? kOSAprovada : kOrcamentoAprovado;
}

}  // namespace dms
