// Retained ICMS (ICMS-ST) of a part line of a service order's invoice. The
// method decides whether the line is subject to ICMS-ST at all (branch
// parameters, the customer's fiscal profile, the line's fiscal operation),
// gathers the bases, rates and flags from the registries, hands them to the
// general-functions tax engine and post-processes its answer: whether the
// retained ICMS is added to the invoice total, and the FCP-ST base, rate and
// value. The ICMS-ST formula itself belongs to the tax engine.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A text column trimmed ("" for null).
std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }
// A number column (0 for null).
double Numero(const db::Row& r, const char* coluna) { return r[coluna].IsNull() ? 0.0 : r[coluna].AsFloat(); }
// A flag of the fiscal operation: "S" or "N" (null reads as "N").
std::string Flag(const db::Row& r, const char* coluna) {
    const std::string v = kdt::UpperCase(Texto(r, coluna));
    return v.empty() ? "N" : v;
}

// The two answers of a flag.
const std::string kSim = "S";
const std::string kNao = "N";

double round2(double v) { return kdt::RoundToKDT(v, -2); }

bool Registrado(const std::string& inscricao) { return !inscricao.empty() && inscricao != "ISENTO"; }

// What the customer of the line looks like to the tax rules.
struct Cliente {
    std::string uf;
    std::string fisJur;
    std::string suframa;
    std::string inscricao;  // the company's state registration, "ISENTO" or ""
    bool simples = false;
    double cargaTribMedia = 0;
    bool rural = false;
    std::string inscricaoProdutor;
    std::string indicadorIE;
    int nroOS = 0;
};

// The attendance of the contact with its order, joined to the invoice
// customer (the given one, or the attendance's CLIENTE_EMISSAO_NF).
constexpr const char* kClienteSelect =
    "select C.UF_ENTREGA, C.FISJUR, C.INSCRICAO_SUFRAMA, J.INSCRICAO_ESTADUAL, C.ENQUADRADO_NO_SIMPLES, "
    "C.PCT_CARGA_TRIB_MEDIA, C.PRODUTOR_RURAL, J.EH_ORGAO_PUBLICO, F.INSCRICAO_ESTADUAL as INSCRICAO_PRODUTOR, "
    "C.INDICADOR_IE, O.NRO_OS from OFI_ATENDIMENTO A "
    "left join OFI_ORDEM_SERVICO O on O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and O.CONTATO = A.CONTATO ";
constexpr const char* kClienteJoins =
    "left join FAT_PESSOA_JURIDICA J on J.CLIENTE = C.CLIENTE "
    "left join FAT_PESSOA_FISICA F on F.CLIENTE = C.CLIENTE "
    "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato";

