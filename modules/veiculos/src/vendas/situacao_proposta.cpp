// The state of a proposal with its text, and whether the payments of its
// final negotiation are settled so that its invoice may be issued.
#include <optional>
#include <string>
#include <vector>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/veiculo_estados.h"
#include "dms/veiculo_server.h"
#include "kdt/strings.h"
#include "vendas.h"

namespace dms {

namespace {

// A title counts as settled when fully paid ("PT") or when it is a card,
// cash or bank-credit title.
bool Quitado(const db::Row& titulo) {
    // Both columns are trimmed first, so values padded with blanks still match the two-letter
    // codes.
    const std::string status = kdt::Trim(titulo.Get<std::string>("STATUS"));
    const std::string tipo = kdt::Trim(titulo.Get<std::string>("TIPO"));
    return status == "PT" || tipo == "CT" || tipo == "CX" || tipo == "BC";
}

// The appraisal number written after "AV." (up to eight characters), 0 when
// it is not a number.
int AvaliacaoDoPagamento(const std::string& identificacao) {
    // The cut stands outside the try: substr throws when the text is shorter than three
    // characters, so the caller must have checked the "AV." prefix first. "AV.1234" gives "1234".
    const std::string numero = kdt::Trim(identificacao.substr(3, 8));
    try {
        std::size_t usado = 0;
        const int n = std::stoi(numero, &usado);
        // stoi stops at the first character it cannot read, so the characters used must equal the
        // whole length: "12/3" reads 12 from two of its four characters and gives 0.
        return usado == numero.size() ? n : 0;
    } catch (const std::exception&) {
        // An empty text makes stoi throw, so a bare "AV." also ends as 0.
        return 0;
    }
}

// The common head of the title queries; the trailing space lets a where clause be appended
// directly. STATUS and TIPO feed Quitado, and OPERACAO leads from an advance to the other titles
// of its operation.
const char* const kTitulos = "select STATUS, TIPO, OPERACAO from FIN_TITULO ";

}  // namespace

// Pending cash-desk rows of the proposal's contact take precedence over the stored state: with
// PENDENTES at 2 the answer is "F" whatever P.SITUACAO holds. A proposal that is not found gives
// "0".
std::string TdmVeiculoServer::BuscaSituacaoProposta(int PEmpresa, int PRevenda, int PProposta, std::string& PDescricao) {
    ReconectaDatasets();
    const std::optional<db::Row> proposta =
        Db().Query("select P.SITUACAO, (select count(*) from FAT_FRENTE_CAIXA F where F.EMPRESA = P.EMPRESA and "
                   "F.REVENDA = P.REVENDA and F.CONTATO = P.CONTATO and F.SITUACAO = 'P') as PENDENTES from "
                   "VEI_PROPOSTA P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.PROPOSTA = :Proposta",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}})
            .OptionalRow();
    std::string situacao = "0";
    if (proposta) situacao = proposta->Get<int>("PENDENTES") > 0 ? "F" : proposta->Get<std::string>("SITUACAO");
    // PDescricao is written only when the state has a text; otherwise the caller's string keeps
    // its earlier content.
    if (const auto descricao = veiculos::TextoSituacaoProposta(situacao)) PDescricao = std::string(*descricao);
    return situacao;
}

bool TdmVeiculoServer::LiberaEmissaoNotaPub(int pEmpresa, int pRevenda, int pfProposta) {
    return LiberaEmissaoNota(pEmpresa, pRevenda, pfProposta);
}

