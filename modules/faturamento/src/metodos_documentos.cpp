// Fiscal document stores of the billing services module: the signed NF-e XML
// and the CF-e printout of an issued invoice, the bank collection number of a
// title, the telesales cost and profit of an invoice's lines and the
// mandatory-fields flag of a customer type.
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/faturamento2_server.h"
#include "dms/server_interface.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

// Writes document texts, collection numbers and telesales figures onto rows that already exist,
// and answers whether a customer type has mandatory fields. The two document stores share one
// update and differ in the column they fill. That update and the collection number store catch
// their exceptions and pass them to RegistraFalha, so their callers learn of a failure from the
// error record and not from a result. The telesales store and the customer type check catch
// nothing, so database errors there go up to the caller. Telesales amounts are rounded to four
// decimals while calculated and to three when written.
const transport::MethodTable& TdmFaturamento2Server::MetodosDocumentos() {
    using transport::Method;
    using M = TdmFaturamento2Server;
    // The text is the published name of a method and the pointer is what runs, so renaming the C++
    // method alone leaves the published name as it is.
    static const transport::MethodTable table{
        Method("AtualizaNFE", &M::AtualizaNFE),
        Method("AtualizaCFE", &M::AtualizaCFE),
        Method("AtualizaNossoNumero", &M::AtualizaNossoNumero),
        Method("AtualizaNFPelmoraTeleVendas", &M::AtualizaNFPelmoraTeleVendas),
        Method("VerificaTipoClienteObr", &M::VerificaTipoClienteObr),
        Method("GravaNFChrysler", &M::GravaNFChrysler),
        Method("GravaNFFiat", &M::GravaNFFiat),
        Method("GravaNFYamaha", &M::GravaNFYamaha),
        Method("GravaNFSugar", &M::GravaNFSugar),
        Method("GeraDadosParaGestaoDeDescarte", &M::GeraDadosParaGestaoDeDescarte),
    };
    return table;
}

namespace {

// Currency values are kept with four decimals.
double Moeda(double v) { return kdt::RoundToKDT(v, -4); }
// Written with three decimals.
double Grava(double v) { return kdt::RoundToKDT(v, -3); }

// A whole number given as text; anything else raises.
int Inteiro(const std::string& texto) {
    // std::stoi skips leading blanks but stops at trailing ones, which the length check below
    // would then take for stray characters.
    const std::string t = kdt::Trim(texto);
    std::size_t fim = 0;
    // An empty or non-numeric text raises invalid_argument and a value beyond int raises
    // out_of_range. Both derive from std::exception, so GravaDocumentoFiscal records them like its
    // own errors.
    const int valor = std::stoi(t, &fim);
    // stoi accepts a text that merely begins with a number: for "12a" it returns 12 with fim at 2,
    // while the size is 3. Without this test the statement would go to invoice 12.
    if (fim != t.size()) throw std::invalid_argument("Número inválido: \"" + texto + "\"");
    return valor;
}

}  // namespace

// --- failures of the stores ---------------------------------------------------

void TdmFaturamento2Server::RegistraFalha(const std::string& rotina, const std::string& sql,
                                          const std::string& mensagem) {
    // The message goes in twice, once with class and routine in front and once bare. The statement
    // is recorded with its parameter names, not the values, so the document text does not end up
    // in the error record through it.
    RegistraErro("TdmFaturamento2Server." + rotina + " " + mensagem, "udmFaturamento2Server", mensagem, sql,
                 fmt::format("Erro ao executar a rotina [{}]", rotina));
}

// --- NF-e XML and CF-e printout -------------------------------------------------

