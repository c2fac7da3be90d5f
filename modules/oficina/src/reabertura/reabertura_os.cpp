// Reopening a closed service order after its invoice was cancelled: the
// order type's lines, requests, budget, attendance and customer-care contact
// go back to their open states on every order invoiced together with it, the
// parts get their allocation back and the fiscal record and automaker
// warranty marks of the closing are undone.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "dms/peca_server.h"
#include "../modulos_sessao.h"
#include "../scania/lista_solicitacoes.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/strings.h"
#include "reabertura.h"

namespace dms {

namespace oficina::reabertura {

// The fragment is correlated on the alias L, so a statement that appends it must call its target
// table L. OFI_SERVICO is matched by company and service code alone; the branch plays no part.
const char* const kServicoRequisicao4 = " and exists (select 1 from OFI_SERVICO X where X.EMPRESA = L.EMPRESA and "
                                        "X.SERVICO = L.SERVICO and X.TIPO_REQUISICAO = 4)";

// Builds the right side of an SQL "in" and adds one marker per number to params. An empty list
// gives "(null)", which is valid SQL and matches no row, whereas "()" would be a syntax error. The
// prefix keeps marker names apart when one statement holds two lists, such as "Os" for the orders
// and "Filtro" for the requests.
std::string Lista(const std::vector<int>& numeros, db::Params& params, const std::string& prefixo) {
    if (numeros.empty()) return "(null)";
    return "(" + scania::MarcadoresDaLista(numeros, params, prefixo) + ")";
}

// Keeps the rows of alias whose TIPO_SERVICO belongs to the order type :Letra, looked up in
// OFI_TIPO_SERVICO for the row's own company and branch. Both sides are cast to text, so the
// comparison does not depend on the two columns having the same type. Whoever uses the condition
// has to bind :Letra.
std::string TiposDaLetra(const std::string& alias) {
    return "cast(" + alias + ".TIPO_SERVICO as varchar(10)) in (select cast(T.TIPO_SERVICO as varchar(10)) from "
           "OFI_TIPO_SERVICO T where T.EMPRESA = " + alias + ".EMPRESA and T.REVENDA = " + alias +
           ".REVENDA and T.TIPO_SERVICO_OS = :Letra)";
}

// Gives the "set" assignments that reopen one order type: its state column goes back to 1 and its
// end date and closing user and date become null. A null pointer means the letter has no columns
// to reset; ReabreOS then leaves the orders' row alone and reports failure. The text goes straight
// after "set", so it carries no leading or trailing comma.
const char* ResetsDaLetra(char letra, bool scania) {
    switch (letra) {
        case 'I':
            return "SERVICO_INTERNO = 1, DTA_FIM_INTERNO = null, USU_FECHAMENTO_INT = null, DTA_FECHAMENTO_INT = null";
        case 'E':
            // This type also drops PER_RENTABILIDADE_PECAS, which none of the other letters
            // touches.
            return "SERVICO_EXTERNO = 1, DTA_FIM_EXTERNO = null, USU_FECHAMENTO_EXT = null, DTA_FECHAMENTO_EXT = "
                   "null, PER_RENTABILIDADE_PECAS = null";
        case 'G':
            return "SERVICO_GARANTIA = 1, DTA_FIM_GARANTIA = null, USU_FECHAMENTO_GAR = null, DTA_FECHAMENTO_GAR = "
                   "null";
        case 'R':
            return "SERVICO_REVISAO = 1, DTA_FIM_REVISAO = null, USU_FECHAMENTO_REV = null, DTA_FECHAMENTO_REV = null";
        case 'F':
            return "SITUACAO_FRANQUIA = 1, DTA_FIM_FRANQUIA = null, USU_FECHAMENTO_FRANQUIA = null, "
                   "DTA_FECHAMENTO_FRANQUIA = null";
        case 'C':
            // Letter C has columns only under the Scania brand; elsewhere it ends like an unknown
            // letter.
            if (scania)
                return "SERVICO_PMS_SCANIA = 1, DTA_FIM_PMS_SCANIA = null, USU_FECHAMENTO_PMS_SCANIA = null, "
                       "DTA_FECHAMENTO_PMS_SCANIA = null";
            return nullptr;
        default:
            return nullptr;
    }
}

// Splits the order type into its letter and, for C, the request number behind it: "C12" gives
// letra "C" and solicitacaoC 12, while a bare "C" or a non-numeric rest gives 0. Outside Scania
// only the letter is worked out, and Condicao then adds nothing.
FiltroScania::FiltroScania(TdmOficinaServer& modulo, const std::string& tipoServicoOS,
                           const std::string& solicitacoes) {
    scania = modulo.Aplicacao && modulo.Aplicacao->Marca() == kMarcaScania;
    letra = tipoServicoOS.empty() ? std::string() : tipoServicoOS.substr(0, 1);
    if (!scania) return;
    // Read for letter C as well, because EstadosScania uses it there to decide whether the invoice
    // state of the request changes too.
    porSolicitacao = Geral(modulo).EncerrarOSPorSolicitacaoScania();
    if (letra == "C")
        solicitacaoC = kdt::TryStrToInt(kdt::Trim(tipoServicoOS.substr(1))).value_or(0);
    else if (porSolicitacao)
        lista = scania::NumerosDaLista(solicitacoes);
}

// Returns the extra "and" for the statement and binds its markers in params, which must therefore
// be the same object the statement runs with. The alias must be one whose table has
// NRO_SOLICITACAO.
std::string FiltroScania::Condicao(const std::string& alias, db::Params& params) const {
    if (!scania) return "";
    // Type C is held to its one request even when closing by request is off, and also when the
    // number came out as 0.
    if (letra == "C") {
        params.Add("SolicitacaoC", solicitacaoC);
        return " and " + alias + ".NRO_SOLICITACAO = :SolicitacaoC";
    }
    // An empty request list here means no restriction, so the statement covers all requests. That
    // is the opposite of Lista, where an empty list matches nothing, hence the test before Lista
    // is called.
    if (!porSolicitacao || lista.empty()) return "";
    return " and " + alias + ".NRO_SOLICITACAO in " + Lista(lista, params, "Filtro");
}

// Runs one step of the reopening and turns its error into ok = false, so the steps after it still
// run. Nothing here sets ok back to true: one failed step is enough to make the final result
// false.
bool Passos::Executa(const std::string& sql, const db::Params& params) {
    try {
        db.Execute(sql, params);
        return true;
    } catch (const std::exception&) {
        ok = false;
        return false;
    }
}

// Sets the Scania states that the general reopening does not know. The requests come first, since
// the order update at the end reads the PEND_FRENTE_CAIXA written here. ReabreOS passes the bare
// letter as TipoServicoOS, not the text with the request number.
void EstadosScania(Passos& passos, const FiltroScania& filtro, int Empresa, int Revenda, int Contato,
                   const std::string& TipoServicoOS, const std::vector<int>& ordens) {
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    if (filtro.letra == "C") {
        db::Params p = chave;
        p.Add("Nro", filtro.solicitacaoC);
        // Marks the single C request as pending again. SITUACAO_NF goes to 'P' only when orders
        // are closed by request; SITUACAO < 8 leaves requests in state 8 or above untouched.
        passos.Executa(std::string("update OFI_SOLICITACAO set PEND_FRENTE_CAIXA = 'S'") +
                           (filtro.porSolicitacao ? ", SITUACAO_NF = 'P'" : "") +
                           " where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                           "NRO_SOLICITACAO = :Nro and SITUACAO < 8 and TIPO_SERVICO_OS = 'C'",
                       p);
    } else if (filtro.porSolicitacao) {
        db::Params p = chave;
        // For the other letters it is the invoice state that reopens, on the requests of the
        // contact narrowed by type and by the chosen request list. The alias S is needed because
        // Condicao prefixes its column with it.
        std::string sql = "update OFI_SOLICITACAO S set SITUACAO_NF = 'A' where S.EMPRESA = :Empresa and S.REVENDA "
                          "= :Revenda and S.CONTATO = :Contato and S.SITUACAO < 8";
        if (!TipoServicoOS.empty()) {
            sql += " and S.TIPO_SERVICO_OS = :Letra";
            p.Add("Letra", TipoServicoOS);
        }
        passos.Executa(sql + filtro.Condicao("S", p), p);
    }
    db::Params p = chave;
    const std::string os = Lista(ordens, p, "Os");
    passos.Executa(
        "update OFI_ORDEM_SERVICO set SITUACAO_OS = case when exists (select 1 from OFI_ORDEM_SERVICO O where "
        "O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.NRO_OS in " + os +
            " and O.SERVICO_INTERNO in (0, 9) and O.SERVICO_EXTERNO in (0, 9) and O.SERVICO_GARANTIA in (0, 9) and "
            "O.SERVICO_REVISAO in (0, 9) and coalesce(O.SERVICO_PMS_SCANIA, 0) < 9) then 8 else 1 end, "
            "SERVICO_PMS_SCANIA = case when exists (select 1 from OFI_SOLICITACAO S where S.EMPRESA = :Empresa and "
            "S.REVENDA = :Revenda and S.CONTATO = :Contato and S.TIPO_SERVICO_OS = 'C' and S.SITUACAO < 8 and "
            "coalesce(S.PEND_FRENTE_CAIXA, 'N') = 'S') then 7 else 1 end where EMPRESA = :Empresa and REVENDA = "
            ":Revenda and CONTATO = :Contato",
        p);
}

}  // namespace oficina::reabertura

using namespace oficina::reabertura;

// Fills two comma-separated lists, contacts and order numbers, one entry in each per row found, so
// equal positions belong together. Orders grouped under the contact carry its number in
// CONTATO_NFREVISAO_HONDA: if 501 and 502 both carry 500, asking for 500 gives "501, 502". Without
// such rows the lists hold the contact's own order. Both come back empty when nothing matches.
void TdmOficinaServer::RetornaContatosOSSelec(int PEmpresa, int PRevenda, int PContato, const std::string& /*PMarca*/,
                                              std::string& PContatosSelec, std::string& POSSelec) {
    PContatosSelec.clear();
    POSSelec.clear();
    const db::Params p{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}};
    const bool agrupadas = Db().Query("select first 1 1 from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = "
                                      ":Revenda and CONTATO_NFREVISAO_HONDA = :Contato",
                                      p)
                               .FirstRow()
                               .has_value();
    // A column name cannot be bound as a marker, so it is picked from two literals and joined into
    // the text.
    const std::string coluna = agrupadas ? "CONTATO_NFREVISAO_HONDA" : "CONTATO";
    for (const db::Row& r : Db().Query("select distinct CONTATO, NRO_OS from OFI_ORDEM_SERVICO where EMPRESA = "
                                       ":Empresa and REVENDA = :Revenda and " + coluna + " = :Contato order by "
                                       "CONTATO, NRO_OS",
                                       p)
                                .Rows()) {
        if (!PContatosSelec.empty()) {
            PContatosSelec += ", ";
            POSSelec += ", ";
        }
        PContatosSelec += std::to_string(r.Get<int>("CONTATO"));
        POSSelec += std::to_string(r.Get<int>("NRO_OS"));
    }
}

