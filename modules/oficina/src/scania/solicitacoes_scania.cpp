// The request checks of a Scania branch that closes an order request by
// request, and the start-of-service check before the customer's SMS.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/strings.h"
#include "lista_solicitacoes.h"
#include "../modulos_sessao.h"

namespace dms {

namespace oficina::scania {

// Readable items are pushed as they are met, so the order and the repeats of the text stay: "12,
// x, 15, 12" gives 12, 15, 12. A text with no readable number gives an empty vector, which a
// caller has to check for before building an "in" filter.
std::vector<int> NumerosDaLista(const std::string& lista) {
    std::vector<int> numeros;
    for (const std::string& item : kdt::StringToStringList(lista, ",", ""))
        if (std::optional<int> n = kdt::TryStrToInt(kdt::Trim(item))) numeros.push_back(*n);
    return numeros;
}

// Each name is the prefix plus the position: 12 and 15 with the prefix "Sol" give ":Sol0, :Sol1"
// and bind Sol0 = 12 and Sol1 = 15. The prefix must not form a name that params already holds, and
// the same params must go to the query. An empty vector gives an empty text, and "in ()" is not
// valid SQL.
std::string MarcadoresDaLista(const std::vector<int>& numeros, db::Params& params, const std::string& prefixo) {
    std::string marcadores;
    for (std::size_t i = 0; i < numeros.size(); ++i) {
        const std::string nome = prefixo + std::to_string(i);
        marcadores += (i ? ", :" : ":") + nome;
        params.Add(nome, numeros[i]);
    }
    return marcadores;
}

}  // namespace oficina::scania

namespace {

constexpr int kSolicitacaoCancelada = oficina::situacao_solicitacao::kCancelada;

// Whether the branch closes its orders request by request.
bool EncerraPorSolicitacao(TdmOficinaServer& m) {
    // Where this is false, the methods below that ask it answer without a query of their own:
    // nothing pending, department -1, invoice state open.
    return oficina::Geral(m).EncerrarOSPorSolicitacaoScania();
}

}  // namespace

bool TdmOficinaServer::ExisteSolicitacaoOsPmsPendenteFC(int iPfEmpresa, int iPfRevenda, int iPfContato) {
    // This check depends on the brand, not on the request-by-request setting the other Scania
    // checks ask for. With no Aplicacao the brand is unknown and the answer is false.
    if (!Aplicacao || Aplicacao->Marca() != oficina::kMarcaScania) return false;
    // The cast lets the service type of the type table be compared with the text kept in the
    // request. A null SITUACAO is read as 0, because comparing null with the cancelled state would
    // silently drop the row.
    return Db().Query("select 1 from OFI_SOLICITACAO S join OFI_TIPO_SERVICO T on T.EMPRESA = S.EMPRESA and "
                      "T.REVENDA = S.REVENDA and cast(T.TIPO_SERVICO as varchar(10)) = S.TIPO_SERVICO where "
                      "S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
                      "coalesce(S.SITUACAO, 0) <> :Cancelada and S.TIPO_SERVICO_OS = 'C' and "
                      "T.SCA_CONTRATO_MANUTENCAO = 'S' and S.PEND_FRENTE_CAIXA = 'S'",
                      {{"Empresa", iPfEmpresa},
                       {"Revenda", iPfRevenda},
                       {"Contato", iPfContato},
                       {"Cancelada", kSolicitacaoCancelada}})
        .FirstRow()
        .has_value();
}

std::string TdmOficinaServer::AtualizaListaSolicitacoesFechamentoScania(
    const std::string& sPfListSolicitacoesFechamento) {
    // The text replaces the previous list as it came, without being parsed or checked here.
    sPvListSolicitacoesFechamento = sPfListSolicitacoesFechamento;
    return {};
}

bool TdmOficinaServer::ExisteSolicitacaoOsPendenteFCScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                           const std::string& sPfTipoServicoOs,
                                                           const std::string& sPfSolicitacoesOs) {
    if (!EncerraPorSolicitacao(*this)) return false;
    db::Params p{{"Empresa", iPfEmpresa},
                 {"Revenda", iPfRevenda},
                 {"Contato", iPfContato},
                 {"Tipo", kdt::Copy(sPfTipoServicoOs, 1, 1)},
                 {"Cancelada", kSolicitacaoCancelada}};
    // A null SITUACAO_NF is read as 'A', so a request with no invoice state yet counts as pending.
    std::string sql =
        "select 1 from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
        "coalesce(SITUACAO, 0) <> :Cancelada and TIPO_SERVICO_OS = :Tipo and coalesce(SITUACAO_NF, 'A') <> 'E'";
    // The listed requests are left out of the question: with "3,4" a pending request 5 answers
    // true, while 3 and 4 alone answer false. With no readable number the filter is dropped and
    // any pending request counts. The markers add their values to p, so this must come before the
    // query runs.
    const std::vector<int> lista = oficina::scania::NumerosDaLista(sPfSolicitacoesOs);
    if (!lista.empty()) sql += " and NRO_SOLICITACAO not in (" + oficina::scania::MarcadoresDaLista(lista, p) + ")";
    return Db().Query(sql, p).FirstRow().has_value();
}