// The customer's row: the attendance of the contact with its order, joined
// to the invoice customer (the given one, or the attendance's
// CLIENTE_EMISSAO_NF); none when either is missing.
std::optional<db::Row> LeCliente(db::Connection& db, int empresa, int revenda, int contato, std::int64_t clienteEmissaoNF) {
    const std::string sql = std::string(kClienteSelect) +
                            (clienteEmissaoNF > 0 ? "join FAT_CLIENTE C on C.CLIENTE = :Cliente "
                                                  : "join FAT_CLIENTE C on C.CLIENTE = A.CLIENTE_EMISSAO_NF ") +
                            kClienteJoins;
    db::Params p{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
    if (clienteEmissaoNF > 0) p.Add("Cliente", static_cast<long long>(clienteEmissaoNF));
    return db.Query(sql, p).FirstRow();
}

Cliente DoRegistro(const db::Row& r) {
    Cliente cli;
    cli.uf = Texto(r, "UF_ENTREGA");
    cli.fisJur = kdt::UpperCase(Texto(r, "FISJUR"));
    cli.suframa = Texto(r, "INSCRICAO_SUFRAMA");
    if (!r["INSCRICAO_ESTADUAL"].IsNull())
        cli.inscricao = Texto(r, "INSCRICAO_ESTADUAL");
    else if (cli.fisJur == "J")
        cli.inscricao = "ISENTO";
    cli.simples = Texto(r, "ENQUADRADO_NO_SIMPLES") == "S";
    cli.cargaTribMedia = cli.uf == "MT" ? Numero(r, "PCT_CARGA_TRIB_MEDIA") : 0.0;
    cli.rural = Texto(r, "PRODUTOR_RURAL") == "S";
    cli.inscricaoProdutor = Texto(r, "INSCRICAO_PRODUTOR");
    cli.indicadorIE = Texto(r, "INDICADOR_IE");
    const int os = r["NRO_OS"].IsNull() ? 0 : r["NRO_OS"].AsInteger();
    cli.nroOS = os > 0 ? os : 0;
    return cli;
}

// The state an ICMS-ST by DIFAL goes to ("" for none).
std::string UFDestinoDIFAL(const Cliente& cli, bool stPelaDIFAL, double margem, int indicadorPresenca,
                           bool consumidorFinal, const std::string& substituicao, const std::string& somaNotaPF) {
    if (stPelaDIFAL && std::fabs(margem) < 0.001 && indicadorPresenca != 1 && consumidorFinal && substituicao == "S") {
        if (cli.fisJur == "J" && cli.indicadorIE != "9" && (Registrado(cli.inscricao) || cli.indicadorIE == "1"))
            return cli.uf;
        if (cli.fisJur == "F" && cli.rural && cli.indicadorIE == "1" && !cli.inscricaoProdutor.empty()) return cli.uf;
    }
    const bool ieInformado = !cli.indicadorIE.empty() && cli.indicadorIE != "9";
    return cli.fisJur == "F" && ieInformado && somaNotaPF == "S" ? cli.uf : std::string();
}

// The fiscal operation's rates and flags ("N" until read).
struct Operacao {
    double aliquotaICMS = 0;
    double aliquotaST = 0;
    std::string somaNota = "N";
    std::string somaNotaDE = "N";
    std::string somaNotaPF = "N";
    std::string semSomarNF = "N";
    std::string stBruto = "N";
    double pctFECOP = 0;
};

// The fiscal operation's row, when it has one.
std::optional<Operacao> LeOperacao(db::Connection& db, int empresa, int revenda, int codFiscal) {
    auto f = db.Query("select ALIQUOTA_ICMS, ICMS_RETIDO, SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, "
                      "SOMA_ICMS_RETIDO_NOTA_PF, CALC_ICMS_RETIDO_SEM_SOMARNF, CALCULAR_ICMS_ST_BRUTO, PCT_FECOP from "
                      "FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                      "CODFISCAL_OPERACAO = :Codigo",
                      {{"Empresa", empresa}, {"Revenda", revenda}, {"Codigo", codFiscal}})
                 .FirstRow();
    if (!f) return std::nullopt;
    Operacao op;
    op.aliquotaICMS = Numero(*f, "ALIQUOTA_ICMS");
    op.aliquotaST = Numero(*f, "ICMS_RETIDO");
    op.somaNota = Flag(*f, "SOMA_ICMS_RETIDO_NOTA");
    op.somaNotaDE = Flag(*f, "SOMA_ICMS_RETIDO_NOTA_DE");
    op.somaNotaPF = Flag(*f, "SOMA_ICMS_RETIDO_NOTA_PF");
    op.semSomarNF = Flag(*f, "CALC_ICMS_RETIDO_SEM_SOMARNF");
    op.stBruto = Flag(*f, "CALCULAR_ICMS_ST_BRUTO");
    op.pctFECOP = Numero(*f, "PCT_FECOP");
    return op;
}

}  // namespace

