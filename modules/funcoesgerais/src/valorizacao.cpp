// Valuation of invoice items: the desktop client sends the parts it has
// chosen for a counter sale, an order or an invoice and gets them back as
// rows of its own selection dataset, each valued with price, discount, IPI,
// the ICMS bases, ICMS-ST, FCP and stock data (the ICMS-ST arithmetic is in
// docs/tax-rules.md).
//
// The selection travels as a data packet ({"fields": [...], "rows": [...]});
// its layout is the client's, and the server writes the fields it values
// into a new row for each item.
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

using transport::Json;

// ---------------------------------------------------------------------------
// The arguments shared by every item of one call.
struct TdmFuncoesGeraisServer::ArgumentosValorizacao {
    // Both callers fill this struct by position, and neighbouring members often share a type, so a
    // swapped pair still compiles. Keep the order here and in the two initialisers the same. In
    // this first member, "N" or empty switches the ordinary ICMS-ST mode off, while "V" and "B"
    // choose the margin and base used in ValorizaItemSelecao.
    std::string Para_ICMS_Retido;
    std::string TipoTransacao;
    bool pEnquadradoSimples = false;
    int CEmpresa = 0;
    int CRevenda = 0;
    std::string pValorizacao;
    // "D" and "T" change how IPI is worked out: "D" writes only the base and rate, and "T" takes
    // the base without the discount.
    std::string SubTipoTransacao;
    std::string pIpiVendaTransacao;
    // Blank accepts every category; otherwise it must equal the item's trimmed category for the
    // ordinary ICMS-ST mode to apply.
    std::string Categoria_Pecas_ST;
    std::string CalculaICMRetVendaDE;
    std::string pUFCliente;
    // Positional text: the first character is the person letter and the third a digit that decides
    // the bonus tax code and whether IPI may be charged.
    std::string pFisjur;
    std::string pSuframa;
    std::string pSomaIPIICMSCalcST;
    bool pUsaPrecoMarkUp = false;
    bool pCalculaIPIValorizacao = false;
    double ICMS_InterEstadual = 0;
    double pPctCargaTribMedia = 0;
    int PIndicadorPresenca = 0;
    bool pCalculaComDifal = false;
};

// The values of one item.
struct TdmFuncoesGeraisServer::ItemValorizacao {
    int Ordem = 0;
    int itemestoque = 0;
    double quantidade = 0;
    double valor = 0;     // unit price
    double desconto = 0;  // unit discount
    // Taken as sent and not recomputed from the discount; the valuation either keeps it or
    // replaces it with 0.
    double pctdesconto = 0;
    double val_frete = 0;  // NOLINT(readability-identifier-naming): the interface's name
    std::string pOrdemCompraCliente;
    std::string pCodItemPedidoCompra;
};

namespace {

// A field of a data packet: its name (upper case), type and size.
struct CampoPacote {
    std::string nome;
    std::string tipo;
    // 0 means no limit, so text written to such a field is not cut.
    std::size_t tamanho = 0;
};

// The fields of a packet; raises when the packet has none.
std::vector<CampoPacote> CamposDe(const Json& pacote, const char* parametro) {
    // Only the field list is required here. Each packet class deals with missing rows in its own
    // way.
    if (!pacote.is_object() || !pacote.contains("fields") || !pacote["fields"].is_array())
        throw std::runtime_error(std::string("O pacote de dados ") + parametro + " não tem a lista de campos.");
    std::vector<CampoPacote> campos;
    for (const Json& f : pacote["fields"]) {
        // A malformed entry still takes a slot, with an empty name or type. Skipping it would
        // shift the later fields away from their columns in the rows, because values are found by
        // position.
        CampoPacote c;
        if (f.is_object() && f.contains("name") && f["name"].is_string())
            c.nome = kdt::UpperCase(kdt::Trim(f["name"].get<std::string>()));
        if (f.is_object() && f.contains("type") && f["type"].is_string()) c.tipo = f["type"].get<std::string>();
        if (f.is_object() && f.contains("size") && f["size"].is_number_integer() && f["size"].get<long long>() > 0)
            c.tamanho = static_cast<std::size_t>(f["size"].get<long long>());
        campos.push_back(std::move(c));
    }
    return campos;
}

// Both sides are trimmed and upper-cased, so the search ignores case and outer spaces. With
// duplicate names the first one wins, and -1 means there is no such field.
int IndiceCampo(const std::vector<CampoPacote>& campos, std::string_view nome) {
    const std::string procurado = kdt::UpperCase(kdt::Trim(nome));
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (campos[i].nome == procurado) return static_cast<int>(i);
    return -1;
}

// Being noreturn, it lets callers use the index after their "i < 0" test without another branch.
[[noreturn]] void CampoNaoEncontrado(std::string_view nome, const char* pacote) {
    throw std::runtime_error("Campo '" + std::string(nome) + "' não encontrado em " + pacote + ".");
}

// A packet value as a number: numbers as they are, text in the Brazilian
// form, null and anything else 0.
double ComoNumero(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string s = kdt::Trim(v.get<std::string>());
        // Blank text counts as 0 here, before StrToFloat has to parse it.
        if (s.empty()) return 0;
        return kdt::StrToFloat(s);
    }
    return 0;
}

