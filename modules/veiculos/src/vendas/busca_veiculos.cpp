// The vehicle search screen: the stock, and on request the pool, the factory
// orders and the appraisals, in one result with sale values.
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "busca_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/veiculo_server.h"
#include "kdt/dates.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"
#include "pacote_resultado.h"
#include "vendas.h"

namespace dms {

namespace veiculos {

// Reads a price bound typed in the search screen. Each "." is dropped as a thousands mark, so
// "50.000" is read as 50000 and "12.5" as 125. Text that does not convert and a value that is not
// finite both end in the same error, which quotes what the user typed.
double ValorDigitado(const std::string& texto) {
    // Works on a copy, so that the error can show the text with its dots still in place.
    std::string numero = texto;
    std::erase(numero, '.');
    try {
        const double valor = kdt::StrToFloat(numero);
        // A non-finite result falls through to the throw below; as a bound it would make the
        // comparisons with the sale value meaningless.
        if (std::isfinite(valor)) return valor;
    } catch (const kdt::ConvertError&) {
    }
    throw std::runtime_error("'" + texto + "' não é um valor válido.");
}

// The companies of the client's branch selection, bound as numbers; an
// empty selection is the session's company.
std::vector<int> EmpresasDaSelecao(db::Connection& db, const std::string& selecao, int empresaSessao) {
    // No selection means the session's company alone, without a query. Without a session
    // application the caller passes 0, and the list is then {0}.
    if (selecao.empty()) return {empresaSessao};
    kdt::ComandoSQL filtro;
    try {
        // Turns the client's selection into a condition over EMPRESA and REVENDA plus its
        // parameters; the condition text goes into the statement below and the values travel apart
        // from it.
        filtro = kdt::SQLEmpresaRevendaDEZIvezo(selecao, "EMPRESA", "REVENDA", 2);
    } catch (const kdt::ConvertError& e) {
        // The conversion error is replaced by one that names the selection, since the message is
        // what the caller gets.
        throw std::runtime_error("Seleção de empresas e revendas inválida: " + selecao);
    }
    db::Params p;
    // Only integer parameters are accepted; a value of another kind rejects the whole selection
    // instead of being bound as text.
    for (const auto& [nome, valor] : filtro.parametros) {
        if (const auto* n = std::get_if<std::int64_t>(&valor)) p.Add(nome, static_cast<long long>(*n));
        else throw std::runtime_error("Seleção de empresas e revendas inválida: " + selecao);
    }
    // Two selected branches of one company give that company once, so the caller handles each
    // company a single time. A selection that matches no branch gives an empty list, not the
    // session's company.
    std::vector<int> empresas;
    for (const db::Row& r :
         db.Query("select distinct EMPRESA from GER_REVENDA where " + filtro.sql + " order by EMPRESA", p).Rows())
        empresas.push_back(r.Get<int>("EMPRESA"));
    return empresas;
}

}  // namespace veiculos

namespace {

using veiculos::Coluna;

// The reservation names of a stock or order row.
void NomesDaReserva(db::Connection& db, veiculos::PacoteResultado& res, const db::Row& r) {
    // Coluna answers null for a column the statement does not select, so the same lookup serves
    // both the stock and the order rows.
    const veiculos::NomesReserva n =
        veiculos::BuscaNomesReserva(db, Coluna(r, "CLIENTE_RESERVA"), Coluna(r, "EMPRESA_VENDEDOR_RESERVA"),
                                    Coluna(r, "REVENDA_VENDEDOR_RESERVA"), Coluna(r, "VENDEDOR_RESERVA"), "NOME");
    // A name that was not found is left undefined in the record instead of being written as null;
    // the other three follow the same rule.
    if (!n.cliente.IsNull()) res.Define("NOME_CLIENTE_RESERVA", n.cliente);
    if (!n.vendedor.IsNull()) res.Define("NOME_VENDEDOR_RESERVA", n.vendedor);
    if (!n.usuario.IsNull()) res.Define("USUARIO_RESERVA", n.usuario);
    if (!n.nomeUsuario.IsNull()) res.Define("NOME_USUARIO_RESERVA", n.nomeUsuario);
}

// Copies columns under their own names. A listed column that the row lacks is defined as null, so
// the client's statement may select fewer columns than the lists below name.
void Copia(veiculos::PacoteResultado& res, const db::Row& r, std::initializer_list<const char*> colunas) {
    for (const char* c : colunas) res.Define(c, Coluna(r, c));
}

// A null date becomes empty text, which leaves the label in the order description standing with
// nothing after it.
std::string DataTexto(const db::Value& v) {
    return v.IsNull() ? std::string() : kdt::FormatDateTime("dd/mm/yyyy", v.AsDateTime());
}

}  // namespace

// Builds one result from up to four statements. Expired reservations are handled first, then the
// stock rows are filtered by options, priced and tested against the bounds, and then pool, order
// and appraisal rows are appended as their flags ask. The price bounds apply to the stock alone;
// the other three sources are listed whatever their value. The caller's packet is assigned at the
// end, after every source has been read.
void TdmVeiculoServer::BuscaVeiculos(transport::Packet& pcdsCadastro, const std::string& sqlVeiculo,
                                     const std::string& sqlBolsa, const std::string& sqlPedido,
                                     const std::string& sqlAvaliacao, const std::string& pedtFilial,
                                     const std::string& pedtConMinimo, const std::string& pedtConMaximo,
                                     const std::string& pLstOpcional, bool pcbxIncluirBolsa, bool pcbxIncluirPedido,
                                     bool pcbxIncluirAvaliacao, transport::Callback* cbPfMensagem) {
    ReconectaDatasets();
    TdmVeiculoCompartilhadoServer& fachada = veiculos::FachadaDaSessao();
    db::Connection& db = Db();
    veiculos::PacoteResultado res(pcdsCadastro.value);
    const std::vector<std::string> opcionais = veiculos::CincoLinhas(pLstOpcional);
    // Bounds are read before anything changes: one that is no number fails
    // the call as it stands.
    const bool temMinimo = !pedtConMinimo.empty(), temMaximo = !pedtConMaximo.empty();
    // The flag, not the number, tells whether a bound exists: empty text means no limit, while a
    // typed "0" is a real bound of 0.
    const double minimo = temMinimo ? veiculos::ValorDigitado(pedtConMinimo) : 0;
    const double maximo = temMaximo ? veiculos::ValorDigitado(pedtConMaximo) : 0;
    // Without an application object, company and branch are 0 and the current date stands in for
    // the processing date.
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : 0;
    const kdt::TDateTime processamento = Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date();

    // The moment is formatted once, so every company is handled against the same instant. In this
    // pattern "mm" is the month and "nn" the minutes.
    const std::string agora =
        kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now());
    // Has to run before the statements below: they return reservation columns, and rows read
    // earlier would still show the state from before this step.
    for (int empresa : veiculos::EmpresasDaSelecao(db, pedtFilial, empresaSessao))
        CancelaReservasVencidas(empresa, agora, "");

