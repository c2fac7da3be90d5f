// The suite's fixture (financeiro_teste.h): the session of company 1,
// branch 1, user 1. The return object is built on that session's module
// inside a transaction rolled back after each test, with the return note and
// its current condition in the module's in-memory copies as the integration
// entry loads them.
//
// The returned sale is billing operation 96500 (invoice 96500, finance
// operation 96500) of customer 96500; the return note is billing operation
// 96501 (invoice 96501, finance operation 96501).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dms/nota_fiscal_devolucao.h"
#include "financeiro_teste.h"

namespace devolucao_teste {

using namespace financeiro_teste;
using Devolucao = dms::TNotaFiscalDevolucao;

constexpr int kVenda = 96500;    // billing operation, invoice and finance operation of the sale
constexpr int kRetorno = 96501;  // the same of the return note
constexpr int kCliente = 96500;

// The return note's date (the devolution date).
inline double DataRetorno() { return Dia(2026, 12, 10); }

// The return note of the sale (an entry note returning the sale).
inline Campos Nota(const Campos& outros = {}) {
    return Com({{"NUMERO_NOTA_FISCAL", I(kRetorno)},
                {"FATOPERACAO", I(kRetorno)},
                {"FATOPERACAO_ORIGINAL", I(kVenda)},
                {"CLIENTE", I(kCliente)},
                {"OPERACAO", I(kRetorno)},
                {"DEPARTAMENTO", I(2)},
                {"USUARIO", I(1)},
                {"TIPO", S("E")},
                {"SUBTIPO_TRANSACAO", S("D")},
                {"TIPO_COBRANCA", Nulo()},
                {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
                {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
                {"PREVISAO", Nulo()},
                {"TOT_NOTA_FISCAL", D(1000)},
                {"VAL_BASE_PIS_SUBTRIBUTA", D(0)},
                {"VAL_BASE_COFINS_SUBTRIBUTA", D(0)}},
               outros);
}

// The return condition being processed (a card return of 120.00).
inline Campos Condicao(const Campos& outros = {}) {
    return Com({{"CONDICAO", I(96540)},
                {"DES_CONDICAO", S("Devolução cartão")},
                {"TIPO_PAGTO", S("T")},
                {"VAL_OPERACAO_CONDICAO", D(120)},
                {"BANCO", Nulo()},
                {"CAIXA", Nulo()},
                {"ORIGEM", Nulo()},
                {"INT_CONTABIL_DEV", S("N")},
                {"DTA_VENCIMENTO_CHEQUE", Nulo()},
                {"DEVOLUCAO_AUTOMATICA", S("S")},
                {"DEVOLUCAO_AUTOMATICA_CARTAO", S("S")}},
               outros);
}

// The sale (invoiced) of billing operation kVenda.
inline void Venda(dms::db::Connection& db, int fatOperacao = kVenda) {
    Insere(db, "FAT_MOVIMENTO_CAPA",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"NUMERO_NOTA_FISCAL", I(fatOperacao)},
            {"SERIE_NOTA_FISCAL", S("DV")},
            {"TIPO_TRANSACAO", S("DV1")},
            {"CONTADOR", I(1)},
            {"OPERACAO", I(fatOperacao)},
            {"FATOPERACAO", I(fatOperacao)},
            {"CLIENTE", I(kCliente)},
            {"STATUS", S("F")}});
}

// A payment condition and its line on a billing operation.
inline void CondicaoVenda(dms::db::Connection& db, int condicao, const std::string& tipoPagto, double valor,
                          const Campos& condicaoOutros = {}, int fatOperacao = kVenda, int contador = 1) {
    Insere(db, "FAT_CONDICAO_PAGAMENTO",
           Com({{"EMPRESA", I(1)},
                {"CONDICAO", I(condicao)},
                {"TIPO_PAGTO", S(tipoPagto)},
                {"DES_CONDICAO", S("Condição " + std::to_string(condicao))},
                {"DEVOLUCAO_AUTOMATICA", S("S")}},
               condicaoOutros));
    Insere(db, "FAT_OPERACAO_CONDICAO",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"OPERACAO", I(fatOperacao)},
            {"CONDICAO", I(condicao)},
            {"CONTADOR", I(contador)},
            {"VAL_OPERACAO_CONDICAO", D(valor)}});
}

