// The package's rules over packets of vehicles and the stock: sale values,
// days in stock and average stock values of the vehicles of a packet, and the
// intermediate stock listing.
#include <algorithm>
#include <functional>

#include "dms/db/connection.h"
#include "leitura.h"
#include "pacotes.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace rzveiculocompartilhado01 {

using Json = nlohmann::json;
using namespace leitura;

namespace {

// Runs fn for each row of the packet whose VEICULO is a vehicle code, with
// the row's EMPRESA (else the given company) and the code.
void PorVeiculo(Json& pacote, int empresaPadrao,
                const std::function<void(Json& linha, int empresa, const std::string& veiculo)>& fn) {
    // Column positions are looked up once, because the rows are arrays read by index. A packet
    // with no VEICULO column leaves here with its rows unchanged.
    const int cEmpresa = pacotes::Campo(pacote, "EMPRESA"), cVeiculo = pacotes::Campo(pacote, "VEICULO");
    if (cVeiculo < 0) return;
    for (Json& linha : pacote["rows"]) {
        // A row whose text is no vehicle code is skipped, so fn never sees it and its cells stay
        // as they were. The callback receives the trimmed text itself, not the result of
        // CodigoVeiculo.
        const std::string veiculo = kdt::Trim(pacotes::TextoDe(linha[cVeiculo]));
        if (CodigoVeiculo(veiculo).empty()) continue;
        // The type test makes a null or textual EMPRESA fall back to empresaPadrao, just like a
        // missing column, so get<int>() runs on numbers only.
        const int empresa = cEmpresa >= 0 && linha[cEmpresa].is_number() ? linha[cEmpresa].get<int>() : empresaPadrao;
        fn(linha, empresa, veiculo);
    }
}

// A packet given, or an empty one.
Json Copia(const Json& pData) { return pData.is_object() && pData.contains("fields") ? pData : pacotes::Novo({}); }

}  // namespace

// Book cost weighted by the share of a 30-day month spent in stock, capped at the full cost. A
// vehicle costing 60000 gives 60000 * 12 / 30 = 24000 after 12 days; after 45 days the cap makes
// it 60000 * 30 / 30 = 60000.
double TddmVeiculoCompartilhadoBD::EstoqueMedio(int empresa, const std::string& veiculo, double data) {
    const int dias = std::min(CalculoDiasEstoque(empresa, veiculo, data), 30);
    return Arredonda(CalculaCustoContabil(empresa, 0, veiculo, "", data, "I") * dias / 30.0);
}

Json TddmVeiculoCompartilhadoBD::CalculaVenda(const Json& pData, double PDataProcessamento, bool PUsaPrecoEdicao,
                                              bool PUsaPrecoPacote, bool PCalculaBonus) {
    // The work is done on a copy, so the caller's packet stays as it was. Input without "fields"
    // becomes an empty packet that still gains the result columns.
    Json pacote = Copia(pData);
    const int cVenda = pacotes::GaranteCampo(pacote, "VALOR_VENDA", "double");
    // The value -1 marks the bonus as not requested: the column is then not added here and the row
    // callback skips the lookup.
    const int cBonus = PCalculaBonus ? pacotes::GaranteCampo(pacote, "VAL_BONUS", "double") : -1;
    // Rows without a numeric EMPRESA take the company of the vehicle held in veiculo_, or company
    // 1 when none is held.
    PorVeiculo(pacote, veiculo_ ? veiculo_->empresa : 1, [&](Json& linha, int empresa, const std::string& veiculo) {
        linha[cVenda] =
            CalculoValorVenda(empresa, 0, "", veiculo, PDataProcessamento, PUsaPrecoEdicao, PUsaPrecoPacote);
        // The bonus is looked up by whole day, so 45000.75 is passed as 45000, while the sale
        // value above receives the date with its time.
        if (cBonus >= 0) linha[cBonus] = BonusDoVeiculo(empresa, veiculo, std::floor(PDataProcessamento));
    });
    return pacote;
}

