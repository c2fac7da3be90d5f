// The suite's fixture (financeiro_teste.h): the session of company 1,
// branch 1, user 1; the steps called on that session's module inside a
// transaction that is rolled back after each test, with the operation and
// its conditions placed in the module's in-memory copies as the integration
// entry loads them.
#pragma once

#include <utility>
#include <vector>

#include "financeiro_teste.h"

namespace caixa_teste {

using namespace financeiro_teste;

// An entry note (purchase of parts) of operation 66001 with invoice 7001.
inline Campos Nota(const Campos& outros = {}) {
    return Com({{"NUMERO_NOTA_FISCAL", I(7001)},
                {"CLIENTE", I(9410)},
                {"CLIENTE_FATURAMENTO", Nulo()},
                {"OPERACAO", I(55001)},
                {"FATOPERACAO", I(66001)},
                {"DEPARTAMENTO", I(1)},
                {"USUARIO", I(1)},
                {"CONTATO", I(77001)},
                {"NOME", S("Roberto Revisão")},
                {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
                {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
                {"REVENDA_COMPROMISSO", Nulo()},
                {"PREVISAO", Nulo()},
                {"ORIGEM", Nulo()},
                {"NOTA_VEICULO", S("N")},
                {"NOTA_PECAS", S("S")},
                {"MODALIDADE", S("N")},
                {"TOT_SERVICOS", D(0)},
                {"DESCRICAO_DESPESA", Nulo()},
                {"HISTORICO_FATURA", Nulo()},
                {"VAL_BASE_PIS_SUBTRIBUTA", D(0)},
                {"VAL_BASE_COFINS_SUBTRIBUTA", D(0)},
                {"VAL_PIS_SUBST_TRIBUTARIA", D(0)},
                {"VAL_COFINS_SUBST_TRIBUTA", D(0)},
                {"VAL_CSLL", D(0)},
                {"TOT_NOTA_FISCAL", D(900)},
                {"TIPO", S("E")},
                {"SUBTIPO_TRANSACAO", S("N")},
                {"TIPO_OS", Nulo()},
                {"VEIPAGTO_EMPRESA", Nulo()},
                {"VEIPAGTO_REVENDA", Nulo()},
                {"VEIPAGTO_PROPOSTA", Nulo()},
                {"VEIPAGTO_NEGOCIACAO", Nulo()},
                {"VEIPAGTO_NUMERO_PAGAMENTO", Nulo()},
                {"USADO_CR_EMPRESA", Nulo()},
                {"USADO_CR_REVENDA", Nulo()},
                {"USADO_CR_TITULO", Nulo()},
                {"USADO_CR_DUPLICATA", Nulo()},
                {"USADO_CR_CLIENTE", Nulo()},
                {"USADO_CR_TIPO", Nulo()}},
               outros);
}

// A payment condition line of the operation (term payment by days, 900.00).
inline Campos Condicao(const Campos& outros = {}) {
    return Com({{"CONDICAO", I(30)},
                {"TIPO_PAGTO", S("F")},
                {"VAL_OPERACAO_CONDICAO", D(900)},
                {"BANCO", Nulo()},
                {"CAIXA", Nulo()},
                {"ORIGEM", Nulo()},
                {"CLIENTE_TITULO", Nulo()},
                {"SIGLA_IDENTIFICADORA", Nulo()},
                {"DTA_VENCIMENTO_CHEQUE", Nulo()},
                {"DTA_BASE_PAGAMENTO", S("E")},
                {"IDENTIFICACAO", Nulo()},
                {"NUMERO_PAGAMENTO", Nulo()},
                {"DES_PAGAMENTO", Nulo()},
                {"CONTADOR", I(1)}},
               outros);
}

class FinanceiroCaixaTest : public SuiteFinanceiro<FinanceiroCaixaTest> {
public:
    // Each step starts with no instalment processed and no withholding.
    static void PreparaModulo(Modulo& m, dms::db::Connection&) {
        Reinicia(m);
        SemRetencoes(m);
        m.ParcelasProcessadas = 0;
    }

protected:
    // The operation's invoices and the current condition in the copies.
    static void Carrega(Modulo& m, const std::vector<Campos>& notas, const Campos& condicao,
                        const std::vector<std::pair<int, double>>& dias = {}) {
        std::vector<dms::db::Row> linhas;
        for (const Campos& n : notas) linhas.push_back(Linha(n));
        m.cdsInformacaoNota.Preenche(linhas);
        m.cdsCondicoesNota.Preenche({Linha(condicao)});
        std::vector<dms::db::Row> parcelas;
        for (const auto& [qtd, per] : dias)
            parcelas.push_back(Linha({{"QUANTIDADE_DIAS", I(qtd)}, {"PERAMORTIZA", D(per)}}));
        m.cdsCondicaoDias.Preenche(parcelas);
    }
};

}  // namespace caixa_teste