    // One counter runs through all four sources. It is raised only after a row has passed its
    // filters, so the numbers in the result have no gaps.
    int sequencia = 0;
    // Stock.
    veiculos::ParametrosDaRevenda parametrosDaRevenda;
    for (const db::Row& r : db.Query(sqlVeiculo).Rows()) {
        // The option filter comes before the facade calls, so a row it rejects costs no vehicle
        // reading and no price calculation.
        if (!veiculos::FiltraOpcionaisFicha(db, opcionais, r)) continue;
        const int empresa = Coluna(r, "EMPRESA").AsInteger();
        const int revenda = Coluna(r, "REVENDA_ORIGEM").AsInteger();
        // The reference points into the cache, whose content is replaced when a row of another
        // company or branch arrives. Use it within this pass of the loop only.
        const veiculos::ParametrosVeiculo& parametros = parametrosDaRevenda.Para(fachada, empresa, revenda);
        const std::string veiculo = Coluna(r, "VEICULO").AsString();
        // Must come before the calculations of the same row: SomaOpcionais below receives the
        // company but no vehicle code, so it depends on the vehicle read here.
        fachada.LerVeiculo(empresa, veiculo, false);
        // Only "N" is priced by the facade, at the processing date and with the session's edition
        // and package settings. Any other NOVO_USADO takes the PRECO_CONCESSIONARIA stored in the
        // row.
        const double venda =
            Coluna(r, "NOVO_USADO").AsString() == "N"
                ? fachada.CalculoValorVenda(empresa, revenda, "", veiculo, {processamento},
                                            Aplicacao && Aplicacao->Usa_Preco_Edicao(),
                                            Aplicacao && Aplicacao->Usa_Preco_Pacote(), cbPfMensagem)
                : Coluna(r, "PRECO_CONCESSIONARIA").AsFloat();
        // The half-cent margin absorbs rounding in the calculated price. With a minimum of 50000,
        // a sale value of 49999.996 stays (0.004 below) and 49999.99 is dropped (0.01 below).
        if (temMinimo && minimo - venda > 0.005) continue;
        // Same margin at the upper end: with a maximum of 50000, a value of 50000.004 stays and
        // 50000.01 is dropped.
        if (temMaximo && venda - maximo > 0.005) continue;

        // From here to Grava the record is filled without a way out of the pass; the tests that
        // skip a row all stand above this line.
        res.Novo();
        res.Define("SEQUENCIA", transport::Json(++sequencia));
        res.Define("ORIGEM", transport::Json("CADASTRO"));
        Copia(res, r,
              {"EMPRESA", "REVENDA_ORIGEM", "VEICULO", "CHASSI", "MODELO", "DES_MODELO", "COR", "DES_COR",
               "ANO_FABRICACAO", "ANO_MODELO", "COMBUSTIVEL", "CATEGORIA", "DES_CATEGORIA", "NOVO_USADO",
               "PRECO_PUBLICO", "DATA_ENTRADA", "SITUACAO", "DES_SITUACAO", "DES_VEICULO", "DATA_FIM_RESERVA",
               "OBSERVACAO_RESERVA", "CLIENTE_RESERVA", "EMPRESA_VENDEDOR_RESERVA", "REVENDA_VENDEDOR_RESERVA",
               "VENDEDOR_RESERVA", "OPCIONAIS", "RESERVADO", "FRETE_VENDA", "VAL_SEGURO", "VAL_WEB", "RENAVAM",
               "IDENTIFICACAO", "OBSERVACAO", "NOTA_ENTRADA", "TIPO_COMERCIALIZACAO", "TIPO_VEICULO", "DEPARTAMENTO",
               "PACOTE", "FOTO_FRENTE", "FOTO_TRASEIRA", "FOTO_LATERAL", "FOTO_INTERNA", "FOTO_DOCUMENTO",
               "PRECO_CONCESSIONARIA", "DATA_FATURA", "DATA_VENDA", "DATA_INICIO", "DATA_FIM"});
        // Stock rows carry an empty plate, whatever the statement returns; the pool and appraisal
        // rows below copy theirs.
        res.Define("PLACA", transport::Json(""));
        // The value the bounds were tested on, so what the user sees agrees with the filter up to
        // the half-cent margin.
        res.Define("VALOR_VENDA", transport::Json(venda));
        res.Define("PRECO_MINIMO_COMERCIALIZACAO", transport::Json(Coluna(r, "PRECO_MINIMO_COMERCIALIZACAO").AsFloat()));
        res.Define("REVISAO_ENTREGA", transport::Json(Coluna(r, "REVISAO_ENTREGA").AsString()));
        res.Define("DIAS_EST", transport::Json(fachada.CalculoDiasEstoque(empresa, veiculo, {processamento})));
        // Uses the branch's option printing parameter and the vehicle last read by the facade.
        res.Define("VAL_OPCIONAL",
                   transport::Json(fachada.SomaOpcionais(empresa, parametros.imprimeValorOpcionais, "")));
        NomesDaReserva(db, res, r);
        res.Grava();
    }