// Null, arrays and objects give empty text.
std::string ComoTexto(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // This test has to come before is_number, which accepts integers too. Going through double
    // would lose digits above 2^53.
    if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
    if (v.is_number()) return kdt::FloatToStr(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return "";
}

// The rows of the chosen parts, read by field name.
class PacoteEscolhidos {
public:
    // Keeps a reference to the packet, not a copy, so the packet must outlive this object.
    explicit PacoteEscolhidos(const Json& pacote) : pacote_(pacote), campos_(CamposDe(pacote, "pcdsSelecionado")) {}

    std::size_t Linhas() const {
        // A packet without a row list counts as empty, so the caller's loop simply does not run.
        // Valor does not check the row number itself: it must stay below this count.
        return pacote_.contains("rows") && pacote_["rows"].is_array() ? pacote_["rows"].size() : 0;
    }
    bool Tem(std::string_view nome) const { return IndiceCampo(campos_, nome) >= 0; }
    // The value of the row's field; raises when the packet has no such field.
    const Json& Valor(std::size_t linha, std::string_view nome) const {
        const int i = IndiceCampo(campos_, nome);
        if (i < 0) CampoNaoEncontrado(nome, "pcdsSelecionado");
        const Json& row = pacote_["rows"][linha];
        static const Json nulo;
        // A row shorter than the field list reads as null for the missing columns. The static null
        // exists so that a reference can still be returned.
        if (!row.is_array() || static_cast<std::size_t>(i) >= row.size()) return nulo;
        return row[static_cast<std::size_t>(i)];
    }
    double Numero(std::size_t linha, std::string_view nome) const { return ComoNumero(Valor(linha, nome)); }
    // Text that is not a whole number gives 0, while a number is rounded with halves going away
    // from zero: 2.5 becomes 3 and -2.5 becomes -3.
    int Inteiro(std::size_t linha, std::string_view nome) const {
        const Json& v = Valor(linha, nome);
        if (v.is_string()) return kdt::StrToIntDef(kdt::Trim(v.get<std::string>()), 0);
        // Rounded to the nearest whole number; one past the range of an int
        // is refused rather than cut.
        if (const std::optional<int> n = transport::TruncatedInt32(Json(std::round(ComoNumero(v))))) return *n;
        throw std::runtime_error("Valor fora da faixa de um número inteiro no campo " + std::string(nome) +
                                 " de pcdsSelecionado.");
    }
    std::string Texto(std::size_t linha, std::string_view nome) const { return ComoTexto(Valor(linha, nome)); }

private:
    const Json& pacote_;
    std::vector<CampoPacote> campos_;
};

}  // namespace

// The selection packet being appended to: each value is written in the
// type of the client's field (text cut to the field's size).
class TdmFuncoesGeraisServer::PacoteSelecao {
public:
    // The fields are read from the member, because the parameter has already been moved from. This
    // relies on pacote_ being declared before campos_, since members are initialised in
    // declaration order.
    explicit PacoteSelecao(Json pacote) : pacote_(std::move(pacote)), campos_(CamposDe(pacote_, "pcdsSelecao")) {
        // Guarantees an array for Acrescenta to append to; rows the client already had are kept.
        if (!pacote_.contains("rows") || !pacote_["rows"].is_array()) pacote_["rows"] = Json::array();
    }

    bool Tem(std::string_view nome) const { return IndiceCampo(campos_, nome) >= 0; }

    // A new row with every field null; later writes go to it.
    void Acrescenta() {
        // The row gets exactly one cell per field, which keeps every index found by IndiceCampo
        // valid for it. Fields that are never written reach the client as null.
        pacote_["rows"].push_back(Json(std::vector<Json>(campos_.size(), nullptr)));
        // Until the first Acrescenta this index is 0, which may be one of the client's own rows,
        // so a row must be appended before anything is written or read.
        linha_ = pacote_["rows"].size() - 1;
    }

    // Writes a field of the current row; raises when the selection has no
    // such field.
    void Define(std::string_view nome, const Json& valor) {
        const int i = IndiceCampo(campos_, nome);
        if (i < 0) CampoNaoEncontrado(nome, "pcdsSelecao");
        // The value is converted before it is stored, so a later Numero or Texto sees the rounded
        // or cut value rather than the one passed in.
        pacote_["rows"][linha_][static_cast<std::size_t>(i)] = Converte(campos_[static_cast<std::size_t>(i)], valor);
    }
    // For fields that the client's layout may leave out: an absent field is skipped instead of
    // raising.
    void DefineSeTem(std::string_view nome, const Json& valor) {
        if (Tem(nome)) Define(nome, valor);
    }
    // A numeric field of the current row (null: 0).
    double Numero(std::string_view nome) const {
        const int i = IndiceCampo(campos_, nome);
        if (i < 0) CampoNaoEncontrado(nome, "pcdsSelecao");
        return ComoNumero(pacote_["rows"][linha_][static_cast<std::size_t>(i)]);
    }
    std::string Texto(std::string_view nome) const {
        const int i = IndiceCampo(campos_, nome);
        if (i < 0) CampoNaoEncontrado(nome, "pcdsSelecao");
        return ComoTexto(pacote_["rows"][linha_][static_cast<std::size_t>(i)]);
    }

    // Callable only on an rvalue, because it moves the packet out; the object must not be used
    // afterwards.
    Json Pacote() && { return std::move(pacote_); }

private:
    // Type names are compared exactly, in lower case. Null stays null for every type, and a value
    // for an unlisted type is stored unchanged.
    static Json Converte(const CampoPacote& campo, const Json& valor) {
        if (valor.is_null()) return valor;
        const std::string& t = campo.tipo;
        if (t == "integer" || t == "bigint") {
            // Text takes its own path, so it does not pass through a double on the way to 64 bits;
            // text that does not parse becomes 0.
            if (valor.is_string()) return kdt::StrToInt64Def(kdt::Trim(valor.get<std::string>()), 0);
            // Rounded to a whole number; one past 64 bits is refused, never wrapped.
            const std::optional<std::int64_t> n = transport::WholeInt64(Json(std::round(ComoNumero(valor))));
            if (!n) throw kdt::ConvertError("'" + valor.dump() + "' is not a valid integer value");
            return *n;
        }
        if (t == "double") return ComoNumero(valor);
        if (t == "string" || t == "memo") {
            std::string s = ComoTexto(valor);
            // Copy counts from 1, so this keeps the first characters up to the field's size: size
            // 3 turns "ABCDE" into "ABC".
            if (campo.tamanho > 0 && kdt::Length(s) > campo.tamanho)
                s = kdt::Copy(s, 1, static_cast<long>(campo.tamanho));
            return s;
        }
        // Any nonzero number is true; text is first read as a number.
        if (t == "boolean") return ComoNumero(valor) != 0;
        return valor;
    }