int TdmOficinaServer::RetornaDepartamentoSolicitacaoScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                           const std::string& sPfTipoServicoOs) {
    // The text joins a type letter and a request number: "C12" asks for request 12 of type C. A
    // lone letter, a tail that is not a number and a request that is not found answer -1.
    if (!EncerraPorSolicitacao(*this) || kdt::Length(sPfTipoServicoOs) <= 1) return -1;
    const std::optional<int> nro = kdt::TryStrToInt(kdt::Trim(kdt::Copy(sPfTipoServicoOs, 2, 1000)));
    if (!nro) return -1;
    const std::optional<db::Row> r =
        Db().Query("select DEPARTAMENTO from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato and TIPO_SERVICO_OS = :Tipo and NRO_SOLICITACAO = :Nro",
                   {{"Empresa", iPfEmpresa},
                    {"Revenda", iPfRevenda},
                    {"Contato", iPfContato},
                    {"Tipo", kdt::Copy(sPfTipoServicoOs, 1, 1)},
                    {"Nro", *nro}})
            .FirstRow();
    return r ? (*r)["DEPARTAMENTO"].AsInteger() : -1;
}

std::string TdmOficinaServer::RetornaSituacaoNfSolicitacaoScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                                 int iPfNroSolicitacao) {
    const std::string aberta(oficina::situacao_nf::kAberto);
    // Ids of zero or less skip the query and read as open.
    if (!EncerraPorSolicitacao(*this) || iPfContato <= 0 || iPfNroSolicitacao <= 0) return aberta;
    const std::string situacao =
        kdt::Trim(Db().Query("select SITUACAO_NF from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                             "and CONTATO = :Contato and NRO_SOLICITACAO = :Nro",
                             {{"Empresa", iPfEmpresa},
                              {"Revenda", iPfRevenda},
                              {"Contato", iPfContato},
                              {"Nro", iPfNroSolicitacao}})
                      .OptionalScalar<std::string>()
                      .value_or(std::string()));
    // A request not found or with a blank state also reads as open, so the caller cannot tell
    // these cases from a request that is really open.
    return situacao.empty() ? aberta : situacao;
}

bool TdmOficinaServer::VerificaSolicitacaoEncerradaPorNroLancamentoScania(int iPfEmpresa, int iPfRevenda,
                                                                          int iPfNroOs, int iPfNroLancamento) {
    // True means that nothing closed stands in the way: the branch does not close by request, the
    // line does not exist, or the invoice state of the line's request is open.
    if (!EncerraPorSolicitacao(*this)) return true;
    const std::optional<db::Row> linha =
        Db().Query("select CONTATO, NRO_SOLICITACAO from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = "
                   ":Revenda and NRO_OS = :NroOs and NRO_LANCAMENTO = :Lancamento",
                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"NroOs", iPfNroOs}, {"Lancamento", iPfNroLancamento}})
            .FirstRow();
    if (!linha) return true;
    return RetornaSituacaoNfSolicitacaoScania(iPfEmpresa, iPfRevenda, (*linha)["CONTATO"].AsInteger(),
                                              (*linha)["NRO_SOLICITACAO"].AsInteger()) ==
           oficina::situacao_nf::kAberto;
}

bool TdmOficinaServer::EnviarSMSInicioServico(int iPfEmpresa, int iPfRevenda, int iPfNroOS,
                                              const std::string& sPfTipoServico) {
    // Service types are numbers: another text names no line of the order.
    const std::optional<int> tipo = kdt::TryStrToInt(kdt::Trim(sPfTipoServico));
    if (!tipo) return true;
    // One line of this type with a start date is enough to answer false. Nothing is sent or
    // recorded here, so the answer stays true until a start date is written.
    return !Db().Query("select 1 from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
                       ":NroOs and TIPO_SERVICO = :Tipo and DTA_INICIO_SERVICO is not null",
                       {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"NroOs", iPfNroOS}, {"Tipo", *tipo}})
                .FirstRow()
                .has_value();
}

}  // namespace dms
