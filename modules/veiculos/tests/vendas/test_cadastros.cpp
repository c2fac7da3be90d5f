// The vehicle registry and query modules: the next return number, strict
// and lenient key marking, and a customer's vehicles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vendas_teste.h"

namespace {

using Json = nlohmann::json;

constexpr const char* kBD = "TdmVeiculoBDServer";
constexpr const char* kCon = "TdmConVeiculoServer";

class CadastrosTest : public vendas_teste::VendasSuite {
protected:
    static std::unique_ptr<dms::client::Client> SessaoCadastros() {
        auto c = Session({{kBD}, {kCon}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    static std::vector<std::string> Flags(const dms::client::DataPacket& p, const std::string& campo) {
        for (const auto& f : p.fields)
            if (f.name == campo) return f.flags;
        return {"<absent>"};
    }
};

TEST_F(CadastrosTest, NextReturnNumberOfANegotiation) {
    auto c = SessaoCadastros();
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 1}), 1);
    for (int s : {1, 2, 5})
        Executa(*c, "insert into VEI_RETORNO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, SEQUENCIA, TIPO_RETORNO) values "
                    "(1, 1, 987, 1, " + std::to_string(s) + ", 'F')");
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 1}), 6);
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 2}), 1);
}

TEST_F(CadastrosTest, TheRegistryModuleDemandsItsKeysTheQueryModuleMarksWhatItFinds) {
    auto c = SessaoCadastros();
    EXPECT_THROW(c->GetRecords(kBD, "dspBolsaVeiculos", Json::object(),
                               std::string("select EMPRESA, SITUACAO from VEI_BOLSA_VEICULO")),
                 dms::client::ServerError);
    const auto bolsa = c->GetRecords(kBD, "dspBolsaVeiculos", Json::object(),
                                     std::string("select EMPRESA, PLACA, SITUACAO from VEI_BOLSA_VEICULO"));
    EXPECT_EQ(Flags(bolsa, "PLACA"), (std::vector<std::string>{"update", "where", "key"}));
    EXPECT_EQ(Flags(bolsa, "SITUACAO"), (std::vector<std::string>{"update"}));

    const auto filtro = c->GetRecords(kCon, "dspFiltroTipos", Json::object(),
                                      std::string("select EMPRESA, DESCRICAO from VEI_FILTRO_TIPOS"));
    EXPECT_EQ(Flags(filtro, "EMPRESA"), (std::vector<std::string>{"update", "where", "key"}));
    EXPECT_EQ(Flags(filtro, "CODIGO"), (std::vector<std::string>{"<absent>"}));
}

TEST_F(CadastrosTest, ACustomersVehiclesFromRecordPoolAndAppraisal) {
    auto c = SessaoCadastros();
    for (const char* sql : {
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, PLACA) values (1, 'CHF8701', 'TAOS-HL', 'FIC8701')",
             "insert into OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) values ('CHF8701', 8701, 'S')",
             "insert into VEI_BOLSA_VEICULO (EMPRESA, PLACA, MODELO, PROPRIETARIO, KILOMETRAGEM) values "
             "(1, 'BOL8701', 'GOLF-GTI', 8701, 42000)",
             "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, PLACA, CLIENTE, KILOMETRAGEM) values (1, 8701, 'AVA8701', "
             "8701, 15000)",
         })
        Executa(*c, sql);
    const auto p = c->GetRecords(kCon, "dspFichaCliente", {{"Cliente", 8701}, {"Proprietario", 8701}, {"Cliente1", 8701}});
    std::vector<std::string> linhas;
    std::size_t placa = 0, cadastro = 0, km = 0;
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name == "PLACA") placa = i;
        if (p.fields[i].name == "CADASTRO") cadastro = i;
        if (p.fields[i].name == "KILOMETRAGEM") km = i;
    }
    for (const auto& r : p.rows)
        linhas.push_back(std::string(std::get<std::string_view>(r[placa])) + "|" +
                         std::string(std::get<std::string_view>(r[cadastro])) + "|" +
                         std::to_string(std::get<std::int64_t>(r[km])));
    std::sort(linhas.begin(), linhas.end());
    EXPECT_EQ(linhas, (std::vector<std::string>{"AVA8701|Avaliação|15000", "BOL8701|Bolsa|42000", "FIC8701|Ficha|0"}));
}

}  // namespace