void TdmFaturamento2Server::GravaDocumentoFiscal(const char* rotina, const char* coluna, const std::string& pNumeroNF,
                                                 const std::string& pSerieNF, const std::string& pTipoTransacao,
                                                 const std::string& pContador, const std::string& texto) {
    // Built before the try block so that both handlers can record it. The column name goes in by
    // format because a parameter cannot stand for an identifier; the two callers pass literals.
    // The rest are parameters. As an update it needs the invoice's row in FAT_MOVIMENTO_NFE to be
    // there already.
    const std::string sql = fmt::format(
        "update FAT_MOVIMENTO_NFE set {} = :Documento where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "NUMERO_NOTA_FISCAL = :NumeroNF and SERIE_NOTA_FISCAL = :SerieNF and TIPO_TRANSACAO = :TipoTransacao and "
        "CONTADOR = :Contador",
        coluna);
    // The conversions are inside the block on purpose: a bad number then follows the same path as
    // a database error.
    try {
        // The number and the counter arrive as text; anything else than a
        // whole number is a failure of the call, not a statement.
        const int numero = Inteiro(pNumeroNF);
        // Both numbers are converted before Execute, so one bad value means that nothing is
        // written.
        const int contador = Inteiro(pContador);
        // The document is UTF-8 text and is stored as it stands, byte for byte.
        Db().Execute(sql, {{"Documento", texto},
                           {"Empresa", Aplicacao->Empresa()},
                           {"Revenda", Aplicacao->Revenda()},
                           {"NumeroNF", numero},
                           {"SerieNF", pSerieNF},
                           {"TipoTransacao", pTipoTransacao},
                           {"Contador", contador}});
    } catch (const std::exception& e) {
        RegistraFalha(rotina, sql, e.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no text to ask for, so a fixed one is
        // recorded.
        RegistraFalha(rotina, sql, "erro desconhecido");
    }
}

void TdmFaturamento2Server::AtualizaNFE(const std::string& pNumeroNF, const std::string& pSerieNF,
                                        const std::string& pTipoTransacao, const std::string& pContador,
                                        const std::string& pXMLNFE) {
    // The first argument names the routine in the error record, the second picks the column to
    // fill.
    GravaDocumentoFiscal("AtualizaNFE", "XML_NFE", pNumeroNF, pSerieNF, pTipoTransacao, pContador, pXMLNFE);
}

void TdmFaturamento2Server::AtualizaCFE(const std::string& pNumeroNF, const std::string& pSerieNF,
                                        const std::string& pTipoTransacao, const std::string& pContador,
                                        const std::string& pDanfe) {
    // Goes to the same row as the XML but to another column, so storing one document leaves the
    // other untouched.
    GravaDocumentoFiscal("AtualizaCFE", "NFCE_DANFE", pNumeroNF, pSerieNF, pTipoTransacao, pContador, pDanfe);
}

// --- bank collection number -------------------------------------------------------

void TdmFaturamento2Server::AtualizaNossoNumero(int pEmpresa, int pRevenda, int PTitulo, std::int64_t PCliente,
                                                const std::string& PDuplicata, const std::string& PNossoNumero,
                                                const std::string& PDigNossoNumero, const Componente&) {
    // Nothing in this statement varies, so it is kept once and used by the call and by both
    // handlers. Title, customer and duplicate must all match, besides company and branch.
    static const std::string sql =
        "update FIN_TITULO set NOSSONUMERO = :NossoNumero, DV_NOSSO_NUMERO = :DigNossoNumero where EMPRESA = "
        ":Empresa and REVENDA = :Revenda and TITULO = :Titulo and CLIENTE = :Cliente and DUPLICATA = :Duplicata";
    try {
        // A digit string written as a number.
        const std::string digitos = kdt::Trim(PNossoNumero);
        // Signs, dots and inner blanks are refused as well. std::stoll would read "123-4" as 123
        // and a wrong number would be stored, so the whole text is checked first.
        if (digitos.empty() || digitos.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("Nosso número inválido: \"" + PNossoNumero + "\"");
        // Leading zeros are lost in the conversion: "00123" is stored as 123. A digit string too
        // long for a long long raises out_of_range and is recorded below. PDigNossoNumero is not
        // checked and goes on as text.
        Db().Execute(sql, {{"NossoNumero", static_cast<long long>(std::stoll(digitos))},
                           {"DigNossoNumero", PDigNossoNumero},
                           {"Empresa", pEmpresa},
                           {"Revenda", pRevenda},
                           {"Titulo", PTitulo},
                           {"Cliente", PCliente},
                           {"Duplicata", PDuplicata}});
    } catch (const std::exception& e) {
        RegistraFalha("AtualizaNossoNumero", sql, e.what());
    } catch (...) {
        RegistraFalha("AtualizaNossoNumero", sql, "erro desconhecido");
    }
}

// --- telesales cost and profit --------------------------------------------------------

void TdmFaturamento2Server::AtualizaNFPelmoraTeleVendas(int pEmpresa, int pRevenda, int pNroNF,
                                                        const std::string& pSerieNF, int pContador,
                                                        const std::string& pTipoTransacao, const std::string&,
                                                        transport::Callback*) {
    // The invoice's key, used as it stands by both queries and copied for each update, which adds
    // its own values to the copy.
    const db::Params nota{{"Empresa", pEmpresa}, {"Revenda", pRevenda},         {"Numero", pNroNF},
                          {"Serie", pSerieNF},   {"Transacao", pTipoTransacao}, {"Contador", pContador}};
    // Both queries must name the invoice header C and the transaction type T for this text to fit.
    // An invoice whose status is not F or whose type is not S yields no rows in either, so nothing
    // is written. The updates do not repeat these two conditions; they depend on the queries
    // having applied them.
    static const char* kNota =
        "C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = :Numero and "
        "C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao and C.CONTADOR = :Contador and "
        "C.STATUS = 'F' and T.TIPO = 'S'";

    // Parts: every line keeps the cost and profit of its own quantity.
    const std::vector<db::Row> itens =
        Db().Query(fmt::format(
                       "select I.ORDEM, I.QUANTIDADE, I.VAL_TOTAL_REAL_ITEM, I.VAL_UNITARIO_ITEM_4CASAS, "
                       "R.VAL_ESTOQUE, R.QTD_CONTABIL, R.CUS_ULT_COMPRA, E.PRECO_CUSTO, P.OPCAO_CUSTO "
                       "from FAT_MOVIMENTO_CAPA C "
                       "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                       "join FAT_MOVIMENTO_ITEM I on I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA and "
                       "I.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and I.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL "
                       "and I.TIPO_TRANSACAO = C.TIPO_TRANSACAO and I.CONTADOR = C.CONTADOR "
                       "join PEC_ITEM_ESTOQUE E on E.EMPRESA = I.EMPRESA and E.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
                       "join PEC_ITEM_REVENDA R on R.EMPRESA = I.EMPRESA and R.REVENDA = I.REVENDA and "
                       "R.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
                       "join GER_MARCA M on M.MARCA = E.MARCA "
                       "join TEL_PARAMETRO P on P.EMPRESA = C.EMPRESA and P.REVENDA = C.REVENDA "
                       "where {} order by I.ORDEM",
                       kNota),
                   nota)
            .Rows();
    // The joins are inner: a line whose item lacks its stock, branch or brand row, or a branch
    // without telesales parameters, is not in this list and keeps the figures it had.
    for (const db::Row& r : itens) {
        const double q = r["QUANTIDADE"].AsFloat();
        const double v = Moeda(r["VAL_TOTAL_REAL_ITEM"].AsFloat());
        const double estoque = r["VAL_ESTOQUE"].AsFloat();
        const double contabil = r["QTD_CONTABIL"].AsFloat();
        // Unit cost, taken from the first source that can give one: 500 in stock over a quantity
        // of 40 gives 12.5. If either is not positive, the four-decimal unit price is used, then
        // the line's value over its quantity. With a quantity of 0 as well it stays 0, which the
        // tests below treat as no cost known.
        double m = 0;
        if (estoque > 0 && contabil > 0)
            m = estoque / contabil;
        else if (r["VAL_UNITARIO_ITEM_4CASAS"].AsFloat() != 0)
            m = r["VAL_UNITARIO_ITEM_4CASAS"].AsFloat();
        else if (q != 0)
            m = v / q;
        const double u = r["CUS_ULT_COMPRA"].AsFloat();
        const double rep = r["PRECO_CUSTO"].AsFloat();
        const std::string opcao = r["OPCAO_CUSTO"].AsString();
        // Starting from the line's value means that an option other than M, U or R gives a cost
        // equal to the sale and a profit of 0.
        double custo = v;
        if (opcao == "M") {
            custo = m > 0 ? m * q : v;
        } else if (opcao == "U") {
            // Each option falls back to the next source when its own is not positive, and in the
            // end to the line's value.
            custo = u > 0 ? u * q : m > 0 ? m * q : v;
        } else if (opcao == "R") {
            // With PRECO_CUSTO at 0, a last purchase cost of 8 and a quantity of 3, option R skips
            // the first source and gives 8 * 3 = 24.
            custo = rep > 0 ? rep * q : u > 0 ? u * q : m > 0 ? m * q : v;
        }
        custo = Moeda(custo);
        // A fresh copy for each line, so that order, cost and profit of one line do not pile up in
        // the next one's parameters.
        db::Params linha = nota;
        linha.Add("Ordem", r["ORDEM"].AsInteger());
        linha.Add("Custo", Grava(custo));
        // Taken from the four-decimal cost and not from the three-decimal one just added, so the
        // cost is not rounded twice. A value of 100 with a unit cost of 12.5 and a quantity of 3
        // gives a cost of 37.5 and a profit of 62.5.
        linha.Add("Lucro", Grava(Moeda(v - custo)));
        Db().Execute(
            "update FAT_MOVIMENTO_ITEM set VAL_CUSTO_TEL = :Custo, VAL_LUCRO_TEL = :Lucro where EMPRESA = :Empresa "
            "and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and "
            "TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and ORDEM = :Ordem",
            linha);
    }

    // Services: the invoice's services total is its value once; each group of
    // lines of one service takes its share by quantity.
    const std::vector<db::Row> servicos =
        Db().Query(fmt::format(
                       "select S.SERVICO, S.QUANTIDADE, C.TOT_SERVICOS, O.CUSTO_MAODEOBRA "
                       "from FAT_MOVIMENTO_CAPA C "
                       "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                       "join FAT_MOVIMENTO_SERVICO S on S.EMPRESA = C.EMPRESA and S.REVENDA = C.REVENDA and "
                       "S.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and S.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL "
                       "and S.TIPO_TRANSACAO = C.TIPO_TRANSACAO and S.CONTADOR = C.CONTADOR "
                       "join OFI_PARAMETRO O on O.EMPRESA = C.EMPRESA and O.REVENDA = C.REVENDA "
                       "where {} order by S.SERVICO, S.ORDEM",
                       kNota),
                   nota)
            .Rows();
    // Ends an invoice of parts alone, and also protects the calls of front() below, which need at
    // least one row.
    if (servicos.empty()) return;
    // The quantity is the normal basis of a group's share; the line count stands in when the
    // quantities add up to nothing.
    struct Grupo {
        double quantidade = 0;
        int linhas = 0;
    };
    std::vector<std::pair<int, Grupo>> grupos;
    double quantidadeTotal = 0;
    for (const db::Row& r : servicos) {
        const int servico = r["SERVICO"].AsInteger();
        // Comparing with the last group is enough because the query orders by S.SERVICO, which
        // puts equal services next to each other. Without that order one service could form
        // several groups, and each later update would overwrite the one before.
        if (grupos.empty() || grupos.back().first != servico) grupos.push_back({servico, {}});
        const double q = r["QUANTIDADE"].AsFloat();
        grupos.back().second.quantidade += q;
        grupos.back().second.linhas += 1;
        quantidadeTotal += q;
    }
    // The invoice total and the labour cost come from one row per invoice and branch, so the join
    // repeats them on each service line. Reading the first row takes them once; adding them up
    // would multiply them.
    const double totalServicos = Moeda(servicos.front()["TOT_SERVICOS"].AsFloat());
    const double custoMaoDeObra = servicos.front()["CUSTO_MAODEOBRA"].AsFloat();
    double valorRestante = totalServicos;
    for (std::size_t g = 0; g < grupos.size(); ++g) {
        const Grupo& grupo = grupos[g].second;
        // With a total quantity of 0 the lines count instead: groups of 2 and 1 lines take 2/3 and
        // 1/3. This also avoids a division by zero.
        const double parte = quantidadeTotal > 0 ? grupo.quantidade / quantidadeTotal
                                                 : static_cast<double>(grupo.linhas) / servicos.size();
        // The last group takes what the others left, so the shares add up.
        const double valor = g + 1 == grupos.size() ? valorRestante : Moeda(totalServicos * parte);
        // 100 over three equal groups gives 33.3333 twice; 66.6667 and then 33.3334 remain, and
        // the last group takes that 33.3334. Rounding the remainder keeps floating-point residue
        // out of it.
        valorRestante = Moeda(valorRestante - valor);
        // The labour cost is per unit of quantity: 40 with a quantity of 1.5 gives 60, and a share
        // of 100 leaves a profit of 40. Without a labour cost the cost equals the share and the
        // profit is 0.
        const double custo = Moeda(custoMaoDeObra > 0 ? custoMaoDeObra * grupo.quantidade : valor);
        db::Params linha = nota;
        linha.Add("Servico", grupos[g].first);
        linha.Add("Custo", Grava(custo));
        linha.Add("Lucro", Grava(Moeda(valor - custo)));
        // There is no ORDEM in the where clause, so each line of the service receives the figures
        // of the whole group. Adding them up over the lines would count a service with two lines
        // twice.
        Db().Execute(
            "update FAT_MOVIMENTO_SERVICO set VAL_CUSTO_TEL = :Custo, VAL_LUCRO_TEL = :Lucro where EMPRESA = "
            ":Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and "
            "TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and SERVICO = :Servico",
            linha);
    }
}

// --- mandatory registry fields ------------------------------------------------------------

bool TdmFaturamento2Server::VerificaTipoClienteObr(const std::string& pTipoCliente) {
    // Ties each customer type code to its flag column. A new code needs its column here and in the
    // select list below, since the value is read from the row by this name.
    static const std::map<std::string, std::string> kFlags{
        {"E", "OBRIGA_CAMPOS_CLI_ESPECIAL"},   {"N", "OBRIGA_CAMPOS_CLI_NORMAL"},
        {"P", "OBRIGA_CAMPOS_CLI_PROSPECCAO"}, {"L", "OBRIGA_CAMPOS_CLI_LISTA_NEGRA"},
        {"1", "OBRIGA_CAMPOS_CLI_OURO"},       {"2", "OBRIGA_CAMPOS_CLI_PRATA"},
        {"3", "OBRIGA_CAMPOS_CLI_BRONZE"},
    };
    // All the flags are fetched in one row and the right one is picked afterwards, so the customer
    // type does not become part of the statement. Company and branch come from Aplicacao, which
    // must be set.
    auto row = Db().Query(
                       "select OBRIGA_CAMPOS_CLI_ESPECIAL, OBRIGA_CAMPOS_CLI_NORMAL, "
                       "OBRIGA_CAMPOS_CLI_PROSPECCAO, OBRIGA_CAMPOS_CLI_LISTA_NEGRA, OBRIGA_CAMPOS_CLI_OURO, "
                       "OBRIGA_CAMPOS_CLI_PRATA, OBRIGA_CAMPOS_CLI_BRONZE from FAT_PARAMETRO where EMPRESA = "
                       ":Empresa and REVENDA = :Revenda",
                       {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                   .FirstRow();
    const auto flag = kFlags.find(pTipoCliente);
    // A branch without parameters and a code not in the map both mean that nothing is mandatory.
    // The codes are compared exactly, so a lower-case e is unknown.
    if (!row || flag == kFlags.end()) return false;
    // Just an upper-case S counts as yes; another content gives false.
    return (*row)[flag->second].AsString() == "S";
}

}  // namespace dms
