// The suite's fixture (financeiro_teste.h): the session of company 1,
// branch 1 (state SP), user 1. The tax-guide steps run on that session's
// module inside a transaction with the registry below, rolled back after
// each test, with the invoice placed in the module's copy as the integration
// entry loads it.
//
// The registry the tests share: the tax authorities of SP (customer 96101)
// and MG (96102) as suppliers of their states (RJ has none); conditions 96101
// (processing date + 30 days, bank 341), 96102 (entry date, no days, no
// bank) and 96103 (document date + 10 days, bank 237); origins 96101 (no
// forecast) and 96102 (forecast payables); the branch's switches of every
// guide on, the guides' condition and origin 96101 on both sides.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "financeiro_teste.h"

namespace guias_teste {

using namespace financeiro_teste;

constexpr long long kFazendaSP = 96101;
constexpr long long kFazendaMG = 96102;

// The registry described at the top of this file.
inline void Cadastros(dms::db::Connection& db) {
    // The authorities (customer, name, forecast payables).
    struct Autoridade {
        long long cliente;
        const char* nome;
        const char* previsao;
    };
    for (const Autoridade& a : {Autoridade{kFazendaSP, "Secretaria da Fazenda de São Paulo", "N"},
                                Autoridade{kFazendaMG, "Secretaria da Fazenda de Minas Gerais", "S"}})
        Grava(db, "FAT_CLIENTE",
              {{"CLIENTE", I(a.cliente)},
               {"NOME", S(a.nome)},
               {"FISJUR", S("J")},
               {"TIPOCLI", S("N")},
               {"TITULO_PREVISAO", S(a.previsao)}},
              "CLIENTE");
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = :F where UF = 'SP'", {{"F", kFazendaSP}});
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = :F where UF = 'MG'", {{"F", kFazendaMG}});
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = null where UF = 'RJ'");
    const std::vector<std::pair<int, std::string>> condicoes{{96101, "P"}, {96102, "E"}, {96103, "D"}};
    for (const auto& [condicao, base] : condicoes)
        Grava(db, "FAT_CONDICAO_PAGAMENTO",
              {{"EMPRESA", I(1)}, {"CONDICAO", I(condicao)}, {"TIPO_PAGTO", S("F")}, {"DTA_BASE_PAGAMENTO", S(base)}},
              "EMPRESA, CONDICAO");
    Exec(db, "delete from FAT_CONDICAO_DIAS where EMPRESA = 1 and CONDICAO between 96101 and 96103");
    Exec(db, "delete from FAT_REF_CONDICAO_BANCO where EMPRESA = 1 and CONDICAO between 96101 and 96103");
    // Days stored out of order: the first by days counts.
    for (const auto& [condicao, dias] : std::vector<std::pair<int, int>>{{96101, 60}, {96101, 30}, {96103, 10}})
        Exec(db,
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, :C, :D, 50)",
             {{"C", condicao}, {"D", dias}});
    for (const auto& [condicao, banco] : std::vector<std::pair<int, int>>{{96101, 341}, {96103, 237}})
        Exec(db, "insert into FAT_REF_CONDICAO_BANCO (EMPRESA, REVENDA, CONDICAO, BANCO) values (1, 1, :C, :B)",
             {{"C", condicao}, {"B", banco}});
    // The origins (code, description, forecast payables).
    struct Origem {
        int origem;
        const char* descricao;
        const char* previsao;
    };
    for (const Origem& o : {Origem{96101, "Tributos estaduais", "N"}, Origem{96102, "Tributos previstos", "S"}})
        Grava(db, "FIN_ORIGEM",
              {{"EMPRESA", I(1)},
               {"REVENDA", I(1)},
               {"ORIGEM", I(o.origem)},
               {"DES_ORIGEM", S(o.descricao)},
               {"GERAR_PREVISAO_PAGAR", S(o.previsao)}},
              "EMPRESA, REVENDA, ORIGEM");
    // The cross references of the guides' payables ("CP", "LC", collection
    // "S") for each bank and origin the tests use, posted under accounting
    // code 910 (1.1.04.001 / 2.1.01.001).
    Exec(db, "delete from FIN_REFCRUZADA where EMPRESA = 1 and REVENDA = 1 and REFCRUZADA between 96200 and 96299");
    int referencia = 96200;
    for (const Value& banco : {Nulo(), I(104), I(237), I(341)})
        for (const Value& origem : {Nulo(), I(96101), I(96102)})
            Exec(db,
                 "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, TIPO_COBRANCA, BANCO, "
                 "ORIGEM, CONTABIL_VALOR) values (1, 1, :Ref, 'CP', 'LC', 'S', :Banco, :Origem, 910)",
                 {{"Ref", ++referencia}, {"Banco", banco}, {"Origem", origem}});
    Parametros(db, {{"COND_PAGTO_ICMSST_DF_GNRE", I(96101)},
                    {"ORIGEM_ICMSST_DF_GNRE", I(96101)},
                    {"COND_PAGTO_ICMSST_ND_GNRE", I(96101)},
                    {"ORIGEM_PAGTO_ICMSST_ND_GNRE", I(96101)},
                    {"GERA_TITULO_PAGAR_DIFAL", S("S")},
                    {"GERA_TITULO_PAGAR_FCP", S("S")},
                    {"GERA_TIT_PAGAR_FCPST_ARECOLHER", S("N")},
                    {"GERA_TITULO_PAGAR_ICMS_ANTEC", S("S")},
                    {"CALCGERA_TIT_ICMSST_NAO_DESTAC", S("S")},
                    {"GERA_TITULO_PAGAR_ICMS_RAR", S("S")},
                    {"GERA_TITULO_PAGAR_FUNRURAL", S("S")},
                    {"DUPLICATA_PREVISAO", S("NN")}});
}

