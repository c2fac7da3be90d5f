/*
 * Offers clients queries on parts, messages, departmental targets and profitability costs, and
 * works out a sharing surcharge and the selling data of a part. Both remote methods first put the
 * session's general module in dmGeralServer and take company and branch from Aplicacao, with 0 for
 * each when it is null; these numbers feed their queries. Results go back through reference
 * parameters. In the price calculation the order matters: policy changes the caller's price, a
 * promotion replaces it, and a price still near zero falls back to stock cost. Availability and
 * cost price come from the general module.
 */
#include "dms/geral_bd_server.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Key fields of the departmental tables; the month may be left out of a
// client's statement.
const std::vector<std::string> kChaveDepartamento{"EMPRESA", "REVENDA", "DEPARTAMENTO", "ANO_MES"};

}  // namespace

const ModuleDescription& TdmGeralBDServer::Description() {
    // The order in kChaveDepartamento counts, because MissingKey::LastOptional speaks of the last
    // field: ANO_MES has to stay at the end for the month to be the one a client may omit. In
    // dspRevenda, DISPONIVEL is QTD_CONTABIL under a second name, so it shows the book quantity
    // with nothing taken off.
    static const ModuleDescription description{
        .moduleClass = "TdmGeralBDServer",
        .serverClass = "DSServerClassDMGeralBD",
        .registeredUnder = "",
        .takesAtCreation = kTakesGeneralServices,
        .providers =
            {
                {"dspRevenda",
                 "",
                 "select EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_PEDIDA, DEMANDA_MEDIA, "
                 "QTD_CONTABIL as DISPONIVEL from PEC_ITEM_REVENDA where EMPRESA = :Empresa and "
                 "ITEM_ESTOQUE = :Item_Estoque order by REVENDA",
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "ITEM_ESTOQUE"},
                 {},
                 MissingKey::Refuse,
                 "PEC_ITEM_REVENDA"},
                {"dspDetPeca",
                 "",
                 "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "ITEM_ESTOQUE = :Item_Estoque",
                 kClientStatement | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "ITEM_ESTOQUE"},
                 {},
                 MissingKey::Refuse},
                {"dspSelPeca", "",
                 "select PIE.EMPRESA, PIE.ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.MARCA, "
                 "PIE.GRUPO, PIE.GRUPO_DESCONTO, PGD.PCT_DESCONTO_VENDA, PIE.UNIDADE_MEDIDA, PIE.PRECO_PUBLICO_ATUAL, "
                 "PIE.PRECO_GARANTIA from PEC_ITEM_ESTOQUE PIE left join PEC_GRUPO_DESCONTO PGD on PGD.EMPRESA = "
                 "PIE.EMPRESA and PGD.GRUPO_DESCONTO = PIE.GRUPO_DESCONTO where PIE.ITEM_ESTOQUE = -1",
                 kClientStatement},
                {"dspSelPeca2", "",
                 "select PIE.EMPRESA, PIE.ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.MARCA, "
                 "PIE.GRUPO, PIE.GRUPO_DESCONTO, PGD.PCT_DESCONTO_VENDA, PIE.UNIDADE_MEDIDA, PIE.PRECO_PUBLICO_ATUAL, "
                 "PIE.PRECO_GARANTIA from PEC_ITEM_ESTOQUE PIE left join PEC_GRUPO_DESCONTO PGD on PGD.EMPRESA = "
                 "PIE.EMPRESA and PGD.GRUPO_DESCONTO = PIE.GRUPO_DESCONTO where PIE.ITEM_ESTOQUE = -1",
                 kClientStatement | kQuotedNames},
                {"dspAlternativa", "",
                 "select A.ITEM_SIMILAR, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.PRECO_PUBLICO_ATUAL, "
                 "PIE.PRECO_GARANTIA from PEC_ITEM_ALTERNATIVO A inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = "
                 "A.EMPRESA and PIE.ITEM_ESTOQUE = A.ITEM_SIMILAR where A.EMPRESA = :Empresa and A.ITEM_ESTOQUE = "
                 ":Item_Estoque order by PIE.ITEM_ESTOQUE_PUB",
                 kClientStatement},
                {"dspKitCon", "", "", kClientStatement},
                {"dspMensagemRec",
                 "",
                 "select * from GER_MENSAGEM where USUARIO_DESTINO = :Usuario and DTA_MENSAGEM >= :DataIni "
                 "order by DTA_MENSAGEM",
                 kWhereKeyOnly,
                 {"DTA_MENSAGEM", "USUARIO_ORIGEM", "USUARIO_DESTINO"},
                 {},
                 MissingKey::Refuse},
                {"dspMensagemEnv",
                 "",
                 "select * from GER_MENSAGEM where USUARIO_ORIGEM = :Usuario and DTA_MENSAGEM >= :DataIni "
                 "order by DTA_MENSAGEM",
                 kWhereKeyOnly,
                 {"DTA_MENSAGEM", "USUARIO_ORIGEM", "USUARIO_DESTINO"},
                 {},
                 MissingKey::Refuse},
                {"dspMensagemRec2", "",
                 "select * from GER_MENSAGEM where DTA_MENSAGEM is null and USUARIO_ORIGEM = -1 and "
                 "USUARIO_DESTINO = -1",
                 kClientStatement | kQuotedNames},
                {"dspObjetivoDepartamento",
                 "",
                 "select * from GER_OBJETIVO_DEPARTAMENTO where EMPRESA = -1",
                 kClientStatement | kQuotedNames | kWhereKeyOnly,
                 kChaveDepartamento,
                 {},
                 MissingKey::LastOptional},
                {"dspCustoRentabilidade",
                 "",
                 "select * from GER_CUSTO_RENTABILIDADE where EMPRESA = -1",
                 kClientStatement | kQuotedNames | kWhereKeyOnly,
                 kChaveDepartamento,
                 {},
                 MissingKey::LastOptional},
                {"dspCustoRentabilidadeLote",
                 "",
                 "select * from GER_CUSTO_RENTABILIDADE_LOTE where EMPRESA = -1",
                 kClientStatement | kQuotedNames | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "DEPARTAMENTO", "ANO_MES", "LOTE_ECONOMICO"},
                 {},
                 MissingKey::LastOptional},
                {"dspItensPromo", "", "", kClientStatement | kQuotedNames},
                {"dspAux", "", "", kClientStatement | kQuotedNames},
            },
    };
    return description;
}

