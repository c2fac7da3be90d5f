// The automakers' sale tables their integrators read: Honda's HON_INFOVENDAS
// with its payments HON_IVPAGTO, and Massey's MAS_XML.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/integra_veiculo_server.h"
#include "campos_linha.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;


// A stored list of codes ("A#B", "A,B" or both) as its items without blanks.
std::vector<std::string> Lista(const std::string& texto) {
    // Each "#" or "," closes an item, so the two marks may be mixed. "A#, B,,C" gives "A", "B" and
    // "C": blanks around an item are trimmed and empty items are dropped. An empty text gives an
    // empty list.
    std::vector<std::string> itens;
    std::string atual;
    auto fecha = [&] {
        const std::string item = kdt::Trim(atual);
        if (!item.empty()) itens.push_back(item);
        atual.clear();
    };
    for (char ch : texto) {
        if (ch == '#' || ch == ',') fecha();
        else atual += ch;
    }
    // The last item has no mark after it, so the loop leaves it in the buffer; without this call
    // "A#B" would lose its "B".
    fecha();
    return itens;
}

// The value is trimmed and then compared exactly with items that Lista has already trimmed. As
// Lista keeps no empty item, a blank value is in no list it builds.
bool Contem(const std::vector<std::string>& lista, const std::string& valor) {
    for (const std::string& item : lista)
        if (item == kdt::Trim(valor)) return true;
    return false;
}

// Digits zero-filled on the left to the width (the digits kept when longer).
std::string ZerosEsquerda(const std::string& texto, std::size_t largura) {
    // Whatever is not a digit is dropped before the filling, so "12.345-6" at width 8 is
    // "00123456". A text without digits becomes zeros over the whole width.
    std::string digitos;
    for (char ch : texto)
        if (ch >= '0' && ch <= '9') digitos += ch;
    // Returning here also keeps the subtraction below from wrapping: both sizes are unsigned, so a
    // longer number would ask for a huge string.
    if (digitos.size() >= largura) return digitos;
    return std::string(largura - digitos.size(), '0') + digitos;
}

}  // namespace

// Outer layer of the Honda record: it runs GravaInfoVendaHondaLinhas in a transaction and turns a
// std::exception into a log entry and a message to the client. The caller gets no result that
// tells a recorded sale from a skipped or failed one.
void TdmIntegraVeiculoServer::GravaInfoVendaHonda(int pEmpresa, int pRevenda, int pNumeroNota,
                                                  const std::string& pSerie, const std::string& pTransacao,
                                                  int pContador, transport::Callback* cbPfMensagem) {
    // The try encloses the whole RunInTransaction. If the exception were caught inside the lambda,
    // the transaction would not see it and the rows already written would stay.
    try {
        // Everything the call writes goes back when one statement fails; the
        // sequence number drawn outside the transaction stays drawn.
        db::RunInTransaction(
            Db(), [&] { GravaInfoVendaHondaLinhas(pEmpresa, pRevenda, pNumeroNota, pSerie, pTransacao, pContador,
                                                  cbPfMensagem); },
            {.savepointInCallersTransaction = true});
    } catch (const std::exception& e) {
        const std::string motivo = e.what();
        RegistraErro(fmt::format("GravaInfoVendaHonda: nota {}/{} {}: {}", pNumeroNota, pSerie, pTransacao, motivo),
                     "udmIntegraVeiculoServer", motivo, "",
                     fmt::format("Erro ao gravar as informações de venda Honda da nota {}/{}.", pNumeroNota, pSerie));
        // The callback may be absent. The inner try keeps a failure to deliver the message from
        // leaving the handler.
        if (cbPfMensagem) {
            try {
                cbPfMensagem->Execute("mtError#$#" + motivo);
            } catch (const std::exception&) {
                // The client is gone: the log keeps the failure.
            }
        }
    }
}