    // Must stay declared before campos_, whose initialiser reads it.
    Json pacote_;
    std::vector<CampoPacote> campos_;
    std::size_t linha_ = 0;
};

// ---------------------------------------------------------------------------
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosValorizacao() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const transport::MethodTable table{
        Method("InsereSelecao", &M::InsereSelecao),
        Method("InsereUmItem", &M::InsereUmItem),
    };
    return table;
}

// Uses the session's existing module and asks RetornadmGeralServer for one only when there is
// none. The caller gets a reference and does not own it.
TdmGeralServer& TdmFuncoesGeraisServer::ServicosGerais() {
    TdmGeralServer* geral = dmGeralServer ? dmGeralServer : RetornadmGeralServer();
    if (!geral) throw std::runtime_error("O módulo de serviços gerais não foi criado nesta sessão.");
    return *geral;
}

// Turns each chosen row into one ItemValorizacao and passes it to ValorizaItemSelecao, which
// appends a row to a working copy of the selection. The caller's packet is replaced only after the
// last item, so an exception on any row leaves it as it arrived, with no partial result.
void TdmFuncoesGeraisServer::InsereSelecao(
    transport::Packet& pcdsSelecao, const transport::Packet& pcdsSelecionado, const std::string& Para_ICMS_Retido,
    const std::string& TipoTransacao, bool pEnquadradoSimples, int CEmpresa, int CRevenda,
    const std::string& pValorizacao, const std::string& SubTipoTransacao, const std::string& pIpiVendaTransacao,
    const std::string& Categoria_Pecas_ST, const std::string& CalculaICMRetVendaDE, const std::string& pUFCliente,
    const std::string& pFisjur, const std::string& pSuframa, const std::string& pSomaIPIICMSCalcST,
    bool pUsaPrecoMarkUp, bool pCalculaIPIValorizacao, double ICMS_InterEstadual, double pPctCargaTribMedia,
    const std::string& pCampoOrdem, const std::string& pCampoCodigo, const std::string& pCampoQuantidade,
    const std::string& pCampoPreco, const std::string& pCampoDesconto, const std::string& pCampoPreco4Casas,
    const std::string& pCampoPerDesconto, int PIndicadorPresenca, bool pCalculaComDifal) {
    // Positional: the values must follow the member order of ArgumentosValorizacao.
    const ArgumentosValorizacao args{
        Para_ICMS_Retido,   TipoTransacao,        pEnquadradoSimples, CEmpresa,
        CRevenda,           pValorizacao,         SubTipoTransacao,   pIpiVendaTransacao,
        Categoria_Pecas_ST, CalculaICMRetVendaDE, pUFCliente,         pFisjur,
        pSuframa,           pSomaIPIICMSCalcST,   pUsaPrecoMarkUp,    pCalculaIPIValorizacao,
        ICMS_InterEstadual, pPctCargaTribMedia,   PIndicadorPresenca, pCalculaComDifal};
    // Works on a copy of the selection; the rows already in it stay ahead of the new ones.
    PacoteSelecao selecao(pcdsSelecao.value);
    const PacoteEscolhidos escolhidos(pcdsSelecionado.value);

    // The four-decimal price field of the parts counter (menu 81000), where
    // the brand kind or the branch asks for four decimals.
    const bool quatroCasas = Aplicacao && (kdt::Trim(Aplicacao->TipoMarca()) == "P" || bPvUtiliza4DecimaisPecas) &&
                             Aplicacao->UltimoMenuChamado() == 81000 && !kdt::Trim(pCampoPreco4Casas).empty();
    const std::string campoPreco = quatroCasas ? pCampoPreco4Casas : pCampoPreco;
    // A blank field name means the client did not name that field.
    auto dado = [](const std::string& nome) { return !kdt::Trim(nome).empty(); };

    for (std::size_t linha = 0; linha < escolhidos.Linhas(); ++linha) {
        ItemValorizacao item;
        item.Ordem = dado(pCampoOrdem) ? escolhidos.Inteiro(linha, pCampoOrdem) : 0;
        // These three fields are looked up under fixed names and are optional: without them the
        // item keeps empty texts and a freight of 0.
        if (escolhidos.Tem("ORDEM_COMPRA_CLIENTE"))
            item.pOrdemCompraCliente = escolhidos.Texto(linha, "ORDEM_COMPRA_CLIENTE");
        if (escolhidos.Tem("COD_ITEM_PEDIDO_COMPRA"))
            item.pCodItemPedidoCompra = escolhidos.Texto(linha, "COD_ITEM_PEDIDO_COMPRA");
        if (escolhidos.Tem("VAL_FRETE")) item.val_frete = escolhidos.Numero(linha, "VAL_FRETE");

        // The field names that were given decide how much is read. Without a discount name the
        // discounts stay 0; without a price name the price stays 0 too, and so does the line
        // total; with only the code, one unit is valued.
        if (dado(pCampoCodigo) && dado(pCampoQuantidade) && dado(campoPreco) && dado(pCampoDesconto)) {
            item.quantidade = escolhidos.Numero(linha, pCampoQuantidade);
            item.valor = escolhidos.Numero(linha, campoPreco);
            // The row's discount is for the whole quantity.
            const double descontoLinha = escolhidos.Numero(linha, pCampoDesconto);
            // Converted to a unit discount, as ItemValorizacao expects: 10.00 on a quantity of 4
            // becomes 2.50 each. Amounts up to half a cent for the whole line are dropped, and a
            // zero quantity is kept out of the division.
            item.desconto =
                std::fabs(descontoLinha) > 0.005 && item.quantidade != 0 ? descontoLinha / item.quantidade : 0;
            // An empty percentage field name is a field that is not there.
            item.pctdesconto = escolhidos.Numero(linha, pCampoPerDesconto);
        } else if (dado(pCampoCodigo) && dado(pCampoQuantidade) && dado(campoPreco)) {
            item.quantidade = escolhidos.Numero(linha, pCampoQuantidade);
            item.valor = escolhidos.Numero(linha, campoPreco);
        } else if (dado(pCampoCodigo) && dado(pCampoQuantidade)) {
            item.quantidade = escolhidos.Numero(linha, pCampoQuantidade);
        } else {
            item.quantidade = 1;
        }
        // Read outside the branches above because every case needs the code; a code field that the
        // packet lacks raises.
        item.itemestoque = escolhidos.Inteiro(linha, pCampoCodigo);
        ValorizaItemSelecao(item, args, selecao);
    }
    // The only write to the caller's packet, made once all rows have been valued.
    pcdsSelecao.value = std::move(selecao).Pacote();
}

