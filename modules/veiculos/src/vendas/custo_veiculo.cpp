// The vehicle price and cost screen: prices, costs, freight, insurance,
// options, bonus, sale subtotal and value, stock age, reservation and the
// factory order of each vehicle of the client's statement, with the options
// fitted to each.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "busca_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/callback.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/veiculo_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "pacote_resultado.h"

namespace dms {

namespace {

using veiculos::Coluna;

// The calculations' messages go nowhere: this screen shows none.
class CallbackSilencioso : public transport::Callback {
public:
    // Answers JSON false to every message, so a calculation that calls back gets a reply without
    // anything reaching the user.
    nlohmann::json Execute(const nlohmann::json&) override { return false; }
    const std::string& Name() const override { return nome_; }

private:
    // Kept as a member because Name returns a reference, which must outlive the call.
    std::string nome_ = "callbackMensagem";
};

// A bound of this screen: "," as the decimal separator, no thousands.
double Limite(const std::string& texto) {
    // A "." is turned into ",", so "1234.5" and "1234,5" both give 1234.5. The vehicle search
    // reads its bounds by another rule: there the dot is dropped and "1234.5" gives 12345.
    std::string numero = texto;
    std::replace(numero.begin(), numero.end(), '.', ',');
    try {
        return kdt::StrToFloat(numero);
    } catch (const kdt::ConvertError&) {
        // Quotes the text as typed, not the copy with its dots replaced.
        throw std::runtime_error("'" + texto + "' não é um valor válido.");
    }
}

// Splits the client's comma list into company numbers. "1, 2,,3" gives 1, 2 and 3: blanks around a
// number and empty items are ignored, the order is kept and repeated numbers stay. Empty text
// gives an empty list.
std::vector<int> Empresas(const std::string& lista) {
    std::vector<int> empresas;
    std::size_t inicio = 0;
    // The end position itself is allowed, because substr accepts it and returns empty text. For
    // "1,2" the passes start at 0 and 2, and the next start of 4 is past the size of 3.
    while (inicio <= lista.size()) {
        // Without a further comma, find returns npos, the largest value, and min turns it into the
        // end of the list.
        const std::size_t fim = std::min(lista.find(',', inicio), lista.size());
        const std::string n = kdt::Trim(lista.substr(inicio, fim - inicio));
        inicio = fim + 1;
        if (n.empty()) continue;
        // stoi stops at the first character that is no digit and reports how far it got. Comparing
        // that with the length rejects "12abc", where 2 of 5 characters were used.
        std::size_t usado = 0;
        int e = 0;
        try {
            e = std::stoi(n, &usado);
        } catch (const std::exception&) {
            // Text without digits and a number too large for int both end here, and the zero leads
            // them to the same error as trailing characters.
            usado = 0;
        }
        if (usado != n.size() || usado == 0) throw std::runtime_error("'" + n + "' não é um número de empresa válido.");
        empresas.push_back(e);
    }
    return empresas;
}

// Accepts the listed spellings of yes, ignoring case and outer blanks; any other text, empty
// included, counts as no.
bool Verdadeiro(const std::string& texto) {
    const std::string t = kdt::UpperCase(kdt::Trim(texto));
    return t == "TRUE" || t == "T" || t == "S" || t == "1" || t == "-1" || t == "Y" || t == "YES" || t == "SIM";
}

// Whether the Nissan invoice integration is on for the company and branch.
bool UtilizaNissanDI(db::Connection& db, const db::Value& empresa, const db::Value& revenda) {
    // A company and branch without a NIS_PARAMETRO row counts as off, and so does any value other
    // than 1.
    return db.Query("select UTILIZA_NISSAN_DI from NIS_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                    {{"Empresa", empresa}, {"Revenda", revenda}})
               .OptionalScalar<int>()
               .value_or(0) == 1;
}

// Reads a column back from the record being built, so the totals see what was defined earlier in
// the same pass. A value that is not a number, null included, counts as 0.
double Numero(const veiculos::PacoteResultado& res, const char* coluna) {
    const nlohmann::json& v = res.Valor(coluna);
    return v.is_number() ? v.get<double>() : 0.0;
}

// A vehicle without an invoice date passes empty text as its purchase date to the bonus calls.
std::string DataTexto(const db::Value& v) {
    return v.IsNull() ? std::string() : kdt::FormatDateTime("dd/mm/yyyy", v.AsDateTime());
}

// Copied as they come, nulls included. FRETE_VENDA and VAL_SEGURO are only starting values, which
// the price rules may later overwrite with 0; PRECO_PUBLICO is missing here because it is
// calculated.
const char* const kCopiadas[] = {
    "CHASSI", "DES_MARCA", "EMPRESA", "VEICULO", "MODELO", "DES_MODELO", "PRECO_REPOSICAO", "PERCENTUAL_LUCRO",
    "PER_PRECO_MINIMO", "VALOR_REVISAO", "CUSTO", "FRETE_VENDA", "VAL_SEGURO", "COR", "DES_COR", "LOCALIZACAO",
    "OPCIONAIS", "ANO_FABRICACAO", "ANO_MODELO", "PLACA", "CATEGORIA", "DES_CATEGORIA", "NOVO_USADO", "RENAVAM",
    "COMBUSTIVEL", "IDENTIFICACAO", "OBSERVACAO", "DATA_FATURA", "DATA_ENTRADA", "DATA_INICIO", "NOTA_ENTRADA",
    "EMPRESA_NFENTRADA", "REVENDA_NFENTRADA", "SERIE_NOTA_NFENTRADA", "TIPO_TRANSACAO_NFENTRADA", "CONTADOR_NFENTRADA",
    "SITUACAO", "DES_SITUACAO", "DES_VEICULO", "QTD_DIAS_INI_PRETO", "QTD_DIAS_FIM_PRETO", "QTD_DIAS_INI_CINZA",
    "QTD_DIAS_FIM_CINZA", "QTD_DIAS_INI_VERDE", "QTD_DIAS_FIM_VERDE", "QTD_DIAS_INI_VERMELHO", "QTD_DIAS_FIM_VERMELHO",
    "QTD_DIAS_INI_AZUL", "QTD_DIAS_FIM_AZUL", "OBSERVACAO_RESERVA", "CLIENTE_RESERVA", "VENDEDOR_RESERVA", "RESERVADO",
    "TIPO_COMERCIALIZACAO", "DES_COMERCIALIZACAO", "EDICAO", "TIPO_VEICULO", "DEPARTAMENTO", "REVENDA_ORIGEM",
    "FOTO_FRENTE", "FOTO_TRASEIRA", "FOTO_LATERAL", "FOTO_INTERNA", "FOTO_DOCUMENTO", "FORMULA", "PACOTE",
    "SIT_LOCALIZACAO", "VENDEDOR_VEICULO", "ITENS_SERIE", "PORTAS", "DATA_VENDA", "DATA_FIM", "DATA_RECOMPRA",
    "TEMPO_ESTOQUE_DIF", "DATA_FIM_RESERVA"};
// Written as plain numbers through AsFloat, unlike the columns above, which keep the database
// value.
const char* const kNumeros[] = {"PRECO_CONCESSIONARIA", "PRECO_MINIMO_COMERCIALIZACAO", "PLANO_CAPITALIZACAO",
                                "VAL_PRESENTE_VENDA", "VAL_COMPRA"};
// Defined for every vehicle, but filled only when the client asks for the order data; otherwise
// they are null and the result keeps the same columns.
const char* const kPedido[] = {
    "COR_PED", "OPCIONAIS_PED", "CHASSI_PED", "DTA_FATURA_PED", "DTA_LIBERACAO_PED", "NUMERO_NOTA_FISCAL_PED",
    "REVENDA_NOTA_FISCAL_PED", "SERIE_NOTA_FISCAL_PED", "TIPO_TRANSACAO_PED", "CONTADOR_PED", "SITUACAO_PED",
    "ANO_FABRICACAO_PED", "ANO_MODELO_PED", "DES_SITUACAO_PED", "OBSERVACAO_RESERVA_PED", "CLIENTE_RESERVA_PED",
    "NOME_CLIENTE_RESERVA_PED", "NOME_VENDEDOR_RESERVA_PED", "REVENDA_RESERVA_PED", "VENDEDOR_RESERVA_PED",
    "REVENDA_ORIGEM_PED", "PEDIDO", "PEDIDO_FABRICA", "ACABAMENTO_PED", "DTA_PROGRAMADA_PED", "DTA_PROVAVEL_PED",
    "DTA_FATURADA_PED", "DTA_FIM_RESERVA_PED", "DES_TIPO_PEDIDO_PED", "DES_COMBUSTIVEL_PED"};

// The notice numbers of the bonus records the facade answers for kind 4
// (records separated by "§", fields by ";", the notice in the third field):
// "COM-101, COM-102". A text without records is taken as it is.
std::string NumerosDosComunicados(const std::string& registros) {
    if (registros.find(';') == std::string::npos) return registros;
    std::vector<std::string> numeros;
    // Fields are counted from 1, and the first blank record ends the loop, so records after a
    // blank one are not read.
    for (int n = 1;; ++n) {
        const std::string registro = kdt::Trim(kdt::SeparaCampos(registros, n, "§"));
        if (registro.empty()) break;
        const std::string numero = kdt::Trim(kdt::SeparaCampos(registro, 3, ";"));
        // A notice is kept once, at its first place: records with COM-101, COM-102 and COM-101
        // again give "COM-101, COM-102".
        if (!numero.empty() && std::find(numeros.begin(), numeros.end(), numero) == numeros.end())
            numeros.push_back(numero);
    }
    std::string texto;
    for (const std::string& numero : numeros) texto += (texto.empty() ? "" : ", ") + numero;
    return texto;
}

}  // namespace

// Produces two results from the client's statement: one record per vehicle and one per option
// fitted to it, linked by SEQUENCIA. Each row passes the option, package and photo filters, is
// read into the facade, gets its price by the rules for its branch, and is tested against the
// bounds only when the sale value is final. Both packets are assigned after the last row.
void TdmVeiculoServer::ConsultaCustoVeiculo(const std::string& pFiltro_Empresa, const std::string& pSQL,
                                            const std::string& plstLcOpcional, const std::string& plstLcPacote,
                                            const std::string& plstTipoFoto, const std::string& pedtConMinimo,
                                            const std::string& pedtConMaximo, bool pchkVeiculoSemFoto,
                                            bool pchkMostraDadosPedido, int pPar_Proposta, int pPar_Negociacao,
                                            transport::Packet& pcdsLocalCadastro,
                                            transport::Packet& pcdsLocalOpcionais) {
    ReconectaDatasets();
    TdmVeiculoCompartilhadoServer& fachada = veiculos::FachadaDaSessao();
    db::Connection& db = Db();
    veiculos::PacoteResultado custo(pcdsLocalCadastro.value);
    veiculos::PacoteResultado opcoes(pcdsLocalOpcionais.value);
    // Each list comes back with exactly five lines, which lets the photo loop below index 0 to 4
    // without checking the size.
    const std::vector<std::string> opcionais = veiculos::CincoLinhas(plstLcOpcional);
    const std::vector<std::string> pacotes = veiculos::CincoLinhas(plstLcPacote);
    const std::vector<std::string> fotos = veiculos::CincoLinhas(plstTipoFoto);
    const bool temMinimo = !pedtConMinimo.empty(), temMaximo = !pedtConMaximo.empty();
    // Bounds and company list are parsed before the reservations are touched, so bad input fails
    // the call with nothing changed by that step.
    const double minimo = temMinimo ? Limite(pedtConMinimo) : 0;
    const double maximo = temMaximo ? Limite(pedtConMaximo) : 0;
    const std::vector<int> empresas = Empresas(pFiltro_Empresa);
    const kdt::TDateTime processamento = Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date();
    const bool precoEdicao = Aplicacao && Aplicacao->Usa_Preco_Edicao();
    const bool precoPacote = Aplicacao && Aplicacao->Usa_Preco_Pacote();
    CallbackSilencioso silencioso;

    const std::string agora =
        kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now());
    // The company list serves this step alone; which vehicles appear is decided by the statement.
    // An empty list skips the step, and it must precede the query so that the rows show its
    // outcome.
    for (int empresa : empresas) CancelaReservasVencidas(empresa, agora, "");