// Deletes the entry invoice that taking a vehicle apart on this order produced, along with its
// payment and condition rows. It returns true when there is nothing to delete and false when one
// of the deletes failed. An error of the lookup itself is not caught here; ReabreOS catches it.
bool TdmOficinaServer::RemoveNotaEntradaDesagregacao(db::Connection* /*Conexao*/, int Empresa,
                                                     const std::string& Veiculo, int NroOS) {
    // A vehicle code is text ("N03801"), compared as it stands.
    const std::string veiculo = kdt::Trim(Veiculo);
    // No vehicle means no invoice to look for, which counts as success.
    if (veiculo.empty()) return true;
    const auto nota = Db().Query("select distinct C.EMPRESA, C.REVENDA, C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, "
                                 "C.TIPO_TRANSACAO, C.FATOPERACAO, R.CONTATO_NF_ENTRADA, P.CONDICAO_NF_DESAGREGA from "
                                 "VEI_VEICULO_REGISTRO_PECAS R join FAT_MOVIMENTO_CAPA C on C.EMPRESA = R.EMPRESA and "
                                 "C.REVENDA = R.REVENDA_NF_ENTRADA and C.CONTATO = R.CONTATO_NF_ENTRADA and C.STATUS "
                                 "= 'A' join OFI_PARAMETRO P on P.EMPRESA = C.EMPRESA and P.REVENDA = C.REVENDA where "
                                 "R.EMPRESA = :Empresa and R.VEICULO = :Veiculo and R.TIPO = 'D' and "
                                 "R.NRO_OS_SERVICO = :NroOS",
                                 {{"Empresa", Empresa}, {"Veiculo", veiculo}, {"NroOS", NroOS}})
                          .FirstRow();
    if (!nota) return true;
    Passos passos(Db());
    // The key values are passed on as db::Value, just as they were read, with no conversion to a
    // C++ type in between. They were read before any delete, so they stay available once the rows
    // are gone.
    const db::Params capa{{"Empresa", nota->Get<db::Value>("EMPRESA")},
                          {"Revenda", nota->Get<db::Value>("REVENDA")},
                          {"Nota", nota->Get<db::Value>("NUMERO_NOTA_FISCAL")},
                          {"Serie", nota->Get<db::Value>("SERIE_NOTA_FISCAL")},
                          {"Transacao", nota->Get<db::Value>("TIPO_TRANSACAO")}};
    passos.Executa("delete from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                   ":Contato and CONTADOR = 0 and CONDICAO = :Condicao",
                   {{"Empresa", nota->Get<db::Value>("EMPRESA")},
                    {"Revenda", nota->Get<db::Value>("REVENDA")},
                    {"Contato", nota->Get<db::Value>("CONTATO_NF_ENTRADA")},
                    {"Condicao", nota->Get<db::Value>("CONDICAO_NF_DESAGREGA")}});
    // The operation number comes from the invoice header, which is why it is part of the first
    // query: the header itself is deleted further down.
    passos.Executa("delete from FAT_OPERACAO_CONDICAO where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = "
                   ":Operacao and CONDICAO = :Condicao and CONTADOR = 0",
                   {{"Empresa", nota->Get<db::Value>("EMPRESA")},
                    {"Revenda", nota->Get<db::Value>("REVENDA")},
                    {"Operacao", nota->Get<db::Value>("FATOPERACAO")},
                    {"Condicao", nota->Get<db::Value>("CONDICAO_NF_DESAGREGA")}});
    // Items and header share this key, so one text and one parameter set serve both deletes.
    const std::string chave = " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and "
                              "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = 0";
    // Items go before their header, so that no item is left without one between the two
    // statements.
    passos.Executa("delete from FAT_MOVIMENTO_ITEM" + chave, capa);
    passos.Executa("delete from FAT_MOVIMENTO_CAPA" + chave, capa);
    // The link rows go last: they are what the query at the top uses to find the invoice from the
    // vehicle and order.
    passos.Executa("delete from VEI_VEICULO_REGISTRO_PECAS where EMPRESA = :Empresa and VEICULO = :Veiculo and "
                   "NRO_OS_SERVICO = :NroOS and TIPO = 'D'",
                   {{"Empresa", nota->Get<db::Value>("EMPRESA")}, {"Veiculo", veiculo}, {"NroOS", NroOS}});
    return passos.ok;
}