// Tests whether the invoice is to be recorded and returns at the first condition that fails,
// before anything is written. Then it writes one HON_INFOVENDAS row and, unless the type is "C",
// its payments in HON_IVPAGTO under the same SEQUENCIA. It opens no transaction of its own, so
// calling it other than through GravaInfoVendaHonda leaves that to the caller.
void TdmIntegraVeiculoServer::GravaInfoVendaHondaLinhas(int pEmpresa, int pRevenda, int pNumeroNota,
                                                        const std::string& pSerie, const std::string& pTransacao,
                                                        int pContador, transport::Callback* cbPfMensagem) {
    const Params chaveRevenda{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};
    const std::optional<db::Row> parametro =
        Db().Query("select UTILIZA_INFOVENDAS, TODAS_FAMILIAS_INFOVENDAS, FAMILIA_INFOVENDAS, TRANSACOES_IMOBILIZADOS "
                   "from HON_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   chaveRevenda)
            .FirstRow();
    const std::vector<std::string> familias = Lista(Texto(parametro, "FAMILIA_INFOVENDAS"));
    const std::vector<std::string> imobilizados = Lista(Texto(parametro, "TRANSACOES_IMOBILIZADOS"));
    if (Texto(parametro, "UTILIZA_INFOVENDAS") != "S") return;

    const Params chaveNota{{"Empresa", pEmpresa}, {"Revenda", pRevenda},     {"Numero", pNumeroNota},
                           {"Serie", pSerie},     {"Transacao", pTransacao}, {"Contador", pContador}};
    // The inner joins require a vehicle, a transaction type and a branch; model, family and
    // customer tables are left joins, so a missing one gives null columns instead of hiding the
    // invoice. The last condition admits only the subtypes N, D and T, which the choice of the
    // type below relies on.
    const std::optional<db::Row> nota =
        Db().Query("select R.CNPJ, V.CHASSI, V.NOVO_USADO, C.CLIENTE, PF.CPF, PJ.CGC, F.TIPO_FAMILIA, F.MARCA, "
                   "F.FAMILIA, C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.STATUS, "
                   "C.DTA_CANCELAMENTO_NOTA, C.DTA_ENTRADA_SAIDA, T.SUBTIPO_TRANSACAO, T.TIPO, C.TOT_NOTA_FISCAL, "
                   "C.FATOPERACAO, C.FATOPERACAO_ORIGINAL, C.CONTATO "
                   "from FAT_MOVIMENTO_CAPA C "
                   "join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA and "
                   "MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                   "MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = C.CONTADOR "
                   "join FAT_TIPO_TRANSACAO T on T.EMPRESA = MV.EMPRESA and T.TIPO_TRANSACAO = MV.TIPO_TRANSACAO "
                   "join GER_REVENDA R on R.EMPRESA = C.EMPRESA and R.REVENDA = C.REVENDA "
                   "join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO "
                   "left join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO "
                   "left join VEI_FAMILIA F on F.EMPRESA = M.EMPRESA and F.FAMILIA = M.FAMILIA "
                   "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
                   "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE "
                   "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = :Numero and "
                   "C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao and C.CONTADOR = :Contador and "
                   "T.SUBTIPO_TRANSACAO in ('N', 'D', 'T')",
                   chaveNota)
            .FirstRow();
    if (!nota) return;

    const std::string status = Texto(nota, "STATUS");
    const std::string subtipo = Texto(nota, "SUBTIPO_TRANSACAO");
    const std::string tipoTransacao = Texto(nota, "TIPO");
    const std::string novoUsado = Texto(nota, "NOVO_USADO");
    // The status is tested before the subtype, so a cancelled transfer is "C" and not "T". Subtype
    // D counts as "C" too, and what remains is subtype N, the "V".
    const std::string tipo = status == "C" || subtipo == "D" ? "C" : subtipo == "T" ? "T" : "V";
    // The customer's tax id, zero-filled on every database kind.
    const std::string cpf = kdt::Trim(Texto(nota, "CPF"));
    // A CPF that is not blank wins over the CGC. A CPF of 1234567890 becomes "01234567890", eleven
    // digits; a CGC is filled to fourteen.
    const std::string cpfCnpj = !cpf.empty() ? ZerosEsquerda(cpf, 11) : ZerosEsquerda(Texto(nota, "CGC"), 14);

    // Two exclusive filters. With "N" the family must be in the configured list, so an empty list
    // lets nothing through; with any other value the list is ignored and the family's type must be
    // "M".
    if (Texto(parametro, "TODAS_FAMILIAS_INFOVENDAS") == "N") {
        if (!Contem(familias, Texto(nota, "FAMILIA"))) return;
    } else if (Texto(nota, "TIPO_FAMILIA") != "M") {
        return;
    }

    // Only the status moves the date: an invoice of subtype D that is not cancelled is written as
    // "C" but keeps its entry or exit date.
    const db::Value& data = status == "C" ? (*nota)["DTA_CANCELAMENTO_NOTA"] : (*nota)["DTA_ENTRADA_SAIDA"];
    const db::Value total = (*nota)["TOT_NOTA_FISCAL"];
    // Writes the cover row and returns its number, which the payments need to refer to it. Type,
    // number and series are parameters because the fixed asset passes its own type and subtype D
    // may pass the original invoice's numbers.
    auto gravaCapa = [&](const std::string& tipoVenda, const db::Value& numero, const db::Value& serie) {
        const int sequencia =
            Geral().BuscaProximoNumero(1, 1, "HON_INFOVENDAS", "SEQUENCIA", cbPfMensagem, 1);
        Db().Execute("insert into HON_INFOVENDAS (SEQUENCIA, CNPJ, CHASSI, CPFCNPJ, DATAVENDA, NOVOUSADO, TIPO, "
                     "VALORVENDA, NUMERO_NOTA, SERIE_NOTA) values (:Sequencia, :Cnpj, :Chassi, :CpfCnpj, :Data, "
                     ":NovoUsado, :Tipo, :Valor, :Numero, :Serie)",
                     {{"Sequencia", sequencia},
                      {"Cnpj", (*nota)["CNPJ"]},
                      {"Chassi", (*nota)["CHASSI"]},
                      {"CpfCnpj", cpfCnpj},
                      {"Data", data.IsNull() ? Value() : Value::DateTime(data.AsDateTime())},
                      {"NovoUsado", (*nota)["NOVO_USADO"]},
                      {"Tipo", tipoVenda},
                      {"Valor", total},
                      {"Numero", numero},
                      {"Serie", serie}});
        return sequencia;
    };
    auto gravaPagamento = [&](int sequencia, int contador, const db::Value& valor, const std::string& tipoPagto,
                              const Value& financeira, int parcelas) {
        Db().Execute("insert into HON_IVPAGTO (SEQUENCIA, CONTADOR, VALOR, TIPO, FINANCEIRA, PARCELAS) values "
                     "(:Sequencia, :Contador, :Valor, :Tipo, :Financeira, :Parcelas)",
                     {{"Sequencia", sequencia},
                      {"Contador", contador},
                      {"Valor", valor},
                      {"Tipo", tipoPagto},
                      {"Financeira", financeira},
                      {"Parcelas", parcelas}});
    };

    // A fixed asset sold: one row paid as a whole.
    if (Contem(imobilizados, Texto(nota, "TIPO_TRANSACAO"))) {
        // This branch comes before the exclusions below, so an asset is recorded even when they
        // would turn it away. The whole total is payment 1 with code "8", and the proposal is not
        // consulted.
        const int sequencia = gravaCapa("V", (*nota)["NUMERO_NOTA_FISCAL"], (*nota)["SERIE_NOTA_FISCAL"]);
        gravaPagamento(sequencia, 1, total, "8", Value(), 1);
        return;
    }

    // Invoices the automaker does not take.
    if (((subtipo == "N" || subtipo == "T") && tipoTransacao == "E") || (subtipo == "D" && tipoTransacao == "S") ||
        (subtipo == "N" && tipoTransacao == "S" && novoUsado == "N" && Texto(nota, "MARCA") != "HOND"))
        return;

    // The invoice's own numbers stay unless subtype D leads to an original invoice. If invoice 900
    // points to 700, the "C" row carries 700; with no link, or nothing found for it, it carries
    // 900.
    db::Value numero = (*nota)["NUMERO_NOTA_FISCAL"];
    db::Value serie = (*nota)["SERIE_NOTA_FISCAL"];
    if (subtipo == "D" && !(*nota)["FATOPERACAO_ORIGINAL"].IsNull()) {
        const std::optional<db::Row> original =
            Db().Query("select NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa "
                       "and REVENDA = :Revenda and FATOPERACAO = :Original",
                       Params(chaveRevenda).Add("Original", (*nota)["FATOPERACAO_ORIGINAL"]))
                .FirstRow();
        if (original) {
            numero = (*original)["NUMERO_NOTA_FISCAL"];
            serie = (*original)["SERIE_NOTA_FISCAL"];
        }
    }
    const int sequencia = gravaCapa(tipo, numero, serie);
    // Only a "V" resets the customer's mark; transfers and cancellations leave it as it is.
    if (tipo == "V")
        Db().Execute("update FAT_CLIENTE set ENVIADO_DBM = 'N' where CLIENTE = :Cliente",
                     {{"Cliente", (*nota)["CLIENTE"]}});
    if (tipo == "C") return;

    // The payments of the billing operation that match the proposal's.
    const std::optional<db::Row> negociacao =
        Db().Query("select N.FINANCEIRA, N.QTD_PARCELAS from VEI_PROPOSTA P join VEI_NEGOCIACAO N on N.EMPRESA = "
                   "P.EMPRESA and N.REVENDA = P.REVENDA and N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = "
                   "P.NEGOCIACAO_FINAL where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato",
                   Params(chaveRevenda).Add("Contato", (*nota)["CONTATO"]))
            .FirstRow();
    // A missing negotiation or a null column gives -1, so the search in HON_FINANCEIRA still has a
    // value to compare and can end in its fallback.
    const Value financeiraNegociacao =
        negociacao && !(*negociacao)["FINANCEIRA"].IsNull() ? (*negociacao)["FINANCEIRA"] : Value::Integer(-1);
    const int parcelasNegociacao =
        negociacao && !(*negociacao)["QTD_PARCELAS"].IsNull() ? (*negociacao)["QTD_PARCELAS"].AsInteger() : 1;
    int contador = 0;
    // A billed condition counts only when the proposal's final negotiation has a payment of the
    // same condition and amount: 500 billed against 450 proposed is left out. The distinct folds
    // the repeats of this pairing, as when one billed condition meets two payments equal in the
    // columns read.
    for (const db::Row& p :
         Db().Query("select distinct O.CONDICAO, CP.TIPO_PAGTO, O.VAL_OPERACAO_CONDICAO, "
                    "coalesce(O.NUMERO_PARCELAS_CARTAO, 1) as PARCELAS, coalesce(O.BANCO, -1) as BANCO, "
                    "G.IDENTIFICACAO_FORD from FAT_OPERACAO_CONDICAO O "
                    "join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = O.EMPRESA and CP.CONDICAO = O.CONDICAO "
                    "join VEI_PROPOSTA P on P.EMPRESA = O.EMPRESA and P.REVENDA = O.REVENDA and P.CONTATO = :Contato "
                    "join VEI_PAGAMENTO G on G.EMPRESA = P.EMPRESA and G.REVENDA = P.REVENDA and G.PROPOSTA = "
                    "P.PROPOSTA and G.NEGOCIACAO = P.NEGOCIACAO_FINAL and G.CONDICAO = O.CONDICAO and "
                    "G.VAL_PAGAMENTO = O.VAL_OPERACAO_CONDICAO "
                    "where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.OPERACAO = :Operacao",
                    Params(chaveRevenda).Add("Contato", (*nota)["CONTATO"]).Add("Operacao", (*nota)["FATOPERACAO"]))
             .Rows()) {
        ++contador;
        const std::string tipoPagto = p["TIPO_PAGTO"].AsString();
        const std::string ford = kdt::Trim(p["IDENTIFICACAO_FORD"].AsString());
        // A payment type that no branch below names keeps these values: code "0", no financeira
        // and one instalment.
        std::string codigo = "0";
        Value financeira;
        int parcelas = 1;
        // The identification wins over the payment type: "14" with type "D" gives code "3" and
        // financeira 14, not code "5". The order of the tests matters, since std::stoi throws on
        // text that is no number or does not fit an int; nine digits fit.
        if (kdt::IsNumber(ford) && ford.size() <= 9 && std::stoi(ford) >= 13 && std::stoi(ford) <= 15) {
            codigo = "3";
            financeira = Value::Integer(std::stoi(ford));
        } else if (tipoPagto == "D") {
            codigo = "5";
        } else if (tipoPagto == "V") {
            codigo = "6";
        } else if (tipoPagto == "P") {
            codigo = "2";
            financeira = Value::Integer(0);
        } else if (tipoPagto == "C" || tipoPagto == "H") {
            codigo = "7";
        } else if (tipoPagto == "R" || tipoPagto == "T") {
            codigo = "1";
            // The query above turned a null bank into -1, so the search always has a value to
            // compare; when it finds no operator the number is 16.
            financeira = Value::Integer(Db().Query("select OPERADORA from HON_OPERADORA where EMPRESA = :Empresa and "
                                                   "REVENDA = :Revenda and BANCO = :Banco",
                                                   Params(chaveRevenda).Add("Banco", p["BANCO"]))
                                            .OptionalScalar<int>()
                                            .value_or(16));
            parcelas = p["PARCELAS"].AsInteger();
        } else if (tipoPagto == "N") {
            codigo = "2";
            // The search uses the negotiation's financeira and not the payment row, so the
            // payments of type "N" in one invoice share the same result and the same number of
            // instalments.
            financeira = Value::Integer(Db().Query("select FINANCEIRA_HONDA from HON_FINANCEIRA where CLIENTE = :Cliente",
                                                   {{"Cliente", financeiraNegociacao}})
                                            .OptionalScalar<int>()
                                            .value_or(16));
            parcelas = parcelasNegociacao;
        }
        gravaPagamento(sequencia, contador, p["VAL_OPERACAO_CONDICAO"], codigo, financeira, parcelas);
    }
}

// Follows the invoice's status into MAS_XML: an insert for "F", a change of STATUS_NOTA for "C",
// nothing for other values. Unlike the Honda record it catches no exception, so a failure reaches
// the caller.
void TdmIntegraVeiculoServer::GravaNFMassey(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                                            const std::string& pTipoTransacao, int pContador) {
    const std::optional<std::string> marca =
        Db().Query("select MARCA from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
            .OptionalScalar<std::string>();
    if (!marca || kdt::Trim(*marca) != "MASS") return;
    const Params chave{{"Empresa", pEmpresa}, {"Revenda", pRevenda},         {"Numero", pNroNF},
                       {"Serie", pSerieNF},   {"Transacao", pTipoTransacao}, {"Contador", pContador}};
    const std::optional<db::Row> nota =
        Db().Query("select C.STATUS, V.NOVO_USADO, C.DTA_PROCESSAMENTO from FAT_MOVIMENTO_CAPA C "
                   "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                   "join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA and "
                   "MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                   "MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = C.CONTADOR "
                   "join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO "
                   "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = :Numero and "
                   "C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao and C.CONTADOR = :Contador and "
                   "((T.TIPO = 'S' and T.SUBTIPO_TRANSACAO = 'N') or (T.TIPO = 'E' and T.SUBTIPO_TRANSACAO = 'D') or "
                   "T.SUBTIPO_TRANSACAO = 'T')",
                   chave)
            .FirstRow();
    if (!nota || Texto(nota, "NOVO_USADO") == "U") return;
    const std::string status = Texto(nota, "STATUS");
    if (status == "F") {
        // The number is the greatest plus one; a session that lost the race
        // to another's uncommitted number draws again after it commits.
        db::RunInTransaction(
            Db(),
            [&] {
                // The aggregate gives one row even over an empty table, where coalesce makes the
                // first number 1; after 41 comes 42. The casts give a type to parameters in the
                // select list, where no column supplies one.
                Db().Execute("insert into MAS_XML (ID_MAS_XML, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                             "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, STATUS_ENVIO, STATUS_NOTA, DTA_EMISSAO) "
                             "select coalesce(max(ID_MAS_XML), 0) + 1, cast(:Empresa as integer), cast(:Revenda as "
                             "integer), cast(:Numero as integer), cast(:Serie as varchar(5)), cast(:Transacao as "
                             "varchar(5)), cast(:Contador as integer), 'P', 'E', cast(:Emissao as timestamp) from "
                             "MAS_XML",
                             Params(chave).Add("Emissao", (*nota)["DTA_PROCESSAMENTO"]));
            },
            {.retryConflictsFor = std::chrono::seconds(30),
             .retryUniqueViolations = true,
             .retryInCallersTransaction = true});
    } else if (status == "C") {
        // Changes only a row inserted earlier under the same key and leaves STATUS_ENVIO alone. If
        // the invoice was not recorded before, no row matches and nothing is written.
        Db().Execute("update MAS_XML set STATUS_NOTA = 'C' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao "
                     "and CONTADOR = :Contador",
                     chave);
    }
}

}  // namespace dms
