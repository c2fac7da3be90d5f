// The small lookups of the workshop client: the requests of an order, its
// type letters, the valuation of a service type, departments, labour codes,
// revenue order categories, the customer of an order and maintenance
// contracts; and the reserved operations, which do nothing.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using oficina::TipoServicoOS;

// The per-type columns of an order in the order their letters are listed;
// the Scania contract type only for the Scania brand.
constexpr TipoServicoOS kTiposListados[] = {TipoServicoOS::Externo, TipoServicoOS::Interno, TipoServicoOS::Revisao,
                                            TipoServicoOS::Garantia, TipoServicoOS::ContratoScania};

// Result of one read of OFI_ORDEM_SERVICO, shared by the request statement and the letter list.
// The types keep the order of kTiposListados.
struct OrdemLida {
    int contato = 0;
    std::vector<TipoServicoOS> tipos;  // those with work (state above 0)
};

// The order's contact and type letters; nothing when the order does not
// exist.
std::optional<OrdemLida> LeOrdem(db::Connection& db, int empresa, int revenda, int nroOS, bool scania) {
    std::optional<db::Row> row = db.Query(
                                       "select CONTATO, SERVICO_EXTERNO, SERVICO_INTERNO, SERVICO_REVISAO, "
                                       "SERVICO_GARANTIA, SERVICO_PMS_SCANIA from OFI_ORDEM_SERVICO where "
                                       "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS",
                                       {{"Empresa", empresa}, {"Revenda", revenda}, {"NroOS", nroOS}})
                                     .FirstRow();
    // Nothing is kept apart from an order that exists without any work, which comes back with its
    // contact and an empty type list; MontaSQLSolicitacoes treats the two differently.
    if (!row) return std::nullopt;
    OrdemLida ordem;
    ordem.contato = (*row)["CONTATO"].AsInteger();
    for (TipoServicoOS tipo : kTiposListados) {
        // The contract column is selected for every brand but counts only for Scania, so a value
        // left in it elsewhere adds no letter.
        if (tipo == TipoServicoOS::ContratoScania && !scania) continue;
        // The column is looked up in the row by name, so a type added to kTiposListados also needs
        // its column in the select above. With external and warranty states above 0 and the others
        // at 0, the list is Externo, Garantia.
        const std::string coluna(oficina::ColunaSituacaoDoTipo(tipo));
        if ((*row)[coluna].AsInteger() > oficina::situacao_tipo::kSemServico) ordem.tipos.push_back(tipo);
    }
    return ordem;
}

// "'E','G'": each letter quoted, comma-separated.
std::string LetrasCitadas(const std::vector<TipoServicoOS>& tipos) {
    std::string lista;
    for (TipoServicoOS tipo : tipos) {
        // The comma goes before every letter but the first, so there is none at the end, and an
        // empty list stays an empty string.
        if (!lista.empty()) lista += ",";
        lista += fmt::format("'{}'", oficina::Letra(tipo));
    }
    return lista;
}

