// Set-up of the incoming-invoice consolidation: the invoice keys from the
// client's header packet, the header row, the settings that steer the
// computation and the modes derived from them.
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "consolidacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/transport/pacote_dados.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// These are the key columns of the two tables read by the full invoice key, FAT_MOVIMENTO_CAPA and
// FAT_PARAMETROS_IMPORTACAO_XML. The six names match the columns both where clauses filter on, so
// a change here has to reach the two selects and chaveNota as well.
const std::vector<std::string> kChaveNota{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                          "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// A value of the packet's current (first) row by field name; null when the
// packet has no such field or no row.
transport::Json CampoPacote(const transport::Json& pacote, const std::string& nome) {
    namespace pk = transport::pacote;
    // The emptiness test guards the access to the first row below, since an empty array has no
    // element 0.
    if (!pk::TemRegistros(pacote) || pacote["rows"].empty()) return nullptr;
    return pk::Valor(pacote["rows"][0], pk::Campo(pacote, nome));
}

// Reads a key field as a 32-bit integer. A number is truncated to its whole part and a string goes
// through stoi, so 15.0 and "15" both give 15. A missing or null field, or a string stoi refuses,
// ends in the exception at the bottom.
int InteiroPacote(const transport::Json& pacote, const std::string& nome) {
    const transport::Json v = CampoPacote(pacote, nome);
    if (v.is_number()) {
        // A number that does not fit in an int raises its own message here, so it is not reported
        // as a missing field.
        if (const std::optional<int> n = transport::TruncatedInt32(v)) return *n;
        throw std::runtime_error("Valor fora da faixa de um número inteiro no campo " + nome + " do pacote da nota.");
    }
    if (v.is_string()) {
        try {
            return std::stoi(v.get<std::string>());
        } catch (const std::exception&) {
        }
    }
    throw std::runtime_error("O pacote da nota não informa o campo " + nome + ".");
}

// Reads a key field as text, also when the client sent it as a number. The integer 1 and the
// floating value 1.0 both give "1": the latter goes through the 64-bit truncation because dump
// would keep its decimals and the key would no longer match. An empty string counts as present and
// is returned as it is.
std::string TextoPacote(const transport::Json& pacote, const std::string& nome) {
    const transport::Json v = CampoPacote(pacote, nome);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
    if (v.is_number()) {
        if (const std::optional<std::int64_t> n = transport::TruncatedInt64(v)) return std::to_string(*n);
    }
    throw std::runtime_error("O pacote da nota não informa o campo " + nome + ".");
}

// This and the two helpers below let optional setting rows be read without a check at each use. A
// missing row or column gives an empty text, so every comparison with "S" is false and the setting
// counts as off.
std::string Texto(const std::optional<RegistroNota>& r, const char* coluna) {
    return r && r->Tem(coluna) ? r->Texto(coluna) : std::string();
}
double Valor(const std::optional<RegistroNota>& r, const char* coluna) {
    return r && r->Tem(coluna) ? r->Valor(coluna) : 0.0;
}
// The 0 for a missing row also means "no code": step 6 skips its tax code lookup when
// COD_TRIBUT_BCRED comes back as 0.
int Inteiro(const std::optional<RegistroNota>& r, const char* coluna) {
    return r && r->Tem(coluna) ? r->Inteiro(coluna) : 0;
}

// Runs a select expected to find at most one row and wraps it with its table name and key columns.
// No row gives nullopt, which ConfiguraNotaEntrada treats as an error for the invoice header
// alone; the other rows may be absent and are then read through the helpers above.
std::optional<RegistroNota> LeRegistro(db::Connection& conexao, const std::string& tabela,
                                       std::vector<std::string> chave, const std::string& sql,
                                       const db::Params& params) {
    auto linha = conexao.Query(sql, params).OptionalRow();
    if (!linha) return std::nullopt;
    return RegistroNota(tabela, std::move(chave), *linha);
}

// Final consumer of a returned invoice in the free zone: decided from the
// invoice being returned (its contact's additional data), or from the
// header's customer when that invoice is not found.
std::string ConsumidorFinalDaDevolucao(ContextoNotaEntrada& ctx) {
    auto original = ctx.conexao
                        .Query(
                            "select CONTATO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = "
                            ":Revenda and FATOPERACAO = :FatOperacao",
                            {{"Empresa", ctx.empresa},
                             {"Revenda", ctx.revenda},
                             {"FatOperacao", ctx.nota.Inteiro("FATOPERACAO_ORIGINAL")}})
                        .OptionalRow();
    // Without the original invoice the customer decides: a FISJUR other than "J" gives "S", while
    // "J" or a customer that is not found gives "N".
    if (!original) {
        auto fisjur = ctx.conexao
                          .Query("select FISJUR from FAT_CLIENTE where CLIENTE = :Cliente",
                                 {{"Cliente", db::Value::Double(ctx.nota.Valor("CLIENTE"))}})
                          .OptionalScalar<std::string>();
        return fisjur && *fisjur != "J" ? "S" : "N";
    }
    auto consumidor =
        ctx.conexao
            .Query(
                "select CONSUMIDOR_FINAL from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato",
                {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Contato", (*original)["CONTATO"].AsInteger()}})
            .OptionalScalar<std::string>();
    // A contact without an additional data row counts as "N", the same as one whose column is not
    // "S".
    return consumidor && *consumidor == "S" ? "S" : "N";
}

}  // namespace

// Returns the base percentage of a tax code with the sign used as a marker: negative means the
// code is under substitution and EstPecas_ST is off. A BASE_ICM of 80 with SUBSTITUICAO "S" gives
// -80, or 80 when EstPecas_ST is on. A code that is not found gives 0.
double BuscaPctBaseCodigoTributacao(ContextoNotaEntrada& ctx, int codigo) {
    auto linha = ctx.conexao
                     .Query(
                         "select BASE_ICM, SUBSTITUICAO, OPERACAO_FISCAL from GER_CODIGO_TRIBUTACAO where "
                         "EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                         {{"Empresa", ctx.empresa}, {"Codigo", codigo}})
                     .OptionalRow();
    if (!linha) return 0;
    double base = (*linha)["BASE_ICM"].AsFloat();
    // Negative and near-zero bases become 0 before the sign is applied, so a negative result can
    // come only from the substitution test.
    if (base <= 0.000001) base = 0;
    if ((*linha)["SUBSTITUICAO"].AsString() == "S" && !ctx.parametros.EstPecas_ST) base = -base;
    // This test comes last because it overrides the others: operation "2" gives 0 whatever the
    // base and its sign.
    if ((*linha)["OPERACAO_FISCAL"].AsString() == "2") base = 0;
    return base;
}

// Fills the context and several members of geral, in an order where later steps read what earlier
// ones set. Consolida calls it before opening its transaction and outside the handlers for Recusa,
// so an exception raised here reaches the caller instead of becoming a false result.
void ConfiguraNotaEntrada(ContextoNotaEntrada& ctx, const transport::Json& poNota, const transport::Json& poNCMsDaDI) {
    TdmGeralServer& geral = ctx.geral;
    // Without an application object the context keeps the company, branch and database it came
    // with, and the branch's state is passed on as an empty text in step 4.
    if (geral.Aplicacao) {
        ctx.empresa = geral.Aplicacao->Empresa();
        ctx.revenda = geral.Aplicacao->Revenda();
        ctx.bancoDados = geral.Aplicacao->BancoDados();
    }

    // 1. The header row of the keys in the client's packet; the additions.
    const int empresaNota = InteiroPacote(poNota, "EMPRESA");
    const int revendaNota = InteiroPacote(poNota, "REVENDA");
    ctx.numeroNota = InteiroPacote(poNota, "NUMERO_NOTA_FISCAL");
    ctx.serieNota = TextoPacote(poNota, "SERIE_NOTA_FISCAL");
    ctx.tipoTransacao = TextoPacote(poNota, "TIPO_TRANSACAO");
    ctx.contador = InteiroPacote(poNota, "CONTADOR");
    const db::Params chaveNota{{"Empresa", empresaNota},
                               {"Revenda", revendaNota},
                               {"NumeroNota", ctx.numeroNota},
                               {"SerieNota", ctx.serieNota},
                               {"TipoTransacao", ctx.tipoTransacao},
                               {"Contador", ctx.contador}};
    auto nota = LeRegistro(ctx.conexao, "FAT_MOVIMENTO_CAPA", kChaveNota,
                           "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota and TIPO_TRANSACAO "
                           "= :TipoTransacao and CONTADOR = :Contador",
                           chaveNota);
    // The header is the one row the set-up cannot do without, as ctx.nota is read in most of the
    // steps below.
    if (!nota)
        throw std::runtime_error("Nota fiscal [" + std::to_string(ctx.numeroNota) + "/" + ctx.serieNota +
                                 "] não encontrada.");
    ctx.nota = std::move(*nota);
    ctx.adicoesDI = poNCMsDaDI;
    // A null packet, or one without a rows array, simply means no additions. The order of the
    // tests matters, because each makes the next access valid.
    ctx.possuiAdicoes = poNCMsDaDI.is_object() && poNCMsDaDI.contains("rows") && poNCMsDaDI["rows"].is_array() &&
                        !poNCMsDaDI["rows"].empty();

    // 2. Tolerance.
    ctx.toleraEntrada = ctx.conexao
                            .Query(
                                "select TOLERA_ENTRADA from FAT_TOLERANCIA where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda",
                                {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}})
                            .OptionalScalar<double>()
                            .value_or(0);

    // 3. The transaction type and its PIS/COFINS exclusions.
    ctx.tipoTransacaoRow = LeRegistro(ctx.conexao, "FAT_TIPO_TRANSACAO", {"EMPRESA", "TIPO_TRANSACAO"},
                                      "select * from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                                      "TIPO_TRANSACAO = :TipoTransacao",
                                      {{"Empresa", ctx.empresa}, {"TipoTransacao", ctx.tipoTransacao}});
    ctx.calculaPisCofins = Texto(ctx.tipoTransacaoRow, "CALCULA_PIS_COFINS");
    ctx.subtipoTransacao = Texto(ctx.tipoTransacaoRow, "SUBTIPO_TRANSACAO");
    geral.bPvIsentoCalculaPisCofinsZFM = Texto(ctx.tipoTransacaoRow, "ISENTO_CALCULA_PIS_COFINS_ZFM") == "S";
    // The FCP and deferred ICMS exclusions count only when ICMS itself is excluded. With
    // EXCLUIR_ICMS_BASE_PIS_COFINS other than "S", the other two columns are ignored.
    if (Texto(ctx.tipoTransacaoRow, "EXCLUIR_ICMS_BASE_PIS_COFINS") == "S") {
        geral.bPvExcluirICMSBasePisCofins = true;
        geral.bPvExcluirFCPBasePisCofins = Texto(ctx.tipoTransacaoRow, "EXCLUIR_FCP_BASE_PIS_COFINS") == "S";
        geral.bPvEclICMSDiferBasePisCofins = Texto(ctx.tipoTransacaoRow, "EXCL_ICM_DIFER_BASE_PISCOFINS") == "S";
    } else {
        // The flags are cleared explicitly because they live in geral, which outlasts the context
        // built for each call; otherwise the values of a previous invoice would remain.
        geral.bPvExcluirICMSBasePisCofins = false;
        geral.bPvExcluirFCPBasePisCofins = false;
        geral.bPvEclICMSDiferBasePisCofins = false;
    }

    // 4, 5. Final consumer and free zone.
    geral.RetornaIndPresEConsFinal(ctx.empresa, ctx.revenda, ctx.nota.Inteiro("CONTATO"), geral.iPvIndicadorPresenca,
                                   geral.sPvConsumidorFinal, geral.Aplicacao ? geral.Aplicacao->UFRevenda() : "",
                                   geral.bPvEhZonaFrancaManaus);
    // Only a return in the free zone still marked "N" is looked at again. This has to precede the
    // next test, since a change to "S" here can switch PIS/COFINS off there.
    if (ctx.subtipoTransacao == "D" && geral.bPvEhZonaFrancaManaus && geral.sPvConsumidorFinal == "N")
        geral.sPvConsumidorFinal = ConsumidorFinalDaDevolucao(ctx);
    // Overrides the CALCULA_PIS_COFINS read in step 3 when all four conditions hold.
    if (geral.sPvConsumidorFinal == "S" && geral.bPvEhZonaFrancaManaus && geral.bPvIsentoCalculaPisCofinsZFM &&
        ctx.subtipoTransacao == "D")
        ctx.calculaPisCofins = "N";

    // 6. The branch's accessory tax codes and its reduced-base code.
    ctx.revendaRow = LeRegistro(ctx.conexao, "GER_REVENDA", {"EMPRESA", "REVENDA"},
                                "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                                {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}});
    ctx.tributaFrete = Inteiro(ctx.revendaRow, "TRIBUTA_FRETE");
    ctx.tributaSeguro = Inteiro(ctx.revendaRow, "TRIBUTA_SEGURO");
    ctx.tributaEncargos = Inteiro(ctx.revendaRow, "TRIBUTA_ENCARGOS");
    // Packaging has no code of its own here and follows the one for charges.
    ctx.tributaEmbalagem = ctx.tributaEncargos;
    ctx.codTributBCRed = Inteiro(ctx.revendaRow, "COD_TRIBUT_BCRED");
    // These defaults stay in force when the branch has no reduced-base code or the code is not
    // found.
    ctx.baseICMBCRed = 0;
    ctx.bcRedIsenOut = "O";
    if (ctx.codTributBCRed != 0) {
        auto codigo = ctx.conexao
                          .Query(
                              "select BASE_ICM, BCRED_ISEN_OUT from GER_CODIGO_TRIBUTACAO where EMPRESA = "
                              ":Empresa and CODIGO_TRIBUTACAO = :Codigo",
                              {{"Empresa", ctx.empresa}, {"Codigo", ctx.codTributBCRed}})
                          .OptionalRow();
        if (codigo) {
            ctx.baseICMBCRed = (*codigo)["BASE_ICM"].AsFloat();
            ctx.bcRedIsenOut = (*codigo)["BCRED_ISEN_OUT"].AsString();
        }
    }

    // 7. Reduced base of the invoice.
    ctx.baseCalculoReduzida = ctx.nota.Texto("BASE_CALCULO_REDUZIDA");
    // An empty flag is normalised to "N", and the branch's reduced-base code from step 6 is
    // dropped with its percentage, so it has no effect on an invoice without a reduced base.
    if (ctx.baseCalculoReduzida.empty() || ctx.baseCalculoReduzida == "N") {
        ctx.baseCalculoReduzida = "N";
        ctx.codTributBCRed = 0;
        ctx.baseICMBCRed = 0;
        ctx.bcRedIsenOut = "O";
    }
    // The reduced-base code replaces all four accessory codes: with freight 10, insurance 12 and a
    // reduced-base code of 20, every one becomes 20. It must happen before step 8, which turns the
    // codes into percentages.
    if (ctx.baseCalculoReduzida == "S" && ctx.codTributBCRed != 0) {
        ctx.tributaFrete = ctx.tributaSeguro = ctx.tributaEncargos = ctx.tributaEmbalagem = ctx.codTributBCRed;
    }

    // 8. Parts parameters; base percentages of the accessory codes.
    ctx.parametroPecas = LeRegistro(ctx.conexao, "PEC_PARAMETRO", {"EMPRESA", "REVENDA"},
                                    "select * from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                    {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}});
    ctx.pctBaseFrete = BuscaPctBaseCodigoTributacao(ctx, ctx.tributaFrete);
    ctx.pctBaseSeguro = BuscaPctBaseCodigoTributacao(ctx, ctx.tributaSeguro);
    ctx.pctBaseEncargos = BuscaPctBaseCodigoTributacao(ctx, ctx.tributaEncargos);
    ctx.pctBaseEmbalagem = BuscaPctBaseCodigoTributacao(ctx, ctx.tributaEmbalagem);

    // 9. The header's accessory ICMS as one amount (the other header values
    // are read from the row where they are used).
    ctx.toleranciasIcms.icmsAcessoriosNota = ctx.nota.Valor("VAL_ICMS_FRETE") + ctx.nota.Valor("VAL_ICMS_SEGURO") +
                                             ctx.nota.Valor("VAL_ICMS_ENC_FINANCEIRO") +
                                             ctx.nota.Valor("VAL_ICMS_EMBALAGEM");
    // Set together with the sum, also when the four amounts add up to zero.
    ctx.toleranciasIcms.icmsAcessoriosLido = true;

    // 10. How the invoice was imported from its XML.
    ctx.importacaoXml = LeRegistro(ctx.conexao, "FAT_PARAMETROS_IMPORTACAO_XML", kChaveNota,
                                   "select * from FAT_PARAMETROS_IMPORTACAO_XML where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = "
                                   ":SerieNota and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador",
                                   chaveNota);
    const double totalBaseXml = Valor(ctx.importacaoXml, "TOTAL_BASE_ICMS_XML");
    const std::string importaCST = Texto(ctx.importacaoXml, "IMPORTA_CST");
    const std::string importaMVA = Texto(ctx.importacaoXml, "IMPORTA_MVA");
    // The XML totals are used only when they have a base and the header has no
    // BASE_ICMS_AUX_OUTROS. An XML base of 1000 with 0 there gives 1000; with 50 there, the base
    // is VAL_BASE_ICMS plus BASE_ICMS_FSEE. Without an import row the total reads as 0 and the
    // header is used too.
    if (totalBaseXml != 0 && ctx.nota.Valor("BASE_ICMS_AUX_OUTROS") == 0) {
        ctx.baseICMSXml = totalBaseXml;
        ctx.valorICMSXml = Valor(ctx.importacaoXml, "TOTAL_VALOR_ICMS_XML");
        ctx.modoCST = importaCST;
    } else {
        ctx.baseICMSXml = ctx.nota.Valor("VAL_BASE_ICMS") + ctx.nota.Valor("BASE_ICMS_FSEE");
        ctx.valorICMSXml = ctx.nota.Valor("VAL_ICMS") + ctx.nota.Valor("VAL_ICM_FRETE_SEGURO");
        // On the header path the imported CST mode counts only if the XML had a reduced ICMS base;
        // otherwise the mode is "T".
        ctx.modoCST = Texto(ctx.importacaoXml, "TEM_BASE_ICMS_REDUZIDO") == "S" ? importaCST : "T";
    }

    // 11. Modes.
    std::string diferenca = Texto(ctx.parametroPecas, "DIFERENCA_INFORMADO_CALCULADO");
    // A null column is read as "I", which somenteValoresXml below requires. A missing parts row
    // gets "I" too, but that mode stays off because IMPORTAR_SOMENTE_VALOR_XML then reads as
    // empty.
    if (!ctx.parametroPecas || ctx.parametroPecas->Nulo("DIFERENCA_INFORMADO_CALCULADO")) diferenca = "I";
    // Tests the imported value and not ctx.modoCST, which step 10 may have set to "T" by itself.
    // This mode and somenteValoresXml exclude each other, as they need different values of
    // IMPORTA_MVA.
    ctx.stARecolherDoXml = importaMVA == "R" && importaCST == "T";
    ctx.somenteValoresXml = importaMVA == "X" && importaCST == "X" && diferenca == "I" &&
                            Texto(ctx.parametroPecas, "IMPORTAR_SOMENTE_VALOR_XML") == "S";
    // Using only the XML values implies taking its substitution ICMS, whatever the header's own
    // flag says.
    ctx.consideraICMSSTXml = ctx.nota.Sim("CONSIDERA_ICMS_ST_XML") || ctx.somenteValoresXml;

    // 12. The branch's PIS/COFINS settings.
    ctx.ipiBasePis = Texto(ctx.revendaRow, "IPI_BASE_PIS") == "S" && !ctx.nota.Sim("ENTRADA_INDUSTRIALIZACAO");
    ctx.lucroPresumido = Texto(ctx.revendaRow, "LUCRO_PRESUMIDO") == "S";
    ctx.pctPISRevenda = Valor(ctx.revendaRow, "PCT_PIS");
    ctx.pctCOFINSRevenda = Valor(ctx.revendaRow, "PCT_COFINS");
    // Has to stay after steps 3 and 12, whose settings it switches off when only the XML values
    // are used. The branch's PIS and COFINS rates are kept.
    if (ctx.somenteValoresXml) {
        geral.bPvExcluirICMSBasePisCofins = false;
        geral.bPvExcluirFCPBasePisCofins = false;
        geral.bPvEclICMSDiferBasePisCofins = false;
        ctx.ipiBasePis = false;
        ctx.lucroPresumido = false;
    }
}

}  // namespace dms::notaentrada