// Undoes the closing step by step. Statements run through Passos do not stop the work when they
// fail; they turn the result to false, so the caller must check it and not rely on an exception
// alone. Errors of the first lookups, and of the calls to other modules at the end, do leave as
// exceptions. The order of the steps matters, as several read what an earlier one wrote.
bool TdmOficinaServer::ReabreOS(const Componente& /*Conexao*/, int Empresa, int Revenda, int Contato,
                                int UsuarioResp, const std::string& TipoServicoOS, const std::string& Banco,
                                const std::string& TipoNFOS, const std::string& Dta_Reabertura,
                                const std::string& sPfSolicitacoesOs, bool AProcessaEstoqueTerceiros) {
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    // A contact that is missing or has no client gives 0, which is handed on as such to the client
    // classification at the end.
    const std::int64_t cliente =
        Db().Query("select CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                   ":Contato",
                   chave)
            .OptionalScalar<std::int64_t>()
            .value_or(0);
    const auto ordem = Db().Query("select NRO_OS, AGREGA_DESAGREGA, ORDEM_PRODUCAO from OFI_ORDEM_SERVICO where "
                                  "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                  chave)
                           .FirstRow();
    // No order for the contact is a failure, while an order without a positive number, tested
    // below, returns true with nothing changed.
    if (!ordem) return false;
    const int nroOS = ordem->Get<int>("NRO_OS");
    // Trimmed so that blank padding in the column does not spoil the comparison.
    const bool desagrega = kdt::Trim(ordem->Get<std::string>("AGREGA_DESAGREGA")) == "D";
    const bool producao = kdt::Trim(ordem->Get<std::string>("ORDEM_PRODUCAO")) == "S";
    std::string contatosSelec, osSelec;
    // The lists must be taken before any update: for two brands the reopening clears
    // CONTATO_NFREVISAO_HONDA, and afterwards the grouped orders could no longer be found.
    RetornaContatosOSSelec(Empresa, Revenda, Contato, "", contatosSelec, osSelec);
    if (nroOS <= 0) return true;

    const FiltroScania filtro(*this, TipoServicoOS, sPfSolicitacoesOs);
    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    const std::vector<int> contatos = oficina::scania::NumerosDaLista(contatosSelec);
    const std::vector<int> ordens = oficina::scania::NumerosDaLista(osSelec);
    // An empty invoice type counts as a parts invoice. The flag decides both the new allocation of
    // the parts and the stock adjustment at the end.
    const bool notaPecas = TipoNFOS.empty() || TipoNFOS == "P";
    // A blank stands for a missing type. It has no entry in ResetsDaLetra, so the reopening then
    // ends with false.
    const char letra = filtro.letra.empty() ? ' ' : filtro.letra[0];
    Passos passos(Db());
    // A statement on the lines or requests of the lists: :Empresa, :Revenda,
    // :Letra and the list markers bound, the Scania filter added when marked.
    auto executa = [&](const std::string& inicio, const std::string& alias, bool porOS, const std::string& fim,
                       bool filtrado) {
        // Each call starts with fresh parameters. The alias passed in must be the one written in
        // inicio, since it prefixes every column of the condition; porOS selects by the order
        // list, otherwise by the contact list.
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}};
        std::string sql = inicio + " where " + alias + ".EMPRESA = :Empresa and " + alias + ".REVENDA = :Revenda and " +
                          alias + (porOS ? ".NRO_OS in " + Lista(ordens, p, "Os") : ".CONTATO in " +
                                   Lista(contatos, p, "Ct")) + fim;
        if (filtrado) sql += filtro.Condicao(alias, p);
        // Bound only when the finished text has the marker, so that the parameters match the
        // statement. The search comes after fim and the filter have been added.
        if (sql.find(":Letra") != std::string::npos) p.Add("Letra", filtro.letra);
        passos.Executa(sql, p);
    };

    // Service lines back to finished.
    executa("update OFI_SERVICO_OS S set S.SITUACAO = 'F', S.ORDEM_NFSE_DESTE_SERVICO = null", "S", true,
            " and " + TiposDaLetra("S"), true);
    // Internal order: the expense the closing put on the stock vehicle.
    std::optional<std::string> veiculo;
    // The vehicle found here is used twice: for the expense below and, much later, for the entry
    // invoice of a vehicle taken apart.
    if (letra == 'I') {
        try {
            // Several vehicles can share the chassis; the order by LOCALIZACAO decides which one
            // is taken.
            veiculo = Db().Query("select first 1 V.VEICULO from OFI_ATENDIMENTO A join VEI_VEICULO V on V.EMPRESA = "
                                 "A.EMPRESA and V.CHASSI = A.CHASSI join VEI_SITUACAO T on T.EMPRESA = V.EMPRESA and "
                                 "T.SITUACAO = V.SITUACAO where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and "
                                 "A.CONTATO = :Contato order by T.LOCALIZACAO",
                                 chave)
                          .OptionalScalar<std::string>();
        } catch (const std::exception&) {
            // A failed lookup leaves veiculo empty, so the steps that need it are skipped and the
            // result is false.
            passos.ok = false;
        }
        if (veiculo)
            passos.Executa("delete from VEI_DESPESA_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo and "
                           "DOCUMENTO = :Documento and CONTADOR = 0",
                           {{"Empresa", Empresa}, {"Veiculo", *veiculo}, {"Documento", nroOS}});
    }
    // Services of requisition kind 4 lose their value (production orders keep it).
    if (!producao) {
        // These two updates cover every matching service of the contacts, whatever its order type
        // or Scania request, which is why neither the letter nor the filter is applied.
        executa("update OFI_SERVICO_SOLICITADO L set L.VAL_UNITARIO = 0", "L", false, kServicoRequisicao4, false);
        executa("update OFI_SERVICO_OS L set L.VAL_SERVICO = 0", "L", false, kServicoRequisicao4, false);
    }
    // Takes the franchise share back out of the discount: a discount of 150 with a share of 50
    // becomes 100 and 0. Zeroing the share in the same statement means a second run subtracts
    // nothing more.
    executa("update OFI_SERVICO_OS S set S.VAL_DESCONTO = coalesce(S.VAL_DESCONTO, 0) - "
            "coalesce(S.VAL_DESCONTO_FRANQUIA, 0), S.VAL_DESCONTO_FRANQUIA = 0",
            "S", false, " and " + TiposDaLetra("S"), true);
    // Has to run before the allocation and the stock adjustment, since both pick their parts by
    // SITUACAO = 'R'.
    executa("update OFI_PECA_OS P set P.SITUACAO = 'R'", "P", true, " and " + TiposDaLetra("P"), true);
    // Automaker warranty marks of the order's part lines of the type.
    const std::string pecasDaOS = "select P.ITEM_ESTOQUE from OFI_PECA_OS P where P.EMPRESA = :Empresa and "
                                  "P.REVENDA = :Revenda and P.NRO_OS = :NroOS and " + TiposDaLetra("P");
    // These marks follow the order of the contact itself, by its own number, and not the whole
    // group of orders.
    const db::Params daOS{{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", nroOS}, {"Letra", filtro.letra}};
    // Each brand's request goes back one status, and only from the status named in its condition,
    // so requests that stand elsewhere keep theirs. FIAT and RENA also require one of the
    // request's items to be among the order's parts of this type; HAR and HAD do not, and so bind
    // no :Letra.
    if (marca == "FIAT")
        passos.Executa("update FIA_SG_SOLICITACAO F set F.STATUS = 1 where F.EMPRESA = :Empresa and F.REVENDA = "
                       ":Revenda and F.NRO_OS = :NroOS and F.STATUS = 2 and exists (select 1 from FIA_SG_ITEM I "
                       "where I.EMPRESA = F.EMPRESA and I.REVENDA = F.REVENDA and I.NRO_OS = F.NRO_OS and "
                       "I.LANCAMENTO = F.LANCAMENTO and I.ITEM_ESTOQUE in (" + pecasDaOS + "))",
                       daOS);
    else if (marca == "HAR" || marca == "HAD")
        passos.Executa("update HAD_SG_SOLICITACAO set STATUS = 7 where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and NRO_OS = :NroOS and STATUS = 8",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", nroOS}});
    else if (marca == "RENA")
        passos.Executa("update REN_SG_SOLICITACAO S set S.STATUS = 3 where S.EMPRESA = :Empresa and S.REVENDA = "
                       ":Revenda and S.TIPO_DOCUMENTO = 'OS' and S.NUMERO_DOCUMENTO = :NroOS and S.CONT_DOCUMENTO = 0 "
                       "and S.STATUS = 4 and S.LANCAMENTO in (select I.LANCAMENTO from REN_SG_ITEM I where "
                       "I.EMPRESA = S.EMPRESA and I.REVENDA = S.REVENDA and I.NUMERO_DOCUMENTO = S.NUMERO_DOCUMENTO "
                       "and I.TIPO_DOCUMENTO = S.TIPO_DOCUMENTO and I.CONT_DOCUMENTO = S.CONT_DOCUMENTO and "
                       "I.ITEM_ESTOQUE in (" + pecasDaOS + "))",
                       daOS);
    // As with the services, the franchise share leaves the discount: 80 with a share of 30 becomes
    // 50 and 0. The tax, freight, insurance, packing and finance charges are set to 0 on the same
    // lines.
    executa("update OFI_PECA_OS P set P.VAL_DESCONTO = coalesce(P.VAL_DESCONTO, 0) - "
            "coalesce(P.VAL_DESCONTO_FRANQUIA, 0), P.VAL_DESCONTO_FRANQUIA = 0, P.VAL_IPI = 0, P.PER_IPI = 0, "
            "P.VAL_FRETE = 0, P.VAL_SEGURO = 0, P.VAL_EMBALAGEM = 0, P.VAL_ENCARGOS_FINANCEIROS = 0",
            "P", false, " and " + TiposDaLetra("P"), true);
    // The parts of a parts invoice are allocated again (FCA recall warranty
    // lines excepted: their stock never left the allocation).
    const std::string pecasReservadas = " and P.SITUACAO = 'R' and P.TIPO_LANCAMENTO in (1, 2) and " +
                                        TiposDaLetra("P");
    if (notaPecas) {
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Letra", filtro.letra}};
        // Quantities are added up per item, so each stock row is updated once: lines of 2 and 3
        // for the same item raise its allocation by 5.
        std::string sql = "select P.ITEM_ESTOQUE, sum(P.QUANTIDADE) as QTD from OFI_PECA_OS P where P.EMPRESA = "
                          ":Empresa and P.REVENDA = :Revenda and P.NRO_OS in " + Lista(ordens, p, "Os") +
                          pecasReservadas + " and not exists (select 1 from OFI_SOLICITACAO S where S.EMPRESA = "
                          "P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = P.CONTATO and S.NRO_SOLICITACAO = "
                          "P.NRO_SOLICITACAO and coalesce(S.GAR_RECALL_FCA, 'N') <> 'N')" +
                          filtro.Condicao("P", p) + " group by P.ITEM_ESTOQUE";
        try {
            // The coalesce in the update matters because null plus a quantity is null in SQL,
            // which would lose the amount. The catch below is for the query; a failing update is
            // already recorded by Passos.
            for (const db::Row& r : Db().Query(sql, p).Rows())
                passos.Executa("update PEC_ITEM_REVENDA set QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) + :Qtd where "
                               "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                               {{"Qtd", r.Get<db::Value>("QTD")},
                                {"Empresa", Empresa},
                                {"Revenda", Revenda},
                                {"Item", r.Get<int>("ITEM_ESTOQUE")}});
        } catch (const std::exception&) {
            passos.ok = false;
        }
    }
    // The orders' type column and closing marks.
    if (const char* resets = ResetsDaLetra(letra, filtro.scania)) {
        // Whatever the letter, the order as a whole returns to state 1 and loses its closing
        // dates. The check further down relies on exactly these columns.
        std::string set = std::string(resets) + ", SITUACAO_OS = 1, DTA_ENCERRAMENTO = null, DTA_HORA_ENCERRAMENTO "
                          "= null, CUPOM_REVISAO_HONDA = null, DTA_NF_REVISAO_HONDA = null";
        // Dissolves the grouping for these two brands. The steps that follow keep working because
        // they use the lists read at the start.
        if (marca == "PEUG" || marca == "CITR") set += ", CONTATO_NFREVISAO_HONDA = null";
        executa("update OFI_ORDEM_SERVICO O set " + set, "O", true, "", false);
    } else {
        passos.ok = false;
    }
    // State 8 is left alone, here and in the requests below.
    executa("update OFI_ORCAMENTO B set B.SITUACAO = 1", "B", false, " and B.SITUACAO <> 8", false);
    executa("update OFI_SOLICITACAO S set S.SITUACAO = 6", "S", false, " and S.SITUACAO <> 8 and " + TiposDaLetra("S"),
            true);
    // Unlike the update before it, this one takes in all requests of the contacts, with no test of
    // state, type or Scania filter.
    executa("update OFI_SOLICITACAO S set S.CONTADOR_CUPOM_FISCAL = null, S.NUMERO_COO = null", "S", false, "", false);
    executa("update OFI_ATENDIMENTO A set A.SITUACAO = 1", "A", false, "", false);
    executa("update CAC_CONTATO C set C.SITUACAO = 'A'", "C", false, "", false);
    // The entry is made for the contact being reopened, not for each contact of the group.
    GravaProvidenciaReabertura(passos, Empresa, Revenda, Contato, UsuarioResp, Dta_Reabertura);
    // The order's fiscal record (VW keeps that of a free-discount warranty invoice).
    {
        // TipoOS is bound to the full text received, such as "C12", because it is compared with
        // the invoice's own TIPO_OS and not with the letter.
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}, {"TipoOS", TipoServicoOS}};
        std::string sql = "delete from OFI_FICHA_MOVIMENTO F where exists (select 1 from FAT_MOVIMENTO_CAPA C where "
                          "C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO in " +
                          Lista(contatos, p, "Ct") + " and C.TIPO_OS = :TipoOS and F.EMPRESA = C.EMPRESA and "
                          "F.REVENDA = C.REVENDA and F.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                          "F.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and F.TIPO_TRANSACAO = C.TIPO_TRANSACAO and "
                          "F.CONTADOR = C.CONTADOR";
        if (marca == "VW")
            sql += " and not exists (select 1 from FAT_TIPO_TRANSACAO T where T.EMPRESA = C.EMPRESA and "
                   "T.TIPO_TRANSACAO = C.TIPO_TRANSACAO and T.TIPO = 'S' and T.VALORIZACAO = 'G' and "
                   "T.UTILIZA_DESCLIVRE = 'S')";
        // The parenthesis closes the "exists" only here, so that the VW condition falls inside it
        // and can refer to the invoice C.
        passos.Executa(sql + ")", p);
    }
    // Removes the order's OFI_VW_OS row when the chassis matches the attendance and the branch has
    // CONTROLE_REVISOES on. The brand is not tested.
    if (letra == 'R')
        passos.Executa("delete from OFI_VW_OS V where V.NRO_OS = :NroOS and exists (select 1 from OFI_ATENDIMENTO A "
                       "join OFI_PARAMETRO P on P.EMPRESA = A.EMPRESA and P.REVENDA = A.REVENDA where A.EMPRESA = "
                       ":Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato and P.CONTROLE_REVISOES = 'S' and "
                       "V.CHASSI = A.CHASSI)",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"NroOS", nroOS}});
    // Needs the vehicle found near the start. A false result and an exception both count as a
    // failed step.
    if (letra == 'I' && desagrega && veiculo) {
        bool removida = false;
        try {
            removida = RemoveNotaEntradaDesagregacao(nullptr, Empresa, *veiculo, nroOS);
        } catch (const std::exception&) {
        }
        if (!removida) passos.ok = false;
    }
    // An order some other process keeps closed.
    try {
        // Reads back the state that the reset should have left. It has to run before
        // EstadosScania, which may itself put the order in state 8: for Scania that value would be
        // taken here for an order still closed.
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}};
        if (Db().Query("select first 1 1 from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "NRO_OS in " + Lista(ordens, p, "Os") +
                           (filtro.scania ? " and (SITUACAO_OS in (8, 9)" : " and (SITUACAO_OS = 9") +
                           " or DTA_ENCERRAMENTO is not null)",
                       p)
                .FirstRow())
            passos.ok = false;
    } catch (const std::exception&) {
        passos.ok = false;
    }
    if (filtro.scania) EstadosScania(passos, filtro, Empresa, Revenda, Contato, filtro.letra, ordens);

    // After-sales contact, customer classification and stock adjustment:
    // their errors reach the client.
    TdmGeralServer& geral = oficina::Geral(*this);
    if ((marca == "CITR" || marca == "PEUG") && contatos.size() > 1) {
        // A group of these two brands has a contact per order, and each one is handled; in all
        // other cases only the contact received is.
        for (int c : contatos) geral.FechaContatoPosVenda(Componente{}, Empresa, Revenda, c, Banco, -1);
    } else {
        geral.FechaContatoPosVenda(Componente{}, Empresa, Revenda, Contato, Banco, -1);
    }
    // The module is fetched on first need and kept in the member for later calls. A session
    // without it cannot finish the reopening, hence the exception.
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    if (!dmFuncoesGeraisServer)
        throw std::runtime_error("O módulo de funções gerais (TdmFuncoesGeraisServer) não existe nesta sessão.");
    dmFuncoesGeraisServer->ClassificaCliente(Componente{}, Empresa, Revenda, cliente, Banco,
                                             Dta_Reabertura, 0);
    if (notaPecas) {
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Letra", filtro.letra}};
        // Uses the same conditions as the allocation above but without the recall exception, so
        // the items of those lines are adjusted as well. By now their quantities have been
        // allocated again, which the adjustment should find in place.
        const std::string sql = "select distinct P.ITEM_ESTOQUE from OFI_PECA_OS P where P.EMPRESA = :Empresa and "
                                "P.REVENDA = :Revenda and P.NRO_OS in " + Lista(ordens, p, "Os") + pecasReservadas +
                                filtro.Condicao("P", p) + " order by P.ITEM_ESTOQUE";
        // Asked for as soon as the invoice is of parts, so a missing module raises even when no
        // item qualifies.
        TdmPecaServer* peca = oficina::Peca(*this);
        if (!peca) throw std::runtime_error("O módulo de peças (TdmPecaServer) não existe nesta sessão.");
        for (const db::Row& r : Db().Query(sql, p).Rows())
            peca->AcertaEstoque(Aplicacao->Empresa(), Aplicacao->Revenda(), r.Get<int>("ITEM_ESTOQUE"),
                                Dta_Reabertura, AProcessaEstoqueTerceiros);
    }
    // False if any recorded step failed, although the steps after it have run.
    return passos.ok;
}

