// Closing the work of a service order once its invoice is issued: the lines,
// requests and per-type state of the invoiced letter on every order invoiced
// together, then, when nothing else of the reception waits, the orders,
// reception, budget and customer-care contact with a "VENDA OFICINA"
// providence; on the way the vehicle's invoice history, the automaker
// warranty marks, the revision control, the customer classification and
// maintenance plan and, for internal orders, the stock vehicle's expense or
// delivery-revision date. Runs in the transaction the client holds and opens
// none of its own.
#include <cmath>
#include <exception>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "../modulos_sessao.h"
#include "../reabertura/reabertura.h"
#include "../scania/lista_solicitacoes.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using namespace oficina;
using oficina::reabertura::FiltroScania;
using oficina::reabertura::Lista;
using oficina::reabertura::TiposDaLetra;

// The closing proper writes these: one providence per closed contact.
constexpr const char* kDescricaoProvidencia = "VENDA OFICINA";
// Brands whose warranty parts may belong to a third party and come back on a
// remittance (the second list is that of the returned parts).
const std::regex kMarcasRemessa("(FIAT|CHRY|JEEP|VW|NISS|BYD|CHER|CH|CAOA|CHE)");
// Both patterns are applied with regex_search, so a brand matches when its code contains one of
// these names anywhere. CH therefore already covers CHER, CHRY and CHE, and a new brand whose code
// merely contains one of the names would be caught as well.
const std::regex kMarcasDevolucao("(FIAT|CHRY|JEEP|VW|NISS|BYD|CHER|CH|CAOA)");

// An empty type, the literal text "null" and "ST" all let the part lines close. With another value
// the closing skips the part lines, the warranty marks and the whole of step 9, though service
// lines can still close.
bool PecasDaNota(const std::string& tipoPeca) { return tipoPeca.empty() || tipoPeca == "null" || tipoPeca == "ST"; }

// A missing row and a NULL column both come back as an empty string, so a switch compared with "S"
// reads as off when the branch has no parameter row.
std::string Texto(const std::optional<db::Row>& r, const char* coluna) {
    return r ? kdt::Trim((*r)[coluna].IsNull() ? std::string() : (*r)[coluna].AsString()) : std::string();
}

// A write of the closing: a failure is logged and turns the answer false.
bool Grava(TdmOficinaServer& m, const std::string& sql, const db::Params& p, bool& resultado) {
    // The exception stops here, so the closing carries on with its next statement. The flag is
    // only lowered, not raised again, so one failed write is enough for the final answer to be
    // false. Nothing is rolled back at this point; that is left to whoever holds the transaction.
    try {
        m.Db().Execute(sql, p);
        return true;
    } catch (const std::exception& e) {
        resultado = false;
        m.RegistraErro(fmt::format("Encerra_NotaFiscal: {}", e.what()), "Encerra_NotaFiscal", e.what(), sql, "");
        return false;
    }
}