double TdmOficinaServer::CalculaICMSRetido(
    int ItemEstoque, int Contato, const std::string& pQtde, double VlrDesconto, double VlrUnitario, double VlrFrete,
    double VlrSeguro, double VlrEmbalagem, double VlrEncargos, double VlrIPI, const std::string& Transacao,
    double& BaseICMSRetido, std::string& SomaICMSRetido, std::string& CalcICMSRetidoSemSomarNF, double& PValFCP,
    double& PPctFCP, double& pBaseFCPST, double& pAliqFCPST, double& pVlrFCPST, std::int64_t PClienteEmissaoNF,
    const std::string& PSomaIPIICMSCalcST, int PIndicadorPresenca, int PCodigoTributacao, int PIndTot,
    double PValICMSComoDesconto, const std::string& PConsumidorFinal) {
    if (!Aplicacao) throw std::runtime_error("A sessão não tem parâmetros da aplicação.");
    if (!dmGeralServer) dmGeralServer = RetornadmGeralServer();
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    if (!dmGeralServer || !dmFuncoesGeraisServer)
        throw std::runtime_error(
            "Os módulos de serviços gerais e de funções gerais (TdmGeralServer, TdmFuncoesGeraisServer) não existem "
            "nesta sessão.");
    TdmGeralServer& geral = *dmGeralServer;
    TdmFuncoesGeraisServer& funcoes = *dmFuncoesGeraisServer;
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::string ufRevenda = Aplicacao->UFRevenda();
    const std::int64_t cliente = PClienteEmissaoNF > 0 ? PClienteEmissaoNF : Aplicacao->Codigo_do_Cliente();
    const db::Params daRevenda{{"Empresa", empresa}, {"Revenda", revenda}};

    // Start.
    const double q = std::fabs(kdt::StrToFloat(pQtde));
    BaseICMSRetido = 0;
    SomaICMSRetido = kNao;
    pAliqFCPST = pBaseFCPST = pVlrFCPST = 0;
    double resultado = 0;

    auto conclui = [&] {
        if (CalcICMSRetidoSemSomarNF.empty()) CalcICMSRetidoSemSomarNF = kNao;
        return resultado;
    };

    // The branch.
    double icmsInterestadual = 0;
    bool suframaNordeste = false;
    bPvSomaICMSST_BasePCC = false;
    if (auto r = Db().Query("select ICMS_INTERESTADUAL, UTILIZA_SUFRAMA_NORDESTE, BASE_PCC_TPROD_ICMSST from "
                            "GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                            daRevenda)
                     .FirstRow()) {
        icmsInterestadual = Numero(*r, "ICMS_INTERESTADUAL");
        suframaNordeste = Texto(*r, "UTILIZA_SUFRAMA_NORDESTE") == "S";
        bPvSomaICMSST_BasePCC = Texto(*r, "BASE_PCC_TPROD_ICMSST") == "S";
    }
    std::string modo;
    std::string categoriaST;
    if (auto r = Db().Query("select PARA_BASE_ICMS_RETIDO, CATEGORIA_PECAS_ST from PEC_PARAMETRO where EMPRESA = "
                            ":Empresa and REVENDA = :Revenda",
                            daRevenda)
                     .FirstRow()) {
        modo = kdt::UpperCase(Texto(*r, "PARA_BASE_ICMS_RETIDO"));
        categoriaST = Texto(*r, "CATEGORIA_PECAS_ST");
    }

    // The customer.
    Cliente cli;
    cli.uf = ufRevenda;
    if (auto r = LeCliente(Db(), empresa, revenda, Contato, PClienteEmissaoNF)) {
        cli = DoRegistro(*r);
        sPvEh_Orgao_Publico = Texto(*r, "EH_ORGAO_PUBLICO");
    }

    // Final consumer, then the DIFAL switches of the customer's state.
    const bool consumidorFinal =
        Db().Query("select CONSUMIDOR_FINAL from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda "
                   "and CONTATO = :Contato",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}})
            .OptionalScalar<std::string>()
            .value_or(std::string()) == "S";
    bool fcpCompoeDIFAL = false;
    dPvICMSSTPelaDIFAL = false;
    if (!cli.uf.empty()) {
        dPvICMSSTPelaDIFAL = funcoes.RetornaICMSSTPelaDIFAL(cli.uf);
        fcpCompoeDIFAL = funcoes.RetornaFCPCompoeICMSSTDIFAL(cli.uf);
    }

    // A sale inside the branch's state may be configured to carry no ICMS-ST.
    if (Aplicacao->Calcula_ICMRet_Venda_DE() == "S" && cli.uf == ufRevenda) modo = kNao;

    // Gate: a registered customer, a rural producer, or a final consumer of a
    // DIFAL state with a state-registration indicator.
    const bool ieInformado = !cli.indicadorIE.empty() && cli.indicadorIE != "9";
    if (!((modo != "N" && Registrado(cli.inscricao)) || (cli.rural && modo != "N") ||
          (consumidorFinal && cli.fisJur == "F" && dPvICMSSTPelaDIFAL && ieInformado)))
        return conclui();

    SomaICMSRetido = kNao;
    CalcICMSRetidoSemSomarNF = kNao;
    Operacao op;
    std::string categoria;
    double margem = 0;
    double baseMotor = 0;  // the engine's ST base per unit
    int codItem = 0;  // the item's output tax code, for the fiscal operation and the margin
    int codTributacao = 0;
    int codFiscal = -1;
    std::string substituicao;
    double pctBaseST = 0;
    double total = 0;
    double totalNormal = 0;

    // The item (steps below belong to a known item).
    auto item = Db().Query(
                        "select I.CATEGORIA, I.CODIGO_TRIBUTACAO_S, I.POSICAO_FISCAL, I.PRECO_PUBLICO_ATUAL, "
                        "R.BASE_ICMS_RETIDO, R.QTD_CONTABIL, R.PCT_MARGEM_LUCRO as MARGEM_REVENDA, "
                        "CAT.PCT_MARGEM_LUCRO as MARGEM_CATEGORIA from PEC_ITEM_ESTOQUE I "
                        "left join PEC_ITEM_REVENDA R on R.EMPRESA = I.EMPRESA and R.REVENDA = :Revenda and "
                        "R.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
                        "left join PEC_CATEGORIA CAT on CAT.EMPRESA = I.EMPRESA and CAT.CATEGORIA = I.CATEGORIA "
                        "where I.EMPRESA = :Empresa and I.ITEM_ESTOQUE = :Item",
                        {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", ItemEstoque}})
                    .FirstRow();
    if (item) {
        categoria = Texto(*item, "CATEGORIA");
        const double baseEstoque = Numero(*item, "BASE_ICMS_RETIDO");
        const double qtdContabil = Numero(*item, "QTD_CONTABIL");
        const double baseUnitaria = baseEstoque > 0 && qtdContabil > 0 ? round2(baseEstoque / qtdContabil) : 0.0;
        margem = Numero(*item, modo == "V" ? "MARGEM_REVENDA" : "MARGEM_CATEGORIA");
        if (modo == "B") {
            baseMotor = baseUnitaria;
        } else if (modo == "P") {
            // The discount per unit; a line without quantity has none.
            baseMotor = Numero(*item, "PRECO_PUBLICO_ATUAL") - (q > 0 ? VlrDesconto / q : 0.0);
        }
        codItem = (*item)["CODIGO_TRIBUTACAO_S"].IsNull() ? 0 : (*item)["CODIGO_TRIBUTACAO_S"].AsInteger();
        const std::string ncm = Texto(*item, "POSICAO_FISCAL");

        // The line's tax code.
        codTributacao = PIndTot == 0 ? PCodigoTributacao
                                     : geral.RetornaCodTributacao(empresa, revenda, Transacao, codItem, cliente, ncm,
                                                                  PIndicadorPresenca);
        if (!geral.UtilizaNovaRefCTCFOP()) codItem = codTributacao;
        if (Aplicacao->Bitributacao()) codItem = codTributacao = PCodigoTributacao;
        double baseICM = 0;
        double baseICMSNormal = 0;
        if (auto t = Db().Query("select SUBSTITUICAO, BASE_ICM, BASE_ICMS_NORMAL, PCT_BASE_ICMS_RETIDO from "
                                "GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                                {{"Empresa", empresa}, {"Codigo", codTributacao}})
                         .FirstRow()) {
            substituicao = kdt::UpperCase(Texto(*t, "SUBSTITUICAO"));
            baseICM = Numero(*t, "BASE_ICM");
            baseICMSNormal = Numero(*t, "BASE_ICMS_NORMAL");
            pctBaseST = Numero(*t, "PCT_BASE_ICMS_RETIDO");
        }

        // The line's fiscal operation.
        codFiscal = geral.RetornaCFO(empresa, revenda, ufRevenda, Transacao, cliente, codItem, "P", "", ncm,
                                     PIndicadorPresenca, 0);
        if (codFiscal != -1) {
            if (auto lida = LeOperacao(Db(), empresa, revenda, codFiscal)) {
                op = *lida;
                PPctFCP = op.pctFECOP;
            }
        }

        // The bases.
        const double acessorias = VlrFrete + VlrSeguro + VlrEmbalagem + VlrEncargos;
        const double baseNormal = baseICMSNormal != 0 && cli.simples ? baseICMSNormal : baseICM;
        if (substituicao != "S") margem = 0;
        const double bruto = VlrUnitario * q;
        total = op.stBruto == "S" ? bruto : bruto - VlrDesconto;
        totalNormal = (bruto - VlrDesconto) * (baseNormal > 0 ? baseNormal : baseICM) / 100 + acessorias;
        if (pctBaseST > 0)
            total = (total + acessorias) * pctBaseST / 100;
        else
            total = total * baseICM / 100 + acessorias;
    }

    // The margin configured for the customer, tax code and transaction.
    if (modo == "V") {
        const double m = funcoes.BuscaPercMargemLucro(empresa, revenda, PClienteEmissaoNF, codItem, Transacao,
                                                      ufRevenda, "", "S");
        if (m > 0) margem = m;
    }

    if (!(modo == "V" || modo == "B" || modo == "P")) return conclui();
    if (op.somaNota != "S" && op.semSomarNF != "S" && op.somaNotaDE != "S" && op.somaNotaPF != "S") return conclui();
    if (!categoriaST.empty() && categoriaST != categoria) return conclui();

    // Compute.
    const bool calcula = (modo == "V" && op.aliquotaST > 0 && substituicao == "S") ||
                         (modo == "P" && icmsInterestadual > 0 && icmsInterestadual < op.aliquotaICMS) ||
                         (modo == "B" && op.aliquotaST > 0);
    pAliqFCPST = funcoes.RetornaAliqFCPST(empresa, revenda, codFiscal, PClienteEmissaoNF, ufRevenda);
    if (cli.fisJur == "F" && op.somaNotaPF == "N" && !cli.rural && cli.inscricaoProdutor.empty()) {
        // A natural person the operation does not charge: nothing is retained.
        BaseICMSRetido = 0;
        SomaICMSRetido = kNao;
        CalcICMSRetidoSemSomarNF = kNao;
        pBaseFCPST = pVlrFCPST = 0;
        return 0;
    }

    const std::string ufDIFAL = UFDestinoDIFAL(cli, dPvICMSSTPelaDIFAL, margem, PIndicadorPresenca, consumidorFinal,
                                               substituicao, op.somaNotaPF);

    double base = 0;
    double valor = 0;
    if (calcula) {
        double icmsProprio = 0;
        funcoes.CalculaValorICMSRetido(modo, q, VlrIPI, margem, baseMotor, total, op.aliquotaICMS, op.aliquotaST,
                                       icmsInterestadual, base, valor, icmsProprio, PValFCP, cli.suframa,
                                       totalNormal, cli.cargaTribMedia, suframaNordeste, PSomaIPIICMSCalcST,
                                       pctBaseST, ufDIFAL, PPctFCP, pAliqFCPST, fcpCompoeDIFAL, sPvEh_Orgao_Publico,
                                       bPvSomaICMSST_BasePCC, PValICMSComoDesconto, cli.nroOS, PConsumidorFinal);
    }

    // Whether the retained ICMS is added to the invoice total.
    std::string soma = kNao;
    if (valor > 0 && (op.somaNota == "S" || op.somaNotaDE == "S" || op.somaNotaPF == "S")) {
        soma = kSim;
    } else if (op.semSomarNF != "S") {
        base = valor = 0;
    }

    // FCP-ST: its value is cut after two decimals, not rounded.
    if (base > 0 && soma == "S") {
        if (pAliqFCPST > 0) {
            pBaseFCPST = base;
            pVlrFCPST = kdt::TruncaValor(pAliqFCPST / 100 * base);
        } else {
            pAliqFCPST = pBaseFCPST = pVlrFCPST = 0;
        }
    }

    BaseICMSRetido = base;
    resultado = valor;
    SomaICMSRetido = op.somaNotaDE == "S" ? "S" : soma;
    CalcICMSRetidoSemSomarNF = op.semSomarNF;
    return conclui();
}

}  // namespace dms
