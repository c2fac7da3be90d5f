// The payment hub's client: the branch's hub settings, the token by client
// credentials, the pre-checkout, the order look-up, the signed cancel and the
// outside gateway's order look-up through the maker's web API.
#include <map>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "kdt/cipher.h"
#include "datalake_comum.h"
#include "transporte.h"

namespace dms {

namespace dl = funcoesgerais::datalake;

namespace {

// A JSON object written member by member, numbers in the form given.
class Doc {
public:
    // Adds one member, with a comma before all but the first. The value goes in as it is, so it
    // must already be valid JSON: a number, a literal, or the result of Fecha or Lista. Raw("a",
    // "1").Raw("b", "[2]") and then Fecha give {"a":1,"b":[2]}. Members keep the order of the
    // calls, and a name used twice is written twice.
    Doc& Raw(const std::string& nome, const std::string& valor) {
        if (!texto_.empty()) texto_ += ",";
        texto_ += dl::Texto(nome) + ":" + valor;
        return *this;
    }
    // For plain text. A finished object or list passed here would arrive as a quoted string; those
    // go through Raw.
    Doc& Txt(const std::string& nome, const std::string& valor) { return Raw(nome, dl::Texto(valor)); }
    Doc& Num2(const std::string& nome, double valor) { return Raw(nome, dl::Numero(valor, 2)); }
    // Adds the braces on the way out and leaves the text unchanged, so an object without members
    // gives {}.
    std::string Fecha() const { return "{" + texto_ + "}"; }

private:
    std::string texto_;
};

// Joins items that are already JSON; no items give [], which is still a valid value for a member.
std::string Lista(const std::vector<std::string>& itens) {
    std::string s = "[";
    for (std::size_t i = 0; i < itens.size(); ++i) s += (i ? "," : "") + itens[i];
    return s + "]";
}

// The rows of a client-dataset packet by field name.
class Pacote {
public:
    // Maps each field name, in capitals, to its column, so rows can be read by name. Fields named
    // "cod_item" and "qtde" give COD_ITEM=0 and QTDE=1. If a name comes twice the later column
    // wins. A packet of another shape leaves the map empty instead of failing.
    explicit Pacote(const transport::Json& p) : p_(p) {
        if (p_.is_object() && p_.contains("fields") && p_["fields"].is_array())
            for (std::size_t i = 0; i < p_["fields"].size(); ++i)
                campos_[kdt::UpperCase(p_["fields"][i].value("name", std::string()))] = i;
    }
    // A packet that is not an object, or has no list of rows, counts as having none, so loops over
    // it simply do not run.
    std::size_t Linhas() const {
        return p_.is_object() && p_.contains("rows") && p_["rows"].is_array() ? p_["rows"].size() : 0;
    }
    // The name must be given in capitals, as it is not converted here, and linha must be below
    // Linhas(). An unknown field or a row too short for the column gives the shared null value,
    // which is static so that a reference to it can be returned.
    const transport::Json& Campo(std::size_t linha, const std::string& nome) const {
        static const transport::Json nulo;
        const auto it = campos_.find(nome);
        if (it == campos_.end()) return nulo;
        const transport::Json& row = p_["rows"][linha];
        return row.is_array() && it->second < row.size() ? row[it->second] : nulo;
    }
    // Accepts codes sent either as text or as numbers. Whole numbers are written out directly, not
    // by way of a double, which would lose digits of long codes. Null and any other kind give an
    // empty text.
    std::string Texto(std::size_t linha, const std::string& nome) const {
        const transport::Json& v = Campo(linha, nome);
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
        if (v.is_number()) return kdt::FloatToStr(v.get<double>());
        return {};
    }
    // The counterpart of Texto: a number sent as text is converted, and whatever cannot be read
    // counts as 0 without an error.
    double Numero(std::size_t linha, const std::string& nome) const {
        const transport::Json& v = Campo(linha, nome);
        if (v.is_number()) return v.get<double>();
        if (v.is_string()) return kdt::StrToFloatDef(v.get<std::string>(), 0);
        return 0;
    }

private:
    // Only a reference: the packet must outlive this object. Here both packets are parameters of
    // the calling method, so they do.
    const transport::Json& p_;
    std::map<std::string, std::size_t> campos_;
};

// The headers of a hub call.
std::vector<std::string> Cabecalhos(const std::string& token, bool cancel) {
    std::vector<std::string> h{"Connection: close", dl::kUserAgent, "Content-Encoding: raw", "Accept-Charset: UTF-8"};
    h.push_back(cancel ? std::string("Accept: */*") : std::string(dl::kAccept));
    // With no token and no cancel, neither the Authorization nor a content type is added. That is
    // the token request, which sends a form and adds its own content type.
    if (!token.empty() || cancel) {
        h.push_back("Authorization:Bearer " + token);
        h.push_back("Content-Type: application/json");
    }
    return h;
}

dl::PedidoHttp PedidoHub(const dl::Configuracao& c, const std::string& verbo, const std::string& url,
                         const char* configuracao) {
    // What the hub calls have in common: TLS 1.2, HTTP/1.1, ten seconds to connect and the
    // configured limit for the whole call. Body and headers are left to the caller. The last
    // argument names the column the address came from.
    dl::PedidoHttp p;
    p.verbo = verbo;
    p.url = url;
    p.configuracaoUrl = configuracao;
    p.somenteTls12 = true;
    p.http11 = true;
    p.conexaoMs = 10000;
    p.totalMs = c.timeoutHubMs;
    return p;
}

}  // namespace

// Hands the client secret to the log with each line, so the settings must be loaded first. Lines
// that may contain a token or a signature go to dl::GravaLogHub directly, with a longer list.
void TdmFuncoesGeraisServer::GravaLogQuimbo(const std::string& texto) {
    // An empty text is an empty line.
    dl::GravaLogHub(Aplicacao->LoginUsuario(), texto.empty() ? std::nullopt : std::optional<std::string>(texto),
                    {FPasswordQuimbo});
}

void TdmFuncoesGeraisServer::CarregaParametrosQuimbo(int pEmpresa, int pRevenda) {
    auto r = Db().Query("select USR_QUIMBO, PWD_QUIMBO, URL_CREDENCIAL_QUIMBO, URL_ENVIO_PAGTO_QUIMBO, "
                        "URL_BUSCA_PAGTO_QUIMBO from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                 .FirstRow();
    if (!r) return;
    FUsernameQuimbo = kdt::Trim((*r)["USR_QUIMBO"].AsString());
    // The client secret is kept enciphered with the server's cipher.
    FPasswordQuimbo = kdt::DeCript(kdt::Trim((*r)["PWD_QUIMBO"].AsString()));
    FUrlCredencialQuimbo = kdt::Trim((*r)["URL_CREDENCIAL_QUIMBO"].AsString());
    FUrlEnvioPagtoQuimbo = kdt::Trim((*r)["URL_ENVIO_PAGTO_QUIMBO"].AsString());
    // The address for looking up orders also serves EnviaCancelQuimbo, which derives the cancel
    // address from it.
    FUrlBuscaPagtoQuimbo = kdt::Trim((*r)["URL_BUSCA_PAGTO_QUIMBO"].AsString());
}

// True only when the branch has the flag at 'S' and all five settings filled. One missing address
// is enough to answer false, and UtilizaPagarme builds on that.
bool TdmFuncoesGeraisServer::UtilizaQuimbo(int pEmpresa, int pRevenda) {
    auto r = Db().Query("select USA_QUIMBO, USR_QUIMBO, PWD_QUIMBO, URL_CREDENCIAL_QUIMBO, URL_ENVIO_PAGTO_QUIMBO, "
                        "URL_BUSCA_PAGTO_QUIMBO from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                 .FirstRow();
    if (!r || kdt::Trim((*r)["USA_QUIMBO"].AsString()) != "S") return false;
    for (const char* c : {"USR_QUIMBO", "PWD_QUIMBO", "URL_CREDENCIAL_QUIMBO", "URL_ENVIO_PAGTO_QUIMBO",
                          "URL_BUSCA_PAGTO_QUIMBO"})
        if ((*r)[c].IsNull() || kdt::Trim((*r)[c].AsString()).empty()) return false;
    return true;
}

bool TdmFuncoesGeraisServer::UtilizaPagarme(int pEmpresa, int pRevenda) {
    // The two answers are never both true. What remains is a branch with the flag at 'S' and a
    // user, but with some other hub setting empty: flag 'S', user filled and no credential address
    // gives false for the hub and true here.
    if (UtilizaQuimbo(pEmpresa, pRevenda)) return false;
    auto r = Db().Query("select USA_QUIMBO, USR_QUIMBO from GER_REVENDA where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda",
                        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                 .FirstRow();
    return r && kdt::Trim((*r)["USA_QUIMBO"].AsString()) == "S" && !(*r)["USR_QUIMBO"].IsNull() &&
           !kdt::Trim((*r)["USR_QUIMBO"].AsString()).empty();
}

std::string TdmFuncoesGeraisServer::AutenticacaoQuimbo(int, int) {
    // Both arguments are ignored: the settings are those of the session's own branch.
    CarregaParametrosQuimbo(Aplicacao->Empresa(), Aplicacao->Revenda());
    const dl::Configuracao c = dl::LeConfiguracao();
    dl::PedidoHttp p = PedidoHub(c, "POST", FUrlCredencialQuimbo, "URL_CREDENCIAL_QUIMBO");
    const std::string form = dl::FormUrlEncoded({{"grant_type", "client_credentials"}});
    p.corpo = form;
    p.cabecalhos = Cabecalhos("", false);
    // Added here because Cabecalhos gives no content type when the token is empty.
    p.cabecalhos.push_back("Content-Type: application/x-www-form-urlencoded");
    // The client's name and secret travel as basic authentication; the form itself holds only the
    // grant type, which is why it can be logged as it is.
    p.usuarioBasic = FUsernameQuimbo;
    p.senhaBasic = FPasswordQuimbo;
    const dl::RespostaHttp r = dl::Executa(p);
    GravaLogQuimbo("");
    GravaLogQuimbo("===== Autenticação Quimbo =====");
    GravaLogQuimbo("Envio: " + form);
    std::string resultado;
    if (dl::Sucesso(r)) {
        // The reply is handed to the caller whole, for the caller to take the token from. It is
        // not written to the log here, unlike the replies of the other hub calls.
        resultado = r.corpo;
    } else if (r.respondeu) {
        // An error reply is returned as text, not thrown, so the caller has to look at the
        // content. Only a call without any reply ends in an exception.
        resultado = dl::TextoErro(r);
        GravaLogQuimbo("Erro ao Solicitar Autenticação Quimbo [" + resultado + "]");
    }
    GravaLogQuimbo("===== Fim Autenticação Quimbo =====");
    GravaLogQuimbo("");
    // Thrown last, so that the block in the log is closed even when the hub could not be reached.
    if (!r.respondeu) throw std::runtime_error(r.erro);
    return resultado;
}

std::string TdmFuncoesGeraisServer::BuscaPagamentoQuimbo(int pEmpresa, int pRevenda, int, const std::string& pToken,
                                                         const std::string& pOrder) {
    // Uses the branch given by the caller, while the token and pre-checkout calls use the
    // session's branch.
    CarregaParametrosQuimbo(pEmpresa, pRevenda);
    const dl::Configuracao c = dl::LeConfiguracao();
    GravaLogQuimbo("");
    GravaLogQuimbo("===== Inicio Get-Order Quimbo====");
    GravaLogQuimbo("Order: [" + pOrder + "]");
    // The order id becomes one segment of the path, so it is encoded: a slash or blank in it would
    // otherwise change the address.
    dl::PedidoHttp p =
        PedidoHub(c, "GET", FUrlBuscaPagtoQuimbo + "/" + kdt::PercentEncode(pOrder), "URL_BUSCA_PAGTO_QUIMBO");
    p.cabecalhos = Cabecalhos(pToken, false);
    const dl::RespostaHttp r = dl::Executa(p);
    std::string resultado;
    if (dl::Sucesso(r)) {
        resultado = r.corpo;
    } else if (r.respondeu) {
        resultado = dl::TextoErro(r);
        GravaLogQuimbo("Erro ao Solicitar Get-Order Quimbo [" + resultado + "]");
    }
    // The token is added to the list of secrets because it came from the caller and GravaLogQuimbo
    // does not know it. Without a reply the line shows an empty result.
    dl::GravaLogHub(Aplicacao->LoginUsuario(), "Resposta: [" + resultado + " ]", {FPasswordQuimbo, pToken});
    GravaLogQuimbo("===== Fim Get-Order Quimbo =====");
    GravaLogQuimbo("");
    if (!r.respondeu) throw std::runtime_error(r.erro);
    return resultado;
}

std::string TdmFuncoesGeraisServer::PreCheckoutQuimbo(int pEmpresa, int pRevenda, int pNroOs, const std::string& pToken,
                                                      const std::string& pEmailCliente, double pValTotal,
                                                      double pValDesconto,
                                                      const transport::Packet& pDatasetPagamentos,
                                                      const transport::Packet& pDatasetItens,
                                                      const std::string& pTipo) {
    // The hub settings come from the session's branch, while pEmpresa and pRevenda say which
    // branch the order belongs to.
    CarregaParametrosQuimbo(Aplicacao->Empresa(), Aplicacao->Revenda());
    const dl::Configuracao c = dl::LeConfiguracao();
    const std::vector<std::string> segredos{FPasswordQuimbo, pToken};
    // A fresh number makes the order id differ between attempts for the same service order: branch
    // 1/2, order 5001 and number 37 give 1_2_5001_37. It is drawn before the checks below, so a
    // refused attempt uses up a number too.
    const int sequencia = ServicosGerais().BuscaProximoNumero(1, 1, "OFI_ORDEM_SERVICO", "NUMERACAO_QUIMBO", nullptr, 1);
    const std::string orderId = std::to_string(pEmpresa) + "_" + std::to_string(pRevenda) + "_" +
                                std::to_string(pNroOs) + "_" + std::to_string(sequencia);
    const std::string hoje = dl::DataIso(kdt::Date());
    // Decides what pNroOs means: with "B" it is the number of a contact, otherwise that of a
    // service order. The log line, the customer query and the error text depend on it.
    const bool atendimento = pTipo == "B";

    // Closes the block in the log. The ways out below that return a value go through it, and a new
    // early return should do the same.
    auto fecha = [&](const std::string& resultado) {
        dl::GravaLogHub(Aplicacao->LoginUsuario(), "Resposta: [" + resultado + " ]", segredos);
        GravaLogQuimbo("===== Fim Pré-Checkout Quimbo =====");
        GravaLogQuimbo("");
    };

    // Items.
    sPvErroQuimbo.clear();
    const Pacote itens(pDatasetItens.value);
    std::vector<std::string> itensOrder;
    for (std::size_t i = 0; i < itens.Linhas(); ++i) {
        const std::string descricao = itens.Texto(i, "DES_ITEM");
        // Only noted here. The test after the loop refuses the whole order if one item has no
        // description, before the customer is read or anything is posted.
        if (kdt::Trim(descricao).empty()) sPvErroQuimbo = "Erro: Peça/Serviço sem descrição informada";
        Doc d;
        // Quotation marks in the description become blanks, so a part called Tubo 5" is sent as
        // Tubo 5 followed by a blank. Amounts missing from the packet go out as zero.
        d.Txt("code", itens.Texto(i, "COD_ITEM"))
            .Txt("description", kdt::SubstituiStr(descricao, "\"", " "))
            .Num2("quantity", itens.Numero(i, "QTDE"))
            .Num2("unitAmount", itens.Numero(i, "VAL_UNITARIO"))
            .Num2("subTotal", itens.Numero(i, "VAL_TOTAL"))
            .Num2("discontAmount", itens.Numero(i, "VAL_DESCONTO"))
            .Txt("category", "517")
            .Txt("sku", "CDG2345")
            .Txt("createdAt", hoje);
        itensOrder.push_back(d.Fecha());
    }
    // The refusal is returned as the answer, not thrown, so the client can show the text.
    if (!sPvErroQuimbo.empty()) {
        fecha(sPvErroQuimbo);
        return sPvErroQuimbo;
    }

    GravaLogQuimbo("");
    GravaLogQuimbo("===== Inicio Pré-Checkout Quimbo====");
    GravaLogQuimbo(std::string(atendimento ? "Atendimento: [" : "NroOS: [") + std::to_string(pEmpresa) + "_" +
                   std::to_string(pRevenda) + "_" + std::to_string(pNroOs) + " ]");

    // Customer, address and seller of the order (or of the contact).
    const std::string colunas =
        "CT.CONTATO, C.CLIENTE, C.NOME, C.FISJUR, C.DDD_CELULAR, C.CELULAR, C.DDD_TELEFONE, C.TELEFONE, "
        "C.DTA_CADASTRO, C.ENDERECO_COBRANCA, C.CEP_COBRANCA, C.LOGRADOURO_COBRANCA, C.MUNICIPIO_COBRANCA, "
        "C.UF_COBRANCA, C.CEP_ENTREGA, C.LOGRADOURO_ENTREGA, C.MUNICIPIO_ENTREGA, C.UF_ENTREGA, PF.CPF, "
        "PF.DTA_NASCIMENTO, PJ.CGC, PJ.DTA_FUNDACAO ";
    // The tables of persons and companies are joined from the left because a customer normally has
    // a row in just one of them; an inner join would lose the customer.
    const std::string pessoas =
        "join FAT_CLIENTE C on C.CLIENTE = CT.CLIENTE "
        "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
        "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE ";
    // Both queries call the contact CT, so the shared columns and joins fit either one. The
    // service order reaches its customer through its contact, not directly.
    auto cliente =
        atendimento
            ? Db().Query("select " + colunas + "from CAC_CONTATO CT " + pessoas +
                             "where CT.EMPRESA = :Empresa and CT.REVENDA = :Revenda and CT.CONTATO = :Numero",
                         {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Numero", pNroOs}})
                  .FirstRow()
            : Db().Query("select " + colunas +
                             "from OFI_ORDEM_SERVICO OS join CAC_CONTATO CT on CT.EMPRESA = OS.EMPRESA and "
                             "CT.REVENDA = OS.REVENDA and CT.CONTATO = OS.CONTATO " +
                             pessoas + "where OS.EMPRESA = :Empresa and OS.REVENDA = :Revenda and OS.NRO_OS = :Numero",
                         {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Numero", pNroOs}})
                  .FirstRow();
    if (!cliente) {
        const std::string erro = std::string("Erro: cliente ") + (atendimento ? "do atendimento " : "da OS ") +
                                 std::to_string(pNroOs) + " não encontrado.";
        GravaLogQuimbo("Erro ao Solicitar Pré-Checkout Quimbo [" + erro + "]");
        fecha(erro);
        return erro;
    }
    const db::Row& cl = *cliente;
    auto data = [](const db::Value& v) { return v.IsNull() ? std::string() : dl::DataIso(v.AsDateTime()); };
    auto txt = [&](const char* col) { return kdt::Trim(cl[col].AsString()); };
    const bool juridica = txt("FISJUR") == "J";
    // Adds the two tax ids with null as 0, which yields the one that is filled. This relies on at
    // most one of them being present.
    const long long soma = (cl["CPF"].IsNull() ? 0 : cl["CPF"].AsInt64()) + (cl["CGC"].IsNull() ? 0 : cl["CGC"].AsInt64());
    // The ids are stored as numbers and have lost their leading zeros, so they are padded to the
    // length for the kind of person: 12345678 becomes 00012345678 for a person, with 11 digits,
    // and gets 14 digits for a company.
    const std::string documento = dl::Zeros(std::to_string(soma), juridica ? 14 : 11);
    Doc customer;
    // The birthday falls back on the founding date, so companies have one as well; if both are
    // null the text is empty. The tax id is sent under two names.
    customer.Txt("name", txt("NOME"))
        .Txt("cpfCnpj", documento)
        .Txt("email", kdt::Trim(pEmailCliente))
        .Txt("cellPhone", kdt::Trim(txt("DDD_CELULAR") + "-" + txt("CELULAR")))
        .Txt("phone", kdt::Trim(txt("DDD_TELEFONE") + "-" + txt("TELEFONE")))
        .Txt("idCustomer", dl::Digitos(cl["CLIENTE"]))
        .Txt("birthday", !cl["DTA_NASCIMENTO"].IsNull() ? data(cl["DTA_NASCIMENTO"]) : data(cl["DTA_FUNDACAO"]))
        .Txt("document", documento)
        .Txt("createdAt", data(cl["DTA_CADASTRO"]));
    // The billing address is used only when the customer's choice is 2. Null or another value
    // takes the delivery address, and the postal code, street, city and state below all follow
    // this one choice.
    const bool cobranca = !cl["ENDERECO_COBRANCA"].IsNull() && cl["ENDERECO_COBRANCA"].AsInteger() == 2;
    // Padded to eight digits because the code may have lost a leading zero: 1234567 becomes
    // 01234567 and is sent as 01234-567. The padding also keeps the second substr below within the
    // text, as it throws when it starts past the end.
    const std::string cep = dl::Zeros(dl::Digitos(cl[cobranca ? "CEP_COBRANCA" : "CEP_ENTREGA"]), 8);
    Doc endereco;
    endereco.Txt("type", "both")
        .Txt("zipCode", cep.substr(0, 5) + "-" + cep.substr(5, 3))
        .Txt("address", txt(cobranca ? "LOGRADOURO_COBRANCA" : "LOGRADOURO_ENTREGA"))
        .Txt("country", "BR")
        .Txt("city", txt(cobranca ? "MUNICIPIO_COBRANCA" : "MUNICIPIO_ENTREGA"))
        .Txt("state", txt(cobranca ? "UF_COBRANCA" : "UF_ENTREGA"));

    const Pacote parcelas(pDatasetPagamentos.value);
    std::vector<std::string> installments;
    for (std::size_t i = 0; i < parcelas.Linhas(); ++i) {
        Doc d;
        // Written as a whole number without decimals, unlike the amount beside it. A row without
        // PARCELA gives 0.
        d.Raw("installment", std::to_string(static_cast<long long>(parcelas.Numero(i, "PARCELA"))))
            .Num2("amount", parcelas.Numero(i, "VALOR"))
            .Raw("withInterest", "false");
        installments.push_back(d.Fecha());
    }
    std::vector<std::string> marcas;
    for (const char* m : {"AMX", "AVI", "BNC", "CAB", "CDZ", "CUP", "DCI", "ELO", "HIP", "JCB", "MCI", "SIC", "SOR",
                          "VIS"})
        marcas.push_back(dl::Texto(m));
    Doc credit;
    credit.Raw("acceptedBrand", Lista(marcas)).Raw("installments", Lista(installments));

    // The attendance's seller (the first when there are several; none: 0 and
    // an empty name).
    auto vendedor = Db().Query("select V.VENDEDOR, V.NOME from OFI_ATENDIMENTO A join FAT_VENDEDOR V on "
                               "V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and V.VENDEDOR = A.VENDEDOR "
                               "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato "
                               "order by V.VENDEDOR",
                               {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", cl["CONTATO"].AsInteger()}})
                        .FirstRow();
    Doc seller;
    seller.Raw("idSeller", vendedor ? std::to_string((*vendedor)["VENDEDOR"].AsInt64()) : std::string("0"))
        .Txt("name", vendedor ? kdt::Trim((*vendedor)["NOME"].AsString()) : std::string())
        .Txt("createdAt", "2000-01-01");

    Doc order;
    // The total and the discount are taken from the caller as given; they are not added up from
    // the items nor compared with them.
    order.Txt("merchantOrderId", orderId)
        .Num2("totalAmount", pValTotal)
        .Raw("shippingAmount", "0")
        .Raw("taxAmount", "0")
        .Num2("discontAmount", pValDesconto)
        .Txt("purchasedAt", hoje)
        .Raw("itemsOrder", Lista(itensOrder));
    Doc documentoPre;
    // The inner objects are complete by now and go in through Raw. The address is sent as a list
    // with a single entry.
    documentoPre.Txt("urlReturn", "")
        .Txt("urlShoppingCart", c.lojaUrl)
        .Txt("urlPaymentTimer", c.lojaUrl)
        .Raw("order", order.Fecha())
        .Raw("customer", customer.Fecha())
        .Raw("address", Lista({endereco.Fecha()}))
        .Raw("credit", credit.Fecha())
        .Raw("seller", seller.Fecha());

    dl::PedidoHttp p = PedidoHub(c, "POST", FUrlEnvioPagtoQuimbo, "URL_ENVIO_PAGTO_QUIMBO");
    p.corpo = documentoPre.Fecha();
    p.cabecalhos = Cabecalhos(pToken, false);
    const dl::RespostaHttp r = dl::Executa(p);
    std::string resultado;
    if (dl::Sucesso(r)) {
        resultado = r.corpo;
    } else if (r.respondeu) {
        resultado = dl::TextoErro(r);
        // The client gets a message even when the error reply had no text of its own.
        if (kdt::Trim(resultado).empty()) resultado = "Erro desconhecido";
        GravaLogQuimbo("Erro ao Solicitar Pré-Checkout Quimbo [" + resultado + "]");
    }
    // The client receives the order id beside the hub's request id.
    const std::size_t pos = resultado.find("{\"requestId\":");
    if (pos != std::string::npos)
        resultado.insert(pos + 1, "\"merchantOrderId\":" + dl::Texto(orderId) + ",");
    fecha(resultado);
    if (!r.respondeu) throw std::runtime_error(r.erro);
    return resultado;
}

std::string TdmFuncoesGeraisServer::EnviaCancelQuimbo(int pEmpresa, int pRevenda, const std::string& pToken,
                                                      const std::string& /*pSecretKey*/,
                                                      const std::string& pMerchantOrderId,
                                                      const std::string& pRequestId) {
    CarregaParametrosQuimbo(pEmpresa, pRevenda);
    const dl::Configuracao c = dl::LeConfiguracao();
    // The signing secret comes from the server's settings; the one passed by the caller is not
    // used. Both settings are checked before anything is logged or sent, and a missing one is
    // returned as text.
    if (c.segredoHub.empty())
        return "Erro: o segredo do hub de pagamentos (quimbo_secret) não está configurado neste servidor.";
    // Exactly one digit is required because the value goes into the request as a bare JSON number
    // and into the signed text as well. "12", "x" and an empty value are refused.
    if (c.tipoCancel.size() != 1 || c.tipoCancel[0] < '0' || c.tipoCancel[0] > '9')
        return "Erro: o código de cancelamento do hub de pagamentos (quimbo_cancel_type) não está configurado "
               "neste servidor.";
    const std::vector<std::string> segredos{FPasswordQuimbo, pToken, c.segredoHub};
    GravaLogQuimbo("");
    GravaLogQuimbo("===== Inicio Cancel Quimbo====");
    GravaLogQuimbo("RequestID      : [" + pRequestId + "]");
    GravaLogQuimbo("MerchantOrderID: [" + pMerchantOrderId + "]");

    // The cancel address is the look-up address with its path exchanged: /v1/orders/checkout
    // becomes /v1/sales/cancel. What stands before and after that part is kept, so the host needs
    // no setting of its own.
    std::string url = FUrlBuscaPagtoQuimbo;
    const std::size_t pos = url.find("/orders/checkout");
    if (pos != std::string::npos) url.replace(pos, std::string("/orders/checkout").size(), "/sales/cancel");
    // The signed text is the order id, the type and the secret, joined in this order without
    // separators: id 1_2_5001_37 and type 1 give 1_2_5001_371 followed by the secret. The id and
    // type in the body must be these same values, or the signature no longer matches what is sent.
    const std::string assinatura = dl::Sha256Hex(pMerchantOrderId + c.tipoCancel + c.segredoHub);
    Doc d;
    d.Txt("signature", assinatura)
        .Txt("requestId", pRequestId)
        .Txt("merchantOrderId", pMerchantOrderId)
        .Raw("transactionType", c.tipoCancel);
    dl::PedidoHttp p = PedidoHub(c, "POST", url, "URL_BUSCA_PAGTO_QUIMBO");
    p.corpo = d.Fecha();
    // The cancel form of the headers accepts any content type and adds the Authorization line even
    // when the token is empty.
    p.cabecalhos = Cabecalhos(pToken, true);
    p.acceptEncoding = "gzip, deflate";
    const dl::RespostaHttp r = dl::Executa(p);
    std::string resultado;
    if (dl::Sucesso(r)) {
        resultado = r.corpo;
    } else if (r.respondeu) {
        resultado = dl::TextoErro(r);
        dl::GravaLogHub(Aplicacao->LoginUsuario(), "Erro ao Solicitar Cancel Quimbo [" + resultado + "]", segredos);
    }
    // The signature joins the secrets for this line, in case the hub's reply repeats it.
    dl::GravaLogHub(Aplicacao->LoginUsuario(), "Resposta: [" + resultado + " ]",
                    {FPasswordQuimbo, pToken, c.segredoHub, assinatura});
    GravaLogQuimbo("===== Fim Cancel Quimbo =====");
    GravaLogQuimbo("");
    if (!r.respondeu) throw std::runtime_error(r.erro);
    return resultado;
}

std::string TdmFuncoesGeraisServer::BuscaPagamentoMundipagg(const std::string& pOrder) {
    try {
        // Asks for the order under the session's branch. The order id is encoded because it is the
        // last segment of the path.
        return ServicosGerais().RequisicaoJSON(
            "/MundiPagg/ObterPedidoMundipagg//" + std::to_string(Aplicacao->Empresa()) + "/" +
                std::to_string(Aplicacao->Revenda()) + "/" + kdt::PercentEncode(pOrder),
            "GET", "", false, true);
    } catch (const std::exception& e) {
        // A failure comes back as the answer's text, so this method does not throw on a failed
        // request as the hub calls do when there is no reply. The caller has to tell an error from
        // an order by the content.
        return e.what();
    }
}

}  // namespace dms