// An invoice header of operation (and invoice) Numero: 'E' an entry (parts
// purchase from 9410), 'S' an exit (parts sale to 9410), with the customer's
// state and the given amounts; the same invoice in the module's copy as the
// integration entry loads it (Copia overrides its columns).
inline void NovaNota(Modulo& m, dms::db::Connection& db, int Numero, char Tipo, const std::string& UF,
                     const Campos& Capa = {}, const Campos& Copia = {}) {
    Campos c{{"EMPRESA", I(1)},
             {"REVENDA", I(1)},
             {"NUMERO_NOTA_FISCAL", I(Numero)},
             {"SERIE_NOTA_FISCAL", S("1")},
             {"TIPO_TRANSACAO", S(Tipo == 'E' ? "PE1" : "PV1")},
             {"CONTADOR", I(0)},
             {"FATOPERACAO", I(Numero)},
             {"OPERACAO", I(Numero + 1000)},
             {"CLIENTE", I(9410)},
             {"DEPARTAMENTO", I(10)},
             {"USUARIO", I(1)},
             {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
             {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
             {"UF_CLIENTE", S(UF)}};
    for (const auto& [k, v] : Capa) c[k] = v;
    Grava(db, "FAT_MOVIMENTO_CAPA", c,
          "EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR");
    Campos n{{"TIPO", S(std::string(1, Tipo))},
             {"SUBTIPO_TRANSACAO", S("N")},
             {"NOTA_VEICULO", S("N")},
             {"NOTA_SERVICOS", S("N")},
             {"NUMERO_NOTA_FISCAL", I(Numero)},
             {"DEPARTAMENTO", I(10)},
             {"USUARIO", I(1)},
             {"OPERACAO", I(Numero + 1000)},
             {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
             {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
             {"PREVISAO", S("N")},
             {"ORIGEM", Nulo()},
             {"REVENDA_COMPROMISSO", Nulo()}};
    for (const auto& [k, v] : Copia) n[k] = v;
    m.cdsInformacaoNota.Preenche({Linha(n)});
    m.ParcelasProcessadas = 1;
}

// The tax-guide payables of an invoice (the titles to 9410 are the invoice's
// own payables), by supplier and duplicate.
inline std::vector<dms::db::Row> Guias(dms::db::Connection& db, int Numero) {
    return db
        .Query(
            "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = :Titulo and TIPO = 'CP' and "
            "CLIENTE <> 9410 order by CLIENTE, DUPLICATA",
            {{"Titulo", Numero}})
        .Rows();
}

// A tax's driver, as the integration calls it.
using Driver = bool (Modulo::*)(int, int, dms::transport::Callback*, dms::db::Connection*, const std::string&, int);

// Runs the driver for operation Numero from the first instalment; its answer.
inline bool Roda(Modulo& m, Driver d, int Numero, dms::transport::Callback* cb = nullptr) {
    m.ParcelasProcessadas = 1;
    return (m.*d)(1, 1, cb, nullptr, "INTERBASE", Numero);
}

class FinanceiroGuiasTest : public SuiteFinanceiro<FinanceiroGuiasTest> {
public:
    // The branch is in SP.
    static void AjustaSessao(Client& c) { c.Call(kAplicacao, "SetUFRevenda", {"SP"}); }
    // Each step finds the registry above in its transaction.
    static void PreparaModulo(Modulo& m, dms::db::Connection& db) {
        Reinicia(m);
        Cadastros(db);
    }
};

}  // namespace guias_teste