// Values a single item from plain arguments along the same path as InsereSelecao. Here the
// discount must already be per unit: it is not divided by the quantity as a row's discount is.
void TdmFuncoesGeraisServer::InsereUmItem(
    int Ordem, int itemestoque, double quantidade, double valor, double desconto, double pctdesconto,
    double val_frete,  // NOLINT(readability-identifier-naming): the interface's name
    transport::Packet& pcdsSelecao, const std::string& Para_ICMS_Retido, const std::string& TipoTransacao,
    bool pEnquadradoSimples, int CEmpresa, int CRevenda, const std::string& pValorizacao,
    const std::string& SubTipoTransacao, const std::string& pIpiVendaTransacao, const std::string& Categoria_Pecas_ST,
    const std::string& CalculaICMRetVendaDE, const std::string& pUFCliente, const std::string& pFisjur,
    const std::string& pSuframa, const std::string& pSomaIPIICMSCalcST, bool pUsaPrecoMarkUp,
    bool pCalculaIPIValorizacao, double ICMS_InterEstadual, double pPctCargaTribMedia,
    const std::string& pOrdemCompraCliente, const std::string& pCodItemPedidoCompra, int PIndicadorPresenca,
    bool pCalculaComDifal) {
    const ArgumentosValorizacao args{
        Para_ICMS_Retido,   TipoTransacao,        pEnquadradoSimples, CEmpresa,
        CRevenda,           pValorizacao,         SubTipoTransacao,   pIpiVendaTransacao,
        Categoria_Pecas_ST, CalculaICMRetVendaDE, pUFCliente,         pFisjur,
        pSuframa,           pSomaIPIICMSCalcST,   pUsaPrecoMarkUp,    pCalculaIPIValorizacao,
        ICMS_InterEstadual, pPctCargaTribMedia,   PIndicadorPresenca, pCalculaComDifal};
    ItemValorizacao item;
    item.Ordem = Ordem;
    item.itemestoque = itemestoque;
    item.quantidade = quantidade;
    item.valor = valor;
    item.desconto = desconto;
    item.pctdesconto = pctdesconto;
    item.val_frete = val_frete;
    item.pOrdemCompraCliente = pOrdemCompraCliente;
    item.pCodItemPedidoCompra = pCodItemPedidoCompra;
    // As in InsereSelecao, the work is done on a copy and handed back only if the valuation does
    // not raise.
    PacoteSelecao selecao(pcdsSelecao.value);
    ValorizaItemSelecao(item, args, selecao);
    pcdsSelecao.value = std::move(selecao).Pacote();
}

