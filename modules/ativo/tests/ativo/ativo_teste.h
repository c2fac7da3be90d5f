// What the fixed-assets suites share: a session with the general and the
// fixed-assets modules, reads of single values, and the rows a test adds to
// the asset books (head office: company 1, branch 1; periods of 2026 closed
// up to May, June is period 6).
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace dms::ativo::teste {

using Json = nlohmann::json;

inline constexpr const char* kAtivo = "TdmAtivoServer";

// The row helpers write straight to the tables with SQL, past the server methods under test, so a
// test can set up states those methods would not produce. Texts and dates are pasted between
// quotes as they come: they must hold no quote mark, and dates are written year first.
class AtivoSuite : public dms::testing::ModuleSuite {
protected:
    // A session of user 1 on the head office.
    static std::unique_ptr<client::Client> Sessao() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kAtivo}});
        // The module's methods take company and branch from the session, so these have to be set
        // before a test calls any of them.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        return c;
    }
    static Json Chama(client::Client& c, const std::string& metodo, Json params = Json::array()) {
        return Answer(c, kAtivo, metodo, std::move(params));
    }
    // A fatal assertion needs a function returning void and leaves just that function. After a
    // failed statement the test itself goes on, so the SQL is printed to explain the failures that
    // follow.
    static void Dml(client::Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // The query has to yield a single number; an answer that is not numeric makes get throw and
    // fails the test.
    static double Numero(client::Client& c, const std::string& sql) {
        return Chama(c, "ExecutaSQLFloat", {sql}).get<double>();
    }
    static std::string Texto(client::Client& c, const std::string& sql) {
        return Chama(c, "ExecutaSQLString", {sql}).get<std::string>();
    }
    // The filter goes directly after "where", so it cannot be empty. The count arrives as a
    // floating number and is cast back, which lets tests compare it with plain integers.
    static int Conta(client::Client& c, const std::string& tabela, const std::string& filtro) {
        return static_cast<int>(Numero(c, "select count(*) from " + tabela + " where " + filtro));
    }

    // An asset row: value, rate, patrimonial account and depreciation start
    // (both books).
    static void Bem(client::Client& c, int revenda, int bem, int agregado, double valor, double taxa = 10,
                    int conta = 100, const std::string& inicio = "2026-01-10", const std::string& especie = "1",
                    const std::string& local = "1") {
        // One value and one rate fill both books' columns, and inicio serves as acquisition date,
        // both depreciation starts and, at 08:00, the processing time. No book record is written:
        // a test that needs depreciation history adds it with Registro or RegistroSocietario.
        Dml(c,
            "insert into AFX_BEM (EMPRESA, REVENDA, BEM, AGREGADO, DES_BEM, DTA_AQUISICAO, TIPO_MOVIMENTO, "
            "DTA_INICIO_DEPRECIACAO, TAXA_DEPRECIACAO, VAL_ORIGINAL, VAL_ORIGINAL_COMPL, CONTA_PATRIMONIAL, "
            "CENTRO_CUSTO, LOCAL, ESPECIE, VAL_SOCIETARIO, VAL_RESIDUAL_SOCIETARIO, TAXA_DEPRECIACAO_SOCIETARIO, "
            "DTA_INICIO_DEPR_SOCIETARIO, DTA_PROCESSAMENTO) values (1, " +
                std::to_string(revenda) + ", " + std::to_string(bem) + ", " + std::to_string(agregado) + ", 'BEM " +
                std::to_string(bem) + "', '" + inicio + "', 1, '" + inicio + "', " + std::to_string(taxa) + ", " +
                std::to_string(valor) + ", 0, " + std::to_string(conta) + ", 10, " + local + ", " + especie + ", " +
                std::to_string(valor) + ", 0, " + std::to_string(taxa) + ", '" + inicio + "', '" + inicio +
                " 08:00:00')");
    }
    // A fiscal book record of branch 1.
    static void Registro(client::Client& c, int bem, int agregado, int periodo, int tipo, const std::string& data,
                         double valor, double acumulado, const std::string& ultima = "N",
                         const std::string& processamento = "", int revenda = 1) {
        // Sets the corrected value and the accumulated depreciation; the period's movements and
        // the complementary amounts are 0. The processing time defaults to noon of the record's
        // date, so a test that depends on the order of processing passes its own. The branch is 1
        // unless revenda says otherwise.
        Dml(c,
            "insert into AFX_DEPRECIACAO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, TIPO_REGISTRO, "
            "DTA_DEPRECIACAO, VAL_ORIGINAL_CORRIGIDO, VAL_DEPRECIACAO, VAL_CORRECAO, VAL_PIS, VAL_COFINS, "
            "VAL_DEPR_ACUM_CORRIGIDA, VAL_CORRECAO_DEPR, ULT_DEPRECIACAO, VAL_ORIG_CORR_COMPL, "
            "VAL_DEPRECIACAO_COMPL, VAL_CORRECAO_COMPL, VAL_PIS_COMPL, VAL_COFINS_COMPL, "
            "VAL_DEPR_ACUM_CORR_COMPL, VAL_CORRECAO_DEPR_COMPL, DTA_PROCESSAMENTO) values (1, " +
                std::to_string(revenda) + ", " + std::to_string(bem) + ", " + std::to_string(agregado) + ", " +
                std::to_string(periodo) + ", " + std::to_string(tipo) + ", '" + data + "', " + std::to_string(valor) +
                ", 0, 0, 0, 0, " + std::to_string(acumulado) + ", 0, '" + ultima + "', 0, 0, 0, 0, 0, 0, 0, '" +
                (processamento.empty() ? data + " 12:00:00" : processamento) + "')");
    }
    // A corporate book record of branch 1.
    static void RegistroSocietario(client::Client& c, int bem, int agregado, int periodo, int tipo,
                                   const std::string& data, double valor, double residual, double acumulado) {
        // The corporate counterpart of Registro, with a residual value. Branch, closing mark 'N'
        // and noon as processing time are fixed here.
        Dml(c,
            "insert into AFX_DEPRECIACAO_SOCIETARIO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, TIPO_REGISTRO, "
            "DTA_DEPRECIACAO, VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPRECIACAO, VAL_DEPR_ACUM, ULT_DEPRECIACAO, "
            "VAL_PIS, VAL_COFINS, DTA_PROCESSAMENTO) values (1, 1, " +
                std::to_string(bem) + ", " + std::to_string(agregado) + ", " + std::to_string(periodo) + ", " +
                std::to_string(tipo) + ", '" + data + "', " + std::to_string(valor) + ", " + std::to_string(residual) +
                ", 0, " + std::to_string(acumulado) + ", 'N', 0, 0, '" + data + " 12:00:00')");
    }
    // A disposal of branch 1 ("P" partial, "T" total).
    static void Baixa(client::Client& c, int bem, int agregado, int periodo, int contador, const std::string& tipo,
                      const std::string& data, int movimento = 4, double valor = 0, double complementar = 0,
                      const std::string& processamento = "") {
        // Period and date are independent arguments and are not checked against each other, so a
        // disposal dated in May can sit in period 6. The caller also picks the counter, which must
        // not repeat one already used for the same row. The corporate and sale values are 0.
        Dml(c,
            "insert into AFX_BAIXA (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, CONTADOR, PARCIAL_TOTAL, DTA_BAIXA, "
            "TIPO_MOVIMENTO, VAL_BAIXA, VAL_BAIXA_COMPL, VAL_BAIXA_SOCIETARIO, VAL_VENDA, DTA_PROCESSAMENTO) "
            "values (1, 1, " +
                std::to_string(bem) + ", " + std::to_string(agregado) + ", " + std::to_string(periodo) + ", " +
                std::to_string(contador) + ", '" + tipo + "', '" + data + "', " + std::to_string(movimento) + ", " +
                std::to_string(valor) + ", " + std::to_string(complementar) + ", 0, 0, '" +
                (processamento.empty() ? data + " 12:00:00" : processamento) + "')");
    }
    // A transfer of branch 1 to branch 2.
    static void Transferencia(client::Client& c, int bem, int agregado, int periodo, int contador,
                              const std::string& data, int movimento, const std::string& processamento = "") {
        // Writes the source's row alone: no destination asset, opening record or origin link comes
        // with it. The transferred amounts are not named in the insert, so they keep whatever the
        // table gives by default.
        Dml(c,
            "insert into AFX_TRANSFERENCIA (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, CONTADOR, "
            "DTA_TRANSFERENCIA, TIPO_MOVIMENTO, REVENDA_DESTINO, DTA_PROCESSAMENTO) values (1, 1, " +
                std::to_string(bem) + ", " + std::to_string(agregado) + ", " + std::to_string(periodo) + ", " +
                std::to_string(contador) + ", '" + data + "', " + std::to_string(movimento) + ", 2, '" +
                (processamento.empty() ? data + " 12:00:00" : processamento) + "')");
    }
};

}  // namespace dms::ativo::teste