// A title of the sale's finance operation.
inline Campos Titulo(const std::string& tipo, int titulo, int duplicata, double valor, const Campos& outros = {}) {
    return Com({{"EMPRESA", I(1)},
                {"REVENDA", I(1)},
                {"TITULO", I(titulo)},
                {"DUPLICATA", Dup(duplicata)},
                {"CLIENTE", I(kCliente)},
                {"TIPO", S(tipo)},
                {"STATUS", S("EM")},
                {"VAL_TITULO", D(valor)},
                {"OPERACAO", I(kVenda)},
                {"PAGAR_RECEBER", S("R")}},
               outros);
}

inline void Pagamento(dms::db::Connection& db, const std::string& tipo, int titulo, int duplicata, double valor,
                      int numero = 1, long long cliente = kCliente) {
    Insere(db, "FIN_TITULO_PAGAMENTO",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"TITULO", I(titulo)},
            {"DUPLICATA", Dup(duplicata)},
            {"CLIENTE", I(cliente)},
            {"TIPO", S(tipo)},
            {"NRO_PAGAMENTO", I(numero)},
            {"VAL_PAGAMENTO", D(valor)}});
}

// Two card titles of the sale's card condition: 100.00 open, and 80.00 of
// which 30.00 is paid (50.00 open, partly paid); and titles the card
// loader must pass over.
inline void TitulosCartaoDaVenda(dms::db::Connection& db) {
    Venda(db);
    CondicaoVenda(db, 96500, "T", 180, {{"TIPO_CARTAO", S("C")}});
    CondicaoVenda(db, 96501, "T", 40, {{"TIPO_CARTAO", S("D")}});
    Insere(db, "FIN_TITULO", Titulo("CT", 96500, 1, 100, {{"CONDICAO", I(96500)}, {"TIPO_COBRANCA", S("C")}}));
    Insere(db, "FIN_TITULO", Titulo("CT", 96500, 2, 80, {{"CONDICAO", I(96500)}, {"STATUS", S("PP")}}));
    Pagamento(db, "CT", 96500, 2, 30);
    // A debit-card title, a cancelled one and one of a costing formula.
    Insere(db, "FIN_TITULO", Titulo("CT", 96501, 1, 40, {{"CONDICAO", I(96501)}}));
    Insere(db, "FIN_TITULO", Titulo("CT", 96500, 3, 70, {{"CONDICAO", I(96500)}, {"STATUS", S("CA")}}));
    Insere(db, "FIN_TITULO", Titulo("CT", 96500, 4, 60, {{"CONDICAO", I(96500)}, {"ORIGEM_FORMULA_CUSTEIO", I(1)}}));
}

class FinanceiroDevolucaoTest : public SuiteFinanceiro<FinanceiroDevolucaoTest> {
public:
    static void PreparaModulo(Modulo& m, dms::db::Connection&) {
        Reinicia(m);
        SemRetencoes(m);
    }

protected:
    // Runs f with a fresh return object on the session's module, inside a
    // transaction that is rolled back afterwards. The note and condition go
    // into the copies.
    static void NaDevolucao(const std::function<void(Modulo&, Devolucao&, dms::db::Connection&)>& f,
                            const Campos& nota = Nota(), const Campos& condicao = Condicao(),
                            const std::vector<int>& dias = {30}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            m.DataDevolucao = DataRetorno();
            m.NotaDevolucao = kRetorno;
            m.ValorAdTroco = 0;
            m.cdsInformacaoNota.Preenche({Linha(nota)});
            m.cdsCondicoesNota.Preenche({Linha(condicao)});
            std::vector<dms::db::Row> parcelas;
            for (int d : dias) parcelas.push_back(Linha({{"QUANTIDADE_DIAS", I(d)}, {"PERAMORTIZA", D(100)}}));
            m.cdsCondicaoDias.Preenche(parcelas);
            Devolucao devolucao(m);
            f(m, devolucao, db);
        });
    }
};

}  // namespace devolucao_teste