// One column of a department, empty when the department does not exist; the
// column is one of the callers' own names.
std::string ColunaDoDepartamento(db::Connection& db, std::string_view coluna, int empresa, int revenda,
                                 int departamento) {
    // A column name cannot be a bound parameter, so it is formatted into the text while the three
    // values are bound. Callers must therefore keep passing fixed names, never input.
    return db
        .Query(fmt::format("select {} from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                           "and DEPARTAMENTO = :Departamento",
                           coluna),
               {{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", departamento}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// A company or branch given as text: a number, or the lookup fails.
int Numero(const std::string& texto) { return kdt::StrToInt(kdt::Trim(texto)); }

}  // namespace

// Returns the text of a statement, not its rows. The order number is first resolved to its
// contact, because the requests are filtered by CONTATO; the order's types then narrow the list
// unless budgets are asked for. An order that does not exist gives an empty string, which the
// caller has to check before opening anything with it.
std::string TdmOficinaServer::MontaSQLSolicitacoes(int NroOS, bool Orcamento, int PEmpresa, int PRevenda,
                                                   bool bPfEdicao) {
    // Here 0 stands for Aplicacao's company or branch, while TipoServicoPorOS uses -1 for that;
    // the two conventions are not interchangeable.
    const int empresa = PEmpresa == 0 ? Aplicacao->Empresa() : PEmpresa;
    const int revenda = PRevenda == 0 ? Aplicacao->Revenda() : PRevenda;
    const bool scania = Aplicacao->Marca() == oficina::kMarcaScania;
    const std::optional<OrdemLida> ordem = LeOrdem(Db(), empresa, revenda, NroOS, scania);
    if (!ordem) return "";

    // The numbers and letters written into the text are the server's own.
    std::string sql = "select S.*";
    // The from clause grows separately because the Scania branch adds both columns and a join, and
    // the columns must precede "from" in the finished text.
    std::string de = " from OFI_SOLICITACAO S";
    if (scania && !bPfEdicao) {
        using namespace oficina::situacao_nf;
        sql += ", D.NOME as NOME_DEPARTAMENTO, case S.SITUACAO_NF";
        for (std::string_view letra : {kAberto, kPendenteFrenteCaixa, kFrenteCaixa, kEncerrada})
            sql += fmt::format(" when '{}' then '{}'", letra, oficina::DescricaoSituacaoNF(letra));
        // A null SITUACAO_NF matches no "when" in SQL, so it falls to this branch together with
        // unlisted letters and gets the description of the empty letter.
        sql += fmt::format(" else '{}' end as SITUACAO_NF_DESC", oficina::DescricaoSituacaoNF(""));
        // The left join keeps requests whose department has no row; their NOME_DEPARTAMENTO is
        // null.
        de +=
            " left join GER_DEPARTAMENTO D on D.EMPRESA = S.EMPRESA and D.REVENDA = S.REVENDA and "
            "D.DEPARTAMENTO = S.DEPARTAMENTO";
    }
    sql += de +
           fmt::format(" where S.EMPRESA = {} and S.REVENDA = {} and S.CONTATO = {}", empresa, revenda, ordem->contato);
    namespace sol = oficina::situacao_solicitacao;
    if (Orcamento) {
        // Budget requests are chosen by state alone; the order's types play no part.
        sql += fmt::format(" and S.SITUACAO in ({}, {})", sol::kOrcamento, sol::kOrcamento2);
    } else {
        // The condition is left out for an order without types, since "in ()" is not valid SQL;
        // its requests of every type then qualify. The letters 'E','G' give "and S.TIPO_SERVICO_OS
        // in ('E','G')".
        if (!ordem->tipos.empty()) sql += " and S.TIPO_SERVICO_OS in (" + LetrasCitadas(ordem->tipos) + ")";
        sql += fmt::format(" and S.SITUACAO in ({}, {}, {})", sol::kAbertaNaOS, sol::kNaOS, sol::kEncerrada);
    }
    return sql + " order by S.NRO_SOLICITACAO";
}

// Note the parameter order: branch before company, the reverse of MontaSQLSolicitacoes.
std::string TdmOficinaServer::TipoServicoPorOS(int NroOs, int pRevenda, int pEmpresa) {
    // Only -1 selects Aplicacao's value; a 0 goes into the query as it is.
    const int empresa = pEmpresa == -1 ? Aplicacao->Empresa() : pEmpresa;
    const int revenda = pRevenda == -1 ? Aplicacao->Revenda() : pRevenda;
    const std::optional<OrdemLida> ordem =
        LeOrdem(Db(), empresa, revenda, NroOs, Aplicacao->Marca() == oficina::kMarcaScania);
    // A missing order and an order without work both give an empty string, so the caller cannot
    // tell them apart.
    return ordem ? LetrasCitadas(ordem->tipos) : "";
}

// Valorizacao is written only when the result is true; otherwise the caller's variable keeps its
// earlier value. Company and branch are converted only once the type is known not to be empty, so
// with an empty type even a text that is no number just gives false.
bool TdmOficinaServer::ObterCalcularValorizacaoPorTipoServico(const std::string& Empresa, const std::string& Revenda,
                                                              const std::string& TipoServico,
                                                              std::string& Valorizacao) {
    if (TipoServico.empty()) return false;
    const std::string valorizacao =
        Db().Query(
                "select VALORIZACAO from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "TIPO_SERVICO = :TipoServico",
                {{"Empresa", Numero(Empresa)}, {"Revenda", Numero(Revenda)}, {"TipoServico", TipoServico}})
            .OptionalScalar<std::string>()
            .value_or("");
    // The missing row was turned into an empty string above, so it and an empty VALORIZACAO end in
    // the same answer.
    if (valorizacao.empty()) return false;
    Valorizacao = valorizacao;
    return true;
}

// Company and branch are used as given, with no value that stands for Aplicacao's own; the same
// holds for BuscaTipoDepartamento.
std::string TdmOficinaServer::BuscaNomeDepartamento(int Empresa, int Revenda, int Departamento) {
    return ColunaDoDepartamento(Db(), "NOME", Empresa, Revenda, Departamento);
}

std::string TdmOficinaServer::BuscaTipoDepartamento(int Empresa, int Revenda, int Departamento) {
    return ColunaDoDepartamento(Db(), "IDENTIFICACAO", Empresa, Revenda, Departamento);
}

// Labour codes are looked up by company alone, without the branch, and the company is Aplicacao's.
// An unknown code gives an empty string.
std::string TdmOficinaServer::DescricaoResumida(const std::string& Servico) {
    return Db()
        .Query("select DES_RESUMIDA from OFI_MAODEOBRA where EMPRESA = :Empresa and MAODEOBRA = :Servico",
               {{"Empresa", Aplicacao->Empresa()}, {"Servico", Servico}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// Lists the categories of the current company and branch in code order, unquoted, unlike the type
// letters.
std::string TdmOficinaServer::BuscaCategoriaOsReceita() {
    std::string lista;
    for (const db::Row& r : Db().Query("select CATEGORIA_OS from OFI_CATEGORIA_OS where EMPRESA = :Empresa and "
                                       "REVENDA = :Revenda and CONTRATO_REC_DES = 'R' order by CATEGORIA_OS",
                                       {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                                .Rows())
        lista += r["CATEGORIA_OS"].AsString() + ",";
    // The loop leaves a comma after each code, such as "A,B,", and without rows the filter
    // receives an empty string.
    return kdt::FiltroVirgula(lista);
}

// Reaches the customer through the order's service lines and their contact, not through
// OFI_ORDEM_SERVICO. The line with the lowest NRO_LANCAMENTO that has a contact decides. An order
// without service lines therefore gives 0, just like one that does not exist.
std::int64_t TdmOficinaServer::BuscaClienteOS(int iPfEmpresa, int iPfRevenda, int iPfNroOS) {
    std::optional<db::Row> row =
        Db().Query(
                "select C.CLIENTE from OFI_SERVICO_OS S join CAC_CONTATO C on C.EMPRESA = S.EMPRESA and "
                "C.REVENDA = S.REVENDA and C.CONTATO = S.CONTATO where S.EMPRESA = :Empresa and "
                "S.REVENDA = :Revenda and S.NRO_OS = :NroOS order by S.NRO_LANCAMENTO",
                {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"NroOS", iPfNroOS}})
            .FirstRow();
    return row ? (*row)["CLIENTE"].AsInt64() : 0;
}

// The same rule as the general functions' list of the chassis' contracts in
// force: any of them will do.
bool TdmOficinaServer::TemContratoManutencao(const std::string& PChassi) {
    // The general functions module is fetched on first need and kept in the member for later
    // calls. If the session has none, the call throws instead of answering false, which would read
    // as "no contract".
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    if (!dmFuncoesGeraisServer)
        throw std::runtime_error("O módulo de funções gerais (TdmFuncoesGeraisServer) não existe nesta sessão.");
    return !dmFuncoesGeraisServer->RetornaContratosManutencao(PChassi).empty();
}

void TdmOficinaServer::AtribuiStatusContrato(int, int, int, const std::string&, const std::string&,
                                             const std::string&) {}

void TdmOficinaServer::AtribuiStatusPecasServicos(int, int, int) {}

void TdmOficinaServer::AdicionaVinculoContrato(const std::string&, int, int, int, int, int, int, int, int) {}

std::string TdmOficinaServer::TokenAgendamentoRenault() { return ""; }

std::string TdmOficinaServer::BloqueiaAgendamentoSOB(int, int, int, const std::string&, const std::string&,
                                                     const std::string&, bool) {
    return "";
}

}  // namespace dms