// The flag starts true and one failing payment turns it false for good. The loop does not stop
// there, so the remaining payments are still queried although they can no longer change the
// answer.
bool TdmVeiculoServer::LiberaEmissaoNota(int pEmpresa, int pRevenda, int pfProposta) {
    db::Connection& db = Db();
    const db::Params chave{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Proposta", pfProposta}};
    // A proposal without a final negotiation uses negotiation 1. REVENDA_DO_TITULO falls back to
    // the payment's own branch when a title number has no branch beside it. OPERACAO_NOTA is the
    // lowest operation among the contact's movements with status 'F', null when there are none.
    // The inner join leaves out payments whose condition is not registered.
    const std::vector<db::Row> pagamentos =
        db.Query("select P.*, case when P.TITULO is not null and P.REVENDA_TITULO is null then P.REVENDA else "
                 "P.REVENDA_TITULO end as REVENDA_DO_TITULO, (select min(M.OPERACAO) from FAT_MOVIMENTO_CAPA M "
                 "where M.EMPRESA = V.EMPRESA and M.REVENDA = V.REVENDA and M.CONTATO = V.CONTATO and "
                 "M.STATUS = 'F') as OPERACAO_NOTA from VEI_PROPOSTA V join VEI_PAGAMENTO P on P.EMPRESA = "
                 "V.EMPRESA and P.REVENDA = V.REVENDA and P.PROPOSTA = V.PROPOSTA and P.NEGOCIACAO = "
                 "coalesce(V.NEGOCIACAO_FINAL, 1) join FAT_CONDICAO_PAGAMENTO C on C.EMPRESA = P.EMPRESA and "
                 "C.CONDICAO = P.CONDICAO where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and "
                 "V.PROPOSTA = :Proposta",
                 chave)
            .Rows();
    // Without this exit a proposal with no payment rows would skip the loop and come out as
    // released.
    if (pagamentos.empty()) return false;

    bool liberada = true;
    // An empty list leaves the flag untouched, so a branch that must reject missing titles has to
    // test for that itself.
    auto todosQuitados = [&](const std::vector<db::Row>& titulos) {
        for (const db::Row& t : titulos)
            if (!Quitado(t)) liberada = false;
    };
    for (const db::Row& p : pagamentos) {
        // Payments without a positive value and those in situation "A" are not checked. If that
        // holds for every row, the flag keeps its initial true.
        if (p.Get<double>("VAL_PAGAMENTO") <= 0 || kdt::Trim(p.Get<std::string>("SITUACAO")) == "A") continue;
        const std::string identificacao = p.Get<std::string>("IDENTIFICACAO");
        const std::string tipo = kdt::Trim(p.Get<std::string>("TIPO"));
        // The key of the payment's own title, shared by the ordinary branch and the advance branch
        // through kProprio.
        const db::Params tituloProprio{{"Empresa", p["EMPRESA"]},     {"Revenda", p["REVENDA_DO_TITULO"]},
                                       {"Titulo", p["TITULO"]},       {"Duplicata", p["DUPLICATA"]},
                                       {"Cliente", p["CLIENTE"]},     {"Tipo", p["TIPO"]}};
        const char* const kProprio =
            "where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
            "CLIENTE = :Cliente and TIPO = :Tipo";
        // rfind from position 0 tries that position alone, which makes it a prefix test.
        if (identificacao.rfind("AV.", 0) == 0) {
            // A trade-in taken as payment must have entered stock by an
            // entry invoice that stands.
            const std::optional<db::Row> avaliacao =
                db.Query("select CHASSI from VEI_AVALIACAO where EMPRESA = :Empresa and AVALIACAO = :Avaliacao",
                         {{"Empresa", p["EMPRESA"]}, {"Avaliacao", AvaliacaoDoPagamento(identificacao)}})
                    .FirstRow();
            // An unreadable appraisal number arrives here as 0 and blocks the release unless an
            // appraisal 0 exists.
            if (!avaliacao) {
                liberada = false;
                continue;
            }
            // Counts used vehicles of the appraised chassis joined to their entry invoice by all
            // its key columns, leaving out invoices with status 'C'. A vehicle without an entry
            // invoice has nulls there and drops out of the join.
            const int entradas =
                db.Query("select count(*) from VEI_VEICULO V join FAT_MOVIMENTO_CAPA M on M.EMPRESA = "
                         "V.EMPRESA_NFENTRADA and M.REVENDA = V.REVENDA_NFENTRADA and M.NUMERO_NOTA_FISCAL = "
                         "V.NUMERO_NOTA_NFENTRADA and M.SERIE_NOTA_FISCAL = V.SERIE_NOTA_NFENTRADA and "
                         "M.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFENTRADA and M.CONTADOR = V.CONTADOR_NFENTRADA "
                         "where V.EMPRESA = :Empresa and V.CHASSI = :Chassi and V.NOVO_USADO = 'U' and "
                         "M.STATUS <> 'C'",
                         {{"Empresa", p["EMPRESA"]}, {"Chassi", (*avaliacao)["CHASSI"]}})
                    .Scalar<int>();
            if (entradas == 0) liberada = false;
        } else if (tipo != "AD") {
            // Titles are sought in three steps, each tried when the one before found nothing: by
            // the payment's own title key, by the invoice's operation with identification,
            // description and condition, then by operation and condition alone.
            std::vector<db::Row> titulos = db.Query(std::string(kTitulos) + kProprio, tituloProprio).Rows();
            if (titulos.empty())
                titulos = db.Query(std::string(kTitulos) +
                                       "where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and "
                                       "IDENTIFICACAO = :Identificacao and DES_PAGAMENTO = :Descricao and "
                                       "CONDICAO = :Condicao",
                                   {{"Empresa", p["EMPRESA"]},
                                    {"Revenda", p["REVENDA_DO_TITULO"]},
                                    {"Operacao", p["OPERACAO_NOTA"]},
                                    {"Identificacao", p["IDENTIFICACAO"]},
                                    {"Descricao", p["DES_PAGAMENTO"]},
                                    {"Condicao", p["CONDICAO"]}})
                              .Rows();
            // The widest search uses the payment's branch, not the title's. A null OPERACAO_NOTA
            // matches no row here or in the step before.
            if (titulos.empty())
                titulos = db.Query(std::string(kTitulos) +
                                       "where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and "
                                       "CONDICAO = :Condicao",
                                   {{"Empresa", p["EMPRESA"]},
                                    {"Revenda", p["REVENDA"]},
                                    {"Operacao", p["OPERACAO_NOTA"]},
                                    {"Condicao", p["CONDICAO"]}})
                              .Rows();
            if (titulos.empty()) liberada = false;
            todosQuitados(titulos);
        } else {
            // An advance: the titles of the operation it was settled by.
            const std::optional<db::Row> adiantamento =
                db.Query(std::string(kTitulos) + kProprio, tituloProprio).FirstRow();
            if (!adiantamento) continue;
            // The advance's own title is just the way to its operation; the titles judged are the
            // operation's others, hence the exclusion of 'AD'.
            std::vector<db::Row> titulos =
                db.Query(std::string(kTitulos) +
                             "where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and "
                             "TIPO <> 'AD'",
                         {{"Empresa", p["EMPRESA"]},
                          {"Revenda", p["REVENDA_DO_TITULO"]},
                          {"Operacao", (*adiantamento)["OPERACAO"]}})
                    .Rows();
            // When the operation holds no other title, the 'CR' titles with the same DUPLICATA and
            // this proposal are judged instead.
            if (titulos.empty())
                titulos = db.Query(std::string(kTitulos) +
                                       "where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO = 'CR' and "
                                       "DUPLICATA = :Duplicata and PROPOSTA = :Proposta",
                                   {{"Empresa", p["EMPRESA"]},
                                    {"Revenda", p["REVENDA_DO_TITULO"]},
                                    {"Duplicata", p["DUPLICATA"]},
                                    {"Proposta", pfProposta}})
                              .Rows();
            todosQuitados(titulos);
        }
    }
    return liberada;
}

}  // namespace dms