Json TddmVeiculoCompartilhadoBD::CalculaVendaDiasEstoque(const Json& pData, double PDataProcessamento,
                                                         bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                                                         bool PCalculaVendaDireta, bool PCalculaVenda) {
    Json pacote = Copia(pData);
    const int cDias = pacotes::GaranteCampo(pacote, "DIAS_ESTOQUE", "integer");
    // As in CalculaVenda, -1 stands for a column that was not asked for; DIAS_ESTOQUE is filled in
    // either case.
    const int cVenda = PCalculaVenda ? pacotes::GaranteCampo(pacote, "VALOR_VENDA", "double") : -1;
    PorVeiculo(pacote, veiculo_ ? veiculo_->empresa : 1, [&](Json& linha, int empresa, const std::string& veiculo) {
        linha[cDias] = CalculoDiasEstoque(empresa, veiculo, PDataProcessamento);
        // This leaves the callback for the current row, not the whole method: the days are already
        // written, and the direct sale query below is spared.
        if (cVenda < 0) return;
        // A vehicle the automaker invoiced to the customer directly is valued
        // only when direct sales are asked for.
        const bool direta = Db().Query("select NUMERO_NOTA_VENDA_DIRETA from VEI_VEICULO where EMPRESA = :Empresa "
                                       "and VEICULO = :Veiculo",
                                       {{"Empresa", empresa}, {"Veiculo", CodigoVeiculo(veiculo)}})
                                .OptionalScalar<int>()
                                .value_or(0) > 0;
        // A skipped direct sale is written as 0.0, not null. With invoice 1234 and
        // PCalculaVendaDireta false the cell gets 0.0; a vehicle with no row or no invoice number
        // reads as 0 above and is valued normally.
        linha[cVenda] = direta && !PCalculaVendaDireta
                            ? 0.0
                            : CalculoValorVenda(empresa, 0, "", veiculo, PDataProcessamento, PUsaPrecoEdicao,
                                                PUsaPrecoPacote);
    });
    return pacote;
}

Json TddmVeiculoCompartilhadoBD::AtualizaEstMedio(const Json& pData, double pDataProcessamento) {
    Json pacote = Copia(pData);
    const int cDias = pacotes::GaranteCampo(pacote, "DIAS_ESTOQUE", "integer");
    const int cMedio = pacotes::GaranteCampo(pacote, "VAL_ESTOQUE_MEDIO", "double");
    PorVeiculo(pacote, veiculo_ ? veiculo_->empresa : 1, [&](Json& linha, int empresa, const std::string& veiculo) {
        // The days shown are not capped, while EstoqueMedio works them out again and caps them at
        // 30. At 45 days the row shows 45 beside an average equal to the full cost.
        linha[cDias] = CalculoDiasEstoque(empresa, veiculo, pDataProcessamento);
        linha[cMedio] = EstoqueMedio(empresa, veiculo, pDataProcessamento);
    });
    return pacote;
}