    // Counts the vehicles that pass the first filters and ties the option records to their
    // vehicle.
    int sequencia = 0;
    veiculos::ParametrosDaRevenda parametrosDaRevenda;
    // The photo kinds in the order of the client's lines.
    const char* const kFotos[] = {"FOTO_INTERNA", "FOTO_FRENTE", "FOTO_LATERAL", "FOTO_TRASEIRA", "FOTO_DOCUMENTO"};
    for (const db::Row& r : db.Query(pSQL).Rows()) {
        if (!veiculos::FiltraOpcionaisFicha(db, opcionais, r, &pacotes)) continue;
        // Keeps a vehicle that lacks at least one of the chosen photo kinds. With front and rear
        // chosen, one that has only the front photo stays and one that has both is skipped. With
        // no kind chosen nothing can be missing, so every vehicle is skipped.
        if (pchkVeiculoSemFoto) {
            bool faltaFoto = false;
            for (std::size_t i = 0; i < 5; ++i)
                if (Verdadeiro(fotos[i]) && kdt::Trim(Coluna(r, kFotos[i]).AsString()).empty()) faltaFoto = true;
            if (!faltaFoto) continue;
        }
        const int empresa = Coluna(r, "EMPRESA").AsInteger();
        const int revenda = Coluna(r, "REVENDA_ORIGEM").AsInteger();
        // Valid for this pass only: the cache overwrites the content when another company or
        // branch comes.
        const veiculos::ParametrosVeiculo& parametros = parametrosDaRevenda.Para(fachada, empresa, revenda);
        const std::string veiculo = Coluna(r, "VEICULO").AsString();
        // The facade keeps a current vehicle, and later calls such as SomaOpcionais name none, so
        // the reading comes first in each pass, followed by the proposal and negotiation settings.
        fachada.LerVeiculo(empresa, veiculo, false);
        fachada.SetiPvProposta(pPar_Proposta);
        fachada.SetiPvNegociacao(pPar_Negociacao);

        custo.Novo();
        custo.Define("SEQUENCIA", nlohmann::json(++sequencia));
        for (const char* c : kCopiadas) custo.Define(c, Coluna(r, c));
        for (const char* c : kNumeros) custo.Define(c, nlohmann::json(Coluna(r, c).AsFloat()));
        // The working price: the steps below may add to it or replace it, and it is written as
        // PRECO_PUBLICO only after the totals.
        double precoPublico = Coluna(r, "PRECO_PUBLICO").AsFloat();
        // Keeps the statement's own price beside the calculated one.
        custo.Define("PRECO_PUBLICO_ORI", Coluna(r, "PRECO_PUBLICO"));
        double opcionaisValor = fachada.SomaOpcionais(empresa, parametros.imprimeValorOpcionais, "");
        // Accessories and discount start at 0 and are read back by the totals, where they leave
        // the sale value unchanged.
        for (const char* c : {"VAL_ACESSORIOS", "VAL_DESCONTO", "PER_DESCONTO"}) custo.Define(c, nlohmann::json(0.0));
        // Defined as null, not 0, so these columns exist in the record without claiming an amount.
        for (const char* c : {"VAL_ICMS", "FRETE_ENTRADA", "VAL_ICMS_RETIDO"}) custo.Define(c, nlohmann::json());
        const std::string novoUsado = Coluna(r, "NOVO_USADO").AsString();
        if (novoUsado == "U" || parametros.valVeiculoCR == "2") custo.Define("VALOR_SUBST_TRIBUT", nlohmann::json(0.0));

        // The package value lasts only if neither price rule below applies, since both of them
        // assign a new price instead of adding to this one.
        if (precoPacote)
            precoPublico += fachada.BuscaValorPacote(empresa, Coluna(r, "PACOTE").AsString(),
                                                     Coluna(r, "ANO_MODELO").AsInteger(),
                                                     Coluna(r, "TIPO_PINTURA").AsString());
        // The bonus and its notices.
        const std::string compra = DataTexto(Coluna(r, "DATA_FATURA"));
        // An unsold vehicle is evaluated at the processing date, a sold one at the date of its
        // sale.
        const std::string venda = Coluna(r, "DATA_VENDA").IsNull()
                                      ? kdt::FormatDateTime("dd/mm/yyyy", processamento)
                                      : DataTexto(Coluna(r, "DATA_VENDA"));
        // Holds the arguments shared by the three bonus calls, so value and notices are asked for
        // the same vehicle, dates and company. Each caller passes a lambda that forwards them and,
        // for the notices, appends the kind.
        const auto argsBonus = [&](auto&& f) {
            return f(veiculo, Coluna(r, "CHASSI").AsString(), Coluna(r, "MODELO").AsString(),
                     Coluna(r, "EDICAO").AsString(), Coluna(r, "PACOTE").AsString(), compra, venda, empresa,
                     Coluna(r, "ANO_FABRICACAO").AsInteger(), Coluna(r, "ANO_MODELO").AsInteger(),
                     Coluna(r, "PORTAS").AsInteger(), std::string());
        };
        // With the parameter off the bonus is 0 and the facade is not asked for it; the notices
        // below are fetched either way.
        const double bonus =
            parametros.concederDescBonus
                ? argsBonus([&](auto&&... a) { return fachada.BuscaValorBonus(a...); })
                : 0.0;
        // No bonus is shown as null, while the totals go on using the local 0.
        custo.Define("VAL_BONUS", bonus == 0 ? nlohmann::json() : nlohmann::json(bonus));
        custo.Define("NRO_COMUNICADO_RESULTADO",
                     nlohmann::json(NumerosDosComunicados(
                         argsBonus([&](auto&&... a) { return fachada.BuscaComunicadoBonus(a..., 4); }))));
        // The answer for kind 3 is written as received; only kind 4 goes through
        // NumerosDosComunicados.
        custo.Define("NRO_COMUNICADO",
                     nlohmann::json(argsBonus([&](auto&&... a) { return fachada.BuscaComunicadoBonus(a..., 3); })));

        // Where the price comes from.
        double frete = Coluna(r, "FRETE_VENDA").AsFloat();
        // Freight and insurance are held in locals because the rule below may zero them before
        // they enter the subtotal.
        double seguro = Coluna(r, "VAL_SEGURO").AsFloat();
        // With parameter "2", or for a used vehicle, the dealer price stands alone: freight,
        // insurance and options become 0 both in the locals and in the record, so the columns
        // still add up to the total. Parameter "1" with a new vehicle and the Nissan integration
        // on takes the calculated sale value instead. In the remaining cases the statement's price
        // stays, plus any package value.
        if (parametros.valVeiculoCR == "2" || novoUsado == "U") {
            precoPublico = Coluna(r, "PRECO_CONCESSIONARIA").AsFloat();
            frete = seguro = opcionaisValor = 0;
            custo.Define("FRETE_VENDA", nlohmann::json(0.0));
            custo.Define("VAL_SEGURO", nlohmann::json(0.0));
            custo.Define("VALOR_SUBST_TRIBUT", nlohmann::json(0.0));
        } else if (parametros.valVeiculoCR == "1" && novoUsado == "N" &&
                   UtilizaNissanDI(db, Coluna(r, "EMPRESA"), Coluna(r, "REVENDA"))) {
            // The calculation gets the row's REVENDA, whereas the parameters were read for
            // REVENDA_ORIGEM; the two columns are not interchangeable here.
            precoPublico = fachada.CalculoValorVenda(empresa, Coluna(r, "REVENDA").AsInteger(), parametros.valVeiculoCR,
                                                     veiculo, {processamento}, precoEdicao, precoPacote, &silencioso);
        }
        // Written only now because the price rule above may have set the options to 0.
        custo.Define("VAL_OPCIONAIS", nlohmann::json(opcionaisValor));
        custo.Define("DIAS_EST",
                     nlohmann::json(veiculo.empty() ? 0 : fachada.CalculoDiasEstoque(empresa, veiculo, {processamento})));

        // Totals.
        double subtotal = 0, valorVenda = 0;
        // Any SIT_LOCALIZACAO other than "V" builds the total from its parts; "V" takes it from
        // the outgoing invoice.
        if (Coluna(r, "SIT_LOCALIZACAO").AsString() != "V") {
            // With a price of 100000, options of 5000, freight of 1000 and insurance of 500 the
            // subtotal is 106500. A bonus of 2000 then gives a sale value of 104500 when the other
            // amounts are 0.
            subtotal = opcionaisValor + precoPublico + frete + seguro;
            // Tax, accessories and discount are read back from the record, so a column meant to
            // count here has to be defined before this line.
            valorVenda = subtotal + Numero(custo, "VAL_IPI") + Numero(custo, "VAL_ACESSORIOS") +
                         Numero(custo, "VALOR_SUBST_TRIBUT") - Numero(custo, "VAL_DESCONTO") - bonus;
        } else {
            // Price, subtotal and sale value all become the invoice value, which replaces
            // everything worked out above.
            precoPublico = subtotal = valorVenda =
                fachada.BuscaValorNotaSaida(empresa, Coluna(r, "REVENDA").AsInteger(), "T");
            // The parts are cleared because the invoice value already stands for the whole; left
            // in place they would no longer add up to the subtotal. This also turns a null bonus
            // into 0.
            for (const char* c : {"VAL_OPCIONAIS", "FRETE_VENDA", "VAL_SEGURO", "VAL_IPI", "VAL_ACESSORIOS",
                                  "VAL_DESCONTO", "PER_DESCONTO", "VAL_BONUS"})
                custo.Define(c, nlohmann::json(0.0));
        }
        custo.Define("PRECO_PUBLICO", nlohmann::json(precoPublico));
        custo.Define("SUBTOTAL", nlohmann::json(subtotal));
        custo.Define("VALOR_VENDA", nlohmann::json(valorVenda));
        // Exact bounds; the dropped vehicle keeps its number.
        if ((temMinimo && minimo > valorVenda) || (temMaximo && maximo < valorVenda)) {
            // The record was opened before its value was known, so it has to be dropped here.
            // There is no half-cent margin: a value of 50000.004 fails a maximum of 50000, though
            // the vehicle search would keep it.
            custo.Descarta();
            continue;
        }

        // Looked up after the bounds test, so a dropped vehicle costs no name lookup. This screen
        // shows the user's LOGIN, the vehicle search his NOME.
        const veiculos::NomesReserva n =
            veiculos::BuscaNomesReserva(db, Coluna(r, "CLIENTE_RESERVA"), Coluna(r, "EMPRESA_VENDEDOR_RESERVA"),
                                        Coluna(r, "REVENDA_VENDEDOR_RESERVA"), Coluna(r, "VENDEDOR_RESERVA"), "LOGIN");
        // Names are defined even when null, unlike in the vehicle search, which leaves them out.
        custo.Define("NOME_CLIENTE_RESERVA", n.cliente);
        custo.Define("NOME_VENDEDOR_RESERVA", n.vendedor);
        custo.Define("USUARIO_RESERVA", n.usuario);
        custo.Define("NOME_USUARIO_RESERVA", n.nomeUsuario);
        // Without the flag the row is not consulted and every order column is null.
        for (const char* c : kPedido) custo.Define(c, pchkMostraDadosPedido ? Coluna(r, c) : db::Value());
        custo.Grava();

        // Runs only for vehicles that were kept, so no option record points to a vehicle missing
        // from the first result. Only options present in all the joined tables are listed.
        for (const db::Row& o :
             db.Query("select O.EMPRESA, O.MODELO, O.OPCIONAL, M.OPCIONAL_PUB, P.DES_OPCIONAL from OFI_FICHA_OPCIONAL O "
                      "join OFI_FICHA_SEGUIMENTO F on F.EMPRESA = O.EMPRESA and F.CHASSI = O.CHASSI join "
                      "VEI_OPCIONAL_MODELO M on M.EMPRESA = O.EMPRESA and M.MODELO = O.MODELO and M.OPCIONAL = "
                      "O.OPCIONAL join VEI_OPCIONAL P on P.EMPRESA = O.EMPRESA and P.OPCIONAL = O.OPCIONAL where "
                      "O.CHASSI = :Chassi",
                      {{"Chassi", Coluna(r, "CHASSI")}})
                 .Rows()) {
            opcoes.Novo();
            // Repeats the vehicle's number, the link by which the client matches options to
            // vehicles; it is not a count of the options.
            opcoes.Define("SEQUENCIA", nlohmann::json(sequencia));
            for (const char* c : {"EMPRESA", "MODELO", "OPCIONAL", "OPCIONAL_PUB", "DES_OPCIONAL"}) opcoes.Define(c, o[c]);
            opcoes.Grava();
        }
    }
    // Both results are handed over together at the end, so an error in any row leaves neither
    // packet assigned here.
    pcdsLocalCadastro.value = custo.Pacote();
    pcdsLocalOpcionais.value = opcoes.Pacote();
}

}  // namespace dms
