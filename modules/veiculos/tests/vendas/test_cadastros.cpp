// The vehicle registry and query modules: the next return number, strict
// and lenient key marking, and a customer's vehicles.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vendas_teste.h"

namespace {

using Json = nlohmann::json;

// These names go both into Session, which opens the modules, and into the later calls that address
// them.
constexpr const char* kBD = "TdmVeiculoBDServer";
constexpr const char* kCon = "TdmConVeiculoServer";

// Each test writes under numbers of its own (proposal 987, the three customers ending in 8701,
// 8909 and 0198, and 87391 with 87392 for the Ford rows). A new test should take another range, so
// that its rows do not enter these counts and comparisons.
class CadastrosTest : public vendas_teste::VendasSuite {
protected:
    // Company 1 and branch 1 are set on the session because calls such as BuscaSequenciaRetorno
    // pass neither, while the rows the tests insert carry both.
    static std::unique_ptr<dms::client::Client> SessaoCadastros() {
        auto c = Session({{kBD}, {kCon}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // Takes the first field of that name. The vectors are later compared whole, so the order of
    // the flags counts as well as their presence.
    static std::vector<std::string> Flags(const dms::client::DataPacket& p, const std::string& campo) {
        for (const auto& f : p.fields)
            if (f.name == campo) return f.flags;
        // A marker instead of an empty list, which would look the same as a column that is present
        // but has no flags.
        return {"<absent>"};
    }
    // The first row's value of each column, as text ("null" for none).
    static std::map<std::string, std::string> Linha(const dms::client::DataPacket& p) {
        std::map<std::string, std::string> linha;
        // Without this check, reading row 0 of an empty packet would be undefined behaviour.
        if (p.rows.empty()) return linha;
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            // A fresh stream per column with default formatting: a double shows six significant
            // digits, so 1250.0 gives "1250" but 1234567.0 would give "1.23457e+06". Expected
            // values must be written that way.
            std::ostringstream texto;
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    // The null cell is written out by hand, since the text a stream gives for
                    // nullptr_t is left to the library.
                    if constexpr (std::is_same_v<T, std::nullptr_t>) texto << "null";
                    else texto << v;
                },
                p.rows[0][i]);
            // If two columns share a name, the later one overwrites the earlier.
            linha[p.fields[i].name] = texto.str();
        }
        return linha;
    }
};

// The next number is the highest stored one plus 1, counted separately for each negotiation of a
// proposal.
TEST_F(CadastrosTest, NextReturnNumberOfANegotiation) {
    auto c = SessaoCadastros();
    // With no return stored yet, numbering starts at 1.
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 1}), 1);
    // The gap after 2 is deliberate: counting rows would give 4 and filling the gap would give 3,
    // so only highest plus one gives the 6 expected below.
    for (int s : {1, 2, 5})
        Executa(*c, "insert into VEI_RETORNO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, SEQUENCIA, TIPO_RETORNO) values "
                    "(1, 1, 987, 1, " + std::to_string(s) + ", 'F')");
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 1}), 6);
    // Negotiation 2 of the same proposal has no rows and still starts at 1, untouched by the 5
    // stored under negotiation 1.
    EXPECT_EQ(Answer(*c, kBD, "BuscaSequenciaRetorno", {987, 2}), 1);
}

TEST_F(CadastrosTest, TheRegistryModuleDemandsItsKeysTheQueryModuleMarksWhatItFinds) {
    auto c = SessaoCadastros();
    // PLACA, a key column, is missing from this select, so the registry module must refuse it with
    // an error instead of returning rows without a full key.
    EXPECT_THROW(c->GetRecords(kBD, "dspBolsaVeiculos", Json::object(),
                               std::string("select EMPRESA, SITUACAO from VEI_BOLSA_VEICULO")),
                 dms::client::ServerError);
    const auto bolsa = c->GetRecords(kBD, "dspBolsaVeiculos", Json::object(),
                                     std::string("select EMPRESA, PLACA, SITUACAO from VEI_BOLSA_VEICULO"));
    // A key column carries "where" and "key" besides "update"; SITUACAO, checked next, is plain
    // data and has "update" alone.
    EXPECT_EQ(Flags(bolsa, "PLACA"), (std::vector<std::string>{"update", "where", "key"}));
    EXPECT_EQ(Flags(bolsa, "SITUACAO"), (std::vector<std::string>{"update"}));

    // The query module accepts a select without CODIGO and still marks EMPRESA, the key column it
    // does find.
    const auto filtro = c->GetRecords(kCon, "dspFiltroTipos", Json::object(),
                                      std::string("select EMPRESA, DESCRICAO from VEI_FILTRO_TIPOS"));
    EXPECT_EQ(Flags(filtro, "EMPRESA"), (std::vector<std::string>{"update", "where", "key"}));
    // The column left out stays out: the module does not add it to the packet on its own.
    EXPECT_EQ(Flags(filtro, "CODIGO"), (std::vector<std::string>{"<absent>"}));
}