// Builds one query from the filters that are filled in, then values each vehicle found through the
// same calculations the packet methods use. The unnamed parameters are accepted but have no effect
// on the result.
Json TddmVeiculoCompartilhadoBD::BuscaEstoqueIntermediario(
    const std::string&, const std::string& pfDataRef, const std::string&, const std::string&,
    const std::string& pfChassi, const std::string& pfCodigoVeiculo, const std::string& pfAnoModelo,
    const std::string& pfRevenda, const std::string&, const std::string&, const std::string&, const std::string&,
    const std::string&, const std::string&, const std::string& pfModelo, int pfNovoUsadoTodos, int,
    bool pfListarVenda, bool pfListarBonus, bool pfUsaPrecoEdicao, bool pfUsaPrecoPacote, bool pfAtualizaEstMedio,
    bool, bool, bool) {
    // A reference date that does not give a positive value is replaced by the processing date;
    // from here on the query and the calculations share this one date.
    double referencia = DataDoTexto(pfDataRef);
    if (referencia <= 0) referencia = DataProcessamento();
    // In stock on the date: entered by then and not sold by then.
    std::string sql =
        "select V.EMPRESA, V.REVENDA_ORIGEM, V.VEICULO, V.CHASSI, V.MODELO, V.NOVO_USADO, F.ANO_MODELO, "
        "C.DTA_ENTRADA_SAIDA from VEI_VEICULO V join FAT_MOVIMENTO_CAPA C on C.EMPRESA = V.EMPRESA_NFENTRADA and "
        "C.REVENDA = V.REVENDA_NFENTRADA and C.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_NFENTRADA and C.SERIE_NOTA_FISCAL = "
        "V.SERIE_NOTA_NFENTRADA and C.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFENTRADA and C.CONTADOR = "
        "V.CONTADOR_NFENTRADA left join OFI_FICHA_SEGUIMENTO F on F.EMPRESA = V.EMPRESA and F.CHASSI = V.CHASSI "
        "where C.DTA_ENTRADA_SAIDA <= :Referencia and (V.DTA_VENDA is null or V.DTA_VENDA > :Referencia)";
    // This one value serves both date tests in the query. A vehicle entered exactly at Referencia
    // is listed, while one sold exactly at Referencia is not.
    dms::db::Params params{{"Referencia", dms::db::Value::Date(referencia)}};
    // Adds a condition and its parameter together, so the SQL text and the bound names stay in
    // step. The condition texts are fixed in the calls below; what the caller typed travels as a
    // bound value.
    auto filtro = [&](const std::string& valor, const std::string& condicao, const std::string& nome,
                      dms::db::ParamValue parametro) {
        if (kdt::Trim(valor).empty()) return;
        sql += " and " + condicao;
        params.Add(nome, std::move(parametro));
    };
    filtro(pfChassi, "V.CHASSI = :Chassi", "Chassi", kdt::Trim(pfChassi));
    // Blankness is judged on the raw text, while the value bound is the converted code.
    filtro(pfCodigoVeiculo, "V.VEICULO = :Veiculo", "Veiculo", CodigoVeiculo(pfCodigoVeiculo));
    // The year comes from the left-joined F, so vehicles without a matching record there are
    // listed when no year is asked for but drop out once this condition is added.
    filtro(pfAnoModelo, "F.ANO_MODELO = :AnoModelo", "AnoModelo", Codigo(pfAnoModelo));
    filtro(pfModelo, "V.MODELO = :Modelo", "Modelo", kdt::Trim(pfModelo));
    // 1 lists "N", 2 lists "U" and other values list both. The "x" is merely a non-blank text that
    // gets past the blank test in filtro.
    if (pfNovoUsadoTodos == 1 || pfNovoUsadoTodos == 2)
        filtro("x", "V.NOVO_USADO = :NovoUsado", "NovoUsado", std::string(pfNovoUsadoTodos == 1 ? "N" : "U"));
    std::string revendas;
    int n = 0;
    for (const std::string& r : kdt::StringToStringList(pfRevenda, ",", "")) {
        if (Codigo(r) < 0) continue;
        // The counter moves only for accepted codes, so the names stay consecutive: if "1,x,3"
        // splits into three items and x is no code, the list becomes ":Revenda0, :Revenda1", bound
        // to 1 and 3.
        const std::string nome = "Revenda" + std::to_string(n++);
        revendas += (revendas.empty() ? ":" : ", :") + nome;
        params.Add(nome, Codigo(r));
    }
    // When no item is a valid code the condition is left out, since an empty "in ()" is not valid
    // SQL; the listing then covers all origins.
    if (!revendas.empty()) sql += " and V.REVENDA_ORIGEM in (" + revendas + ")";

    // Rows are filled by position, so this column order must match the order of the values pushed
    // in the loop below. A new column has to be added in both places.
    Json pacote = pacotes::Novo({{"EMPRESA", "integer"},
                                 {"REVENDA", "integer"},
                                 {"VEICULO", "string"},
                                 {"CHASSI", "string"},
                                 {"MODELO", "string"},
                                 {"NOVO_USADO", "string"},
                                 {"ANO_MODELO", "integer"},
                                 {"DTA_ENTRADA", "date"},
                                 {"DIAS_ESTOQUE", "integer"},
                                 {"VAL_CUSTO", "double"},
                                 {"VALOR_VENDA", "double"},
                                 {"VAL_BONUS", "double"},
                                 {"VAL_ESTOQUE_MEDIO", "double"}});
    // The ordering is appended last because each filter above extends the where clause.
    for (const Row& r : Db().Query(sql + " order by V.EMPRESA, V.VEICULO", params).Rows()) {
        const int empresa = Inteiro(r, "EMPRESA");
        const std::string veiculo = Texto(r, "VEICULO");
        // Figures that were not requested appear as null, distinct from a calculated zero.
        // Arguments are evaluated before the call, so the calls below repeat the flag in a
        // conditional to avoid running the calculation needlessly.
        auto se = [](bool pedido, double valor) { return pedido ? Json(valor) : Json(nullptr); };
        // The braced list starts with a number, so nlohmann::json builds an array from it, and
        // that array is appended as a single row.
        pacote["rows"].push_back(
            {empresa, Inteiro(r, "REVENDA_ORIGEM"), veiculo, Texto(r, "CHASSI"), Texto(r, "MODELO"),
             Texto(r, "NOVO_USADO"), Inteiro(r, "ANO_MODELO"), kdt::DateToIso(Data(r, "DTA_ENTRADA_SAIDA")),
             CalculoDiasEstoque(empresa, veiculo, referencia),
             CalculaCustoContabil(empresa, 0, veiculo, "", referencia, "I"),
             se(pfListarVenda, pfListarVenda ? CalculoValorVenda(empresa, 0, "", veiculo, referencia, pfUsaPrecoEdicao,
                                                                 pfUsaPrecoPacote)
                                             : 0),
             se(pfListarBonus, pfListarBonus ? BonusDoVeiculo(empresa, veiculo, referencia) : 0),
             se(pfAtualizaEstMedio, pfAtualizaEstMedio ? EstoqueMedio(empresa, veiculo, referencia) : 0)});
    }
    return pacote;
}

}  // namespace rzveiculocompartilhado01
