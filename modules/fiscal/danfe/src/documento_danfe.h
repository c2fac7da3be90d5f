// What the DANFE shows of an NF-e, read from its XML (NFe or nfeProc).
#pragma once

#include <string>
#include <vector>

namespace dms::danfe {

struct Endereco {
    std::string logradouro, numero, complemento, bairro, municipio, uf, cep, fone;
};

struct Item {
    std::string codigo, descricao, ncm, cst, cfop, unidade, infAdProd;
    double quantidade = 0, valorUnitario = 0, valorTotal = 0, desconto = 0;
    double bcIcms = 0, valorIcms = 0, valorIpi = 0, aliqIcms = 0, aliqIpi = 0, valorIcmsSt = 0;
};

struct Duplicata {
    std::string numero, vencimento;
    double valor = 0;
};

struct DocumentoDanfe {
    std::string chave;            // 44 digits
    std::string modelo, serie, numero, naturezaOperacao, tipoNf, dataEmissao, dataSaida, horaSaida;
    int ambiente = 1;             // tpAmb: 1 production, 2 homologation
    std::string protocolo, dataProtocolo;
    std::string emitNome, emitFantasia, emitCnpj, emitIe, emitIeSt;
    Endereco emitEndereco;
    std::string destNome, destDocumento, destIe;
    Endereco destEndereco;
    std::vector<Duplicata> duplicatas;
    std::string faturaNumero;
    double faturaOriginal = 0, faturaLiquido = 0;
    double vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vProd = 0, vFrete = 0, vSeg = 0, vDesc = 0, vOutro = 0,
           vIPI = 0, vNF = 0, vTotTrib = 0;
    std::string modFrete, transpNome, transpDocumento, transpIe, transpEndereco, transpMunicipio, transpUf;
    std::string volQuantidade, volEspecie, volMarca, volNumeracao;
    double pesoBruto = 0, pesoLiquido = 0;
    std::vector<Item> itens;
    std::string infCpl, infAdFisco;
};

// Raises std::runtime_error when the text is no XML or holds no infNFe of
// model 55.
DocumentoDanfe LeDocumentoDanfe(const std::string& xml);

}  // namespace dms::danfe