// Customer codes up to 14 digits: each customer sees his own vehicles and
// no other's (rows the demo may hold for the same customers are left out by
// plate).
TEST_F(CadastrosTest, ACustomersVehiclesFromRecordPoolAndAppraisal) {
    auto c = SessaoCadastros();
    // The codes need 64 bits, as 98765432000198 is far beyond a 32-bit integer. The suffix is the
    // last four digits of the code and makes plates and chassis unique; it also goes unquoted into
    // the SQL as the appraisal number, where 0198 is simply 198.
    const struct {
        std::int64_t cliente;
        const char* sufixo;
    } casos[] = {{8701, "8701"}, {12345678909, "8909"}, {98765432000198, "0198"}};
    // All three customers get their rows before any is queried, so a query that mixed customers up
    // would have foreign rows to return.
    for (const auto& k : casos) {
        const std::string cli = std::to_string(k.cliente), s = k.sufixo;
        for (const std::string& sql : {
                 "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, PLACA) values (1, 'CHF" + s +
                     "', 'TAOS-HL', 'FIC" + s + "')",
                 "insert into OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) values ('CHF" + s + "', " +
                     cli + ", 'S')",
                 "insert into VEI_BOLSA_VEICULO (EMPRESA, PLACA, MODELO, PROPRIETARIO, KILOMETRAGEM) values (1, 'BOL" +
                     s + "', 'GOLF-GTI', " + cli + ", 42000)",
                 "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, PLACA, CLIENTE, KILOMETRAGEM) values (1, " + s +
                     ", 'AVA" + s + "', " + cli + ", 15000)",
             })
            Executa(*c, sql);
    }
    for (const auto& k : casos) {
        SCOPED_TRACE(k.cliente);
        const std::string s = k.sufixo;
        // The provider takes the customer under three parameter names, and all must hold the same
        // code for the three sources to speak of one person.
        const auto p = c->GetRecords(kCon, "dspFichaCliente",
                                     {{"Cliente", k.cliente}, {"Proprietario", k.cliente}, {"Cliente1", k.cliente}});
        std::vector<std::string> linhas;
        // Positions are looked up by column name, so the order of the provider's columns does not
        // matter.
        std::size_t placa = 0, cadastro = 0, km = 0;
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            if (p.fields[i].name == "PLACA") placa = i;
            if (p.fields[i].name == "CADASTRO") cadastro = i;
            if (p.fields[i].name == "KILOMETRAGEM") km = i;
        }
        for (const auto& r : p.rows) {
            const std::string texto(std::get<std::string_view>(r[placa]));
            // The filter keeps the plates of all three test customers, not just the current one. A
            // row of 8909 returned for 8701 therefore survives it and breaks the comparison, while
            // demo rows are dropped.
            bool nossa = false;
            for (const auto& o : casos)
                for (const char* tipo : {"AVA", "BOL", "FIC"}) nossa = nossa || texto == tipo + std::string(o.sufixo);
            if (!nossa) continue;
            // std::get throws if the cell holds another type, so the mileage must arrive as an
            // integer and not as null, even for the record row, whose insert gives none and which
            // is expected as 0.
            linhas.push_back(texto + "|" + std::string(std::get<std::string_view>(r[cadastro])) + "|" +
                             std::to_string(std::get<std::int64_t>(r[km])));
        }
        // Sorting frees the check from the order of the rows; AVA, BOL and FIC then stand in the
        // order expected below.
        std::sort(linhas.begin(), linhas.end());
        EXPECT_EQ(linhas, (std::vector<std::string>{"AVA" + s + "|Avaliação|15000", "BOL" + s + "|Bolsa|42000",
                                                    "FIC" + s + "|Ficha|0"}));
    }
}