const transport::MethodTable& TdmGeralBDServer::OwnMethods() {
    using transport::Method;
    using M = TdmGeralBDServer;
    static const transport::MethodTable table{
        Method("RetornaPercAcrePartilha", &M::RetornaPercAcrePartilha),
        Method("AtualizaSelPeca", &M::AtualizaSelPeca),
    };
    return table;
}

// Leaves pPercAcrescimoPartilha as the caller passed it when no row qualifies, so the caller has
// to set a start value. The statement already keeps only rows whose two rates differ and only
// branches with USAR_PER_ACRESCIMO_PARTILHA on 'S'; the client's state is then looked for in the
// rows read.
void TdmGeralBDServer::RetornaPercAcrePartilha(int pCFOP, const std::string& pUFCliente,
                                               double& pPercAcrescimoPartilha) {
    dmGeralServer = RetornadmGeralServer();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const auto linhas =
        Db().Query(
                "select U.UF, U.ALIQ_ICMS_UF_DESTINO, U.ALIQ_ICMS_UF_ENVOLVI, U.PER_ACRESCIMO_PARTILHA "
                "from FAT_CFOP_UF U "
                "inner join FAT_CODFISCAL_OPERACAO C on C.EMPRESA = U.EMPRESA and C.REVENDA = U.REVENDA and "
                "C.CODFISCAL_OPERACAO = U.CODFISCAL_OPERACAO "
                "inner join GER_REVENDA R on R.EMPRESA = U.EMPRESA and R.REVENDA = U.REVENDA "
                "where U.EMPRESA = :Empresa and U.REVENDA = :Revenda and U.CODFISCAL_OPERACAO = :CFOP and "
                "U.ALIQ_ICMS_UF_DESTINO <> U.ALIQ_ICMS_UF_ENVOLVI and R.USAR_PER_ACRESCIMO_PARTILHA = 'S' "
                "order by U.UF",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"CFOP", pCFOP}})
            .Rows();
    for (const db::Row& r : linhas) {
        if (kdt::Trim(r["UF"].AsString()) != kdt::Trim(pUFCliente)) continue;
        // Both rates must be above zero. A row of the right state that fails this does not end the
        // search, as a later row of the same state may still qualify; the first that does wins.
        if (r["ALIQ_ICMS_UF_DESTINO"].AsFloat() > 0 && r["ALIQ_ICMS_UF_ENVOLVI"].AsFloat() > 0) {
            pPercAcrescimoPartilha = r["PER_ACRESCIMO_PARTILHA"].AsFloat();
            return;
        }
    }
}