namespace oficina::reabertura {

// Adds the contact-history entry of the cancellation. Its number is computed inside the insert as
// the contact's highest plus one: after 4 comes 5, and the first entry gets 1. Contact form and
// forwarded user come from the contact and fall back to 0. RDB$DATABASE has a single row, so the
// select yields exactly one entry.
void GravaProvidenciaReabertura(Passos& passos, int Empresa, int Revenda, int Contato, int UsuarioResp,
                                const std::string& Dta_Reabertura) {
    db::Value data;
    try {
        // A date that cannot be read marks the reopening as failed and skips the entry; the other
        // steps go on.
        data = db::Value::Date(kdt::DiaDoTexto(Dta_Reabertura));
    } catch (const std::exception&) {
        passos.ok = false;
        return;
    }
    passos.Executa("insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                   "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
                   "USUARIO_ENCAMINHADO) select :Empresa, :Revenda, :Contato, (select coalesce(max(P.PROVIDENCIA), "
                   "0) + 1 from CAC_PROVIDENCIA P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                   "P.CONTATO = :Contato), :Usuario, coalesce((select C.FORMA_CONTATO from CAC_CONTATO C where "
                   "C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato), 0), 'C', 'R', :Data, "
                   "'CANCELAMENTO DE NF', 'P', coalesce((select C.USUARIO_ABRIU from CAC_CONTATO C where C.EMPRESA "
                   "= :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato), 0) from RDB$DATABASE",
                   {{"Empresa", Empresa},
                    {"Revenda", Revenda},
                    {"Contato", Contato},
                    {"Usuario", UsuarioResp},
                    {"Data", data}});
}

}  // namespace oficina::reabertura

}  // namespace dms