// The Ford programme exports: one action each, with the fallbacks and codes
// the export files carry.
TEST_F(CadastrosTest, FordExportsReadOneActionWithItsSaleData) {
    auto c = SessaoCadastros();
    // The rows hold decoys. Only the payments of final negotiation 2 count, 1000 + 250 = 1250, not
    // the 99999 of negotiation 1. The forwarded seller 87391 supplies the VF-ENC code, but the
    // vehicle's seller 87392 supplies name and CPF. Two delivery entries for one vehicle give
    // QTD_AG 2. Branch 7 may already have parameters, hence the update or insert.
    for (const char* sql : {
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, CLIENTE_FORD, E_MAIL_TRABALHO, LOGRADOURO_COBRANCA, "
             "NUMERO_COBRANCA, MUNICIPIO_ENTREGA, MUNICIPIO_COBRANCA) values (87391, 'Ana Ford', 'O', 'CF87391', "
             "'ana@trabalho.example', 'Rua da Cobranca', '12', 'Curitiba', 'Londrina')",
             "insert into FAT_PESSOA_FISICA (CLIENTE, CPF, ESTADO_CIVIL, IDENTIDADE) values (87391, '11144477735', 3, "
             "'RG87391')",
             "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, CPF, USUARIO, VENDEDOR_FORDFACIL) values "
             "(1, 1, 87391, 'Vendedor Encaminhado', '52998224725', 87391, 'VF-ENC')",
             "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, CPF) values (1, 1, 87392, 'Vendedor Veiculo', "
             "'39053344705')",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE, DES_CONTATO, USUARIO_ENCAMINHADO, "
             "ATIVIDADE_FORD) values (1, 1, 87391, 87391, 'Contato Ford', 87391, 'ATV1')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO_FINAL, PEDIDO_FORD) values "
             "(1, 1, 87391, 2, 'PF87391')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO) values "
             "(1, 1, 87391, 2, 1, 1000)",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO) values "
             "(1, 1, 87391, 2, 2, 250)",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO) values "
             "(1, 1, 87391, 1, 1, 99999)",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, EMPRESA_VENDEDOR_VEICULO, VENDEDOR_VEICULO, "
             "NUMERO_NOTA_VENDA_DIRETA, SERIE_NOTA_FISCAL_VENDA_DIRETA) values (1, 87391, '9BFZZZ87391', 1, 87392, "
             "4455, 'VD')",
             "insert into VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, PROPOSTA, VEICULO, REVENDA_ENTREGA) values "
             "(1, 1, 87391, 87391, 7)",
             "insert into VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, PROPOSTA, VEICULO, REVENDA_ENTREGA) values "
             "(1, 1, 87392, 87391, 7)",
             "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, NUMERO_DN) values (1, 7, '07391') "
             "matching (EMPRESA, REVENDA)",
             "insert into FOR_FORD_FACIL (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, PROPOSTA, VEICULO, TIPO_REMESSA) "
             "values (1, 1, 87391, 1, 87391, 87391, 'N')",
             "insert into FOR_FORD_SEIS (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, VEICULO) values (1, 1, 87391, 1, "
             "87391)",
         })
        Executa(*c, sql);

    struct Caso {
        const char* provedor;
        // Only the listed columns are compared; others the provider returns are ignored here.
        std::map<std::string, std::string> esperado;
    };
    const std::vector<Caso> casos{
        {"dspConFordFacil",
         {{"TIPO_REMESSA", "N"}, {"CHASSI", "9BFZZZ87391"}, {"CLIENTE_FORD", "CF87391"}, {"ATIVIDADE_FORD", "ATV1"},
          {"FISJUR", "1"}, {"FISJUR_FJ", "F"}, {"ESTADO_CIVIL", "C"}, {"ID_INSCEST", "RG87391"},
          {"PEDIDO_FORD", "PF87391"}, {"VENDEDOR_FORDFACIL", "VF-ENC"}, {"DESCRICAO", "Contato Ford"},
          {"VAL_PEDIDO", "1250"}, {"NUMERO_NOTA_FISCAL", "null"}}},
        {"dspConFordSEIS",
         {{"CHASSI", "9BFZZZ87391"}, {"NOME_VENDEDOR", "Vendedor Veiculo"}, {"CPF_VENDEDOR", "39053344705"},
          {"VENDEDOR", "VF-ENC"}, {"NUMERO_NOTA_FISCAL", "4455"}, {"SERIE_NOTA_FISCAL", "VD"}, {"NOME", "Ana Ford"},
          {"CPF", "11144477735"}, {"FISJUR", "1"}, {"FISJUR_FJ", "F"}, {"LOGRADOURO", "Rua da Cobranca"},
          {"NUMERO_LOGRADOURO", "12"}, {"MUNICIPIO", "Curitiba"}, {"EMAIL", "ana@trabalho.example"}, {"QTD_AG", "2"},
          {"DN_ENTREGA", "07391"}}},
    };
    // These four values identify one action, and the same set serves both providers.
    const Json params{{"Empresa", 1}, {"Revenda", 1}, {"Contato", 87391}, {"Providencia", 1}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.provedor);
        const auto p = c->GetRecords(kBD, caso.provedor, params);
        // Stops here unless there is exactly one row: the several payments and delivery entries
        // must not multiply it, and Linha reads only the first.
        ASSERT_EQ(p.rows.size(), 1u);
        const auto linha = Linha(p);
        // A missing column shows as "(sem coluna)", which keeps it apart from a column whose value
        // is null.
        for (const auto& [coluna, valor] : caso.esperado)
            EXPECT_EQ(linha.count(coluna) ? linha.at(coluna) : "(sem coluna)", valor) << coluna;
        // Exports only: no column is marked as a key.
        for (const auto& f : p.fields)
            EXPECT_EQ(std::count(f.flags.begin(), f.flags.end(), "key"), 0) << f.name;
    }
}

}  // namespace