// Fills the outputs in two stages. With pPreco true the method stops after the class data, and
// pPrecoReal, pPrecoCusto and pDisponivel keep what the caller passed; with false it goes on to
// the price and writes these three in the last steps, pPrecoReal last of all.
void TdmGeralBDServer::AtualizaSelPeca(double& pGiroIdeal, double& pPrecoReal, double& pPrecoCusto, double& pDisponivel,
                                       int& pPrazoEntrega, std::string& pClABC123, std::string& pTemPromocao,
                                       int pItemEstoque, int pItemEstoqueSubstituto, bool pPreco,
                                       const std::string& pValorizacao, const std::string& pPromocoes,
                                       double pPctPolitica1Gar, double pPctPolitica2Gar, double pPctPolitica3Gar,
                                       double pPctPolitica4Gar, double pValPreco, bool pUtilizaPoliticaItem,
                                       int pDepartamento, double dLcPctPoliticaOrigem) {
    dmGeralServer = RetornadmGeralServer();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;

    // 1. Start values.
    pGiroIdeal = 0;
    // Reset before any query, so a part without a class row or without a replenishment model
    // reports 0 and not a leftover from an earlier call.
    pPrazoEntrega = 0;
    pClABC123.clear();
    pTemPromocao = "N";

    // 2. Replenishment class of the part (or of its substitute).
    std::string classeABC;
    if (pItemEstoque > 0) {
        // The substitute supplies only the class, turnover and delivery time. Promotion, stock,
        // availability and cost below are still looked up for pItemEstoque: with part 10 and
        // substitute 25, the class is read for 25 and the promotion for 10.
        const int item = pItemEstoqueSubstituto > 0 ? pItemEstoqueSubstituto : pItemEstoque;
        auto classe = Db().Query(
                              "select CLASS_ABC, CLASS_XYZ from PEC_ITEM_REVENDA where EMPRESA = :Empresa and "
                              "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                              {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", item}})
                          .FirstRow();
        if (classe) {
            classeABC = kdt::Trim((*classe)["CLASS_ABC"].AsString());
            const std::string classeXYZ = kdt::Trim((*classe)["CLASS_XYZ"].AsString());
            // Both parts were trimmed first so they join without a gap: 'A ' and 'X' give 'AX'.
            // classeABC is kept apart, since the department policy in step 5 looks it up alone.
            pClABC123 = classeABC + classeXYZ;
            auto modelo = Db().Query(
                                  "select GIRO_IDEAL, PRAZO_ENTREGA from PEC_MODELO_REPOSICAO where EMPRESA = "
                                  ":Empresa and CLASS_ABC = :ClassABC and CLASS_XYZ = :ClassXYZ",
                                  {{"Empresa", empresa}, {"ClassABC", classeABC}, {"ClassXYZ", classeXYZ}})
                              .FirstRow();
            if (modelo) {
                pGiroIdeal = (*modelo)["GIRO_IDEAL"].AsFloat();
                pPrazoEntrega = (*modelo)["PRAZO_ENTREGA"].AsInteger();
            }
        }
    }

    // 3. Only the classification was asked for.
    if (pPreco) return;

    // Tested only now, because the classification above needs the database alone. Steps 8 and 9
    // call the general module, and failing here spares the queries in between.
    if (!dmGeralServer)
        throw std::runtime_error("O módulo geral da sessão não foi criado: não é possível atualizar a peça.");

    // 4. The caller's price to cents.
    double preco = kdt::RoundHalfAwayTo(pValPreco, 2);

    // 5. Price policy.
    bool usaPoliticaDepto = false;
    {
        auto p = Db().Query(
                         "select UTILIZA_POLT_DEPTO_ABC from PEC_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", empresa}, {"Revenda", revenda}})
                     .FirstRow();
        usaPoliticaDepto = p && kdt::Trim((*p)["UTILIZA_POLT_DEPTO_ABC"].AsString()) == "S";
    }
    if ((Aplicacao && Aplicacao->Usa_Politica_Preco()) || usaPoliticaDepto) {
        std::optional<double> percentual;
        // An origin percentage above -1 wins over the other sources, and 0 counts as given: it
        // leaves the price unchanged but still keeps the department and current policies out. A
        // caller passes -1 or less to have the others tried.
        if (dLcPctPoliticaOrigem > -1) {
            percentual = dLcPctPoliticaOrigem;
        } else if (pUtilizaPoliticaItem && !classeABC.empty()) {
            try {
                auto pol = Db().Query(
                                   "select POLITICA from PEC_POLT_DEPTO_ABC where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and DEPTO = :Depto and CURVA = :Curva and VALORIZACAO = "
                                   ":Valorizacao",
                                   {{"Empresa", empresa},
                                    {"Revenda", revenda},
                                    {"Depto", pDepartamento},
                                    {"Curva", classeABC},
                                    {"Valorizacao", pValorizacao}})
                               .FirstRow();
                // A null or zero POLITICA leaves percentual empty, so the price goes on to the
                // current policy below and is not held at 0 percent.
                if (pol && !(*pol)["POLITICA"].IsNull() && (*pol)["POLITICA"].AsFloat() != 0)
                    percentual = (*pol)["POLITICA"].AsFloat();
            } catch (const std::exception&) {
                // A failed lookup counts as no policy of the department.
            }
        }
        const bool garantia = kdt::Trim(pValorizacao) == "G";
        // For valuation 'G' the addition is rounded to cents, otherwise it is kept in full: 10.05
        // at 3.5 percent adds 0.35 and gives 10.40, or adds 0.35175 and gives 10.40175.
        if (percentual) {
            if (garantia)
                preco += kdt::RoundHalfAwayTo(preco * *percentual / 100.0, 2);
            else
                preco += preco * *percentual / 100.0;
        } else {
            // Policies are numbered 1 to 4, so 1 is taken off to index the arrays below. With 0,
            // which also stands for a null Aplicacao, or any other number nothing is added.
            const int atual = Aplicacao ? Aplicacao->Politica_Atual() : 0;
            if (garantia) {
                const double pct[] = {pPctPolitica1Gar, pPctPolitica2Gar, pPctPolitica3Gar, pPctPolitica4Gar};
                if (atual >= 1 && atual <= 4 && pct[atual - 1] != 0)
                    preco += kdt::RoundHalfAwayTo(preco * pct[atual - 1] / 100.0, 2);
            } else if (Aplicacao && atual >= 1 && atual <= 4) {
                const double fator[] = {Aplicacao->Politica_1(), Aplicacao->Politica_2(), Aplicacao->Politica_3(),
                                        Aplicacao->Politica_4()};
                // These values are used as fractions, whereas the warranty values above are
                // percentages: a factor of 0.05 on 100.00 adds 5.00, as 5 does there.
                preco += preco * fator[atual - 1];
            }
        }
    }

    // 6. Promotions, in the caller's order.
    std::string linha;
    std::string promocoes;
    for (char ch : pPromocoes)
        if (ch != '\r') promocoes += ch;
    std::size_t inicio = 0;
    while (inicio <= promocoes.size()) {
        const std::size_t fim = promocoes.find('\n', inicio);
        linha = kdt::Trim(promocoes.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
        inicio = fim == std::string::npos ? promocoes.size() + 1 : fim + 1;
        if (linha.empty()) continue;
        char* resto = nullptr;
        const long promocao = std::strtol(linha.c_str(), &resto, 10);
        if (resto == linha.c_str() || *resto != '\0') continue;
        auto r = Db().Query(
                         "select PRECO_PROMOCAO from PEC_ITEM_PROMOCAO where EMPRESA = :Empresa and REVENDA = "
                         ":Revenda and PROMOCAO = :Promocao and ITEM_ESTOQUE = :Item",
                         {{"Empresa", empresa},
                          {"Revenda", revenda},
                          {"Promocao", static_cast<int>(promocao)},
                          {"Item", pItemEstoque}})
                     .FirstRow();
        if (r) {
            // The first listed promotion that holds the part replaces the price, policy included,
            // even where it is dearer than the price so far. Later ones are not looked at, so the
            // caller's order sets the priority.
            preco = (*r)["PRECO_PROMOCAO"].AsFloat();
            pTemPromocao = "S";
            break;
        }
    }

    // 7. A part without price is offered at its average stock cost.
    const int menu = Aplicacao ? Aplicacao->UltimoMenuChamado() : 0;
    // Compared with a tenth of a cent rather than 0, so tiny remainders count as no price. A
    // promotion at 0 also lands here, with pTemPromocao left on 'S'. Menus 83100 and 81000 keep
    // the price as it is.
    if (preco < 0.001 && menu != 83100 && menu != 81000) {
        auto est = Db().Query(
                           "select QTD_CONTABIL, VAL_ESTOQUE from PEC_ITEM_REVENDA where EMPRESA = :Empresa and "
                           "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                           {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", pItemEstoque}})
                       .FirstRow();
        // Requires a positive quantity, which also avoids a division by zero; 4 pieces worth 50.00
        // give 12.50. The quotient is not rounded.
        if (est && (*est)["QTD_CONTABIL"].AsFloat() > 0)
            preco = (*est)["VAL_ESTOQUE"].AsFloat() / (*est)["QTD_CONTABIL"].AsFloat();
    }

    // 8. Availability in the workshop's or the counter's stock.
    const std::string departamento = (menu == 70200 || menu == 70730 || menu == 70780) ? "OFICINA" : "BALCAO";
    // Asked with 'DISPONIVEL' for pItemEstoque; menus 70200, 70730 and 70780 query the workshop's
    // stock and all others, 0 included, the counter's.
    pDisponivel =
        dmGeralServer->MovimentaItem(nullptr, empresa, revenda, pItemEstoque, "DISPONIVEL", departamento, 0, false);
    // 9. Cost price.
    pPrecoCusto = dmGeralServer->CalculaPrecoCusto(empresa, revenda, pItemEstoque, "", 0);
    pPrecoReal = preco;
}

}  // namespace dms
