// The fixture the suites of single consolidation steps share: a fresh
// embedded demo database with the suite's own rows, one direct connection
// to it, the general module of a session of company 1 over that connection,
// and a consolidation context holding an invoice's rows as the set-up reads
// them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"
#include "nota_entrada.h"

namespace dms::notaentrada::teste {

inline std::unique_ptr<db::Connection> AbreBanco(const std::string& database) {
    return testing::OpenDatabase(database);
}

// The general module of a session of company 1 and the given branch, with
// the suite's connection as the session's.
class GeralTeste : public TdmGeralServer {
public:
    GeralTeste(db::Connection& conexao, int revenda) : conexao_(conexao) {
        Aplicacao = std::make_shared<TAplicacao>();
        Aplicacao->SetEmpresa(1);
        Aplicacao->SetRevenda(revenda);
        Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 16));
    }

protected:
    db::Connection* SessionConnection() override { return &conexao_; }

private:
    db::Connection& conexao_;
};

inline const std::vector<std::string> kChaveNota{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                                 "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// The key of invoice (1, revenda, numero, serie, tipo, 1) in the context, and
// its header, item and IBS/CBS rows, its transaction type and its branch.
inline void CarregaNota(ContextoNotaEntrada& ctx, int revenda, int numero, const std::string& serie,
                        const std::string& tipo) {
    db::Connection& conexao = ctx.conexao;
    ctx.empresa = 1;
    ctx.revenda = revenda;
    ctx.numeroNota = numero;
    ctx.serieNota = serie;
    ctx.tipoTransacao = tipo;
    ctx.contador = 1;
    const db::Params chave{{"Empresa", 1}, {"Revenda", revenda}, {"Numero", numero}, {"Serie", serie}, {"Tipo", tipo}};
    const std::string onde =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and "
        "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = 1";
    ctx.nota = RegistroNota("FAT_MOVIMENTO_CAPA", kChaveNota,
                            conexao.Query("select * from FAT_MOVIMENTO_CAPA" + onde, chave).SingleRow());
    auto chaveItem = kChaveNota;
    chaveItem.push_back("ORDEM");
    for (const db::Row& r : conexao.Query("select * from FAT_MOVIMENTO_ITEM" + onde + " order by ORDEM", chave).Rows())
        ctx.itens.emplace_back("FAT_MOVIMENTO_ITEM", chaveItem, r);
    auto chaveImpostos = kChaveNota;
    chaveImpostos.push_back("ORDEM_ITEM");
    for (const db::Row& r : conexao.Query("select * from FAT_MOVIMENTO_IMPOSTOS" + onde, chave).Rows())
        ctx.impostosItem.emplace(r["ORDEM_ITEM"].AsInteger(), RegistroNota("FAT_MOVIMENTO_IMPOSTOS", chaveImpostos, r));
    ctx.tipoTransacaoRow = RegistroNota(
        "FAT_TIPO_TRANSACAO", {"EMPRESA", "TIPO_TRANSACAO"},
        conexao.Query("select * from FAT_TIPO_TRANSACAO where EMPRESA = 1 and TIPO_TRANSACAO = :Tipo", {{"Tipo", tipo}})
            .SingleRow());
    ctx.revendaRow = RegistroNota(
        "GER_REVENDA", {"EMPRESA", "REVENDA"},
        conexao.Query("select * from GER_REVENDA where EMPRESA = 1 and REVENDA = :Revenda", {{"Revenda", revenda}})
            .SingleRow());
}

// The suite: the demo database with the suite's rows, and the suite's own
// connection to it for the steps and for reading back what they wrote.
class SuiteConsolidacao : public testing::ModuleSuite {
public:
    static void SetUpTestSuite(const std::vector<std::string>& linhas) {
        ModuleSuite::SetUpTestSuite([&linhas](const std::string& database) { RunStatements(database, linhas); });
        conexao_ = AbreBanco(DatabaseFile());
    }
    static void TearDownTestSuite() {
        if (conexao_) conexao_->Close();
        conexao_.reset();
        ModuleSuite::TearDownTestSuite();
    }

protected:
    static db::Connection& Banco() { return *conexao_; }
    // A column's number, null read as 0.
    static double V(const db::Row& r, const char* coluna) { return r[coluna].IsNull() ? 0.0 : r[coluna].AsFloat(); }

private:
    inline static std::unique_ptr<db::Connection> conexao_;
};

}  // namespace dms::notaentrada::teste
