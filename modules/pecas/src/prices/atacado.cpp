// The wholesale conference: release of the counted lines of a delivery box.
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/peca_server.h"
#include "funcoes_atacado.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace pecas {

namespace {

// Quantities are floating point, so a counted quantity is compared with this small margin instead
// of 0: a remainder of 0.00005 counts as nothing counted.
constexpr double kPositivo = 0.0001;

// A missing or null key leaves the field at its default, while a value of the wrong kind raises.
// Numeric fields accept any JSON number, so 2.7 read into an int becomes 2.
template <class T>
void Le(const nlohmann::json& o, const char* chave, T& destino) {
    const auto it = o.find(chave);
    if (it == o.end() || it->is_null()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw std::runtime_error("Marshalling error");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::runtime_error("Marshalling error");
    } else {
        if (!it->is_number()) throw std::runtime_error("Marshalling error");
    }
    destino = it->get<T>();
}

// The box key "empresa.revenda|caixa".
struct ChaveVolume {
    // SeparaVolume fills these by position, so their order must match its return statement.
    std::string empresa, revenda, caixa;
};

// "1.2|CX9" gives empresa "1", revenda "2" and caixa "CX9". The split on "|" comes first, so a dot
// inside the box number does no harm.
ChaveVolume SeparaVolume(const std::string& conteudo) {
    const std::string loja = kdt::SeparaCampos(conteudo, 1, "|");
    return {kdt::Trim(kdt::SeparaCampos(loja, 1, ".")), kdt::Trim(kdt::SeparaCampos(loja, 2, ".")),
            kdt::Trim(kdt::SeparaCampos(conteudo, 2, "|"))};
}

}  // namespace

// All or nothing: one element that is not an object, or one field of the wrong type, raises and no
// list is returned. An empty array gives an empty list, and keys not read here are ignored.
TItensConferencia LeItensConferencia(const std::string& conteudo) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(conteudo);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Marshalling error");
    }
    if (!j.is_array()) throw std::runtime_error("Marshalling error");
    TItensConferencia itens;
    for (const auto& o : j) {
        if (!o.is_object()) throw std::runtime_error("Marshalling error");
        TItemConferencia i;
        Le(o, "Ordem", i.Ordem);
        Le(o, "ItemEstoque", i.ItemEstoque);
        Le(o, "ItemEstoqueSub", i.ItemEstoqueSub);
        Le(o, "QtdConferencia", i.QtdConferencia);
        Le(o, "Quantidade", i.Quantidade);
        Le(o, "QtdConferida", i.QtdConferida);
        Le(o, "Conferido", i.Conferido);
        Le(o, "Conferencia", i.Conferencia);
        Le(o, "NumeroNotaFiscal", i.NumeroNotaFiscal);
        Le(o, "SerieNotaFiscal", i.SerieNotaFiscal);
        Le(o, "TipoTransacao", i.TipoTransacao);
        Le(o, "Contador", i.Contador);
        Le(o, "Pedido", i.Pedido);
        Le(o, "SemQuantidade", i.SemQuantidade);
        itens.push_back(std::move(i));
    }
    return itens;
}