// ---------------------------------------------------------------------------
void TdmFuncoesGeraisServer::ValorizaItemSelecao(const ItemValorizacao& item, const ArgumentosValorizacao& args,
                                                 PacoteSelecao& selecao) {
    // The item, tax code, CFOP and margin lookups use the session's company and branch; the
    // CEmpresa and CRevenda arguments serve only the stock query in step 6. Without an Aplicacao
    // the numbers are 0 and the state is empty.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const std::int64_t cliente = Aplicacao ? Aplicacao->Codigo_do_Cliente() : 0;
    const std::string ufRevenda = Aplicacao ? kdt::Trim(Aplicacao->UFRevenda()) : std::string();
    auto texto = [](const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); };
    auto numero = [](const db::Row& r, const char* coluna) { return r[coluna].AsFloat(); };
    auto doisDecimais = [](double v) { return kdt::RoundHalfAwayTo(v, 2); };

    // 1. Person letter and the total indicator (third character of pFisjur).
    const std::string pessoa = kdt::Copy(args.pFisjur, 1, 1);
    // Stays 1 when only the person letter is sent. For "F;0" the person is "F" and the indicator
    // is 0, which selects the bonus tax code, if the item has one, and rules out the IPI charge.
    int indTot = 1;
    if (kdt::Length(args.pFisjur) >= 2) indTot = kdt::StrToInt(kdt::Copy(args.pFisjur, 3, 1));

    // 2. The item with its branch row and category.
    const auto r = Db().Query(
                           "select I.ITEM_ESTOQUE_PUB, I.ALIQUOTA_IPI, I.IPI_VENDA, I.PRECO_PUBLICO_ATUAL, "
                           "I.CODIGO_TRIBUTACAO_S, I.CODIGO_TRIBUTACAO_BONIF, I.DES_ITEM_ESTOQUE, I.CATEGORIA, "
                           "I.LOTE_ECONOMICO, I.FORNECEDOR, I.POSICAO_FISCAL, I.ITEM_DE_FABRICA, I.PCT_PIS_IMPORTA, "
                           "R.BASE_ICMS_RETIDO, R.QTD_CONTABIL, R.VAL_ESTOQUE_SEM_ICMSRET, R.QTD_PERTENCE_TERCEIROS, "
                           "R.PCT_MARGEM_LUCRO, R.LOCACAO_ZONA, R.LOCACAO_RUA, R.LOCACAO_ESTANTE, "
                           "R.LOCACAO_PRATELEIRA, R.LOCACAO_NUMERO, C.PCT_MARGEM_LUCRO as PCT_MARGEM_CATEGORIA "
                           "from PEC_ITEM_ESTOQUE I "
                           "left join PEC_ITEM_REVENDA R on R.EMPRESA = I.EMPRESA and R.REVENDA = :Revenda "
                           "and R.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
                           "left join PEC_CATEGORIA C on C.EMPRESA = I.EMPRESA and C.CATEGORIA = I.CATEGORIA "
                           "where I.EMPRESA = :Empresa and I.ITEM_ESTOQUE = :Item",
                           {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", item.itemestoque}})
                       .FirstRow();
    // A missing item leaves its values empty or 0.
    auto col = [&](const char* coluna) -> db::Value { return r ? (*r)[coluna] : db::Value(); };
    const std::string itemPub = kdt::Trim(col("ITEM_ESTOQUE_PUB").AsString());
    const std::string ncm = kdt::Trim(col("POSICAO_FISCAL").AsString());
    const std::string categoria = col("CATEGORIA").IsNull() ? std::string() : kdt::Trim(col("CATEGORIA").AsString());
    const double precoPublico = col("PRECO_PUBLICO_ATUAL").AsFloat();
    const double aliquotaIPI = col("ALIQUOTA_IPI").AsFloat();
    const int codigoProprio = col("CODIGO_TRIBUTACAO_S").AsInteger();
    const int codigoBonificacao = col("CODIGO_TRIBUTACAO_BONIF").AsInteger();
    // "V" takes the margin from the item's branch row and other modes take the category's. Both
    // tables are left-joined, so a missing row gives a margin of 0 rather than losing the item.
    double m0 =
        args.Para_ICMS_Retido == "V" ? col("PCT_MARGEM_LUCRO").AsFloat() : col("PCT_MARGEM_CATEGORIA").AsFloat();

    // 3. Unit retained base and unit stock value without ST.
    const double qtdContabil = col("QTD_CONTABIL").AsFloat();
    const double baseRetida = col("BASE_ICMS_RETIDO").AsFloat();
    const double valSemST = col("VAL_ESTOQUE_SEM_ICMSRET").AsFloat();
    // Rounded per unit, and mode "B" multiplies it back later: a base of 100.00 over 3 units gives
    // 33.33, and a line of 3 then has a base of 99.99. A stock quantity of zero or less gives 0
    // and avoids the division.
    const double rb = baseRetida > 0 && qtdContabil > 0 ? doisDecimais(baseRetida / qtdContabil) : 0;
    // A positive value here is one of the conditions for the own-operation calculation further
    // down, which uses it as its base.
    const double sv = valSemST > 0 && qtdContabil > 0 ? doisDecimais(valSemST / qtdContabil) : 0;

    // 4. The item's tax code and the governing one.
    TdmGeralServer& geral = ServicosGerais();
    // The bonus code replaces the item's own only when the total indicator is 0 and the item has a
    // bonus code.
    const int codigoItem = indTot == 0 && codigoBonificacao > 0 ? codigoBonificacao : codigoProprio;
    // Two codes are in play from here on: the governing code decides the bases, the substitution
    // switch and the IPI exemption, while the item's code goes to the CFOP and margin lookups.
    const int g = geral.RetornaCodTributacao(empresa, revenda, args.TipoTransacao, codigoItem, cliente, ncm, 0);

    // 5. The governing code's switches and bases.
    const auto trib = Db().Query(
                              "select SUBSTITUICAO, BASE_ICM, BASE_ICMS_NORMAL, PCT_BASE_ICMS_RETIDO "
                              "from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                              {{"Empresa", empresa}, {"Codigo", g}})
                          .FirstRow();
    // If the governing code has no row, the text is empty and the percentages are 0, which also
    // clears the margin below.
    const std::string substituicao = trib ? texto(*trib, "SUBSTITUICAO") : std::string();
    const double baseICM = trib ? numero(*trib, "BASE_ICM") : 0;
    const double baseICMSNormalCodigo = trib ? numero(*trib, "BASE_ICMS_NORMAL") : 0;
    const double pctBaseICMSRetido = trib ? numero(*trib, "PCT_BASE_ICMS_RETIDO") : 0;
    // The code's normal base counts only for a customer flagged as Simples, and only when it is
    // filled in; otherwise the general ICMS base is used.
    const double baseNormal = baseICMSNormalCodigo != 0 && args.pEnquadradoSimples ? baseICMSNormalCodigo : baseICM;
    // Without substitution the margin is dropped, which also rules out the own-operation
    // calculation. The normal path can still run, with a margin of 0 unless the "V" lookup finds
    // one.
    if (substituicao != "S") m0 = 0;

    // 6. The stock the counter may sell.
    const double disponivel =
        geral.MovimentaItem(nullptr, args.CEmpresa, args.CRevenda, item.itemestoque, "DISPONIVEL", "BALCAO", 0, true);

    // The row, in the order of its fields.
    selecao.Acrescenta();
    // Define raises on a field the selection lacks, so the client's layout must contain every
    // field written with it; only those written with DefineSeTem are optional.
    selecao.Define("ORDEM", item.Ordem);
    selecao.Define("ITEM_ESTOQUE", item.itemestoque);
    selecao.Define("ITEM_ESTOQUE_PUB", itemPub);
    selecao.Define("ITEM_ESTOQUE_PUB_PAF", kdt::VerificaTamanho(itemPub, 14, "N"));
    selecao.Define("DES_ITEM_ESTOQUE", col("DES_ITEM_ESTOQUE").AsString());
    selecao.Define("LOTE_ECONOMICO", col("LOTE_ECONOMICO").AsString());
    selecao.Define("FORNECEDOR", col("FORNECEDOR").AsString());
    // The outer Trim removes the spaces that empty parts leave at the ends, so an item with no
    // location gets empty text instead of four spaces.
    selecao.Define(
        "LOCACAO",
        kdt::Trim(kdt::Trim(col("LOCACAO_ZONA").AsString()) + " " + kdt::Trim(col("LOCACAO_RUA").AsString()) + " " +
                  kdt::Trim(col("LOCACAO_ESTANTE").AsString()) + " " + kdt::Trim(col("LOCACAO_PRATELEIRA").AsString()) +
                  " " + kdt::Trim(col("LOCACAO_NUMERO").AsString())));
    selecao.Define("QUANTIDADE", item.quantidade);
    selecao.Define("VALOR", item.valor);
    selecao.Define("VAL_UNITARIO_4CASAS", item.valor);
    selecao.Define("PCT_MARGEM_LUCRO", m0);
    selecao.Define("PCT_PIS_IMPORTA", col("PCT_PIS_IMPORTA").AsFloat());
    // Stored as a number; a fiscal position that is empty or not a whole number becomes 0.
    selecao.Define("POSICAO_FISCAL", static_cast<std::int64_t>(kdt::StrToInt64Def(ncm, 0)));
    selecao.Define("PCT_BASE_ICMS_RETIDO", pctBaseICMSRetido);
    selecao.Define("QTDE_DISPONIVEL", disponivel);
    selecao.Define("QTD_PERTENCE_TERCEIROS", col("QTD_PERTENCE_TERCEIROS").AsFloat());
    // Uses the same bonus rule as the item's code above, but otherwise shows the governing code
    // and not the item's own.
    selecao.DefineSeTem("CODIGO_TRIBUTACAO_S", codigoBonificacao > 0 && indTot == 0 ? codigoBonificacao : g);

    // Discount and total.
    double valorDesconto;
    double valorTotal;
    double pctDesconto;
    // A unit discount below 0.001 counts as none: the percentage is kept as sent and the reference
    // price is not looked up.
    if (item.desconto < 0.001) {
        valorDesconto = std::fabs(item.desconto);
        valorTotal = (item.valor - valorDesconto) * item.quantidade;
        pctDesconto = item.pctdesconto;
    } else {
        valorDesconto = item.desconto;
        valorTotal = (item.valor - item.desconto) * item.quantidade;
        const double referencia = RetornaPrecoPublico(args.pValorizacao, args.pUsaPrecoMarkUp, item.itemestoque);
        // The percentage is kept only if the net price is really below the reference. With price
        // 100, discount 10 and reference 100, the net 90 is 10 below, so it stays; with a
        // reference of 90 it becomes 0. The total is the same either way, 180 for 2 units.
        pctDesconto = referencia - (item.valor - item.desconto) > 0.001 ? item.pctdesconto : 0;
    }
    selecao.Define("VALOR_DESCONTO", valorDesconto);
    selecao.Define("VALOR_TOTAL", valorTotal);
    selecao.Define("PCT_DESCONTO", pctDesconto);

    // IPI, where the session's branch charges it on parts.
    double valorIPI = 0;
    // When the branch does not charge IPI on parts, the block is skipped: valorIPI stays 0 for the
    // ST base, and the IPI fields of the row stay null.
    if (Aplicacao && Aplicacao->Tributa_IPI_Pecas()) {
        // Only the base and rate are filled here. VALOR_IPI stays null and valorIPI stays 0, so no
        // IPI enters the ST calculation.
        if (args.SubTipoTransacao == "D") {
            selecao.Define("BASE_IPI", item.valor - item.desconto);
            selecao.Define("ALIQUOTA_IPI", aliquotaIPI);
        } else if (kdt::Trim(col("IPI_VENDA").AsString()) == "S" && args.pIpiVendaTransacao == "S" &&
                   !EnquadramentoIPI(empresa, revenda, args.TipoTransacao, g, cliente) && indTot == 1) {
            // Reached only if the item and the transaction both charge IPI, EnquadramentoIPI
            // returns false and the indicator is 1. If any of these fails, the three fields are
            // set to 0.
            double baseUnitaria = item.valor - item.desconto;
            // For "T" the discount does not reduce the base: it is the full item price or, without
            // pCalculaIPIValorizacao, the public price.
            if (args.SubTipoTransacao == "T") baseUnitaria = args.pCalculaIPIValorizacao ? item.valor : precoPublico;
            // Freight is added once for the line, not per unit. With a base of 50, 2 units,
            // freight of 10 and a rate of 5%: (100 + 10) * 5 / 100 = 5.50.
            valorIPI = doisDecimais((baseUnitaria * item.quantidade + item.val_frete) * aliquotaIPI / 100);
            selecao.Define("ALIQUOTA_IPI", aliquotaIPI);
            selecao.Define("VALOR_IPI", valorIPI);
            selecao.Define("BASE_IPI", baseUnitaria + item.val_frete);
        } else {
            selecao.Define("ALIQUOTA_IPI", 0.0);
            selecao.Define("VALOR_IPI", 0.0);
            selecao.Define("BASE_IPI", 0.0);
        }
    }

    // These zeros are set before the early returns below, so an item without ICMS-ST still leaves
    // with 0 and not null in them.
    for (const char* campo : {"BASE_ICMS_RETIDO_UNITARIO", "BASE_ICMS_RETIDO", "VALOR_ICMS_RETIDO", "ALIQUOTA_ICMS",
                              "ICMS_RETIDO", "ICMS_INTERESTADUAL"})
        selecao.Define(campo, 0.0);
    selecao.Define("BASE_ICMS", baseICM);
    // Read back from the row in the ST calculation below, so it has to be written before that
    // point.
    selecao.Define("BASE_ICMS_NORMAL", baseNormal);
    selecao.Define("CATEGORIA_PECAS_ST", nullptr);
    for (const char* campo : {"BASE_ICMS_OPERACAO_PROPRIA", "VAL_ICMS_OPER_PROPRIA", "VAL_BCFCP_ST", "VAL_FCP_ST"})
        selecao.Define(campo, 0.0);
    if (!kdt::Trim(item.pOrdemCompraCliente).empty())
        selecao.DefineSeTem("ORDEM_COMPRA_CLIENTE", item.pOrdemCompraCliente);
    if (!kdt::Trim(item.pCodItemPedidoCompra).empty())
        selecao.DefineSeTem("COD_ITEM_PEDIDO_COMPRA", item.pCodItemPedidoCompra);
    selecao.Define("INDTOT", indTot);

    // CFOP and whether ICMS-ST applies.
    const bool de = m0 != 0 && args.CalculaICMRetVendaDE == "S" && m0 > 0 && sv > 0;
    // A blank category argument matches every item, including one without a category.
    bool cm = kdt::Trim(args.Categoria_Pecas_ST).empty() || kdt::Trim(args.Categoria_Pecas_ST) == categoria;
    if (de) cm = false;
    // Receives the item's code, not the governing one. A result of -1 means no CFOP and ends the
    // ICMS-ST part below.
    const int cfop = geral.RetornaCFO(empresa, revenda, ufRevenda, args.TipoTransacao, cliente, codigoItem, "P", "",
                                      ncm, args.PIndicadorPresenca, 0);
    const bool modoST = args.Para_ICMS_Retido != "N" && !args.Para_ICMS_Retido.empty();
    // Given a CFOP, any one of three routes is enough: the ST mode with a matching category, the
    // own-operation case, or a customer in MT with person letter "F" and a transaction type.
    const bool considera = cfop != -1 && ((modoST && cm) || de ||
                                          (args.pUFCliente == "MT" && pessoa == "F" && !args.TipoTransacao.empty()));
    // The row is already complete at this point; its ST fields keep the zeros written above.
    if (!considera) return;

    const auto op = Db().Query(
                            "select SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, SOMA_ICMS_RETIDO_NOTA_PF, "
                            "ALIQUOTA_ICMS, ICMS_RETIDO, CALCULAR_ICMS_ST_BRUTO, PCT_FECOP "
                            "from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and CODFISCAL_OPERACAO = :Cfop",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"Cfop", cfop}})
                        .FirstRow();
    // A CFOP without a row reads as empty texts and zeros. None of the "S" switches can then be
    // set, so the method returns before the normal calculation.
    auto opTexto = [&](const char* coluna) { return op ? texto(*op, coluna) : std::string(); };
    auto opNumero = [&](const char* coluna) { return op ? numero(*op, coluna) : 0.0; };
    const double aliquotaICMS = opNumero("ALIQUOTA_ICMS");
    const double icmsRetido = opNumero("ICMS_RETIDO");
    const double pctFecop = opNumero("PCT_FECOP");
    const std::string bruto = opTexto("CALCULAR_ICMS_ST_BRUTO");

    double m = m0;
    // The looked-up margin replaces the earlier one only when it is positive; otherwise the branch
    // margin stays. The row is rewritten so that it shows the margin the calculation uses.
    if (args.Para_ICMS_Retido == "V") {
        const double margem = BuscaPercMargemLucro(empresa, revenda, cliente, codigoItem, args.TipoTransacao, ufRevenda,
                                                   ncm, kdt::Trim(col("ITEM_DE_FABRICA").AsString()));
        if (margem > 0) m = margem;
        selecao.Define("PCT_MARGEM_LUCRO", m);
    }
    selecao.Define("CALCULAR_ICMS_ST_BRUTO", bruto);

    // If the CFOP has no retained ICMS rate, the item falls through to the normal path even though
    // the own-operation conditions hold.
    if (de && icmsRetido > 0) {
        // Own operation: the item was bought with ST.
        double baseF = 0;
        double valorST = 0;
        double valorOP = 0;
        // The last three arguments receive the results: the ST base, the ST value and the
        // own-operation value.
        CalculaValorICMSRetidoOP(item.quantidade, sv, valorTotal, m, icmsRetido, baseF, valorST, valorOP);
        // A negative ST value is not passed on: the amounts, the rate and the margin all go back
        // to 0.
        if (valorST < 0) {
            for (const char* campo :
                 {"VAL_ICMS_OPER_PROPRIA", "BASE_ICMS_RETIDO", "VALOR_ICMS_RETIDO", "ICMS_RETIDO", "PCT_MARGEM_LUCRO"})
                selecao.Define(campo, 0.0);
        } else {
            selecao.Define("BASE_ICMS_OPERACAO_PROPRIA", sv);
            selecao.Define("VAL_ICMS_OPER_PROPRIA", valorOP);
            selecao.Define("VALOR_ICMS_RETIDO", valorST);
            selecao.Define("BASE_ICMS_RETIDO", baseF);
            selecao.Define("ICMS_RETIDO", icmsRetido);
            selecao.Define("PCT_MARGEM_LUCRO", m);
        }
        // Both outcomes end here, so the normal path below cannot overwrite the own-operation
        // values.
        return;
    }

    // The normal path, where the CFOP adds retained ICMS to the invoice.
    if (opTexto("SOMA_ICMS_RETIDO_NOTA") != "S" && opTexto("SOMA_ICMS_RETIDO_NOTA_DE") != "S" &&
        opTexto("SOMA_ICMS_RETIDO_NOTA_PF") != "S")
        return;

    // The ST base of the item and of one unit: the stock's retained base
    // ("B"), the public price less the discount plus IPI ("V"), or the public
    // price.
    double baseST;
    double baseSTUnitaria;
    // "B" multiplies the rounded unit base: 33.33 for 3 units gives 99.99. The base depends on the
    // stock and not on the sale price.
    if (args.Para_ICMS_Retido == "B") {
        baseST = rb * item.quantidade;
        baseSTUnitaria = rb;
    } else if (args.Para_ICMS_Retido == "V") {
        // IPI is already a line amount, so it is added after the multiplication. With IPI 5.50,
        // public price 50, unit discount 2 and 2 units: 5.50 + 48 * 2 = 101.50, or 50.75 per unit.
        baseST = valorIPI + (precoPublico - valorDesconto) * item.quantidade;
        baseSTUnitaria = item.quantidade != 0 ? baseST / item.quantidade : 0;
    } else {
        baseST = precoPublico * item.quantidade;
        baseSTUnitaria = precoPublico;
    }
    // Provisional: once the calculation has run, the base is replaced by the calculated one, or
    // both fields are cleared if no ST results.
    selecao.Define("BASE_ICMS_RETIDO", baseST);
    selecao.Define("BASE_ICMS_RETIDO_UNITARIO", baseSTUnitaria);

    double baseF = 0;
    double valorST = 0;
    double valorOP = 0;
    double valorFCP = 0;
    // With no base the calculation is skipped and valorST stays 0, which leads to the clearing
    // branch below.
    if (baseST > 0) {
        double x = valorTotal;
        if (bruto == "S") x += valorDesconto;
        // The code's own ST percentage wins when it is positive, and the general ICMS base is the
        // fallback. With x = 200, no ST percentage and a base of 50, the result is 100.
        const double totalST = x * (pctBaseICMSRetido > 0 ? pctBaseICMSRetido : baseICM) / 100;
        const double baseNormalLinha = selecao.Numero("BASE_ICMS_NORMAL");
        // The discounted total is reduced by the normal base in the same way, falling back to the
        // general one when the row holds 0.
        const double totalNormal = valorTotal * (baseNormalLinha > 0 ? baseNormalLinha : baseICM) / 100;
        // This text and the flag below outlive the call, so both are set again for each
        // calculation; otherwise a value from the previous item would remain. The customer's state
        // is filled in only when DIFAL is requested and the margin is practically 0.
        sPvUFClienteAux = args.pCalculaComDifal && std::fabs(m) < 0.001 ? args.pUFCliente : std::string();
        dPvICMSSTPelaDIFAL = !sPvUFClienteAux.empty() && RetornaICMSSTPelaDIFAL(sPvUFClienteAux);
        const double aliqFCPST = RetornaAliqFCPST(empresa, revenda, cfop, cliente, ufRevenda);
        const bool fcpCompoeDifal = RetornaFCPCompoeICMSSTDIFAL(args.pUFCliente);
        // The calculation hands its results back through baseF, valorST, valorOP and valorFCP,
        // which sit among the inputs. The argument list is long and largely numeric, so check the
        // position of each one when changing it.
        CalculaValorICMSRetido(args.Para_ICMS_Retido, item.quantidade, valorIPI, m, baseSTUnitaria, totalST,
                               aliquotaICMS, icmsRetido, args.ICMS_InterEstadual, baseF, valorST, valorOP, valorFCP,
                               args.pSuframa, totalNormal, args.pPctCargaTribMedia, false, args.pSomaIPIICMSCalcST,
                               pctBaseICMSRetido, sPvUFClienteAux, pctFecop, aliqFCPST, fcpCompoeDifal, "N", false, 0,
                               0, "S");
    }
    // Both the starting base and the resulting tax must be positive; otherwise the row is treated
    // as having no ICMS-ST.
    if (baseST > 0 && valorST > 0) {
        selecao.Define("BASE_ICMS_RETIDO", baseF);
        selecao.Define("VALOR_ICMS_RETIDO", valorST);
        selecao.Define("ALIQUOTA_ICMS", aliquotaICMS);
        selecao.Define("ICMS_RETIDO", icmsRetido);
        selecao.Define("ICMS_INTERESTADUAL", args.ICMS_InterEstadual);
        // An item without a category gets null here, not empty text.
        selecao.Define("CATEGORIA_PECAS_ST", categoria.empty() ? Json(nullptr) : Json(categoria));
        selecao.Define("ALIQ_ICMS_COMB_POBRE", pctFecop);
        selecao.Define("VAL_ICMS_COMB_POBREZA", valorFCP);
        // Written only when there is an FCP amount; otherwise the field keeps the null it got when
        // the row was created.
        if (valorFCP > 0) selecao.Define("VAL_BC_FCP", baseF);
    } else {
        // Clears the provisional bases written above as well, so that the client does not see an
        // ST base with no tax.
        for (const char* campo :
             {"BASE_ICMS_RETIDO_UNITARIO", "BASE_ICMS_RETIDO", "VALOR_ICMS_RETIDO", "ALIQUOTA_ICMS", "ICMS_RETIDO",
              "ICMS_INTERESTADUAL", "ALIQ_ICMS_COMB_POBRE", "VAL_ICMS_COMB_POBREZA", "VAL_BC_FCP"})
            selecao.Define(campo, 0.0);
        selecao.Define("CATEGORIA_PECAS_ST", nullptr);
    }
}

}  // namespace dms