// MBB: the orders the Xentry diagnosis left waiting ("D") go to its queue.
// The queue is keyed by ID_INTERNO alone, whatever the company and branch:
// each job takes the greatest number of the whole table plus 1. A session
// closing at the same time may take that number first; the insert then meets
// the key (after waiting for the other transaction to end), and the number is
// drawn again from the greatest now committed, a bounded number of times.
void FilaXentryMBB(TdmOficinaServer& m, const std::vector<int>& ordens, bool& resultado) {
    // Attempts 1 to 49 may be followed by another; a conflict on the 50th is logged and ends the
    // work on that order.
    constexpr int kTentativas = 50;
    // The queue uses the company and branch of the session, not those passed to the closing, and 0
    // for both when there is no application object.
    const int empresa = m.Aplicacao ? m.Aplicacao->Empresa() : 0;
    const int revenda = m.Aplicacao ? m.Aplicacao->Revenda() : 0;
    // The next number is computed inside the insert itself, so running the same text again draws a
    // fresh number with no separate read.
    const std::string insere =
        "insert into MBB_PROCESSO_XENTRY (EMPRESA, REVENDA, ID_INTERNO, TIPO_JOB, OPERACAO, SITUACAO, NRO_OS, "
        "CONTATO, DATA_ULT_ATUALIZACAO) values (:Empresa, :Revenda, (select coalesce(max(ID_INTERNO), 0) + 1 from "
        "MBB_PROCESSO_XENTRY), 'S', '5', 'I', :NroOS, :Contato, :Agora)";
    // This outer try covers the two reads and whatever the inner catch does not take. An error
    // here ends the loop for the remaining orders too, and lowers the result.
    try {
        db::Params p{{"Empresa", empresa}, {"Revenda", revenda}};
        // A branch with no parameter row gives an empty string, which counts as not using the
        // queue.
        if (kdt::Trim(m.Db().Query("select UTILIZA_XENTRY from MBB_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                                   ":Revenda",
                                   p)
                          .OptionalScalar<std::string>()
                          .value_or("")) != "S")
            return;
        // Only orders still marked "D" are taken. Sorting by order number makes the queue numbers
        // rise with the order numbers.
        const auto pendentes = m.Db().Query("select NRO_OS, CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa "
                                            "and REVENDA = :Revenda and NRO_OS in " + Lista(ordens, p, "Os") +
                                                " and SITUACAO_XENTRY = 'D' order by NRO_OS",
                                            p)
                                   .Rows();
        // Each insert sees the rows already inserted in the same transaction. If the greatest
        // number is 120 and two orders wait, they take 121 and 122.
        for (const db::Row& r : pendentes) {
            // The values are built once per order, so a retry keeps the same time stamp and only
            // the queue number changes.
            const db::Params job{{"Empresa", empresa},
                                 {"Revenda", revenda},
                                 {"NroOS", r["NRO_OS"]},
                                 {"Contato", r["CONTATO"]},
                                 {"Agora", db::Value::DateTime(kdt::Now())}};
            // The loop has no end condition of its own: it leaves by the break after a successful
            // insert or by the one after an error that is not retried.
            for (int tentativa = 1;; ++tentativa) {
                try {
                    m.Db().Execute(insere, job);
                    break;
                } catch (const db::DbError& e) {
                    // Only a duplicate key or a conflict with another transaction is worth
                    // repeating, since another session can cause both. Other database errors would
                    // recur, so they are logged at once.
                    if ((e.IsUniqueViolation() || e.IsConflict()) && tentativa < kTentativas) continue;
                    resultado = false;
                    m.RegistraErro(fmt::format("Encerra_NotaFiscal: {}", e.what()), "Encerra_NotaFiscal", e.what(),
                                   insere, "");
                    // This leaves the retry loop only; the next waiting order is still tried.
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        resultado = false;
        m.RegistraErro(fmt::format("Encerra_NotaFiscal (Xentry): {}", e.what()), "Encerra_NotaFiscal", e.what(), "",
                       "");
    }
}

// The brand's revision control: one row per chassis and closing date, where
// the branch keeps it. Its errors are logged and change nothing.
void ControleRevisoes(TdmOficinaServer& m, int Empresa, int Revenda, const std::vector<db::Row>& selecionadas,
                      const db::Value& data, int usuario) {
    // The try sits inside the loop so that an error on one order does not keep the others from
    // being recorded.
    for (const db::Row& r : selecionadas) {
        try {
            // The CONTROLE_REVISOES test is part of the join, so no row means either that the
            // branch does not keep the control or that the order was not found. The left join lets
            // a branch without a legal-entity record through, with a null DN.
            const auto dados = m.Db().Query("select O.KILOMETRAGEM, R.RAZAO_SOCIAL, J.DN from OFI_ORDEM_SERVICO O join "
                                            "OFI_PARAMETRO P on P.EMPRESA = O.EMPRESA and P.REVENDA = O.REVENDA join "
                                            "GER_REVENDA R on R.EMPRESA = O.EMPRESA and R.REVENDA = O.REVENDA left "
                                            "join FAT_PESSOA_JURIDICA J on J.CLIENTE = R.CLIENTE where O.EMPRESA = "
                                            ":Empresa and O.REVENDA = :Revenda and O.NRO_OS = :NroOS and "
                                            "P.CONTROLE_REVISOES = 'S'",
                                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", r["NRO_OS"]}})
                                   .FirstRow();
            if (!dados) continue;
            const db::Params chave{{"Chassi", r["CHASSI"]}, {"Data", data}};
            // Deleting first makes a repeated closing replace its row instead of adding a second
            // one. It also means that two orders of the same chassis on the same date leave one
            // row: the caller sorts by chassis and order, so of 501 and 502 the row of 502
            // remains.
            m.Db().Execute("delete from OFI_VW_OS where CHASSI = :Chassi and DTA_EMISSAO = :Data", chave);
            m.Db().Execute("insert into OFI_VW_OS (CHASSI, DTA_EMISSAO, USUARIO, EMPRESA, REVENDA, NOME_REVENDA, "
                           "NRO_OS, KILOMETRAGEM, DN) values (:Chassi, :Data, :Usuario, :Empresa, :Revenda, :Nome, "
                           ":NroOS, :Km, :Dn)",
                           db::Params(chave)
                               .Add("Usuario", usuario)
                               .Add("Empresa", Empresa)
                               .Add("Revenda", Revenda)
                               .Add("Nome", (*dados)["RAZAO_SOCIAL"])
                               .Add("NroOS", r["NRO_OS"])
                               .Add("Km", (*dados)["KILOMETRAGEM"])
                               .Add("Dn", (*dados)["DN"]));
        } catch (const std::exception& e) {
            m.RegistraErro(fmt::format("Encerra_NotaFiscal (revisões): {}", e.what()), "Encerra_NotaFiscal",
                           e.what(), "", "");
        }
    }
}

// An internal order on a stock vehicle: the delivery inspection date, or the
// order's value as the vehicle's expense.
void VeiculoDaOSInterna(TdmOficinaServer& m, int Empresa, int Revenda, int NroOS, const std::vector<int>& ordens,
                        const std::string& Chassi, const db::Value& data, int usuario, bool& resultado) {
    // The function first decides which of the two writes applies, then looks for the vehicle, and
    // only then writes. Both writes may apply to the same order. Its reads are not guarded, so an
    // error in one of them leaves the closing as an exception, while a failed write only lowers
    // the result.
    const db::Params base{{"Empresa", Empresa}, {"Revenda", Revenda}};
    // A missing parameter row and a null category both become -1, which stands for no inspection
    // category configured.
    const int categoriaPDI = m.Db().Query("select coalesce(CATEGORIA_OS_PDI, -1) from OFI_PARAMETRO where EMPRESA = "
                                          ":Empresa and REVENDA = :Revenda",
                                          base)
                                 .OptionalScalar<int>()
                                 .value_or(-1);
    // Lista fills pl with the values its text refers to, so listaOS is only used in queries that
    // also receive pl.
    db::Params pl = base;
    const std::string listaOS = Lista(ordens, pl, "Os");
    // One filled-in category stands for the whole group of orders. There is no sort, so when the
    // orders carry different categories the query does not fix which one is taken.
    const std::optional<int> categoria =
        m.Db().Query("select first 1 distinct CATEGORIA_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                     "REVENDA = :Revenda and NRO_OS in " + listaOS + " and CATEGORIA_OS is not null",
                     pl)
            .OptionalScalar<int>();
    const bool entrega = categoria && *categoria == categoriaPDI;
    const auto vei = m.Db().Query("select INTEGRA_OS_INTERNA, DESPESA, coalesce(CATEGORIA_OS, -1) as CATEGORIA_OS, "
                                  "BUSCA_DESPESA_EMPRESAS from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda",
                                  base)
                         .FirstRow();
    // The expense needs both the switch at "S" and an expense code; without the code there would
    // be nothing to file the amount under.
    bool despesa = vei && Texto(vei, "INTEGRA_OS_INTERNA") == "S" && !(*vei)["DESPESA"].IsNull();
    // The category in the vehicle parameters is the one left out, not the one required. With 7
    // configured, an order of category 7 posts no expense and one of category 3 does. Orders
    // without a category post none either.
    if (despesa && (!categoria || *categoria == (*vei)["CATEGORIA_OS"].AsInteger())) despesa = false;
    // One industrialization record on any order of the group is enough to drop the expense for the
    // group.
    if (despesa && m.Db().Query("select first 1 1 from OFI_INDUSTRIALIZACAO where EMPRESA = :Empresa and REVENDA = "
                                ":Revenda and NRO_OS in " + listaOS,
                                pl)
                       .FirstRow())
        despesa = false;
    if (!entrega && !despesa) return;
    // Without a vehicle parameter row the text is empty, so the search stays within the company of
    // the order.
    const bool todasEmpresas = Texto(vei, "BUSCA_DESPESA_EMPRESAS") == "S";
    // The processing date stands in for the sale date of a vehicle not yet sold; the time of day
    // is cut off so that whole days are compared.
    const double processamento = m.Aplicacao ? std::floor(m.Aplicacao->DataProcessamento()) : 0;
    // A vehicle qualifies if its situation is located at "E", or if the closing date falls between
    // its entry and its sale. Entered on day 3 and sold on day 20, it still matches a closing on
    // day 10. The sort on location decides which one is taken when the chassis has several
    // records.
    const auto veiculo =
        m.Db().Query(std::string("select V.EMPRESA, V.VEICULO from VEI_VEICULO V left join VEI_SITUACAO S on "
                                 "S.EMPRESA = V.EMPRESA and S.SITUACAO = V.SITUACAO where V.CHASSI = :Chassi") +
                         (todasEmpresas ? "" : " and V.EMPRESA = :Empresa") +
                         " and (S.LOCALIZACAO = 'E' or (V.DTA_ENTRADA <= :Data and coalesce(V.DTA_VENDA, "
                         ":Processamento) >= :Data)) order by S.LOCALIZACAO",
                     {{"Chassi", Chassi},
                      {"Empresa", Empresa},
                      {"Data", data},
                      {"Processamento", db::Value::Date(processamento)}})
            .FirstRow();
    // A chassis not found in stock is not an error: the function ends quietly and the result stays
    // as it was.
    if (!veiculo) return;
    // The key comes from the vehicle found, because with the search open to all companies its
    // company may differ from that of the order.
    const db::Params doVeiculo{{"Empresa", (*veiculo)["EMPRESA"]}, {"Veiculo", (*veiculo)["VEICULO"]}};
    if (entrega)
        Grava(m,
              "update VEI_VEICULO set DTA_REVISAO_ENTREGA = :Data, USU_REVISAO_ENTREGA = :Usuario where EMPRESA = "
              ":Empresa and VEICULO = :Veiculo",
              db::Params(doVeiculo).Add("Data", data).Add("Usuario", usuario), resultado);
    if (despesa) {
        // The letter is fixed at "I", and the value covers only the order passed to the closing,
        // not the others invoiced with it.
        const db::Params daOS = db::Params(base).Add("NroOS", NroOS).Add("Letra", std::string("I"));
        // The discount is taken off the line total, not off the unit price. A part line of 2 x
        // 50.00 with a discount of 10.00 gives 90.00, and a service line of 1.5 x 200.00 adds
        // 300.00, so the expense is 390.00. The inner coalesce keeps a null discount from voiding
        // its line, the outer one gives 0 when there are no lines.
        const double valor =
            m.Db().Query("select coalesce((select sum(P.QUANTIDADE * P.VAL_UNITARIO - coalesce(P.VAL_DESCONTO, 0)) "
                         "from OFI_PECA_OS P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.NRO_OS = "
                         ":NroOS and " + TiposDaLetra("P") + "), 0) + coalesce((select sum(S.QUANTIDADE * "
                         "S.VAL_SERVICO - coalesce(S.VAL_DESCONTO, 0)) from OFI_SERVICO_OS S where S.EMPRESA = "
                         ":Empresa and S.REVENDA = :Revenda and S.NRO_OS = :NroOS and " + TiposDaLetra("S") +
                             "), 0) from RDB$DATABASE",
                         daOS)
                .Scalar<double>();
        // The order number serves as the document of the expense, which lets a later closing of
        // the same order find its own row again.
        const db::Params documento = db::Params(doVeiculo).Add("Documento", NroOS);
        // The earlier expense of this order goes first, so closing it again replaces the amount
        // instead of charging the vehicle twice. Only counter 0 is touched, the one the insert
        // below uses.
        Grava(m,
              "delete from VEI_DESPESA_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo and DOCUMENTO = "
              ":Documento and CONTADOR = 0",
              documento, resultado);
        Grava(m,
              "insert into VEI_DESPESA_VEICULO (EMPRESA, VEICULO, DOCUMENTO, CONTADOR, DESPESA, TIPO, "
              "DTA_DESPESA_VEICULO, VAL_DESPESA_VEICULO, COMPOE_CUSTO_CONTABIL) values (:Empresa, :Veiculo, "
              ":Documento, 0, :Despesa, 'OS', :Data, :Valor, 'S')",
              db::Params(documento)
                  .Add("Despesa", (*vei)["DESPESA"])
                  .Add("Data", data)
                  .Add("Valor", kdt::RoundToKDT(valor, -2)),
              resultado);
    }
}

}  // namespace

// The numbered steps share tipo, fechaLinhas, remessa and resultado, and several of them change
// tipo for the ones that follow, so their order matters. Writes made through Grava lower the
// result and let the work go on; most reads are not guarded and their exceptions reach the caller.
// A false answer therefore comes with part of the writes already made in the caller's transaction.
bool TdmOficinaServer::Encerra_NotaFiscal(const Componente& /*Conexao*/, int Empresa, int Revenda, int NroOS,
                                          int NroNF, int Contador, int Contato, const std::string& TipoServicoOSArg,
                                          const std::string& Chassi, const std::string& SerieNF,
                                          const std::string& TipoTransacao, const std::string& Banco,
                                          const std::string& Dta_Encerramento, transport::Callback* cbPfMensagem,
                                          const std::string& TipoPeca, const std::string& sPfSolicitacoesOs) {
    // 1. Preparation.
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    // The modules are fetched only when not yet present. Later steps test the pointers again
    // before using them, so a null here does not stop the closing by itself.
    if (!dmCACServer) dmCACServer = RetornadmCACServer();
    bool resultado = true;
    auto guarda = [&](const std::string& sql, const db::Params& p) { return Grava(*this, sql, p, resultado); };

    // Without an application object the brand is empty, and the branches tied to a brand are then
    // skipped.
    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    const bool scania = marca == kMarcaScania;
    // This is the working copy of the service type. Steps 3, 4, 9.5 and 9.8.13 may replace it,
    // while the request filter below keeps the type as it was passed in.
    std::string tipo = TipoServicoOSArg;
    const FiltroScania filtro(*this, TipoServicoOSArg, sPfSolicitacoesOs);
    const bool porSolicitacao = filtro.porSolicitacao;
    // The letter is read from tipo at each call, so it follows the changes made along the way; a
    // value saved earlier would not.
    auto primeira = [&] { return tipo.empty() ? std::string() : tipo.substr(0, 1); };
    // This is fixed from the type as passed in and does not follow later changes of tipo.
    const bool scaniaContrato = scania && primeira() == "C";

    std::string contatosSelec, osSelec;
    // The two lists come back as text and are turned into numbers; nearly all later statements
    // work on them rather than on the single contact and order of the call.
    RetornaContatosOSSelec(Empresa, Revenda, Contato, marca, contatosSelec, osSelec);
    std::vector<int> contatos = scania::NumerosDaLista(contatosSelec);
    std::vector<int> ordens = scania::NumerosDaLista(osSelec);
    // The fallback to the contact and order of the call applies only when both lists are empty.
    if (contatos.empty() && ordens.empty()) {
        contatos = {Contato};
        ordens = {NroOS};
    }
    const db::Params base{{"Empresa", Empresa}, {"Revenda", Revenda}};
    // A statement on the lines or requests of the lists, :Letra bound with the
    // current first letter, the request condition added when asked.
    auto monta = [&](const std::string& inicio, const std::string& alias, bool porOS, const std::string& fim,
                     bool condicao, db::Params& p) {
        // The alias given here must be the one used in the opening text, since the key columns are
        // prefixed with it. The list goes over orders or over contacts according to porOS, and its
        // values are added to p while the text is being built.
        std::string sql = inicio + " where " + alias + ".EMPRESA = :Empresa and " + alias + ".REVENDA = :Revenda and " +
                          alias + (porOS ? ".NRO_OS in " + Lista(ordens, p, "Os")
                                         : ".CONTATO in " + Lista(contatos, p, "Ct")) +
                          fim;
        if (condicao) sql += filtro.Condicao(alias, p);
        // The letter is bound only if the finished text mentions it. The search comes after the
        // request condition has been appended, so it covers that part of the text as well.
        if (sql.find(":Letra") != std::string::npos) p.Add("Letra", primeira());
        return sql;
    };
    auto executa = [&](const std::string& inicio, const std::string& alias, bool porOS, const std::string& fim,
                       bool condicao) {
        // Each statement starts from a fresh copy of the base parameters, so list values of one
        // statement do not pile up in the next. guarda takes p by reference and so sees what monta
        // adds to it.
        db::Params p = base;
        return guarda(monta(inicio, alias, porOS, fim, condicao, p), p);
    };

    // 2. The invoice and the branch's switches.
    const db::Params nota = db::Params(base)
                                .Add("Nota", NroNF)
                                .Add("Serie", SerieNF)
                                .Add("Transacao", TipoTransacao)
                                .Add("Contador", Contador);
    // The key has no alias because it is reused as it stands on three tables with the same column
    // names: the invoice header, its free-description lines and the vehicle's invoice history.
    const std::string chaveNota = " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota "
                                  "and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = "
                                  ":Contador";
    // Only an invoice with status "F" counts. If none is found, the type stays empty and livres is
    // false, which in step 3 leads to the lines being closed, except for Scania contracts.
    const auto capa = Db().Query("select TIPO_OS from FAT_MOVIMENTO_CAPA" + chaveNota + " and STATUS = 'F'", nota)
                          .FirstRow();
    const std::string tipoNota = Texto(capa, "TIPO_OS");
    const bool livres =
        capa && Db().Query("select first 1 1 from FAT_MOVIMENTO_DESC_LIVRE" + chaveNota, nota).FirstRow().has_value();
    // The switches are read for the branch of the session, falling back to the branch of the call.
    // The VW scheduling step uses the same pair.
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : Empresa;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : Revenda;
    const db::Params sessao{{"Empresa", empresaSessao}, {"Revenda", revendaSessao}};
    const auto parametro = Db().Query("select EMITIR_NFDESCLIVR_GARANTIA, GERA_NFPECAS_CLI_BAIXAEST from "
                                      "OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                      sessao)
                               .FirstRow();
    const bool emiteDescLivre = Texto(parametro, "EMITIR_NFDESCLIVR_GARANTIA") == "S";
    const bool pecasClienteBaixa = Texto(parametro, "GERA_NFPECAS_CLI_BAIXAEST") == "S";

    // 3. Whether the invoice closes the lines of the letter now.
    bool fechaLinhas = true;
    // When fechaLinhas ends up false, steps 5, 6, 9, 10 and 11 do nothing and only the remittance
    // step 7 can still write. The answer is then still true, so true does not by itself mean that
    // the order was closed. The letter G is looked for anywhere in the invoice type.
    if (tipoNota.find('G') == std::string::npos && !scaniaContrato) {
        fechaLinhas = true;
    } else if (!pecasClienteBaixa) {
        fechaLinhas = true;
    } else if (livres) {
        // From here on the type printed on the invoice replaces the one passed in, so the lines
        // and the state columns closed later are those of that type.
        tipo = tipoNota;
        const auto os = Db().Query("select GEROU_NFDESCLIVR_GARANTIA, SERVICO_GARANTIA from OFI_ORDEM_SERVICO where "
                                   "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS",
                                   db::Params(base).Add("NroOS", NroOS))
                            .FirstRow();
        const bool gerou = Texto(os, "GEROU_NFDESCLIVR_GARANTIA") == "S";
        const int garantia = os && !(*os)["SERVICO_GARANTIA"].IsNull() ? (*os)["SERVICO_GARANTIA"].AsInteger() : 0;
        // A free-description warranty invoice closes the lines only once the order is marked as
        // having generated it, or when its warranty state is already at the cash desk. A missing
        // order or a null state reads as 0.
        fechaLinhas = gerou || garantia == situacao_tipo::kFrenteCaixa;
    } else {
        // The letter is fixed at "G" whatever the current type, because the question is whether
        // the order still carries warranty parts.
        db::Params p = db::Params(base).Add("NroOS", NroOS).Add("Letra", std::string("G"));
        const auto soma = Db().Query("select sum(P.QUANTIDADE) from OFI_PECA_OS P where P.EMPRESA = :Empresa and "
                                     "P.REVENDA = :Revenda and P.NRO_OS = :NroOS and " + TiposDaLetra("P") +
                                         filtro.Condicao("P", p),
                                     p)
                              .OptionalScalar<double>();
        // No part lines give a null sum, which closes the lines just as a sum of 0 does. With a
        // quantity of 2 still on the order, this invoice leaves the lines alone.
        fechaLinhas = !soma || *soma <= 0;
    }

    // 4. Warranty parts owned by a third party.
    const bool remessaTerceiro = Aplicacao && Aplicacao->UtilizaGarantiaRemessaPertencenteTerceiro();
    bool remessa = false;
    // Type "X" is worked as warranty from here on. Taking this branch skips the service lines of
    // step 5, and the flag narrows step 6 to the parts that have a third-party return contact.
    if (remessaTerceiro && !emiteDescLivre && std::regex_search(marca, kMarcasRemessa) && tipo == "X") {
        tipo = "G";
        remessa = true;
    } else if (fechaLinhas) {
        // 5. Service lines of the letter.
        executa("update OFI_SERVICO_OS S set S.SITUACAO = 'N'", "S", true, " and " + TiposDaLetra("S"), true);
    }

    // 6. Part lines and the automaker warranty marks.
    const bool pecasDaNota = PecasDaNota(TipoPeca);
    // This is the only place where the part type of the call matters to the lines; the same pair
    // of conditions opens step 9.
    if (pecasDaNota && fechaLinhas) {
        executa("update OFI_PECA_OS P set P.SITUACAO = 'N'", "P", true,
                " and " + TiposDaLetra("P") + (remessa ? " and P.CONTATO_NF_DEVOLUCAO_TERCEIRO is not null" : ""),
                true);
        if (marca == "MBB") FilaXentryMBB(*this, ordens, resultado);
        // Warranty requests of the order whose items went out on this letter.
        // The part lines of the warranty request's order of that letter
        // (service types matched on the letter alone, in any company).
        auto pecasDaLetra = [](const std::string& ordem) {
            // The parameter holds the whole of tipo, while the :Letra of the other statements
            // holds just its first character. The order column is passed in because the request
            // tables name it differently.
            return " (select P.ITEM_ESTOQUE from OFI_PECA_OS P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda "
                   "and P.NRO_OS = " + ordem + " and cast(P.TIPO_SERVICO as varchar(10)) in (select "
                   "cast(T.TIPO_SERVICO as varchar(10)) from OFI_TIPO_SERVICO T where T.TIPO_SERVICO_OS = "
                   ":LetraInteira))";
        };
        // A request moves from 1 to 2 when at least one of its items is among the parts of this
        // type; it need not have all of them. Testing the old status keeps a repeated closing from
        // touching requests that have already moved on.
        if (marca == "FIAT") {
            db::Params p = db::Params(base).Add("LetraInteira", tipo);
            guarda("update FIA_SG_SOLICITACAO F set F.STATUS = 2 where F.EMPRESA = :Empresa and F.REVENDA = :Revenda "
                   "and F.NRO_OS in " + Lista(ordens, p, "Os") +
                       " and F.STATUS = 1 and exists (select 1 from FIA_SG_ITEM I where I.EMPRESA = F.EMPRESA and "
                       "I.REVENDA = F.REVENDA and I.NRO_OS = F.NRO_OS and I.LANCAMENTO = F.LANCAMENTO and "
                       "I.ITEM_ESTOQUE in" + pecasDaLetra("F.NRO_OS") + ")",
                   p);
        } else if (marca == "HAR" || marca == "HAD") {
            // For these brands the items are not compared: requests of the orders at status 7 move
            // to 8.
            db::Params p = base;
            guarda("update HAD_SG_SOLICITACAO set STATUS = 8 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "NRO_OS in " + Lista(ordens, p, "Os") + " and STATUS = 7",
                   p);
        } else if (marca == "RENA") {
            // The request table is keyed by document, so the type 'OS' and counter 0 are needed to
            // avoid hitting another document with the same number.
            db::Params p = db::Params(base).Add("LetraInteira", tipo);
            guarda("update REN_SG_SOLICITACAO S set S.STATUS = 4 where S.EMPRESA = :Empresa and S.REVENDA = "
                   ":Revenda and S.NUMERO_DOCUMENTO in " + Lista(ordens, p, "Os") +
                       " and S.TIPO_DOCUMENTO = 'OS' and S.CONT_DOCUMENTO = 0 and S.STATUS = 3 and exists (select 1 "
                       "from REN_SG_ITEM I where I.EMPRESA = S.EMPRESA and I.REVENDA = S.REVENDA and "
                       "I.NUMERO_DOCUMENTO = S.NUMERO_DOCUMENTO and I.TIPO_DOCUMENTO = S.TIPO_DOCUMENTO and "
                       "I.CONT_DOCUMENTO = S.CONT_DOCUMENTO and I.LANCAMENTO = S.LANCAMENTO and I.ITEM_ESTOQUE "
                       "in" + pecasDaLetra("S.NUMERO_DOCUMENTO") + ")",
                   p);
        }
    }

    // 7. Returned remittance parts of recall orders without services.
    if (remessaTerceiro && !emiteDescLivre && std::regex_search(marca, kMarcasDevolucao)) {
        db::Params p = base;
        // The flag from step 4 is overwritten here. A type "X" closing whose orders have no return
        // contact above 0 goes on with remessa false, which changes the decisions in 9.5 and
        // before 9.8.
        remessa = Db().Query("select first 1 1 from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and "
                             "NRO_OS in " + Lista(ordens, p, "Os") + " and CONTATO_NF_DEVOLUCAO_TERCEIRO > 0",
                             p)
                      .FirstRow()
                      .has_value();
        // The update covers part lines of orders that have no service line at all and whose
        // request is marked as a recall. The letter is not tested and the request filter is left
        // out.
        if (remessa)
            executa("update OFI_PECA_OS P set P.SITUACAO = 'N'", "P", true,
                    " and not exists (select 1 from OFI_SERVICO_OS S where S.EMPRESA = P.EMPRESA and S.REVENDA = "
                    "P.REVENDA and S.NRO_OS = P.NRO_OS) and exists (select 1 from OFI_SOLICITACAO R where R.EMPRESA = "
                    "P.EMPRESA and R.REVENDA = P.REVENDA and R.CONTATO = P.CONTATO and R.GAR_RECALL_FCA = 'S')",
                    false);
    }

    // 8. The orders invoiced together: chassis, order, customer and contact.
    std::vector<db::Row> selecionadas;
    {
        db::Params p = base;
        // The rows are found through the contacts, not through the list of orders. The sort by
        // chassis and order is relied on by the invoice history and by the revision control, where
        // an earlier row of the same chassis changes what happens to the next.
        selecionadas = Db().Query("select distinct A.CHASSI, O.NRO_OS, C.CLIENTE, O.CONTATO from OFI_ATENDIMENTO A "
                                  "join OFI_ORDEM_SERVICO O on O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and "
                                  "O.CONTATO = A.CONTATO join CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = "
                                  "A.REVENDA and C.CONTATO = A.CONTATO where A.EMPRESA = :Empresa and A.REVENDA = "
                                  ":Revenda and A.CONTATO in " + Lista(contatos, p, "Ct") +
                                      " order by A.CHASSI, O.NRO_OS",
                                  p)
                           .Rows();
    }

    // Only the day is kept here. The time of day of the closing is worked out in 9.8.7.
    const kdt::TDateTime data = kdt::DiaDoTexto(Dta_Encerramento);
    const db::Value dataValor = db::Value::Date(data);
    // This stays 0 until 9.8.2 reads the contact. Step 11 uses it too, so it is declared outside
    // the block.
    int usuarioAbriu = 0;
    if (fechaLinhas && pecasDaNota) {
        // 9.1 The vehicle's invoice history.
        if (NroNF > 0) {
            std::string observacao;
            // The first order of a chassis creates the history row with its own number; the next
            // one finds that row and is written to the observation instead. With orders 501 and
            // 502 on one chassis, 501 is in NRO_OS and 502 in OBSERVACAO. If the row exists from
            // an earlier closing, 501 goes to the observation as well.
            for (const db::Row& r : selecionadas) {
                const db::Params ficha = db::Params(nota).Add("Chassi", r["CHASSI"]);
                const std::string chave = chaveNota + " and CHASSI = :Chassi";
                if (Db().Query("select first 1 1 from OFI_FICHA_MOVIMENTO" + chave, ficha).FirstRow()) {
                    observacao = kdt::FiltroVirgula(observacao + "," + r["NRO_OS"].AsString());
                    guarda("update OFI_FICHA_MOVIMENTO set OBSERVACAO = :Observacao" + chave,
                           db::Params(ficha).Add("Observacao", observacao));
                } else {
                    guarda("insert into OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                           "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, NRO_OS) values (:Chassi, :Empresa, "
                           ":Revenda, :Nota, :Serie, :Transacao, :Contador, :NroOS)",
                           db::Params(ficha).Add("NroOS", r["NRO_OS"]));
                }
            }
        }
        // 9.2 Another letter of the contacts still waiting.
        bool pendenteScania = scania;
        bool retida = false;
        {
            db::Params p = base;
            std::string outras;
            // What counts as other work depends on how the invoice was chosen: by letter, it is
            // another letter; for a Scania contract, another request number; for a list of
            // requests, whatever is outside the list. Two requests of the same letter can thus
            // hold each other back only when the choice is by request.
            if (!scania) {
                outras = " and S.TIPO_SERVICO_OS <> :Letra";
            } else if (scaniaContrato) {
                outras = " and S.NRO_SOLICITACAO <> :SolicitacaoC";
                p.Add("SolicitacaoC", filtro.solicitacaoC);
            } else if (porSolicitacao && !filtro.lista.empty()) {
                outras = " and S.NRO_SOLICITACAO not in " + Lista(filtro.lista, p, "Fora");
            } else {
                outras = " and S.TIPO_SERVICO_OS <> :Letra";
            }
            const std::string sql = monta("select S.TIPO_SERVICO_OS from OFI_SOLICITACAO S", "S", false,
                                          outras + " and S.SITUACAO = 6", false, p);
            // One waiting row is enough to hold the reception. The loop still reads the rest,
            // because for Scania the letters of the others matter too.
            for (const db::Row& r : Db().Query(sql, p).Rows()) {
                retida = true;
                if (scania && kdt::Trim(r.Get<std::string>("TIPO_SERVICO_OS")) != "C") pendenteScania = false;
            }
        }
        // 9.3 A revision service among the invoiced requests.
        bool revisao = false;
        {
            db::Params p = base;
            // The request filter applies here, so only requests covered by this invoice count. The
            // answer serves 9.8.12, where a revision may be recorded even though the letter is not
            // R.
            revisao = Db().Query(monta("select first 1 1 from OFI_SOLICITACAO S", "S", false,
                                       " and S.TIPO_SERVICO_OS = :Letra and exists (select 1 from OFI_TIPO_SERVICO T "
                                       "where T.EMPRESA = S.EMPRESA and T.REVENDA = S.REVENDA and cast(T.TIPO_SERVICO as varchar(10)) = "
                                       "cast(S.TIPO_SERVICO as varchar(10)) and T.EH_SERVICO_REVISAO = 'S')",
                                       true, p),
                                 p)
                          .FirstRow()
                          .has_value();
        }
        // 9.4 An open deductible.
        bool franquia = false;
        // Type "F" closes the deductible itself, so an open one must not hold back its own
        // closing.
        if (tipo != "F") {
            db::Params p = base;
            franquia = Db().Query(monta("select first 1 1 from OFI_ORDEM_SERVICO O", "O", true,
                                        " and O.VAL_FRANQUIA > 0 and O.SITUACAO_FRANQUIA in (1, 8)", false, p),
                                  p)
                           .FirstRow()
                           .has_value();
        }
        // 9.5
        if (!franquia && remessa && tipo == "F" && livres && tipoNota == "G") tipo = "G";
        // 9.6 The per-type state of the orders.
        {
            std::string colunas;
            const std::string letra = primeira();
            // The deductible is matched on the whole type, the others on the first letter alone. C
            // has a column only under Scania; under another brand it falls through and is reported
            // below.
            if (tipo == "F")
                colunas = "SITUACAO_FRANQUIA = 9, DTA_FIM_FRANQUIA = :Data";
            else if (letra == "I")
                colunas = "SERVICO_INTERNO = 9, DTA_FIM_INTERNO = :Data";
            else if (letra == "E")
                colunas = "SERVICO_EXTERNO = 9, DTA_FIM_EXTERNO = :Data";
            else if (letra == "G")
                colunas = "SERVICO_GARANTIA = 9, DTA_FIM_GARANTIA = :Data";
            else if (letra == "R")
                colunas = "SERVICO_REVISAO = 9, DTA_FIM_REVISAO = :Data";
            else if (letra == "C" && scania)
                colunas = "SERVICO_PMS_SCANIA = 9, DTA_FIM_PMS_SCANIA = :Data";
            bool atualiza = true;
            // Several Scania requests of one type may be invoiced separately while sharing a
            // single state column. The column is closed only when the check finds no other pending
            // request; otherwise the last invoice will do it.
            if (scania) {
                if (letra == "C")
                    atualiza = !ExisteSolicitacaoOsPmsPendenteFC(Empresa, Revenda, Contato);
                else
                    atualiza = !porSolicitacao ||
                               !ExisteSolicitacaoOsPendenteFCScania(Empresa, Revenda, Contato, tipo, sPfSolicitacoesOs);
            }
            if (atualiza) {
                if (colunas.empty()) {
                    // A letter that names no type column: nothing to close.
                    resultado = false;
                    RegistraErro(fmt::format("Encerra_NotaFiscal: tipo de serviço sem coluna ({})", tipo),
                                 "Encerra_NotaFiscal", "tipo de serviço sem coluna", "", "");
                } else {
                    db::Params p = db::Params(base).Add("Data", dataValor);
                    guarda(monta("update OFI_ORDEM_SERVICO O set " + colunas, "O", true, "", false, p), p);
                }
            }
        }
        // 9.7 The invoiced requests.
        executa(std::string("update OFI_SOLICITACAO S set S.SITUACAO = 9") +
                    (porSolicitacao ? ", S.SITUACAO_NF = 'E'" : ""),
                "S", false, " and S.TIPO_SERVICO_OS = :Letra and S.SITUACAO <> 8", true);

        // The reception closes when nothing else waits. A remittance closes it even when something
        // does.
        if ((!retida && !franquia) || remessa) {
            // In a remittance with work still waiting, the budget, the reception and the contact
            // are closed but this flag is false, so the orders themselves stay open and their
            // types are not checked.
            const bool fechaOrdem = !retida && !franquia;
            // 9.8.1
            executa("update OFI_ORCAMENTO B set B.SITUACAO = 9", "B", false, " and B.SITUACAO <> 8", false);
            executa("update OFI_ATENDIMENTO A set A.SITUACAO = 9", "A", false, " and A.SITUACAO <> 8", false);
            // 9.8.2
            const db::Params doContato = db::Params(base).Add("Contato", Contato);
            // The number follows the greatest one of the contact: after 3 comes 4, and a contact
            // without any starts at 1. It is drawn here and used by the insert in 9.8.6.
            const int providencia = Db().Query("select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where "
                                               "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                               doContato)
                                        .Scalar<int>();
            const auto cac = Db().Query("select USUARIO_ABRIU, FORMA_CONTATO, CLIENTE, MOTIVO_VENDA from CAC_CONTATO "
                                        "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                        doContato)
                                 .FirstRow();
            // A missing contact and a null column both read as 0.
            auto inteiro = [&](const char* c) { return cac && !(*cac)[c].IsNull() ? (*cac)[c].AsInteger() : 0; };
            usuarioAbriu = inteiro("USUARIO_ABRIU");
            const int formaContato = inteiro("FORMA_CONTATO");
            // 9.8.3 The automaker's CRM (its reads may fail quietly).
            if ((kdt::GetMarcaFabricaStellantis(marca, false) || marca == "CHRY" || marca == "JEEP") && dmCACServer) {
                // Nothing in this block lowers the result: an error is logged and the closing goes
                // on as if the CRM had answered.
                try {
                    // The text in maos is used inside two different queries, so the values its
                    // list adds to p must go along with both.
                    db::Params p = db::Params(base).Add("LetraInteira", tipo);
                    const std::string maos = "select S.SERVICO from OFI_SERVICO_OS S where S.EMPRESA = :Empresa and "
                                             "S.REVENDA = :Revenda and S.NRO_OS in " + Lista(ordens, p, "Os") +
                                             " and cast(S.TIPO_SERVICO as varchar(10)) in (select cast(T.TIPO_SERVICO "
                                             "as varchar(10)) from OFI_TIPO_SERVICO T where T.EMPRESA = S.EMPRESA "
                                             "and T.REVENDA = S.REVENDA and T.TIPO_SERVICO_OS = :LetraInteira)";
                    std::string produto = kdt::Trim(
                        Db().Query("select first 1 M.ID_PRODUTO_FCA from OFI_MAODEOBRA M where M.EMPRESA = :Empresa "
                                   "and M.ID_PRODUTO_FCA is not null and M.MAODEOBRA in (" + maos + ")",
                                   p)
                            .OptionalScalar<std::string>()
                            .value_or(""));
                    // The first source is the product code kept on the labour record. The fallback
                    // compares the first 7 characters of the product code with the service codes
                    // of the orders, and its own catch turns a failed read into an empty product,
                    // so the CRM call is still made.
                    if (produto.empty()) {
                        // The automaker's product table, where the integrator keeps one.
                        try {
                            produto = kdt::Trim(
                                Db().Query("select first 1 F.PRODUCT_CODE from FCA_TABELAS_API F where F.TABELA in "
                                           "('Product2', 'Products') and substring(F.PRODUCT_CODE from 1 for 7) in "
                                           "(" + maos + ")",
                                           p)
                                    .OptionalScalar<std::string>()
                                    .value_or(""));
                        } catch (const std::exception&) {
                        }
                    }
                    const int motivo =
                        Db().Query("select G.CODIGO_MYHONDA from GER_MOTIVO G where G.MOTIVO = :Motivo",
                                   {{"Motivo", inteiro("MOTIVO_VENDA")}})
                            .OptionalScalar<int>()
                            .value_or(0);
                    // The customer is taken from the first invoiced row; if there is none, from
                    // the contact of the call; and if that is missing too, it is 0.
                    const std::int64_t cliente = selecionadas.empty() ? (cac ? (*cac)["CLIENTE"].AsInt64() : 0)
                                                             : selecionadas.front()["CLIENTE"].AsInt64();
                    dmCACServer->AtualizaCRMFCA(Empresa, Revenda, Contato, 6, usuarioAbriu, motivo, 0, 0, cliente,
                                                produto, Chassi,
                                                "ORDEM DE SERVIÇO [" + std::to_string(NroOS) + "] FATURADA.", "",
                                                std::to_string(NroNF) + "|" + kdt::Trim(SerieNF),
                                                kdt::FormatDateTime("ddmmyyyyhhnn", kdt::StrToDateTime(Dta_Encerramento)));
                } catch (const std::exception& e) {
                    RegistraErro(fmt::format("Encerra_NotaFiscal (CRM): {}", e.what()), "Encerra_NotaFiscal",
                                 e.what(), "", "");
                }
            }
            // 9.8.4 The VW scheduling service.
            if (marca == "VW" && Aplicacao && Aplicacao->TipoMarca() == "A") {
                // Both the switch and the service call use the session's branch, and so does the
                // update of the reception below.
                const bool sob = kdt::Trim(Db().Query("select UTILIZA_SOB from VWB_PARAMETRO where EMPRESA = :Empresa "
                                                      "and REVENDA = :Revenda",
                                                      sessao)
                                               .OptionalScalar<std::string>()
                                               .value_or("")) == "S";
                if (sob) {
                    // An empty answer means that there is nothing to record; other text is taken
                    // as the reason for a failure.
                    std::string resposta;
                    try {
                        resposta = EnviaAgendamentoSOB(empresaSessao, revendaSessao, Contato, 5, "A");
                    } catch (const std::exception& e) {
                        resposta = e.what();
                        // An exception with no text would look like success, so a blank is put in
                        // its place and the failure is still recorded.
                        if (resposta.empty()) resposta = " ";
                    }
                    // The prefix has 6 characters and the answer is cut at 393, so the observation
                    // is at most 399 long. A refusal by the service does not lower the result;
                    // only a failure of this update does.
                    if (!resposta.empty())
                        guarda("update OFI_ATENDIMENTO set AGENDA_FORD_ENVIADA = 'N', OBS_OUTROS = :Obs where EMPRESA "
                               "= :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                               db::Params(sessao).Add("Contato", Contato).Add("Obs", "SOB - " + resposta.substr(0, 393)));
                }
            }
            // 9.8.5 The customer-care contacts.
            if ((marca == "CITR" || marca == "PEUG") && contatos.size() > 1) {
                // For these two brands each contact gets the order in the same position of its
                // list: contacts 10 and 11 with orders 501 and 502 become 10 with 501 and 11 with
                // 502. A contact beyond the end of the orders gets the order of the call.
                for (std::size_t i = 0; i < contatos.size(); ++i)
                    guarda("update CAC_CONTATO set SITUACAO = 'F', NRO_OS = :NroOS, DTA_FECHAMENTO = :Data where "
                           "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                           db::Params(base)
                               .Add("NroOS", i < ordens.size() ? ordens[i] : NroOS)
                               .Add("Data", dataValor)
                               .Add("Contato", contatos[i]));
            } else {
                // Here the contacts of the list are closed in one statement and all receive the
                // order number of the call.
                db::Params p = db::Params(base).Add("NroOS", NroOS).Add("Data", dataValor);
                guarda(monta("update CAC_CONTATO C set C.SITUACAO = 'F', C.NRO_OS = :NroOS, C.DTA_FECHAMENTO = :Data",
                             "C", false, "", false, p),
                       p);
            }
            // 9.8.6 The providence.
            guarda("insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                   "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
                   "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Forma, 'F', "
                   "'R', :Data, :Descricao, 'P', :Usuario)",
                   db::Params(doContato)
                       .Add("Providencia", providencia)
                       .Add("Usuario", usuarioAbriu)
                       .Add("Forma", formaContato)
                       .Add("Data", dataValor)
                       .Add("Descricao", kDescricaoProvidencia));
            // 9.8.7 The closing date-time: the latest issued invoice of the contact.
            kdt::TDateTime encerramento = 0;
            {
                const auto ultima = Db().Query("select max(DTA_PROCESSAMENTO) from FAT_MOVIMENTO_CAPA where EMPRESA = "
                                               ":Empresa and REVENDA = :Revenda and CONTATO = :Contato and STATUS = "
                                               "'F'",
                                               doContato)
                                        .FirstRow();
                if (ultima && !(*ultima)[0].IsNull()) encerramento = (*ultima)[0].AsDateTime();
                if (encerramento <= 2.0) {  // not after 01/01/1900 (day 2 of the calendar)
                    // Without a usable invoice time, the closing day is joined to the current time
                    // of day. The fraction of a date-time is its time, so day 45000 and a clock
                    // reading of 45010.75 give 45000.75, which is 18:00 on the closing day.
                    const kdt::TDateTime agora = Aplicacao ? Aplicacao->DataHora(false, true) : 0;
                    encerramento = data + (agora - std::floor(agora));
                }
            }
            // 9.8.8 The orders.
            if (fechaOrdem) {
                db::Params p =
                    db::Params(base).Add("Data", dataValor).Add("DataHora", db::Value::DateTime(encerramento));
                // The two closing columns can differ: the date is the one passed in, while the
                // date-time comes from the latest issued invoice and may fall on another day.
                guarda(monta("update OFI_ORDEM_SERVICO O set O.SITUACAO_OS = 9, O.DTA_ENCERRAMENTO = :Data, "
                             "O.DTA_HORA_ENCERRAMENTO = :DataHora",
                             "O", true, "", false, p),
                       p);
                // Step 9.4 does not look at the deductible for type F, so one may still stand at 1
                // or 8 here, for instance when 9.5 turned F into G. It is cleared so that a closed
                // order does not keep it open.
                executa("update OFI_ORDEM_SERVICO O set O.SITUACAO_FRANQUIA = 0", "O", true,
                        " and O.SITUACAO_FRANQUIA in (1, 8)", false);
            }
            // 9.8.9 The revision contract paid with the reception.
            const auto contrato = Db().Query("select T.CONTRATO_REVISAO from OFI_FORMA_PAGAMENTO F join FIN_TITULO T "
                                             "on T.TITULO = F.TITULO and T.DUPLICATA = F.DUPLICATA where F.EMPRESA = "
                                             ":Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato and "
                                             "T.CONTRATO_REVISAO is not null order by F.CONTADOR",
                                             doContato)
                                      .OptionalScalar<int>();
            if (contrato)
                guarda("update OFI_CONTRATO_REVISAO R set R.STATUS = 'FI', R.CONTATO = :Contato where R.EMPRESA = "
                       ":Empresa and R.REVENDA = :Revenda and R.CONTRATO = :Contrato and exists (select 1 from "
                       "OFI_ATENDIMENTO A where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = "
                       ":Contato and A.CHASSI = R.CHASSI and R.CLIENTE in (A.CLIENTE_FATURAMENTO, "
                       "A.CLIENTE_EMISSAO_NF))",
                       db::Params(doContato).Add("Contrato", *contrato));
            if (fechaOrdem) {
                // 9.8.10 A type of the orders left open.
                try {
                    db::Params p = base;
                    // The orders have just been set to closed, so a type still at 1 or 8 means
                    // that they do not agree with their own columns. The answer becomes false, but
                    // the closing is not undone here. Scania also counts state 7 of its contract
                    // column.
                    const std::string abertos =
                        std::string(" and (O.SERVICO_INTERNO in (1, 8) or O.SERVICO_EXTERNO in (1, 8) or "
                                    "O.SERVICO_REVISAO in (1, 8) or O.SERVICO_GARANTIA in (1, 8)") +
                        (scania ? " or O.SERVICO_PMS_SCANIA in (1, 7, 8))" : ")");
                    if (Db().Query(monta("select first 1 1 from OFI_ORDEM_SERVICO O", "O", true, abertos, false, p), p)
                            .FirstRow())
                        resultado = false;
                } catch (const std::exception&) {
                    // A check that could not be made counts as failed. Unlike the other errors, it
                    // is not logged.
                    resultado = false;
                }
            }
            // 9.8.11 Pending parts.
            executa("update OFI_PECA_PENDENTE P set P.STATUS_PROVIDENCIA = '9'", "P", true,
                    " and P.STATUS_PROVIDENCIA = '0'", false);
            // 9.8.12 Revision control (its errors change nothing).
            if (primeira() == "R" || revisao) ControleRevisoes(*this, Empresa, Revenda, selecionadas, dataValor, usuarioAbriu);
            // 9.8.13
            if (primeira() == "I") {
                // If the reception also has a request of another letter, tipo moves to that
                // letter. Step 11 then no longer sees "I" and leaves the stock vehicle alone, so a
                // reception closed with mixed work posts no internal expense or inspection date.
                const auto outra = Db().Query("select first 1 TIPO_SERVICO_OS from OFI_SOLICITACAO where EMPRESA = "
                                              ":Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                                              "TIPO_SERVICO_OS <> 'I' order by TIPO_SERVICO_OS",
                                              doContato)
                                       .OptionalScalar<std::string>();
                if (outra && !kdt::Trim(*outra).empty()) tipo = kdt::Trim(*outra);
            }
        } else if (scania && pendenteScania) {
            // 9.9 Scania work held at the cash desk keeps the orders pending.
            executa("update OFI_ORDEM_SERVICO O set O.SITUACAO_OS = 8", "O", true, "", false);
        }
    }

    // 10. Customer classification and maintenance plan.
    if (fechaLinhas && !selecionadas.empty()) {
        // Unlike a failed write, this exception leaves the closing altogether, after the earlier
        // steps have already written. The caller has to decide what becomes of the transaction.
        if (!dmFuncoesGeraisServer)
            throw std::runtime_error("O módulo de funções gerais (TdmFuncoesGeraisServer) não existe nesta sessão.");
        // The rows are distinct by chassis, order, customer and contact, so a customer with two
        // orders is classified twice and a vehicle with two orders has its plan calculated twice.
        // Neither call goes through Grava, so their exceptions reach the caller.
        for (const db::Row& r : selecionadas) {
            dmFuncoesGeraisServer->ClassificaCliente(Componente{}, Empresa, Revenda,
                                                     r["CLIENTE"].AsInt64(),
                                                     Banco, Dta_Encerramento, 0);
            dmFuncoesGeraisServer->CalculaPeriodicos(Componente{}, r.Get<std::string>("CHASSI"), 0, cbPfMensagem,
                                                     false, "", "", "", "", false, false);
        }
    }

    // 11. Internal orders: the stock vehicle; then the change stamp.
    if (fechaLinhas) {
        // The letter is read again here, after the change 9.8.13 may have made.
        if (primeira() == "I")
            VeiculoDaOSInterna(*this, Empresa, Revenda, NroOS, ordens, Chassi, dataValor, usuarioAbriu, resultado);
        // The change stamp comes last and covers only the order of the call, not the others
        // invoiced with it.
        AtualizaDataAlteracaoOS(std::to_string(Empresa), std::to_string(Revenda), std::to_string(NroOS), false);
    }
    return resultado;
}

}  // namespace dms