// Goes through the lines twice: first the shortfalls are added to QTD_LITIGIO, then the counted
// lines are released. The whole text is parsed before the first update, so malformed JSON changes
// nothing in the database. Blank content answers success without any statement.
std::string TAtacadoUtils::LiberaItensConferencia(db::Connection& Conexao, int Empresa, int Revenda,
                                                  const std::string& Conteudo, const std::string& NumeroCaixa) {
    DataSetsCriados = true;
    const std::string resposta = "Processo realizado com sucesso!";
    if (kdt::Trim(Conteudo).empty()) return resposta;
    const TItensConferencia itens = LeItensConferencia(Conteudo);

    // Shortfalls into litigation.
    for (const TItemConferencia& i : itens) {
        // Something was counted, but less than expected: with 10 expected and 7 counted, 3 go to
        // litigation.
        const bool parcial = i.QtdConferencia > i.QtdConferida && i.QtdConferida > kPositivo && i.Conferencia == "S" &&
                             i.Conferido == "N";
        // Nothing was counted and the line says so itself through SemQuantidade; the whole
        // expected quantity goes to litigation, whatever Conferencia and Conferido hold. Without
        // that flag an uncounted line is left alone.
        const bool vazio = i.QtdConferida < kPositivo && i.SemQuantidade;
        if (!parcial && !vazio) continue;
        Conexao.Execute(
            "update PEC_ITEM_REVENDA set QTD_LITIGIO = coalesce(QTD_LITIGIO, 0) + :Diferenca where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
            {{"Diferenca", i.QtdConferencia - i.QtdConferida},
             {"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Item", i.ItemEstoque}});
    }

    // Release of the counted lines.
    const std::string caixa = kdt::Trim(NumeroCaixa);
    // The filter and the Caixa parameter depend on the same test, so the statement and its
    // parameters always agree.
    const std::string filtroCaixa = caixa.empty() ? "" : " and CAIXA_ENTREGA = :Caixa";
    for (const TItemConferencia& i : itens) {
        // Lines with nothing counted end here; at most they passed through the litigation step
        // above.
        if (i.Conferencia != "S" || i.QtdConferida <= kPositivo) continue;
        db::Params linha{{"Empresa", Empresa},           {"Revenda", Revenda},
                         {"Nota", i.NumeroNotaFiscal},   {"Serie", i.SerieNotaFiscal},
                         {"Transacao", i.TipoTransacao}, {"Contador", i.Contador},
                         {"Item", i.ItemEstoque},        {"Ordem", i.Ordem}};
        if (!caixa.empty()) linha.Add("Caixa", caixa);
        // Shared by the select and the update, so the quantity read and the one written belong to
        // the same line.
        const std::string onde =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = "
            ":Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and ITEM_ESTOQUE = :Item and ORDEM = "
            ":Ordem" +
            filtroCaixa;
        const double atual = Conexao.Query("select coalesce(QTD_CONFERIDA, 0) from FAT_MOVIMENTO_ITEM" + onde, linha)
                                 .OptionalScalar<double>()
                                 .value_or(0);
        // A count that differs from the line's quantity is added to what was counted before: 4
        // already stored plus 6 now gives 10. A count equal to the quantity replaces the stored
        // value, so a full count is not added on top of an earlier one.
        const double conferida =
            kdt::RoundToKDT(i.Quantidade != i.QtdConferida ? atual + i.QtdConferida : i.QtdConferida, -3);
        // A copy, because the two values added next belong to the update only.
        db::Params atualiza = linha;
        atualiza.Add("Conferida", conferida);
        atualiza.Add("Data", db::Value::Date(DataProcessamento));
        Conexao.Execute(
            "update FAT_MOVIMENTO_ITEM set CONFERENCIA = 'N', DTA_CONFERENCIA = :Data, QTD_CONFERIDA = "
            ":Conferida" +
                onde,
            atualiza);

        // The quantity awaiting conference is lowered on ItemEstoqueSub, whereas the litigation
        // above goes to ItemEstoque.
        const db::Params sub{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Item", i.ItemEstoqueSub}};
        // The line's full Quantidade is taken off, not the counted part: 12 awaiting less a line
        // of 10 leaves 2, even when only 6 were counted. A missing row counts as 0.
        const double emConferencia = Conexao
                                         .Query(
                                             "select coalesce(QTD_CONFERENCIA, 0) from PEC_ITEM_REVENDA where "
                                             "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                                             sub)
                                         .OptionalScalar<double>()
                                         .value_or(0) -
                                     i.Quantidade;
        db::Params novo = sub;
        // Remainders up to 0.1, negative ones included, are stored as 0, so the column never goes
        // below zero here.
        novo.Add("Quantidade", emConferencia <= 0.1 ? 0.0 : kdt::RoundToKDT(emConferencia, -2));
        Conexao.Execute(
            "update PEC_ITEM_REVENDA set QTD_CONFERENCIA = :Quantidade where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
            novo);
    }
    return resposta;
}

// A key without a box number answers an empty text before any query, the same answer as a box
// without lines.
std::string TAtacadoUtils::BuscaDadosVolume(db::Connection& Conexao, const std::string& Conteudo) {
    DataSetsCriados = true;
    const ChaveVolume chave = SeparaVolume(Conteudo);
    if (chave.caixa.empty()) return {};
    // The inner joins drop lines whose part or transaction type has no record in the company, and
    // TIPO = 'E' keeps the entry transactions only.
    const auto linhas =
        Conexao
            .Query(
                "select A.NUMERO_NOTA_FISCAL, B.DES_ITEM_ESTOQUE, B.ITEM_ESTOQUE_PUB, A.QUANTIDADE, "
                "A.QTD_EMBALAGEM, A.ORDEM, A.ITEM_ESTOQUE, coalesce(A.QTD_CONFERIDA, 0) as QTD_CONFERIDA, "
                "A.CONFERENCIA, A.SERIE_NOTA_FISCAL, A.TIPO_TRANSACAO, A.CONTADOR, A.PEDIDO from "
                "FAT_MOVIMENTO_ITEM A inner join PEC_ITEM_ESTOQUE B on B.EMPRESA = A.EMPRESA and B.ITEM_ESTOQUE = "
                "A.ITEM_ESTOQUE inner join FAT_TIPO_TRANSACAO C on C.EMPRESA = A.EMPRESA and C.TIPO_TRANSACAO = "
                "A.TIPO_TRANSACAO where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CAIXA_ENTREGA = "
                ":Caixa and C.TIPO = 'E' order by B.ITEM_ESTOQUE_PUB, A.NUMERO_NOTA_FISCAL",
                {{"Empresa", kdt::StrToInt(chave.empresa)},
                 {"Revenda", kdt::StrToInt(chave.revenda)},
                 {"Caixa", chave.caixa}})
            .Rows();
    std::string resposta;
    for (const db::Row& r : linhas) {
        const double quantidade = r["QUANTIDADE"].AsFloat();
        const double conferida = r["QTD_CONFERIDA"].AsFloat();
        // The reader can tell the 14 fields apart only by position, so their order must not
        // change. A null PEDIDO travels as the word "null". The last field is worked out here: "S"
        // when the counted quantity equals the line's, so 10 of 10 is "S" and 9.5 of 10 is "N".
        const std::vector<std::string> campos{r["NUMERO_NOTA_FISCAL"].AsString(),
                                              r["DES_ITEM_ESTOQUE"].AsString(),
                                              r["ITEM_ESTOQUE_PUB"].AsString(),
                                              kdt::FloatToStr(quantidade),
                                              kdt::FloatToStr(r["QTD_EMBALAGEM"].AsFloat()),
                                              r["ORDEM"].AsString(),
                                              r["ITEM_ESTOQUE"].AsString(),
                                              kdt::FloatToStr(conferida),
                                              r["CONFERENCIA"].AsString(),
                                              r["SERIE_NOTA_FISCAL"].AsString(),
                                              r["TIPO_TRANSACAO"].AsString(),
                                              r["CONTADOR"].AsString(),
                                              r["PEDIDO"].IsNull() ? std::string("null") : r["PEDIDO"].AsString(),
                                              conferida == quantidade ? "S" : "N"};
        for (std::size_t k = 0; k < campos.size(); ++k) {
            if (k) resposta += "????";
            resposta += campos[k];
        }
        resposta += "@@@@";
    }
    return resposta;
}

// Doesn't use the connection or the box number: "1.2|CX9" answers "12".
std::string TAtacadoUtils::RecebeVolume(db::Connection&, const std::string& Conteudo) {
    DataSetsCriados = true;
    const ChaveVolume chave = SeparaVolume(Conteudo);
    return chave.empresa + chave.revenda;
}

// The argument has no effect; the same three fields are written either way.
nlohmann::json TAtacadoUtils::ToJson(bool) const {
    return {{"DataSetsCriados", DataSetsCriados}, {"DataProcessamento", DataProcessamento}, {"BancoDados", BancoDados}};
}

}  // namespace pecas

// Sets the date before the release because it is written to DTA_CONFERENCIA; without an
// application it is 0. The success text is dropped, so the caller learns of a failure only through
// an exception.
void TdmPecaServer::LiberaItensConferencia(int Empresa, int Revenda, const std::string& Conteudo,
                                           const std::string& NumeroCaixa) {
    pecas::TAtacadoUtils atacado;
    atacado.DataProcessamento = Aplicacao ? Aplicacao->DataProcessamento() : 0;
    atacado.BancoDados = Aplicacao ? Aplicacao->BancoDados() : std::string();
    atacado.LiberaItensConferencia(Db(), Empresa, Revenda, Conteudo, NumeroCaixa);
}

}  // namespace dms