    // The vehicle pool.
    if (pcbxIncluirBolsa) {
        for (const db::Row& r : db.Query(sqlBolsa).Rows()) {
            // Pool options hang on company, plate and model, not on a chassis, which is why the
            // vehicle record's filter used for the stock does not serve here.
            if (!veiculos::TemOpcional(db, opcionais,
                                       "from VEI_BOLSA_OPCIONAL O join VEI_OPCIONAL_MODELO M on M.EMPRESA = O.EMPRESA "
                                       "and M.MODELO = O.MODELO and M.OPCIONAL = O.OPCIONAL where O.EMPRESA = "
                                       ":Empresa and O.PLACA = :Placa and O.MODELO = :Modelo",
                                       {{"Empresa", Coluna(r, "EMPRESA")},
                                        {"Placa", Coluna(r, "PLACA")},
                                        {"Modelo", Coluna(r, "MODELO")}}))
                continue;
            res.Novo();
            res.Define("SEQUENCIA", transport::Json(++sequencia));
            res.Define("ORIGEM", transport::Json("BOLSA"));
            Copia(res, r,
                  {"EMPRESA", "REVENDA_ORIGEM", "PLACA", "MODELO", "DES_MODELO", "COR", "DES_COR", "ANO_FABRICACAO",
                   "ANO_MODELO", "COMBUSTIVEL", "SITUACAO", "DES_SITUACAO"});
            // The plate takes the place of the vehicle code in pool rows.
            res.Define("VEICULO", Coluna(r, "PLACA"));
            res.Define("NOVO_USADO", transport::Json("U"));
            // Both prices show the asking value as stored; nothing is calculated for the pool.
            res.Define("PRECO_PUBLICO", Coluna(r, "VAL_PRETENDIDO"));
            res.Define("VALOR_VENDA", Coluna(r, "VAL_PRETENDIDO"));
            res.Define("DATA_ENTRADA", Coluna(r, "DATA_BOLSA"));
            res.Grava();
        }
    }

