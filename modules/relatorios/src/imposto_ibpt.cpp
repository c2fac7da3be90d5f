// Approximate tax burden (IBPT rates) of the company's parts, vehicles and
// workshop services at their public price, for one state.
#include <algorithm>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/relatorios_tessal_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "selecao.h"
#include "tabela.h"

namespace dms {

namespace {

using db::FieldType;

// The first 8 characters of a fiscal code as the rates table keys it.
std::string CodigoFiscal(const std::string& banco, const std::string& coluna) {
    // Both forms cut the same 8 characters out of a 10 character text and differ in the function's
    // name. A banco other than "SQLSERVER", the empty text included, takes the SUBSTR form.
    return std::string(banco == "SQLSERVER" ? "SUBSTRING ( CAST (" : "SUBSTR ( CAST ( ") + coluna +
           " AS CHAR (10)), 1,8) ";
}

// An inner join: an item whose code has no rate for the state in table `tabela` drops out of the
// result. The selects below use 0 for goods and 1 for services. The code is an SQL expression
// spliced into the text, while the state stays a bound parameter.
std::string Aliquotas(int tabela, const std::string& codigo) {
    return " join FAT_IMPOSTO_NCM_NBS I on I.TABELA_NCM_NBS = " + std::to_string(tabela) +
           " and I.UF = :UF and I.CODIGO_NCM_NBS = " + codigo;
}

constexpr const char* kTaxas = "I.PCT_ALIQ_NACIONAL, I.PCT_ALIQ_IMPORTA, I.PCT_ALIQ_ESTADUAL, I.PCT_ALIQ_MUNICIPAL, ";

// The three selects give their columns the same names, because ValImpostoIBPT reads them all
// through one loop. A null PCT_PIS_IMPORTA fails the comparison and so gives 'N'.
std::string Pecas(const std::string& banco) {
    return std::string("select P.ITEM_ESTOQUE_PUB as CODIGO, P.DES_ITEM_ESTOQUE as DESCRICAO, P.POSICAO_FISCAL, ") +
           kTaxas +
           "P.PRECO_PUBLICO_ATUAL as PRECO_PUBLICO, "
           "case when P.PCT_PIS_IMPORTA > 0 then 'S' else 'N' end as EH_PROD_IMPORTADO "
           "from PEC_ITEM_ESTOQUE P" +
           Aliquotas(0, CodigoFiscal(banco, "P.POSICAO_FISCAL")) +
           " where P.EMPRESA = :Empresa and P.PRECO_PUBLICO_ATUAL > 0 order by P.ITEM_ESTOQUE";
}

// Takes the number of situations, not their codes: the codes are bound later by name. With none
// there is no filter and vehicles in any situation are selected. The price is that of the model,
// found by company and model.
std::string Veiculos(const std::string& banco, std::size_t situacoes) {
    std::string filtro;
    // For 2 situations this gives ":Situacao1, :Situacao2"; the names must match those put in the
    // parameter list by ValImpostoIBPT.
    for (std::size_t i = 0; i < situacoes; ++i)
        filtro += (i == 0 ? "" : ", ") + std::string(":Situacao") + std::to_string(i + 1);
    return std::string("select V.VEICULO as CODIGO, M.DES_MODELO as DESCRICAO, V.POSICAO_FISCAL, ") + kTaxas +
           "M.PRECO_PUBLICO, case when V.PCT_PIS_IMPORTA > 0 then 'S' else 'N' end as EH_PROD_IMPORTADO "
           "from VEI_VEICULO V join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO" +
           Aliquotas(0, CodigoFiscal(banco, "V.POSICAO_FISCAL")) + " where V.EMPRESA = :Empresa" +
           (filtro.empty() ? "" : " and V.SITUACAO in (" + filtro + ")") + " order by V.VEICULO";
}

// A service with no price of its own above zero, null included, takes the public price of the
// default price policy of the session's branch. This is the one select that uses :Revenda.
std::string Servicos(const std::string& banco) {
    // The service number is an integer: cast to text so that SQL Server,
    // where "||" becomes "+", joins the two instead of adding them.
    return std::string("select cast(S.SERVICO as varchar(10)) || S.MAODEOBRA as CODIGO, MO.DES_RESUMIDA as DESCRICAO, "
                       "C.COD_NBS as POSICAO_FISCAL, ") +
           kTaxas +
           "case when S.VAL_SERVICO_UNITARIO > 0 then S.VAL_SERVICO_UNITARIO else "
           "(select PP.PRC_PUBLICO from OFI_PARAMETRO OP join OFI_POLITICA_PRECO PP on PP.EMPRESA = OP.EMPRESA "
           "and PP.REVENDA = OP.REVENDA and PP.POLITICA_PRECO = OP.POLITICA_PADRAO "
           "where OP.EMPRESA = :Empresa and OP.REVENDA = :Revenda) end as PRECO_PUBLICO, "
           "'N' as EH_PROD_IMPORTADO "
           "from OFI_SERVICO S join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA "
           "join OFI_CATEGORIA_SERVICO C on C.EMPRESA = S.EMPRESA and C.CATEGORIA_SERVICO = S.CATEGORIA_SERVICO" +
           Aliquotas(1, CodigoFiscal(banco, "C.COD_NBS")) + " where S.EMPRESA = :Empresa order by S.SERVICO";
}

// The situation codes of a list "'A','B'" (quotes are not part of a code).
std::vector<std::string> Situacoes(const std::string& lista) {
    // "'A', 'B',," gives A and B: each piece between commas is cleaned and the empty ones are left
    // out, so an empty list gives no codes.
    std::vector<std::string> codigos;
    std::size_t inicio = 0;
    while (inicio <= lista.size()) {
        // Without a further comma, find returns npos, which min turns into the end of the text.
        // The last piece then ends there and inicio moves past the size, which ends the loop.
        const std::size_t fim = std::min(lista.find(',', inicio), lista.size());
        std::string codigo = kdt::Trim(lista.substr(inicio, fim - inicio));
        // Blanks inside the quotes come to the edge only once the quotes are gone, hence the
        // second Trim: "' A '" becomes " A " and then "A".
        std::erase(codigo, '\'');
        codigo = kdt::Trim(codigo);
        if (!codigo.empty()) codigos.push_back(codigo);
        inicio = fim + 1;
    }
    return codigos;
}

// The tax is a percentage of the price at two decimals: 13.45 on 99.90 is 13.43655, stored as
// 13.44. A price of zero or less gives 0. With exigeAliquotaPositiva a rate of zero or less gives
// 0 as well; without it a negative rate would give a negative tax.
double Imposto(double aliquota, double preco, bool exigeAliquotaPositiva) {
    if (preco <= 0 || (exigeAliquotaPositiva && aliquota <= 0)) return 0;
    return kdt::RoundToKDT(aliquota / 100 * preco, -2);
}

}  // namespace

// Up to three selects run one after the other into one table, with one parameter list and one
// running number. An error in one of them stops those after it, and the rows already added are
// still returned.
transport::Packet TdmRelatoriosTessalServer::ValImpostoIBPT(const std::string& pSituacoes, const std::string& pUF,
                                                            int pConsiderar, std::string& pErro) {
    pErro.clear();
    relatorios::Tabela resultado({{"SEQUENCIA", FieldType::Integer},
                                  {"CODIGO", FieldType::String, 20},
                                  {"DESCRICAO", FieldType::String, 50},
                                  {"POSICAO_FISCAL", FieldType::String, 20},
                                  {"PCT_ALIQ_NACIONAL", FieldType::Double},
                                  {"PCT_ALIQ_IMPORTA", FieldType::Double},
                                  {"PRECO_PUBLICO", FieldType::Double},
                                  {"EH_PROD_IMPORTADO", FieldType::String, 1},
                                  {"VAL_IMPOSTO_NACIONAL", FieldType::Double},
                                  {"VAL_IMPOSTO_IMPORTA", FieldType::Double},
                                  {"PCT_ALIQ_ESTADUAL", FieldType::Double},
                                  {"PCT_ALIQ_MUNICIPAL", FieldType::Double},
                                  {"VAL_IMPOSTO_ESTADUAL", FieldType::Double},
                                  {"VAL_IMPOSTO_MUNICIPAL", FieldType::Double}});
    resultado.DefineIndice("", "DESCRICAO;POSICAO_FISCAL");
    // Without an application object the name is empty, and company and branch below are bound as
    // 0.
    const std::string banco = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const std::vector<std::string> situacoes = Situacoes(pSituacoes);
    std::vector<std::string> selecoes;
    // 0 is parts, 1 vehicles, 2 services and 3 all of them, in this order. Another value leaves no
    // select to run, so the table comes back empty with no error.
    if (pConsiderar == 0 || pConsiderar == 3) selecoes.push_back(Pecas(banco));
    if (pConsiderar == 1 || pConsiderar == 3) selecoes.push_back(Veiculos(banco, situacoes.size()));
    if (pConsiderar == 2 || pConsiderar == 3) selecoes.push_back(Servicos(banco));

    transport::ParamList parametros;
    parametros.items.push_back({"Empresa", "integer", Aplicacao ? Aplicacao->Empresa() : 0});
    parametros.items.push_back({"Revenda", "integer", Aplicacao ? Aplicacao->Revenda() : 0});
    parametros.items.push_back({"UF", "string", pUF});
    // Numbered from 1, as in the filter of Veiculos, whose count came from this same vector, so
    // each placeholder has its item.
    for (std::size_t i = 0; i < situacoes.size(); ++i)
        parametros.items.push_back({"Situacao" + std::to_string(i + 1), "string", situacoes[i]});

    // Declared outside the loop so that the number runs on across selects: after 10 parts the
    // first vehicle gets 11.
    int sequencia = 0;
    try {
        for (const std::string& sql : selecoes) {
            db::Cursor selecao = AbreSelecao(sql, parametros);
            const relatorios::Selecao s("sdsAux5", selecao.Columns());
            while (selecao.Next()) {
                const relatorios::Linha& l = selecao.Values();
                relatorios::Linha item = resultado.NovaLinha();
                resultado.Grava(item, "SEQUENCIA", db::Value::Integer(++sequencia));
                // Copied by name, so a column renamed in one select must be renamed in the other
                // two and here.
                for (const char* c : {"CODIGO", "DESCRICAO", "POSICAO_FISCAL", "PCT_ALIQ_NACIONAL", "PCT_ALIQ_IMPORTA",
                                      "PCT_ALIQ_ESTADUAL", "PCT_ALIQ_MUNICIPAL", "PRECO_PUBLICO", "EH_PROD_IMPORTADO"})
                    resultado.Grava(item, c, s.Valor(l, c));
                const double preco = s.Numero(l, "PRECO_PUBLICO");
                resultado.Grava(item, "VAL_IMPOSTO_NACIONAL",
                                db::Value::Double(Imposto(s.Numero(l, "PCT_ALIQ_NACIONAL"), preco, false)));
                resultado.Grava(item, "VAL_IMPOSTO_IMPORTA",
                                db::Value::Double(Imposto(s.Numero(l, "PCT_ALIQ_IMPORTA"), preco, false)));
                // The state and municipal taxes need a rate above zero; the national and import
                // ones above do not.
                resultado.Grava(item, "VAL_IMPOSTO_ESTADUAL",
                                db::Value::Double(Imposto(s.Numero(l, "PCT_ALIQ_ESTADUAL"), preco, true)));
                resultado.Grava(item, "VAL_IMPOSTO_MUNICIPAL",
                                db::Value::Double(Imposto(s.Numero(l, "PCT_ALIQ_MUNICIPAL"), preco, true)));
                resultado.Adiciona(std::move(item));
            }
        }
    } catch (const std::exception& e) {
        pErro = e.what();
    }
    return transport::Packet{resultado.Pacote()};
}

}  // namespace dms
