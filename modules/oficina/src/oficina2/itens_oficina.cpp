// Parts and services inserted into an attendance's requests (and its open
// order), and the re-pricing of a request's parts.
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
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "oficina2_server.h"

namespace dms {
namespace {

// Kinds that are parts for every decision of the call.
bool EhPeca(const std::string& tipo) { return tipo == "PEÇA" || tipo == "PECA" || tipo == "ÓLEO" || tipo == "OLEO"; }
// Grease goes in as a part, but counts as one neither for the budget block
// nor for the warranty percentages.
bool EntraComoPeca(const std::string& tipo) { return EhPeca(tipo) || tipo == "GRAXA"; }

// Halves go away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
double Arred2(double v) { return kdt::RoundHalfAwayTo(v, 2); }

// The key of a request's line numbers: "contact|request".
std::string ChaveSolicitacao(int contato, int solicitacao) {
    // Contact 12 with request 3 gives "12|3". The separator keeps it apart from contact 1 with
    // request 23, which would otherwise share the same number sequence.
    return std::to_string(contato) + "|" + std::to_string(solicitacao);
}

// An item of the items packet.
struct Item {
    std::string tipo;
    std::string codigo;
    double quantidade = 0;
    int solicitacao = 0;
};

// A request of the requests packet.
struct Solicitacao {
    int nro = 0;
    int situacao = 0;
    // Left unset when the packet has a null NRO_ORCAMENTO. The budget checks test whether it is
    // set, not its value, so a 0 in the packet would count as a budget.
    std::optional<int> orcamento;
    int contato = 0;
    int politicaPrecoPeca = 0;
    std::string tipoServicoOS;
    std::string tipoServico;
};

// The service a labour code stands for in the vehicle's service model.
struct ServicoEncontrado {
    // These defaults are what gets written when no service is found: service -1, request type 1
    // and an empty description.
    int servico = -1;
    db::Value tipoRequisicao = db::Value::Integer(1);
    std::string descricao;
};

// Copies the rows into plain structs, because the items are walked several times, once for each
// request in the checking pass, and a vector needs no cursor to rewind. A packet without rows
// gives an empty vector.
std::vector<Item> LeItens(const transport::Packet& pacote) {
    db::ClientDataSet cds("cdsItens");
    cds.SetData(pacote.value);
    std::vector<Item> itens;
    for (cds.First(); !cds.Eof(); cds.Next())
        itens.push_back({cds.FieldByName("TIPO").AsString(), cds.FieldByName("CODIGO").AsString(),
                         cds.FieldByName("QUANTIDADE").AsFloat(), cds.FieldByName("SOLICITACAO").AsInteger()});
    return itens;
}

std::vector<Solicitacao> LeSolicitacoes(const transport::Packet& pacote) {
    db::ClientDataSet cds("cdsSolicitacao");
    cds.SetData(pacote.value);
    std::vector<Solicitacao> solicitacoes;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        Solicitacao s;
        s.nro = cds.FieldByName("NRO_SOLICITACAO").AsInteger();
        s.situacao = cds.FieldByName("SITUACAO").AsInteger();
        // The null test keeps "no budget" apart from a budget number, which the integer alone
        // could not do.
        if (!cds.FieldByName("NRO_ORCAMENTO").IsNull()) s.orcamento = cds.FieldByName("NRO_ORCAMENTO").AsInteger();
        s.contato = cds.FieldByName("CONTATO").AsInteger();
        s.politicaPrecoPeca = cds.FieldByName("POLITICA_PRECO_PECA").AsInteger();
        s.tipoServicoOS = cds.FieldByName("TIPO_SERVICO_OS").AsString();
        s.tipoServico = cds.FieldByName("TIPO_SERVICO").AsString();
        solicitacoes.push_back(std::move(s));
    }
    return solicitacoes;
}

std::string BloquearSemOrcamento(const transport::Packet& pacote) {
    db::ClientDataSet cds("cdsParametros");
    cds.SetData(pacote.value);
    // A packet without rows or without this column gives an empty string. The caller compares the
    // result with "S", so both cases mean that nothing is blocked.
    if (cds.IsEmpty() || !cds.HasField("BLOQUEAR_SEM_ORCAMENTO")) return {};
    return cds.FieldByName("BLOQUEAR_SEM_ORCAMENTO").AsString();
}

// Returns a pointer into the caller's vector, valid while that vector is neither changed nor
// destroyed. When a number is repeated the first request wins; an unknown number gives nullptr.
const Solicitacao* SolicitacaoDe(const std::vector<Solicitacao>& solicitacoes, int nro) {
    for (const Solicitacao& s : solicitacoes)
        if (s.nro == nro) return &s;
    return nullptr;
}

// COALESCE(DEPARTAMENTO, 0) of the attendance; -1 when it has no row or the
// lookup fails; 0 for no contact.
int Departamento(db::Connection& c, int empresa, int revenda, int contato) {
    if (contato <= 0) return 0;
    try {
        auto d = c.Query("select coalesce(DEPARTAMENTO, 0) from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda and CONTATO = :Contato",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}})
                     .FirstRow();
        // Read by position, since the coalesce column has no alias to look it up by.
        return d ? db::ValueAs<int>((*d)[std::size_t{0}]) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

TdmOficinaServer& ModuloOficina() {
    // A missing module is raised as an exception. IncluiItemsOficina turns it into its returned
    // message, while ObtemNovosValoresOS lets it reach the caller.
    TdmOficinaServer* m = RetornadmOficinaServer();
    if (!m) throw std::runtime_error("O módulo da oficina (TdmOficinaServer) não foi criado nesta sessão.");
    return *m;
}

}  // namespace

