// Managerial vehicle stock: the client's selection turned into fixed columns,
// one row per vehicle (the first row of each company, branch and chassis).
#include <vector>

#include "dms/relatorios_tessal_server.h"
#include "selecao.h"
#include "tabela.h"

namespace dms {

namespace {

using namespace relatorios;

// Builds the fixed layout of the packet. The base columns come in the same order on each call,
// whatever the client's select returns, and texts carry their maximum width.
std::vector<Coluna> ColunasDoEstoque(bool financeira) {
    std::vector<Coluna> c{
        {"EMPRESA", kInt},           {"REVENDA", kInt},           {"CHASSI", kTexto, 17},
        {"EMPRESA_NFENTRADA", kInt}, {"REVENDA_NFENTRADA", kInt}, {"VEICULO", kTexto, 20},
        {"ANO_FABRICACAO", kInt},    {"ANO_MODELO", kInt},        {"CATEGORIA", kInt},
        {"COMBUSTIVEL", kTexto, 1},  {"COR", kTexto, 10},         {"DEPARTAMENTO", kInt},
        {"DES_CATEGORIA", kTexto, 40}, {"DES_COMERCIALIZACAO", kTexto, 40}, {"DES_COR", kTexto, 40},
        {"DES_DEPARTAMENTO", kTexto, 40}, {"DES_MODELO", kTexto, 40}, {"DES_PACOTE", kTexto, 40},
        {"DES_SITUACAO", kTexto, 40}, {"DTA_ENTRADA", kData},     {"DTA_FAT_FABRICA", kData},
        {"DTA_VENDA", kData},        {"EDICAO", kTexto, 1},       {"FRETE_VENDA", kFloat},
        {"LOCALIZACAO", kTexto, 1},  {"MODELO", kTexto, 20},      {"DES_FAMILIA_GRUPO", kTexto, 40},
        {"NOVO_USADO", kTexto, 1},   {"NUMERO_NOTA_NFENTRADA", kFloat}, {"NUMERO_NOTA_NFSAIDA", kFloat},
        {"PACOTE", kTexto, 10},      {"PLACA", kTexto, 7},        {"PORTAS", kInt},
        {"PRECO_CONCESSIONARIA", kFloat}, {"PRECO_MINIMO_COMERCIALIZACAO", kFloat}, {"PRECO_PUBLICO", kFloat},
        {"QUILOMETRAGEM", kInt},     {"RESERVADO", kTexto, 1},    {"SITUACAO", kTexto, 2},
        {"TIPO_COMERCIALIZACAO", kTexto, 1}, {"VAL_CUSTO_CONTABIL", kFloat}, {"VAL_PRESENTE_VENDA", kFloat},
        {"VAL_SEGURO", kFloat},
    };
    // The finance columns go after the base ones, so the positions of the base columns are the
    // same with or without them.
    if (financeira) {
        c.insert(c.end(), {{"EMPRESA_FIN", kInt},
                           {"REVENDA_FIN", kInt},
                           {"TAXA_PRESTACOES", kFloat},
                           {"PRAZO", kInt},
                           {"FATOR_PRESTACOES", kFloat},
                           {"CODIGO_FIN", kInt},
                           {"TABELA_RETORNO", kTexto, 6}});
    }
    return c;
}

}  // namespace

// The table lives outside the try, so a packet is returned even after a failure, holding the rows
// added up to that point, with the reason in pErro.
transport::Packet TdmRelatoriosTessalServer::EstoqueGerencialVei(const std::string& pComando,
                                                                 const transport::ParamList& pParametros,
                                                                 const std::string& pFinanceira, std::string& pErro) {
    // pFinanceira is only tested for being empty; its text is not used any further here.
    relatorios::Tabela resultado(ColunasDoEstoque(!pFinanceira.empty()));
    resultado.DefineIndice("", "EMPRESA;REVENDA;CHASSI");
    try {
        db::Cursor selecao = AbreSelecao(pComando, pParametros);
        const relatorios::Selecao s("sdsAux5", selecao.Columns());
        while (selecao.Next()) {
            relatorios::Linha veiculo = relatorios::CopiaLinha(s, selecao.Values(), resultado);
            // The first row read for a key wins, so the order of the client's select matters: of
            // two rows for company 1, branch 2 and one chassis, the second is dropped even if its
            // other columns differ.
            if (!resultado.Contem(veiculo)) resultado.Adiciona(std::move(veiculo));
        }
    } catch (const std::exception& e) {
        // Assigned on failure only; after a good run pErro still holds what the caller passed in.
        pErro = e.what();
    }
    return transport::Packet{resultado.Pacote()};
}

}  // namespace dms
