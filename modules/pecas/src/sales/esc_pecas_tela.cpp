// The counter-sale screen's header and the item description of the
// counter-sale module.
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/provider.h"
#include "dms/esc_pecas_server.h"
#include "kdt/strings.h"

namespace dms {

// Fills the counter-sale header for one contact of the session's company and branch, returning it
// through the caller's reference parameters. Salesperson and department work both ways: a stored
// code replaces the screen's, otherwise the screen's code is written to the database. The captions
// are looked up from the codes settled that way, so those two steps must come first. The quotation
// number and the freight payer keep the caller's values when no row is found. A separate lookup
// returns an item's description from its code alone.
void TdmEscPecasServer::PovoaEscPecas(int& pUsuarioOriginal, int& pCodigoVendedor, int& pCodigoDepartamento,
                                      int& pNroOrcamento, std::string& pedtVendedor, std::string& pedtDepartamento,
                                      std::string& pExpedicao, std::string& pFretePorConta,
                                      transport::Packet& oLcFormaPagamento, double& pvlrAdicional,
                                      bool& pUsaIntegracaoSAP, int pCodigoUsuVendedor, int pNrContato) {
    db::Connection& db = Db();
    // Without an application object both codes become 0, and the queries then run for company 0
    // and branch 0.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // These three keys serve most queries below; the updates copy the set before adding their own
    // names to it.
    const db::Params contato{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", pNrContato}};

    // 1. The user who opened the attendance.
    pUsuarioOriginal = db.Query(
                             "select USUARIO_ABRIU from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                             ":Revenda and CONTATO = :Contato",
                             contato)
                           .OptionalScalar<int>()
                           .value_or(0);

    // 2. The salesperson: the attendance's, or the screen's recorded on it.
    const int vendedor = db.Query(
                               "select VENDEDOR from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = "
                               ":Revenda and CONTATO = :Contato",
                               contato)
                             .OptionalScalar<int>()
                             .value_or(0);
    // A missing row arrives here as 0. With 12 stored and 7 on the screen, the caller gets 12 and
    // nothing is written; with 0 stored, 7 is kept and recorded together with the salesperson's
    // user code.
    if (vendedor > 0) {
        pCodigoVendedor = vendedor;
    } else {
        db::Params p = contato;
        p.Add("Vendedor", pCodigoVendedor);
        p.Add("Usuario", pCodigoUsuVendedor);
        db.Execute(
            "update OFI_ATENDIMENTO set VENDEDOR = :Vendedor, USUARIO = :Usuario where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and CONTATO = :Contato",
            p);
    }

    // 3. The department: the contact's, or the screen's recorded on it.
    const int departamento = db.Query(
                                   "select DEPARTAMENTO from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                                   ":Revenda and CONTATO = :Contato",
                                   contato)
                                 .OptionalScalar<int>()
                                 .value_or(0);
    // The same rule as for the salesperson, but the code lives on the contact row and no user is
    // recorded with it.
    if (departamento > 0) {
        pCodigoDepartamento = departamento;
    } else {
        db::Params p = contato;
        p.Add("Departamento", pCodigoDepartamento);
        db.Execute(
            "update CAC_CONTATO set DEPARTAMENTO = :Departamento where EMPRESA = :Empresa and REVENDA = "
            ":Revenda and CONTATO = :Contato",
            p);
    }

    // 4. Captions.
    pedtVendedor.clear();
    // Uses the code settled in step 2, so code 12 gives "12 - " followed by its name. An unknown
    // code leaves the caption empty because it was cleared just before.
    if (auto nome = db.Query("select NOME from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                             "VENDEDOR = :Vendedor",
                             {{"Empresa", empresa}, {"Revenda", revenda}, {"Vendedor", pCodigoVendedor}})
                        .FirstRow())
        pedtVendedor = std::to_string(pCodigoVendedor) + " - " + (*nome)["NOME"].AsString();
    pedtDepartamento.clear();
    // This default stands when the department is not found or its EXPEDICAO is null.
    pExpedicao = "N";
    if (auto d = db.Query("select NOME, EXPEDICAO from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and DEPARTAMENTO = :Departamento",
                          {{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", pCodigoDepartamento}})
                     .FirstRow()) {
        pedtDepartamento = std::to_string(pCodigoDepartamento) + " - " + (*d)["NOME"].AsString();
        // Trailing blanks are cut, so a padded "S  " reaches the caller as "S".
        if (!(*d)["EXPEDICAO"].IsNull()) pExpedicao = kdt::TrimRight((*d)["EXPEDICAO"].AsString());
    }

    // 5. The attendance's first quotation.
    if (auto orcamento = db.Query("select NRO_ORCAMENTO from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda and CONTATO = :Contato order by NRO_ORCAMENTO",
                                  contato)
                             .FirstRow())
        pNroOrcamento = (*orcamento)["NRO_ORCAMENTO"].AsInteger();

    // 6. Payment forms.
    oLcFormaPagamento.value = FindProvider("dspFormaPagto")
                                  ->GetRecords({{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", pNrContato}});

    // 7. Additional values of the counter attendance.
    pvlrAdicional = 0;
    // Only the row with origin 'P' counts. Without one, the total stays 0 and the caller's freight
    // payer is left as it was.
    if (auto a = db.Query("select VAL_FRETE, VAL_EMBALAGEM, VAL_SEGURO, VAL_ENCARGOS_FINANCEIROS, FRETE_POR_CONTA "
                          "from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                          ":Contato and ORIGEM = 'P'",
                          contato)
                     .FirstRow()) {
        // Freight 10, packing 2.5, insurance 0 and financial charges 1.5 give 14.
        pvlrAdicional = (*a)["VAL_FRETE"].AsFloat() + (*a)["VAL_EMBALAGEM"].AsFloat() + (*a)["VAL_SEGURO"].AsFloat() +
                        (*a)["VAL_ENCARGOS_FINANCEIROS"].AsFloat();
        pFretePorConta = (*a)["FRETE_POR_CONTA"].AsString();
    }

    // 8. SAP integration of the company.
    pUsaIntegracaoSAP =
        kdt::Trim(db.Query("select INTEGRACAO_SAP from GER_EMPRESA where EMPRESA = :Empresa", {{"Empresa", empresa}})
                      .OptionalScalar<std::string>()
                      .value_or("")) == "S";
}

// The item code is the whole key, with no company or branch. An unknown item gives an empty
// string, so the caller cannot tell it from an item whose description is blank.
std::string TdmEscPecasServer::Descricao_Item(int IEstoque) {
    return Db()
        .Query("select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = :Item_Estoque",
               {{"Item_Estoque", IEstoque}})
        .OptionalScalar<std::string>()
        .value_or("");
}

}  // namespace dms
