// The query of everything the bank's financing requests ask about a buyer
// and a vehicle, for a vehicle proposal or a financing simulation form.
#include <string>

#include "dms/icarros/icarros_metodos.h"

namespace dms {

namespace {

// The buyer's columns (4 to 42), the same for both origins.
constexpr const char* kColunasCliente =
    "CLI.CLIENTE, CLI.NOME, coalesce(CLI.E_MAIL_CASA, CLI.E_MAIL_TRABALHO) as E_MAIL, "
    "FPF.CPF, FPF.NOME_MAE, FPF.NOME_PAI, FPF.DTA_NASCIMENTO, FPF.IDENTIDADE, FPF.ORGAO_EXPEDIDOR_ID, FPF.SEXO, "
    "FPF.NACIONALIDADE, FPF.FORMACAO_ACADEMICA, "
    "CLI.PAIS_CELULAR, CLI.DDD_TELEFONE, CLI.TELEFONE, CLI.RAMAL, CLI.DDD_CELULAR, CLI.CELULAR, CLI.ENDERECO_MALA, "
    "CLI.CEP_ENTREGA, CLI.LOGRADOURO_ENTREGA, CLI.NUMERO_ENTREGA, CLI.COMPLEMENTO_ENTREGA, CLI.BAIRRO_ENTREGA, "
    "CLI.MUNICIPIO_ENTREGA, CLI.UF_ENTREGA, "
    "CLI.CEP_COBRANCA, CLI.LOGRADOURO_COBRANCA, CLI.NUMERO_COBRANCA, CLI.COMPLEMENTO_COBRANCA, CLI.BAIRRO_COBRANCA, "
    "CLI.MUNICIPIO_COBRANCA, CLI.UF_COBRANCA, "
    "FPF.ESTADO_CIVIL, FPF.OCUPACAO, PRF.DES_PROFISSAO as PROFISSAO, FPF.EMPREGO_ATUAL, FPF.DTA_ADMISSAO, "
    "FPF.VAL_RENDA_MENSAL, "
    "VEI.VEICULO, VEI.ID_VERSAO, ";

// The buyer as a natural person, with the description of the profession.
constexpr const char* kJuncaoPessoa =
    "join FAT_CLIENTE CLI on CLI.CLIENTE = %CLIENTE% "
    "join FAT_PESSOA_FISICA FPF on FPF.CLIENTE = CLI.CLIENTE "
    "left join FAT_PROFISSAO PRF on PRF.PROFISSAO = FPF.PROFISSAO ";

// A model with the name of its family's brand: alias M, brand column <M>_MARCA.
std::string JuncaoModelo(const std::string& m, const std::string& empresa, const std::string& modelo) {
    // Builds three joins whose aliases derive from m: "MDL" gives MDL for the model, MDLF for its
    // family and MDLB for the brand, so the caller reads the name as MDLB.NOME_MARCA. They are
    // left joins, so a vehicle without a model, family or brand keeps its row with nulls. The
    // arguments become part of the SQL text; the calls here pass fixed aliases and column names,
    // and values belong in the parameters.
    return "left join VEI_MODELO " + m + " on " + m + ".EMPRESA = " + empresa + " and " + m + ".MODELO = " + modelo +
           " left join VEI_FAMILIA " + m + "F on " + m + "F.EMPRESA = " + m + ".EMPRESA and " + m +
           "F.FAMILIA = " + m + ".FAMILIA left join GER_MARCA " + m + "B on cast(" + m +
           "B.MARCA as varchar(10)) = " + m + "F.MARCA ";
}

// Each search starts again from the beginning, so valor must not contain marca and marca must not
// be empty, otherwise the loop would not end.
std::string Substitui(std::string texto, const std::string& marca, const std::string& valor) {
    for (std::size_t p; (p = texto.find(marca)) != std::string::npos;) texto.replace(p, marca.size(), valor);
    return texto;
}

}  // namespace

// Builds the query and its parameters without running it. Origin "P" is searched by company,
// dealership and proposal, origin "F" by sequence. For another origin the SQL stays empty, which
// LeDadosCredline turns into an error. Both branches must give the same column names, because the
// financing services read the row by name without asking where it came from.
TICarrosMetodosClass::ConsultaCredline TICarrosMetodosClass::MontaSQLCredline(int pEmpresa, int pRevenda,
                                                                              int pProposta, int pSequencia,
                                                                              const std::string& pOrigem) {
    ConsultaCredline c;
    // ID_CREDLINE is a typed null for both origins, so service 60, which reads this column as the
    // transaction's id, sends that id as null.
    const std::string inicio =
        "select cast(null as varchar(60)) as ID_CREDLINE, REV.CPFCNPJ_AUTORIZADO_CREDLINE, ";
    if (pOrigem == "P") {
        // Without a stock vehicle, the vehicle is the proposal-vehicle row's.
        const auto escolhe = [](const std::string& proposta, const std::string& estoque, const char* nome) {
            // With ANO_MODELO as the name this gives "case when VEI.VEICULO is null then
            // PVE.ANO_MODELO else FIS.ANO_MODELO end as ANO_MODELO". One test on the stock vehicle
            // decides the source of the whole set, so values of two vehicles are not mixed.
            return "case when VEI.VEICULO is null then " + proposta + " else " + estoque + " end as " + nome;
        };
        // A proposal without a stock vehicle counts as new ('N'). The buyer is found through the
        // proposal's contact, and the negotiation is the final one, or number 1 when none is
        // marked. Dealership, contact, customer and natural person are inner joins, so a buyer who
        // is not registered as a natural person gives no row at all; the vehicle, negotiation and
        // model joins are left joins and give nulls instead.
        c.sql = inicio + "PRO.PROPOSTA, " + kColunasCliente + escolhe("'N'", "VEI.NOVO_USADO", "NOVO_USADO") + ", " +
                escolhe("MVDB.NOME_MARCA", "MDLB.NOME_MARCA", "MARCA") + ", " +
                escolhe("MVD.ID_ICARROS", "MDL.ID_ICARROS", "ID_ICARROS") + ", " +
                escolhe("MVD.DES_MODELO", "MDL.DES_MODELO", "DES_MODELO") + ", " +
                escolhe("PVE.ANO_FABRICA", "FIS.ANO_FABRICACAO", "ANO_FABRICACAO") + ", " +
                escolhe("PVE.ANO_MODELO", "FIS.ANO_MODELO", "ANO_MODELO") + ", " +
                escolhe("MVD.MOLICAR", "MDL.MOLICAR", "MOLICAR") +
                ", NEG.QTD_PARCELAS as PRAZO, REV.EMPRESA, REV.REVENDA "
                "from VEI_PROPOSTA PRO "
                "join GER_REVENDA REV on REV.EMPRESA = PRO.EMPRESA and REV.REVENDA = PRO.REVENDA "
                "join CAC_CONTATO CON on CON.EMPRESA = PRO.EMPRESA and CON.REVENDA = PRO.REVENDA "
                "and CON.CONTATO = PRO.CONTATO " +
                Substitui(kJuncaoPessoa, "%CLIENTE%", "CON.CLIENTE") +
                "left join VEI_NEGOCIACAO NEG on NEG.EMPRESA = PRO.EMPRESA and NEG.REVENDA = PRO.REVENDA "
                "and NEG.PROPOSTA = PRO.PROPOSTA and NEG.NEGOCIACAO = coalesce(PRO.NEGOCIACAO_FINAL, 1) "
                "left join VEI_VEICULO VEI on VEI.EMPRESA = PRO.EMPRESA and VEI.VEICULO = PRO.VEICULO "
                "left join OFI_FICHA_SEGUIMENTO FIS on FIS.CHASSI = VEI.CHASSI " +
                JuncaoModelo("MDL", "VEI.EMPRESA", "VEI.MODELO") +
                "left join VEI_PROPOSTA_VEICULO PVE on PVE.EMPRESA = PRO.EMPRESA and PVE.REVENDA = PRO.REVENDA "
                "and PVE.PROPOSTA = PRO.PROPOSTA " +
                JuncaoModelo("MVD", "PVE.EMPRESA", "PVE.MODELO") +
                "where PRO.EMPRESA = :Empresa and PRO.REVENDA = :Revenda and PRO.PROPOSTA = :Proposta";
        // The names must match the placeholders in the where clause; pSequencia plays no part for
        // this origin.
        c.params = {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Proposta", pProposta}};
    } else if (pOrigem == "F") {
        // The form's sequence is returned under the name PROPOSTA. The model comes from the form
        // itself, even when a stock vehicle is linked. The years come from the vehicle's record
        // and fall back to the form's model year: with no record and a model year of 2020, both
        // manufacture and model year are 2020.
        c.sql = inicio + "FRM.SEQUENCIA as PROPOSTA, " + kColunasCliente +
                "FRM.NOVO_USADO, MDLB.NOME_MARCA as MARCA, MDL.ID_ICARROS, MDL.DES_MODELO, "
                "coalesce(FIS.ANO_FABRICACAO, FRM.ANO_MODELO) as ANO_FABRICACAO, "
                "coalesce(FIS.ANO_MODELO, FRM.ANO_MODELO) as ANO_MODELO, MDL.MOLICAR, FRM.PRAZO, "
                "REV.EMPRESA, REV.REVENDA "
                "from VEI_FORMACAO FRM "
                "join GER_REVENDA REV on REV.EMPRESA = FRM.EMPRESA and REV.REVENDA = FRM.REVENDA " +
                Substitui(kJuncaoPessoa, "%CLIENTE%", "FRM.CLIENTE") +
                "left join VEI_VEICULO VEI on VEI.EMPRESA = FRM.EMPRESA and VEI.VEICULO = FRM.VEICULO "
                "left join OFI_FICHA_SEGUIMENTO FIS on FIS.CHASSI = VEI.CHASSI " +
                JuncaoModelo("MDL", "FRM.EMPRESA", "FRM.MODELO") + "where FRM.SEQUENCIA = :Sequencia";
        // The sequence alone selects the form, so the company and dealership in the row are the
        // form's own and may differ from the ones the caller passed.
        c.params = {{"Sequencia", pSequencia}};
    }
    return c;
}

}  // namespace dms