// An empty result means success; any other text is the reason for refusing or stopping. The method
// reads the packets, checks all the requests and items without writing to the request or order
// tables, and then inserts item by item. A text returned by the checks therefore means no lines
// were added, while one from the insertion pass may leave earlier items in place.
std::string TdmOficina2Server::IncluiItemsOficina(int pEmpresa, int pRevenda, int pContato, std::int64_t pCliente,
                                                  int pPoliticaAtendimento, transport::Packet& pcdsItens,
                                                  transport::Packet& pcdsSolicitacao,
                                                  transport::Packet& pcdsParametros, bool pEhOS,
                                                  const std::string& pModeloServico,
                                                  transport::Callback* cbPfMensagem, bool pPvPrecoSiteVW) {
    const std::vector<Solicitacao> solicitacoes = LeSolicitacoes(pcdsSolicitacao);
    const std::vector<Item> itens = LeItens(pcdsItens);
    const std::string bloquearSemOrcamento = BloquearSemOrcamento(pcdsParametros);
    if (solicitacoes.empty()) return "Não há solicitações cadastradas.";

    dmOficinaServer = RetornadmOficinaServer();
    if (!dmGeralServer) return "O módulo de serviços gerais (TdmGeralServer) não foi criado nesta sessão.";
    db::Connection& c = Db();
    // From here on standard exceptions become the returned text. The packets are read above,
    // outside this block, so an error while reading them reaches the caller as an exception.
    try {
        // A positive value means an open order and decides later whether items also go into the
        // order tables. It starts at -1 when the attendance has no order, and the checking pass
        // may lower it to 0.
        int nroOS = c.Query("select NRO_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and CONTATO = :Contato",
                            {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}})
                        .OptionalScalar<int>()
                        .value_or(-1);
        // Past this point a positive order number implies that pEhOS is set.
        if (!pEhOS && nroOS >= 1) return "Ordem de Serviço já aberta";

        // Checking pass, request by request.
        for (const Solicitacao& s : solicitacoes) {
            bool temItens = false, temPecas = false;
            for (const Item& item : itens) {
                if (item.solicitacao != s.nro) continue;
                // The highest situation still open for items is 4 outside an order and 7 within
                // one: a request in situation 5 is refused in the first case and accepted in the
                // second. Requests that receive no item are not tested.
                if ((!pEhOS && s.situacao > 4) || (pEhOS && s.situacao > 7))
                    return "Solicitação fechada para requisição de peças e serviços";
                // One request in situation 1 or 2 that receives an item turns the order off for
                // the whole call, not just for itself. No item then reserves stock or enters the
                // order tables, and the new lines are written with situation 1.
                if (nroOS > 0 && (s.situacao == 1 || s.situacao == 2)) nroOS = 0;
                temItens = true;
                // The scan can stop at the first part, because the situation belongs to the
                // request and has already been tested, and the checks below need no more than the
                // two flags.
                if (EhPeca(item.tipo)) {
                    temPecas = true;
                    break;
                }
            }
            if (!temItens) continue;
            // The block needs all three: a part among the items, the parameter at "S" and a budget
            // on the request. Services alone get past it even when the budget is approved.
            if (temPecas && bloquearSemOrcamento == "S" && s.orcamento) {
                const bool aprovado =
                    c.Query("select APROVADO from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                            "CONTATO = :Contato and NRO_ORCAMENTO = :Orcamento",
                            {{"Empresa", Aplicacao->Empresa()},
                             {"Revenda", Aplicacao->Revenda()},
                             {"Contato", s.contato},
                             {"Orcamento", *s.orcamento}})
                        .OptionalScalar<std::string>()
                        .value_or("") == "S";
                if (aprovado)
                    return "Esta solicitação possui um orçamento aprovado.\r\n" +
                           fmt::format("Inclusões ou alterações de itens devem ser feitas através do orçamento [{}].",
                                       *s.orcamento);
            }
            // Applies to whatever kind of item the request receives, whether or not the budget is
            // approved and whatever the blocking parameter says.
            if (s.orcamento && !dmGeralServer->PermissaoFuncao(Aplicacao->Usuario(), 97))
                return "Usuário não possui permissão para incluir itens em uma solicitação já orçada. Função (97).";
        }

        // Every item must name a request of the packet: nothing is written
        // otherwise.
        for (const Item& item : itens)
            if (!SolicitacaoDe(solicitacoes, item.solicitacao))
                return fmt::format("A solicitação [{}] do item [{}] não pertence ao atendimento.", item.solicitacao,
                                   item.codigo);

        // Insertion pass, in the session's transaction (when it holds one):
        // each item is written as it goes, and those written before an error
        // stay. A part code the stock does not know goes in as item -1, a
        // labour code without a service of the vehicle's service model as
        // service -1 without description.
        auto itemEstoque = [&](const std::string& codigo) {
            // The ordering makes the choice repeatable when several stock items share the public
            // code: the lowest ITEM_ESTOQUE is taken.
            return c.Query("select first 1 ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                           "ITEM_ESTOQUE_PUB = :Codigo order by ITEM_ESTOQUE",
                           {{"Empresa", pEmpresa}, {"Codigo", codigo}})
                .OptionalScalar<int>()
                .value_or(-1);
        };
        auto servicoDe = [&](const std::string& codigo) {
            ServicoEncontrado servico;
            // The left join keeps a service whose labour row is missing, which an inner join would
            // turn into service -1. When several services match the code, the lowest SERVICO is
            // taken.
            if (auto achado = c.Query("select first 1 S.SERVICO, S.TIPO_REQUISICAO, M.DES_RESUMIDA from OFI_SERVICO S "
                                      "left join OFI_MAODEOBRA M on M.EMPRESA = S.EMPRESA and M.MAODEOBRA = "
                                      "S.MAODEOBRA where S.EMPRESA = :Empresa and S.MODELO_SERVICO = :Modelo and "
                                      "S.MAODEOBRA = :Codigo order by S.SERVICO",
                                      {{"Empresa", pEmpresa}, {"Modelo", pModeloServico}, {"Codigo", codigo}})
                                  .FirstRow())
                servico = {achado->Get<int>("SERVICO"), (*achado)["TIPO_REQUISICAO"],
                           achado->Get<std::string>("DES_RESUMIDA")};
            return servico;
        };
        // Obtained after the checks, so that a refusal gets its own message even when the module
        // is missing, and before the first insert, so that its absence leaves nothing half
        // written.
        TdmOficinaServer& oficina = ModuloOficina();
        bool garantia = false;
        double pct[4] = {0, 0, 0, 0};
        bool temPecas = false;
        // Looks at the items of all the requests, unlike the flag of the same name in the checking
        // pass. A call with grease and services alone skips the lookups below, so its grease is
        // priced with "P" and four zero percentages.
        for (const Item& item : itens) temPecas = temPecas || EhPeca(item.tipo);
        if (temPecas) {
            garantia = c.Query("select PRECO_GARANTIA_PECAS from FAT_CLIENTE where CLIENTE = :Cliente",
                               {{"Cliente", pCliente}})
                           .OptionalScalar<std::string>()
                           .value_or("") == "S";
            // The selected columns must stay in this order, since they are copied by position:
            // PCT_POLITICA1_GAR into pct[0] and so on to pct[3]. Without a parameter row the
            // percentages stay at zero.
            if (auto p = c.Query("select PCT_POLITICA1_GAR, PCT_POLITICA2_GAR, PCT_POLITICA3_GAR, "
                                 "PCT_POLITICA4_GAR from PEC_PARAMETRO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                             .FirstRow())
                for (std::size_t i = 0; i < 4; ++i) pct[i] = db::ValueAs<double>((*p)[i]);
        }
        const int departamento = Departamento(c, Aplicacao->Empresa(), Aplicacao->Revenda(), pContato);
        // Kept as a database value rather than an integer, so that an attendance without a row
        // passes null to the order line instead of an invented number.
        const db::Value vendedor =
            c.Query("select VENDEDOR from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "CONTATO = :Contato",
                    {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}})
                .OptionalScalarValue()
                .value_or(db::Value());
        const std::string dataProcessamento =
            kdt::FormatDateTime("dd/mm/yyyy", Aplicacao->DataProcessamento());
        // A user with no mechanic number of 1 or more gives null, which is then stored on the
        // service lines.
        const db::Value mecanico = Aplicacao->MecanicoUsuario() >= 1
                                       ? db::Value::Integer(Aplicacao->MecanicoUsuario())
                                       : db::Value();
        // Each table has its own sequence within a key. The request tables use "contact|request"
        // and the order tables the order number, so lines of different requests in one order share
        // a single sequence.
        auto proximo = [&](const char* tabela, const std::string& chave) {
            return dmGeralServer->BuscaProximoNumero(pEmpresa, pRevenda, tabela, chave, cbPfMensagem, 1);
        };

        for (const Item& item : itens) {
            // The dereference relies on the check before the insertion pass, which refuses the
            // call if an item names a request outside the packet.
            const Solicitacao& s = *SolicitacaoDe(solicitacoes, item.solicitacao);
            // Set again for each item, because consecutive items may belong to requests with
            // different policies. It is done before the price lookup, and the session keeps the
            // last value after the call.
            if (Aplicacao->Usa_Politica_Preco()) Aplicacao->SetPolitica_Atual(s.politicaPrecoPeca);
            // Rounded once, so that the reservation, the request line and the order line all carry
            // the same quantity.
            const double quantidade = Arred2(item.quantidade);

            if (EntraComoPeca(item.tipo)) {
                // A code that is not found gives -1, which goes through the reservation and the
                // price lookup like an ordinary item number.
                const int estoque = itemEstoque(item.codigo);
                int situacao = 1;
                // Situation 1 stands when there is no open order, and no stock is moved then. With
                // an order, the reservation decides between 2 and 3.
                if (nroOS > 0) {
                    // The stock refuses a reservation it cannot hold
                    // with an error of its own (not a database one).
                    double reservado = -1;
                    // The database handler has to come first: a failed statement must end the
                    // insertion pass rather than be recorded as a refused reservation. The general
                    // handler keeps the item and marks it as not reserved.
                    try {
                        reservado = dmGeralServer->MovimentaItem(&c, pEmpresa, pRevenda, estoque, "ORCADA",
                                                                 "OFICINA", quantidade, false);
                    } catch (const db::DbError&) {
                        throw;
                    } catch (const std::exception&) {
                        reservado = -1;
                    }
                    // Zero counts as reserved: a result of 0 or 5 gives situation 2, while -1,
                    // whether returned or set by the handler above, gives 3.
                    situacao = reservado >= 0 ? 2 : 3;
                }
                const int lancamento = proximo("OFI_PECA_SOLICITADA", ChaveSolicitacao(pContato, s.nro));
                double precoPromocao = 0;
                const std::string promocoes = std::to_string(
                    dmGeralServer->ItemEmPromocao(pEmpresa, pRevenda, estoque, precoPromocao, dataProcessamento));
                // The warranty flag of the customer picks "G" or "P", and the request supplies its
                // own policy and service types. The rounded result is used for both the request
                // line and the order line, so the two cannot differ by a fraction of a cent.
                const double preco = Arred2(oficina.BuscaPrecoPeca(
                    pEmpresa, pRevenda, estoque, s.tipoServicoOS, garantia ? "G" : "P", promocoes, pct[0],
                    pct[1], pct[2], pct[3], s.politicaPrecoPeca, "", 0, s.tipoServico, departamento,
                    pPvPrecoSiteVW));
                // The request number fills both SOLICITACAO and NRO_SOLICITACAO, and the price
                // both VAL_UNITARIO and VAL_AJUSTADO, as no discount is given here. QTD_ALOCADA
                // holds the full quantity in situation 2 and null otherwise, so a partial
                // allocation is not recorded.
                c.Execute(
                    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, "
                    "NRO_SOLICITACAO, NRO_LANCAMENTO, SITUACAO, REVENDA_ESTOQUE, ITEM_ESTOQUE, QUANTIDADE, "
                    "QTD_ALOCADA, VAL_UNITARIO, VAL_AJUSTADO, VAL_DESCONTO, PER_DESCONTO, TIPO_DESCONTO, "
                    "ITEM_ESTOQUE_PUB_PAF, INDTOT) values (:Empresa, :Revenda, :Contato, :Solicitacao, "
                    ":Solicitacao, :Lancamento, :Situacao, :Revenda, :Item, :Quantidade, :Alocada, :Preco, "
                    ":Preco, 0, 0, 'N', :Codigo, 1)",
                    {{"Empresa", pEmpresa},
                     {"Revenda", pRevenda},
                     {"Contato", pContato},
                     {"Solicitacao", s.nro},
                     {"Lancamento", lancamento},
                     {"Situacao", situacao},
                     {"Item", estoque},
                     {"Quantidade", quantidade},
                     {"Alocada", situacao == 2 ? db::Value::Double(quantidade) : db::Value()},
                     {"Preco", preco},
                     {"Codigo", item.codigo}});
                // A part goes into the order only with its stock reserved; in situation 3 it stays
                // on the request alone. NRO_LANCAMENTO_SOL carries the number of the request line,
                // which ties the two rows together, so the request line must be numbered first.
                if (situacao == 2) {
                    const int lancamentoOS = proximo("OFI_PECA_OS", std::to_string(nroOS));
                    c.Execute(
                        "insert into OFI_PECA_OS (EMPRESA, REVENDA, CONTATO, NRO_OS, NRO_LANCAMENTO, "
                        "VENDEDOR, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, TIPO_SERVICO, DTA_REQUISICAO, "
                        "NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, TIPO_LANCAMENTO, TIPO_DESCONTO, SITUACAO, "
                        "INDTOT) values (:Empresa, :Revenda, :Contato, :NroOS, :Lancamento, :Vendedor, "
                        ":Item, :Quantidade, :Preco, :TipoServico, :Requisicao, :Solicitacao, "
                        ":LancamentoSol, 1, 'N', 'A', 1)",
                        {{"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"Contato", pContato},
                         {"NroOS", nroOS},
                         {"Lancamento", lancamentoOS},
                         {"Vendedor", vendedor},
                         {"Item", estoque},
                         {"Quantidade", quantidade},
                         {"Preco", preco},
                         {"TipoServico", s.tipoServico},
                         {"Requisicao", db::Value::DateTime(Aplicacao->DataHora(false, true))},
                         {"Solicitacao", s.nro},
                         {"LancamentoSol", lancamento}});
                }
            } else {
                // Reached by every kind that is neither a part nor grease, so an unknown or
                // misspelt kind is also handled as a labour code.
                const ServicoEncontrado servico = servicoDe(item.codigo);
                const int lancamento = proximo("OFI_SERVICO_SOLICITADO", ChaveSolicitacao(pContato, s.nro));
                // Services are priced with the policy of the attendance, passed in by the caller,
                // whereas parts use the policy of their request.
                const double preco =
                    Arred2(oficina.BuscaPrecoServico(pEmpresa, pRevenda, servico.servico, pPoliticaAtendimento,
                                                     s.tipoServicoOS, pPvPrecoSiteVW, s.tipoServico));
                // No stock is involved, so the situation depends on the order alone: 2 when one is
                // open, 1 otherwise. Unlike a part line, VAL_AJUSTADO starts at 0 here instead of
                // repeating the price.
                c.Execute(
                    "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, "
                    "NRO_SOLICITACAO, NRO_LANCAMENTO, SITUACAO, SERVICO, QUANTIDADE, VAL_UNITARIO, "
                    "VAL_DESCONTO, PER_DESCONTO, VAL_AJUSTADO, TIPO_DESCONTO, AGENDADO, DESCRICAO, MECANICO, "
                    "MAODEOBRA_PAF) values (:Empresa, :Revenda, :Contato, :Solicitacao, :Solicitacao, "
                    ":Lancamento, :Situacao, :Servico, :Quantidade, :Preco, 0, 0, 0, 'N', 'N', :Descricao, "
                    ":Mecanico, :MaoDeObra)",
                    {{"Empresa", pEmpresa},
                     {"Revenda", pRevenda},
                     {"Contato", pContato},
                     {"Solicitacao", s.nro},
                     {"Lancamento", lancamento},
                     {"Situacao", nroOS > 0 ? 2 : 1},
                     {"Servico", servico.servico},
                     {"Quantidade", quantidade},
                     {"Preco", preco},
                     {"Descricao", servico.descricao},
                     {"Mecanico", mecanico},
                     {"MaoDeObra", kdt::VerificaTamanho(item.codigo, 14, "N")}});
                // With an open order every service is copied to it, including one stored as -1;
                // there is no counterpart to the refused reservation of the parts.
                if (nroOS > 0) {
                    const int lancamentoOS = proximo("OFI_SERVICO_OS", std::to_string(nroOS));
                    // The same price fills VAL_SERVICO and VAL_SERVICO_IMP. The request type comes
                    // from the service found, or is 1 when there was none.
                    c.Execute(
                        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, CONTATO, TIPO_SERVICO, "
                        "NRO_SOLICITACAO, NRO_LANCAMENTO, NRO_OS, SERVICO, NRO_LANCAMENTO_SOL, QUANTIDADE, "
                        "VAL_SERVICO, VAL_SERVICO_IMP, TIPO_REQUISICAO, SITUACAO, TIPO_DESCONTO, DESCRICAO) "
                        "values (:Empresa, :Revenda, :Contato, :TipoServico, :Solicitacao, :Lancamento, "
                        ":NroOS, :Servico, :LancamentoSol, :Quantidade, :Preco, :Preco, :TipoRequisicao, "
                        "'O', 'N', :Descricao)",
                        {{"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"Contato", pContato},
                         {"TipoServico", s.tipoServico},
                         {"Solicitacao", s.nro},
                         {"Lancamento", lancamentoOS},
                         {"NroOS", nroOS},
                         {"Servico", servico.servico},
                         {"LancamentoSol", lancamento},
                         {"Quantidade", quantidade},
                         {"Preco", preco},
                         {"TipoRequisicao", servico.tipoRequisicao},
                         {"Descricao", servico.descricao}});
                }
            }
        }
    } catch (const std::exception& e) {
        // No rollback happens here, so whoever owns the transaction must decide what becomes of
        // the items already inserted when this text comes back.
        return e.what();
    }
    return {};
}

// Prices the parts of one request again, first on the request lines and then on the matching order
// lines, with the same rules for both. Services are not touched. There is no error text as in
// IncluiItemsOficina: exceptions go to the caller.
void TdmOficina2Server::ObtemNovosValoresOS(int PContato, int PPoliticaPrecoPeca, int /*PPoliticaPreco*/,
                                            int PNroSolicitacao, const std::string& PTipoServicoOS,
                                            const std::string& PNovoTipoServicoOS, const std::string& sPValorizacao,
                                            const std::string& sPPromocoes, double dPPctPolitica1Gar,
                                            double dPPctPolitica2Gar, double dPPctPolitica3Gar,
                                            double dPPctPolitica4Gar, const std::string& PTipoTransacao) {
    dmOficinaServer = RetornadmOficinaServer();
    TdmOficinaServer& oficina = ModuloOficina();
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const int departamento = Departamento(Db(), empresa, revenda, PContato);

    // Both datasets must offer the same four parameters and the price and discount fields used
    // below. The flag marks the order lines, whose service type may also change. Each dataset is
    // closed at the end, so the next call opens it with its own parameters.
    auto reprecifica = [&](db::ClientDataSet& cds, bool linhaDaOS) {
        cds.SetParam("Empresa", empresa);
        cds.SetParam("Revenda", revenda);
        cds.SetParam("Contato", PContato);
        cds.SetParam("Nro_Solicitacao", PNroSolicitacao);
        cds.Open();
        for (cds.First(); !cds.Eof(); cds.Next()) {
            cds.Edit();
            // Everything but the item number is the same for all the rows, including the
            // promotions text, which the caller supplies here instead of it being looked up for
            // each item. The service type is passed empty and the site price is off.
            const double preco = oficina.BuscaPrecoPeca(
                empresa, revenda, cds.FieldByName("ITEM_ESTOQUE").AsInteger(), PTipoServicoOS, sPValorizacao,
                sPPromocoes, dPPctPolitica1Gar, dPPctPolitica2Gar, dPPctPolitica3Gar, dPPctPolitica4Gar,
                PPoliticaPrecoPeca, PTipoTransacao, 0, "", departamento, false);
            cds.FieldByName("VAL_UNITARIO").SetValue(preco);
            // Under a price policy the line loses its earlier discount, both the percentage and
            // the value.
            if (Aplicacao->Usa_Politica_Preco()) {
                cds.FieldByName("PER_DESCONTO").SetValue(0);
                cds.FieldByName("VAL_DESCONTO").SetValue(0);
            } else if (cds.FieldByName("PER_DESCONTO").AsFloat() > 0) {
                // The discount value follows the new price: 3 units at 10.50 with 10 percent give
                // 31.50 * 10 / 100 = 3.15. A line whose percentage is 0 does not get here, so its
                // VAL_DESCONTO stays as it was.
                cds.FieldByName("VAL_DESCONTO")
                    .SetValue(Arred2(cds.FieldByName("QUANTIDADE").AsFloat() * preco *
                                     cds.FieldByName("PER_DESCONTO").AsFloat() / 100));
            }
            // An empty new type leaves the order line with the type it has. The price above was
            // looked up with PTipoServicoOS, not with this new type.
            if (linhaDaOS && !PNovoTipoServicoOS.empty()) cds.FieldByName("TIPO_SERVICO").SetValue(PNovoTipoServicoOS);
            cds.Post();
        }
        cds.Close();
    };
    // The request lines go first, so an error while pricing them leaves the order lines untouched.
    reprecifica(cdsPecaSolicitada, false);
    reprecifica(cdsPecaOSPorSol, true);
}

}  // namespace dms