    // Factory orders.
    if (pcbxIncluirPedido) {
        for (const db::Row& r : db.Query(sqlPedido).Rows()) {
            // Order options are found by order number within company and model. As with the pool,
            // empty option lines let every order through.
            if (!veiculos::TemOpcional(db, opcionais,
                                       "from VEI_PEDIDO_OPCIONAL O join VEI_OPCIONAL_MODELO M on M.EMPRESA = "
                                       "O.EMPRESA and M.MODELO = O.MODELO and M.OPCIONAL = O.OPCIONAL where "
                                       "O.EMPRESA = :Empresa and O.PEDIDO = :Pedido and O.MODELO = :Modelo",
                                       {{"Empresa", Coluna(r, "EMPRESA")},
                                        {"Pedido", Coluna(r, "PEDIDO")},
                                        {"Modelo", Coluna(r, "MODELO")}}))
                continue;
            res.Novo();
            res.Define("SEQUENCIA", transport::Json(++sequencia));
            res.Define("ORIGEM", transport::Json("PEDIDO"));
            Copia(res, r,
                  {"EMPRESA", "REVENDA_ORIGEM", "MODELO", "DES_MODELO", "COR", "DES_COR", "ANO_FABRICACAO",
                   "ANO_MODELO", "COMBUSTIVEL", "DES_CATEGORIA", "DATA_FIM_RESERVA", "OBSERVACAO_RESERVA",
                   "CLIENTE_RESERVA", "EMPRESA_VENDEDOR_RESERVA", "REVENDA_VENDEDOR_RESERVA", "VENDEDOR_RESERVA",
                   "OPCIONAIS", "PEDIDO", "PEDIDO_FABRICA"});
            // The order statement names this column differently, so it is mapped by hand instead
            // of going through Copia.
            res.Define("CATEGORIA", Coluna(r, "CATEGORIA_VEICULO"));
            res.Define("NOVO_USADO", transport::Json("N"));
            // Order rows get a description composed here, over several lines. Order 123 with
            // factory number 456 reads "Número do Pedido: 123 / 456" under the model's
            // description, followed by the two dates.
            res.Define("DES_VEICULO",
                       transport::Json(Coluna(r, "DES_MODELO").AsString() + "\r\n\r\nNúmero do Pedido: " +
                                       Coluna(r, "PEDIDO").AsString() + " / " + Coluna(r, "PEDIDO_FABRICA").AsString() +
                                       "\r\nData Programada: " + DataTexto(Coluna(r, "DTA_PROGRAMADA")) +
                                       "\r\nData Provável: " + DataTexto(Coluna(r, "DTA_PROVAVEL")) + "\r\n"));
            NomesDaReserva(db, res, r);
            // RESERVADO is not copied for orders but derived: a customer or a salesman on the
            // reservation is enough. With neither, the column stays undefined.
            const bool reservado = !Coluna(r, "CLIENTE_RESERVA").IsNull() || !Coluna(r, "VENDEDOR_RESERVA").IsNull();
            if (reservado) res.Define("RESERVADO", transport::Json("S"));
            res.Grava();
        }
    }

    // Appraisals.
    if (pcbxIncluirAvaliacao) {
        // Appraisals pass no option filter, so the chosen option codes do not narrow them.
        for (const db::Row& r : db.Query(sqlAvaliacao).Rows()) {
            res.Novo();
            res.Define("SEQUENCIA", transport::Json(++sequencia));
            res.Define("ORIGEM", transport::Json("AVALIACAO"));
            Copia(res, r,
                  {"EMPRESA", "PLACA", "CHASSI", "DES_MODELO", "COR", "DES_COR", "ANO_FABRICACAO", "ANO_MODELO",
                   "COMBUSTIVEL", "AVALIACAO"});
            // The branch is taken from the session, not from the row; without an application
            // object it is 0.
            res.Define("REVENDA_ORIGEM", transport::Json(revendaSessao));
            res.Define("VEICULO", Coluna(r, "PLACA"));
            res.Define("NOVO_USADO", transport::Json("U"));
            // The appraised value serves as list price and as sale value, untouched by the price
            // bounds.
            res.Define("PRECO_PUBLICO", Coluna(r, "VAL_AVALIACAO"));
            res.Define("VALOR_VENDA", Coluna(r, "VAL_AVALIACAO"));
            res.Define("DATA_ENTRADA", Coluna(r, "DATA_AVALIACAO"));
            res.Define("DES_SITUACAO", transport::Json("AVALIAÇÃO"));
            res.Grava();
        }
    }
    // Reached only when every source was read; an exception on the way leaves this assignment
    // undone.
    pcdsCadastro.value = res.Pacote();
}

}  // namespace dms
