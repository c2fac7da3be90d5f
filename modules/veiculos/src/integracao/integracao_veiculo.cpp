// IntegracaoVeiculo: an issued vehicle invoice carried into the vehicle,
// proposal and ownership records, then into customer care, the automakers'
// tables and the after-sales follow-up. Every write is one step of the step
// log; the caller commits or rolls back by the answer.
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/client_dataset.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/integra_veiculo_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/veiculo_estados.h"
#include "campos_linha.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;


// The customer's state: the billing one when its mailing address is the
// billing address (2), otherwise the delivery one.
std::string UFCliente(const std::optional<db::Row>& c) {
    // The state chosen here becomes part of the key of the fiscal cross-reference in
    // BuscaSituacao, so it influences the stock situation written on the vehicle.
    return Inteiro(c, "ENDERECO_MALA") == 2 ? Texto(c, "UF_COBRANCA") : Texto(c, "UF_ENTREGA");
}

// What the preparation gathers from the invoice and its neighbours.
struct Venda {
    int empresa = 0, revenda = 0;
    // invoice
    int numero = 0, contador = 0, contato = 0, usuario = 0, fatOperacao = 0;
    std::string serie, tipoTransacao, tipo, subtipo, codFinNfe, desTipoTransacao;
    // Kept as Value so that a missing date is written as NULL; the plain number in documento is
    // for date arithmetic and comparisons.
    Value dtaDocumento, dtaEntradaSaida;
    double documento = 0;  // the document date (0: none)
    long long cliente = 0;
    // branch
    std::string nomeFantasia, ufRevenda, marca, modeloFicha;
    // customers
    std::string ufCliente, nomeClienteContato;
    int categoria = 0;
    long long clienteContato = 0;
    // These two come from the contact and are used late: the first goes into the providence row,
    // the second is translated into a reason code for the CRM lead.
    int usuarioEncaminhadoOriginal = 0, motivoVenda = 0;
    // salesman
    int vendedor = 0;
    std::string nomeVendedor;
    // sale details
    std::optional<db::Row> dados;
    // vehicle
    std::string veiculo;
    // Written to the vehicle only when a subtype N invoice has a tipo other than S.
    double bonificacao = 0;
    // The whole row is kept because its columns are bound again later as they came, such as the
    // factory invoice date on the ownership record.
    std::optional<db::Row> veiculoRow;
    std::string chassi, novoUsado, modelo, ncm;
    int tributaVeiculo = 0, formula = 0;
    // proposal
    int proposta = 0, negociacao = 0, propostaFib = 0;
    // Compared with kAprovadaPeloFinanceiro to choose the proposal's situation after invoicing.
    std::string aprFinanceira;
    // dates of the run
    double processamento = 0;   // the processing date, no time
    double momento = 0;         // the processing date with the server's time of day
};

// The stock situation as written: an empty one (no fiscal cross-reference)
// is written empty, which the numeric column holds as NULL.
Value SituacaoOuVazia(const std::string& situacao) { return situacao.empty() ? Value() : Value::String(situacao); }

// Empty text means the server's current day. Callers treat the result as a day number without a
// time part and add kdt::Time() themselves where a moment is needed.
double DataProcessamento(const std::string& texto) {
    if (texto.empty()) return kdt::Date();
    return kdt::DiaDoTexto(texto);
}

}  // namespace

// Gathers the invoice and its neighbours into v, then writes vehicle, ownership and proposal
// through one of two branches chosen by subtype, and then runs the sections common to both. A
// failed step does not stop the ones after it, which still run and add their own numbers to
// SQL_Erros; only the follow-up at the end waits for a clean flag. Exceptions raised outside
// ExecutaPasso, by a query or by another module, leave this method, except in the two guarded
// lookups of the CRM lead.
bool TdmIntegraVeiculoServer::IntegracaoVeiculo(const Componente&, int PEmpresa, int PRevenda, int PFatOperacao,
                                                const std::string& PDataProcessamento,
                                                const std::string& PBancoDados,
                                                transport::Callback* cbPfMensagem) {
    // Must come first: it guarantees that dmVeiculoCompartilhadoServer is set before the next line
    // dereferences it.
    IniciaExecucao(PEmpresa, PRevenda, PBancoDados);
    TdmVeiculoCompartilhadoServer& fachada = *dmVeiculoCompartilhadoServer;
    int formaContato = 0;
    {
        // Read after IniciaExecucao has called LerParametro. If the dataset is closed or empty, or
        // lacks the field, formaContato stays 0, and that is what the providence row of step 216
        // receives.
        db::ClientDataSet& parametro = fachada.Cds("cdsParametro");
        if (parametro.Active() && !parametro.IsEmpty() && parametro.HasField("FORMA_CONTATO"))
            formaContato = parametro.FieldByName("FORMA_CONTATO").AsInteger();
    }

    // The invoice header; without it the run ends.
    const std::optional<db::Row> mov = LeMovimento(PEmpresa, PRevenda, PFatOperacao);
    // No step has run yet, so the client's message holds only the heading of the error text, with
    // no step number after it.
    if (!mov) {
        Transacionou = false;
        return TerminaExecucao(cbPfMensagem);
    }

    Venda v;
    v.empresa = PEmpresa;
    v.revenda = PRevenda;
    v.numero = Inteiro(mov, "NUMERO_NOTA_FISCAL");
    v.serie = Texto(mov, "SERIE_NOTA_FISCAL");
    v.tipoTransacao = Texto(mov, "TIPO_TRANSACAO");
    v.contador = Inteiro(mov, "CONTADOR");
    v.tipo = Texto(mov, "TIPO");
    v.subtipo = Texto(mov, "SUBTIPO_TRANSACAO");
    v.codFinNfe = Texto(mov, "COD_FIN_NFE");
    v.desTipoTransacao = Texto(mov, "DES_TIPO_TRANSACAO");
    v.contato = Inteiro(mov, "CONTATO");
    v.usuario = Inteiro(mov, "USUARIO");
    v.fatOperacao = Inteiro(mov, "FATOPERACAO");
    v.dtaDocumento = DataValor(mov, "DTA_DOCUMENTO");
    // The whole part of a date-time is the day and the fraction the time, so floor turns 45000.75
    // into 45000. A NULL date becomes 0, which later tests with documento > 0 read as no date.
    v.documento = v.dtaDocumento.IsNull() ? 0 : std::floor(v.dtaDocumento.AsDateTime());
    v.dtaEntradaSaida = DataValor(mov, "DTA_ENTRADA_SAIDA");
    v.cliente = Grande(mov, "CLIENTE");
    v.processamento = DataProcessamento(PDataProcessamento);
    // The invoice's full key, shared by many statements below. Note that :Tipo is the transaction
    // code, not v.tipo. Where a statement needs more parameters, a copy is extended, so this list
    // itself stays unchanged.
    const Params chaveNota{{"Empresa", PEmpresa},        {"Revenda", PRevenda},  {"Numero", v.numero},
                           {"Serie", v.serie},           {"Tipo", v.tipoTransacao}, {"Contador", v.contador}};

    // The branch, the contact, the customers, the salesman and the sale details.
    const std::optional<db::Row> revenda =
        Db().Query("select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .FirstRow();
    v.nomeFantasia = Texto(revenda, "NOME_FANTASIA");
    v.ufRevenda = Texto(revenda, "UF");
    v.marca = kdt::Trim(Texto(revenda, "MARCA"));
    v.modeloFicha = Texto(revenda, "MODELO_FICHA_INDIVIDUAL");
    // A member, not a local, so it is set anew on each run; situacaoDaNota reads it further down
    // when choosing the state.
    bPvUsarPctAcrescPartilha = Texto(revenda, "USAR_PER_ACRESCIMO_PARTILHA") == "S";
    // Decided here, where the branch's record model has just been read, and used only at step 219.
    const bool geraFicha = GeraFichaIndividual(v.modeloFicha, PEmpresa, v.tipoTransacao);

    const std::optional<db::Row> contato =
        Db().Query("select * from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}})
            .FirstRow();
    // The contact's customer can differ from the customer on the invoice. Ownership, post-sale
    // contact and customer classification follow this one, while the fiscal lookup follows the
    // invoice's.
    v.clienteContato = Grande(contato, "CLIENTE");
    v.usuarioEncaminhadoOriginal = Inteiro(contato, "USUARIO_ENCAMINHADO_ORIGINAL");
    v.motivoVenda = Inteiro(contato, "MOTIVO_VENDA");

    auto cliente = [&](long long codigo) {
        return Db().Query("select * from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", codigo}}).FirstRow();
    };
    // State and category are taken from the invoice's customer, because they are part of the
    // fiscal key; the contact's customer, read next, supplies only the name.
    const std::optional<db::Row> clienteNota = cliente(v.cliente);
    v.ufCliente = UFCliente(clienteNota);
    v.categoria = Inteiro(clienteNota, "CATEGORIA");
    const std::optional<db::Row> clienteContato = cliente(v.clienteContato);
    v.nomeClienteContato = Texto(clienteContato, "NOME");

    const std::optional<db::Row> vendedor =
        Db().Query("select VENDEDOR, NOME from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "USUARIO = :Usuario",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Usuario", v.usuario}})
            .FirstRow();
    // The salesman is found through the user who issued the invoice, within the same branch; his
    // name goes to the ownership record and his number to the vehicle.
    v.vendedor = Inteiro(vendedor, "VENDEDOR");
    v.nomeVendedor = Texto(vendedor, "NOME");

    // Additional sale data of the contact: insurance and licensing dates, financing terms, the
    // location and the presence indicator. Both branches use them.
    v.dados = Db().Query("select DTA_VEN_SEGURO, DTA_VEN_LICENCIAMENT, PERIODICIDADE_TROCA, PRAZO_FINANCIAMENTO, "
                         "LOCALIZACAO, INDICADOR_PRESENCA from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda and CONTATO = :Contato and ORIGEM = 'V'",
                         {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}})
                  .FirstRow();
    // A missing parameter row or a NULL counts as "N", so the change of salesman has to be
    // switched on explicitly.
    const std::string trocaVendedor =
        Db().Query("select TROCA_VENDEDOR_POSVENDA from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .OptionalScalar<std::string>()
            .value_or("N");

    // Step 199: the customer's post-sale salesman becomes the invoice's.
    if (v.tipo == "S" && v.subtipo == "N" && trocaVendedor == "S") {
        // The salesman the customer has now in a department marked 'T' of sector 'V'. Zero means
        // there is none, which later turns the update into an insert.
        const int atual =
            Db().Query("select first 1 CV.VENDEDOR from FAT_CLIENTE_VENDEDOR CV join GER_DEPARTAMENTO D on "
                       "D.EMPRESA = CV.EMPRESA and D.REVENDA = CV.REVENDA and D.DEPARTAMENTO = CV.DEPARTAMENTO "
                       "where CV.EMPRESA = :Empresa and CV.REVENDA = :Revenda and CV.CLIENTE = :Cliente and "
                       "D.IDENTIFICACAO = 'T' and D.SETOR = 'V'",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Cliente", v.clienteContato}})
                .OptionalScalar<int>()
                .value_or(0);
        // The left join keeps the invoice's salesman even when FAT_VENDEDOR has no row for him;
        // the test on the department below then decides whether the change goes on.
        const std::optional<db::Row> daNota =
            Db().Query("select first 1 NV.VENDEDOR, FV.DEPARTAMENTO from FAT_NOTAS_VENDEDOR NV left join FAT_VENDEDOR "
                       "FV on FV.EMPRESA = NV.EMPRESA and FV.REVENDA = NV.REVENDA and FV.VENDEDOR = NV.VENDEDOR "
                       "where NV.EMPRESA = :Empresa and NV.REVENDA = :Revenda and NV.NUMERO_NOTA_FISCAL = :Numero and "
                       "NV.SERIE_NOTA_FISCAL = :Serie and NV.TIPO_TRANSACAO = :Tipo and NV.CONTADOR = :Contador",
                       chaveNota)
                .FirstRow();
        const int novo = Inteiro(daNota, "VENDEDOR");
        const int departamento = Inteiro(daNota, "DEPARTAMENTO");
        if (novo != 0 && departamento != 0) {
            // Looks at every department of the branch, not only the post-sale one: if the customer
            // already has this salesman anywhere there, nothing is written, so no second row for
            // the same pair arises.
            const bool jaTem =
                Db().Query("select count(*) from FAT_CLIENTE_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda "
                           "and CLIENTE = :Cliente and VENDEDOR = :Vendedor",
                           {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Cliente", v.clienteContato},
                            {"Vendedor", novo}})
                    .Scalar<int>() > 0;
            if (!jaTem) {
                // Serves the update, which needs :Atual to find the row to replace. The insert
                // builds its own list because its statement has no such marker.
                const Params p{{"Empresa", PEmpresa},        {"Revenda", PRevenda},
                               {"Cliente", v.clienteContato}, {"Atual", atual},
                               {"Vendedor", novo},           {"Hoje", Value::Date(kdt::Date())},
                               {"Departamento", departamento}};
                // With a current salesman 12 and an invoice salesman 30, the row of 12 is changed
                // to 30; with no current one, a new row for 30 is inserted. Both report as step
                // 199.
                if (atual != 0)
                    ExecutaPasso("update FAT_CLIENTE_VENDEDOR set VENDEDOR = :Vendedor, DTA_INCLUSAO = :Hoje, "
                                 "DEPARTAMENTO = :Departamento where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                 "CLIENTE = :Cliente and VENDEDOR = :Atual",
                                 p, 199);
                else
                    ExecutaPasso("insert into FAT_CLIENTE_VENDEDOR (CLIENTE, EMPRESA, REVENDA, VENDEDOR, DTA_INCLUSAO, "
                                 "DEPARTAMENTO) values (:Cliente, :Empresa, :Revenda, :Vendedor, :Hoje, :Departamento)",
                                 {{"Empresa", PEmpresa},
                                  {"Revenda", PRevenda},
                                  {"Cliente", v.clienteContato},
                                  {"Vendedor", novo},
                                  {"Hoje", Value::Date(kdt::Date())},
                                  {"Departamento", departamento}},
                                 199);
            }
        }
    }

    // Step 200: the workshop's attendance of the contact is closed.
    ExecutaPasso("update OFI_ATENDIMENTO set SITUACAO = 9 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "CONTATO = :Contato",
                 {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}}, 200);

    // The vehicle of the invoice.
    const std::optional<db::Row> movVeiculo =
        Db().Query("select VEICULO, VAL_BONIFICACAO_VEICULO from FAT_MOVIMENTO_VEICULO where EMPRESA = :Empresa and "
                   "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and "
                   "TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador order by ORDEM",
                   chaveNota)
            .FirstRow();
    // Rows are ordered by ORDEM and only the first is taken, so one vehicle is integrated for each
    // invoice. Its code is the key of nearly all vehicle statements below.
    v.veiculo = CodigoVeiculo(movVeiculo);
    v.bonificacao = Numero(movVeiculo, "VAL_BONIFICACAO_VEICULO");
    v.veiculoRow = Db().Query("select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                              {{"Empresa", PEmpresa}, {"Veiculo", v.veiculo}})
                       .FirstRow();
    v.chassi = Texto(v.veiculoRow, "CHASSI");
    v.novoUsado = Texto(v.veiculoRow, "NOVO_USADO");
    v.modelo = Texto(v.veiculoRow, "MODELO");
    // Trimmed because BuscaSituacao uses the classification only if the whole text is a number.
    v.ncm = kdt::Trim(Texto(v.veiculoRow, "POSICAO_FISCAL"));
    v.tributaVeiculo = Inteiro(v.veiculoRow, "TRIBUTA_VEICULO");
    v.formula = Inteiro(v.veiculoRow, "FORMULA");
    // A description of exactly 500 characters still passes. A longer one marks the run as failed
    // but does not return: the steps below are still executed, the follow-up is skipped and the
    // answer is false.
    if (kdt::Length(Texto(v.veiculoRow, "DES_VEICULO")) > 500) {
        SQL_Erros += " Nota fiscal não pode ser emitida pois o campo descrição "
                     "no cadastro do veículo possui mais de 500 caracteres.";
        Transacionou = false;
    }

    // The final negotiation of the contact's proposal.
    auto lePropostaDoContato = [&] {
        // Finds the proposal through its NEGOCIACAO_FINAL, so one without a final negotiation
        // yields no row. The link also fixes when this may be called: in the removal branch it has
        // to run before step 211 sets that column to null.
        const std::optional<db::Row> n =
            Db().Query("select N.PROPOSTA, N.NEGOCIACAO, N.APR_FINANCEIRA, P.PROPOSTA_FIB from VEI_PROPOSTA P join "
                       "VEI_NEGOCIACAO N on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and "
                       "N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = P.NEGOCIACAO_FINAL "
                       "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}})
                .FirstRow();
        // Stored in v so that later sections can use them; the proposal number in particular is
        // the key for the payment check, step 207 and the delivery schedule.
        v.proposta = Inteiro(n, "PROPOSTA");
        v.negociacao = Inteiro(n, "NEGOCIACAO");
        v.aprFinanceira = Texto(n, "APR_FINANCEIRA");
        v.propostaFib = Inteiro(n, "PROPOSTA_FIB");
    };
    // The stock situation of the invoice.
    auto situacaoDaNota = [&] {
        // The branch's state replaces the customer's only when the presence indicator is "1" and
        // the branch uses the sharing percentage. With a branch in SP and a customer in RJ, the
        // lookup uses SP if both hold and RJ otherwise.
        const std::string uf = Texto(v.dados, "INDICADOR_PRESENCA") == "1" && bPvUsarPctAcrescPartilha
                                   ? v.ufRevenda
                                   : v.ufCliente;
        // BuscaSituacao may send the client a message, so each branch below calls this lambda once
        // and keeps the answer.
        return BuscaSituacao(PEmpresa, PRevenda, v.categoria, v.tributaVeiculo, v.tipoTransacao, uf, v.ncm,
                             cbPfMensagem);
    };
    const Params chaveVeiculo{{"Empresa", PEmpresa}, {"Veiculo", v.veiculo}};
    // The ownership record of the contact's customer (current owner) and the
    // other owners of the chassis no longer current.
    auto gravaProprietario = [&](int passoInclui, int passoAltera, int passoOutros) {
        // Writes the owner's row first and then clears the current-owner mark on the others. The
        // step numbers come from the caller, so the error text shows whether the sale (201 to 203)
        // or the return (2011 to 2031) failed. Names are cut to 50 or 40 characters before they
        // are bound.
        const Params p{{"Chassi", v.chassi},
                       {"Cliente", v.clienteContato},
                       {"Vendedor", kdt::Copy(v.nomeVendedor, 1, 50)},
                       {"Revenda", kdt::Copy(v.nomeFantasia, 1, 40)},
                       {"Aquisicao", DataValor(v.veiculoRow, "DTA_FAT_FABRICA")},
                       {"Venda", v.dtaDocumento},
                       {"NomeUsuario", kdt::Copy(v.nomeClienteContato, 1, 40)},
                       {"Seguro", DataValor(v.dados, "DTA_VEN_SEGURO")},
                       {"Licenciamento", DataValor(v.dados, "DTA_VEN_LICENCIAMENT")},
                       {"Alteracao", Value::DateTime(v.processamento + kdt::Time())},
                       {"Periodicidade", Valor(v.dados, "PERIODICIDADE_TROCA")},
                       {"Prazo", Valor(v.dados, "PRAZO_FINANCIAMENTO")}};
        // The key is chassis plus customer, so somebody who owned this vehicle before gets the old
        // row brought up to date instead of a second one.
        const bool existe = Db().Query("select count(*) from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and "
                                       "CLIENTE = :Cliente",
                                       {{"Chassi", v.chassi}, {"Cliente", v.clienteContato}})
                                .Scalar<int>() > 0;
        // Both statements share the same parameter list, so a column added to one needs its marker
        // in both. The update also sets ENVIADO_H3S back to 'N', which the insert does not
        // mention.
        if (!existe)
            ExecutaPasso("insert into OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, VENDEDOR, REVENDA, DTA_AQUISICAO, "
                         "DTA_VENDA, USUARIO_VEICULO, NOME_USUARIO, PROPRIETARIO_ATUAL, DTA_VEN_SEGURO, "
                         "DTA_VEN_LICENCIAMENT, DTA_ULT_ALTERACAO, PERIODICIDADE_TROCA, PRAZO_FINANCIAMENTO) values "
                         "(:Chassi, :Cliente, :Vendedor, :Revenda, :Aquisicao, :Venda, 'P', :NomeUsuario, 'S', "
                         ":Seguro, :Licenciamento, :Alteracao, :Periodicidade, :Prazo)",
                         p, passoInclui);
        else
            ExecutaPasso("update OFI_FICHA_PROPRIETARIO set VENDEDOR = :Vendedor, REVENDA = :Revenda, "
                         "DTA_AQUISICAO = :Aquisicao, DTA_VENDA = :Venda, USUARIO_VEICULO = 'P', "
                         "NOME_USUARIO = :NomeUsuario, PROPRIETARIO_ATUAL = 'S', DTA_VEN_SEGURO = :Seguro, "
                         "DTA_VEN_LICENCIAMENT = :Licenciamento, DTA_ULT_ALTERACAO = :Alteracao, "
                         "PERIODICIDADE_TROCA = :Periodicidade, PRAZO_FINANCIAMENTO = :Prazo, ENVIADO_H3S = 'N' "
                         "where CHASSI = :Chassi and CLIENTE = :Cliente",
                         p, passoAltera);
        // The customer just written is excluded, which leaves that one row of the chassis marked
        // as current. It runs even if the write above has failed.
        ExecutaPasso("update OFI_FICHA_PROPRIETARIO set PROPRIETARIO_ATUAL = 'N' where CHASSI = :Chassi and "
                     "CLIENTE <> :Cliente",
                     {{"Chassi", v.chassi}, {"Cliente", v.clienteContato}}, passoOutros);
    };
    // The invoice key on the vehicle's exit-invoice columns.
    const std::string colunasSaida =
        "EMPRESA_NFSAIDA = :Empresa, REVENDA_NFSAIDA = :Revenda, NUMERO_NOTA_NFSAIDA = :Numero, "
        "SERIE_NOTA_FISCAL_NFSAIDA = :Serie, TIPO_TRANSACAO_NFSAIDA = :Tipo, CONTADOR_NFSAIDA = :Contador";

    // The choice rests on the subtype alone, not on tipo: N goes through the invoiced-proposal
    // path, while any other subtype goes to the branch that ends by deleting the proposal.
    if (v.subtipo == "N") {
        gravaProprietario(201, 202, 203);

        // The invoice was made out to someone other than the contact's customer. If the contact
        // belongs to customer 100 and the invoice to 200, then 100 is the owner, 200 is added as
        // user of the chassis, and 200 becomes a dependant of 100.
        if (v.clienteContato != v.cliente) {
            // The search uses chassis and user without the owner, so a user already listed for
            // this chassis is not inserted again under a different owner.
            const bool temUsuario = Db().Query("select count(*) from OFI_FICHA_PROPRIETARIO_USUARIO where CHASSI = "
                                               ":Chassi and CLIENTE_USUARIO = :Usuario",
                                               {{"Chassi", v.chassi}, {"Usuario", v.cliente}})
                                        .Scalar<int>() > 0;
            if (!temUsuario)
                ExecutaPasso("insert into OFI_FICHA_PROPRIETARIO_USUARIO (CHASSI, CLIENTE, CLIENTE_USUARIO) values "
                             "(:Chassi, :Cliente, :Usuario)",
                             {{"Chassi", v.chassi}, {"Cliente", v.clienteContato}, {"Usuario", v.cliente}}, 220);
            // Only customers marked 'T' are touched, and they leave with 'D', so repeating the run
            // finds nothing more to change here.
            ExecutaPasso("update FAT_CLIENTE set CLIENTE_TITULAR = :Titular, TIPO_DEPENDENTE = 'D' where "
                         "CLIENTE = :Cliente and TIPO_DEPENDENTE = 'T'",
                         {{"Titular", v.clienteContato}, {"Cliente", v.cliente}}, 221);
        }

        // Step 222: the chassis' booked workshop contacts pass to the new owner.
        for (const db::Row& a :
             Db().Query("select CONTATO from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "CHASSI = :Chassi and SITUACAO = 0 and DTA_AGENDAMENTO is not null",
                        {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Chassi", v.chassi}})
                 .Rows())
            ExecutaPasso("update CAC_CONTATO set CLIENTE = :Cliente where EMPRESA = :Empresa and REVENDA = :Revenda "
                         "and CONTATO = :Contato",
                         {{"Cliente", v.clienteContato},
                          {"Empresa", PEmpresa},
                          {"Revenda", PRevenda},
                          {"Contato", a.Get<int>("CONTATO")}},
                         222);

        // The present value of the sale's payments by the costing index.
        const int indice = Db().Query("select first 1 INDICE from VEI_FORMULA_LINHA where EMPRESA = :Empresa and "
                                      "FORMULA = :Formula and TIPO = 'C'",
                                      {{"Empresa", PEmpresa}, {"Formula", v.formula}})
                               .OptionalScalar<int>()
                               .value_or(0);
        // Each payment of the final negotiation is converted separately, from its due date to the
        // document date, with the index of the formula's type 'C' line; the sum goes to both the
        // vehicle and the proposal. No payments leave it at 0, and a formula without such a line
        // uses index 0.
        double valorPresente = 0;
        for (const db::Row& pg :
             Db().Query("select G.VAL_PAGAMENTO, G.DTA_VENCIMENTO from VEI_PAGAMENTO G join VEI_PROPOSTA P on "
                        "P.EMPRESA = G.EMPRESA and P.REVENDA = G.REVENDA and P.PROPOSTA = G.PROPOSTA and "
                        "P.NEGOCIACAO_FINAL = G.NEGOCIACAO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                        "P.CONTATO = :Contato order by G.NUMERO_PAGAMENTO",
                        {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}})
                 .Rows()) {
            // The payment may have no due date; BuscaValorPresente then receives 0 in its place,
            // as it does for an invoice without a document date.
            const db::Value& vencimento = pg["DTA_VENCIMENTO"];
            valorPresente += fachada.BuscaValorPresente(
                PEmpresa, indice, pg["VAL_PAGAMENTO"].AsFloat(),
                transport::DateTime{vencimento.IsNull() ? 0 : vencimento.AsDateTime()},
                transport::DateTime{v.documento}, "");
        }
        // Rounded once, after the sum, to two decimals. Two parts of 1000.004 and 2000.004 give
        // 3000.01, whereas rounding each part first would give 3000.00.
        valorPresente = kdt::RoundToKDT(valorPresente, -2);

        // Has to precede the payment check and step 207, which both use v.proposta as their key.
        lePropostaDoContato();
        const std::string situacao = situacaoDaNota();

        // The post-sale grace of a FINAME payment.
        std::optional<int> carencia;
        // One payment of the final negotiation with a FINAME condition is enough. The grace is
        // then read from the financial parameters; it stays unset when there is no such payment or
        // no value is stored.
        const bool finame =
            Db().Query("select count(*) from VEI_PAGAMENTO G join VEI_PROPOSTA P on P.EMPRESA = G.EMPRESA and "
                       "P.REVENDA = G.REVENDA and P.PROPOSTA = G.PROPOSTA and P.NEGOCIACAO_FINAL = G.NEGOCIACAO "
                       "join FAT_CONDICAO_PAGAMENTO C on C.EMPRESA = G.EMPRESA and C.CONDICAO = G.CONDICAO "
                       "where G.EMPRESA = :Empresa and G.REVENDA = :Revenda and G.PROPOSTA = :Proposta and "
                       "C.FINAME = 'S'",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", v.proposta}})
                .Scalar<int>() > 0;
        if (finame)
            carencia = Db().Query("select CARENCIA_POSVENDA from FIN_PARAMETRO where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda",
                                  {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
                           .OptionalScalar<int>();

        // Step 204: the vehicle sold. Without a cross-reference (the client has
        // been told by BuscaSituacao) its situation is written empty.
        {
            // The copied invoice key does several jobs in this statement: :Empresa and :Revenda
            // fill the salesman's columns as well as the exit-invoice ones, and :Empresa also
            // locates the vehicle.
            Params p = chaveNota;
            p.Add("Veiculo", v.veiculo)
                .Add("Situacao", SituacaoOuVazia(situacao))
                .Add("DtaVenda", v.dtaDocumento)
                .Add("Vendedor", v.vendedor)
                .Add("Presente", valorPresente);
            // Optional columns are appended to the text together with their parameter, so the
            // markers and the bound names stay in step. Follow the same pattern when adding a
            // column.
            std::string sql = "update VEI_VEICULO set SITUACAO = :Situacao, DTA_VENDA = :DtaVenda, "
                              "EMPRESA_VENDEDOR_VEICULO = :Empresa, REVENDA_VENDEDOR_VEICULO = :Revenda, "
                              "VENDEDOR_VEICULO = :Vendedor, VAL_PRESENTE_VENDA = :Presente, " +
                              colunasSaida + ", TIPO_VENDA = 'N'";
            // On an invoice of tipo S the column is left out of the statement, so a bonus already
            // on the vehicle is kept.
            if (v.tipo != "S") {
                sql += ", VAL_BONUS = :Bonus";
                p.Add("Bonus", kdt::RoundToKDT(v.bonificacao, -2));
            }
            // Tests whether a grace was found, not whether it is above zero: a grace of 0 days
            // still writes the date.
            if (carencia) {
                sql += ", DTA_INICIO_CORRECAO_POSVENDA = :Correcao";
                // Days are added to the day number: document day 45000 with a grace of 30 gives
                // 45030. Without a document date the column is set to NULL.
                p.Add("Correcao", v.documento > 0 ? Value::Date(v.documento + *carencia) : Value());
            }
            ExecutaPasso(sql + " where EMPRESA = :Empresa and VEICULO = :Veiculo", p, 204);
        }

        // Step 205: the Honda customer is sent to the automaker again.
        if (Aplicacao && Aplicacao->Marca() == "HOND")
            ExecutaPasso("update FAT_CLIENTE set ENVIADO_H3S = 'N' where CLIENTE = :Cliente", {{"Cliente", v.cliente}},
                         205);

        // Step 207: the proposal invoiced, and its costing history under the
        // invoice's company and branch.
        ExecutaPasso("update VEI_PROPOSTA set VAL_PRESENTE_VENDA = :Presente, DTA_CALCULO_CUSTEIO = :Documento, "
                     "SITUACAO = :Situacao, TIPO_VENDA = 'N' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "PROPOSTA = :Proposta",
                     {{"Presente", valorPresente},
                      {"Documento", v.dtaDocumento},
                      {"Situacao", std::string(veiculos::SituacaoAposNotaEmitida(
                                       v.aprFinanceira == veiculos::kAprovadaPeloFinanceiro))},
                      {"Empresa", PEmpresa},
                      {"Revenda", PRevenda},
                      {"Proposta", v.proposta}},
                     207);
        (void)fachada.CalculoCustoVeiculo(Componente{}, PBancoDados, v.veiculo,
                                          transport::DateTime{v.processamento}, PEmpresa, PRevenda, 0, 0);
        // CalculoCustoVeiculo is called before the history is copied, since the copy takes
        // whatever VEI_VEICULO_CUSTEIO holds at that moment.
        const Params custeio{{"Empresa", PEmpresa},
                             {"Revenda", PRevenda},
                             {"Proposta", v.proposta},
                             {"Veiculo", v.veiculo},
                             {"Agora", Value::DateTime(kdt::Now())}};
        // The proposal's earlier history goes first, so a repeated run replaces the lines instead
        // of doubling them.
        ExecutaPasso("delete from VEI_VEICULO_CUSTEIO_HISTORICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "PROPOSTA = :Proposta",
                     {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", v.proposta}}, 207);
        // The casts are needed because Firebird cannot tell the type of a bare parameter in a
        // select list. Company, branch and proposal come from the invoice, while the cost lines
        // are found by company and vehicle alone.
        ExecutaPasso("insert into VEI_VEICULO_CUSTEIO_HISTORICO (EMPRESA, REVENDA, PROPOSTA, FORMULA, LINHA_FORMULA, "
                     "VEICULO, VAL_HISTORICO, VAL_PRESENTE, PERCENTUAL, CLIENTE_FI, DTA_CUSTO) "
                     "select cast(:Empresa as integer), cast(:Revenda as integer), cast(:Proposta as integer), FORMULA, "
                     "LINHA_FORMULA, VEICULO, VAL_HISTORICO, VAL_PRESENTE, PERCENTUAL, CLIENTE_FI, cast(:Agora as "
                     "timestamp) from VEI_VEICULO_CUSTEIO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                     custeio, 207);

        // Step 208: the workshop's vehicle record and its warranty.
        ExecutaPasso("update OFI_FICHA_SEGUIMENTO set DTA_VENDA = :Processamento where CHASSI = :Chassi",
                     {{"Processamento", Value::Date(v.processamento)}, {"Chassi", v.chassi}}, 208);
        // Anything not marked 'U' is handled here, a blank mark included. The row is read before
        // the update below overwrites DTA_PRIMEIRA_VENDA, so a first sale recorded earlier still
        // counts as the start of the warranty.
        if (v.novoUsado != "U") {
            const std::optional<db::Row> ficha =
                Db().Query("select F.DTA_PRIMEIRA_VENDA, M.PRAZO_GARANTIA from OFI_FICHA_SEGUIMENTO F join VEI_MODELO "
                           "M on M.EMPRESA = :Empresa and M.MODELO = F.MODELO where F.CHASSI = :Chassi and "
                           "F.MODELO = :Modelo",
                           {{"Empresa", PEmpresa}, {"Chassi", v.chassi}, {"Modelo", v.modelo}})
                    .FirstRow();
            Value fimGarantia;
            // Without a workshop record of this model, or with no term on the model, the end stays
            // NULL and the warranty column is left out of the update.
            if (ficha && !(*ficha)["PRAZO_GARANTIA"].IsNull()) {
                const db::Value& primeira = (*ficha)["DTA_PRIMEIRA_VENDA"];
                // Without a recorded first sale, the warranty starts on the processing date.
                // Processing on 10 March with a term of 12 months gives 10 March of the following
                // year.
                const double inicio = primeira.IsNull() ? v.processamento : std::floor(primeira.AsDateTime());
                fimGarantia = Value::Date(kdt::SomaMes(inicio, (*ficha)["PRAZO_GARANTIA"].AsInteger()));
            }
            // The first-sale date is written in any case; only the end of the warranty depends on
            // a term being known.
            std::string sql = "update OFI_FICHA_SEGUIMENTO set DTA_PRIMEIRA_VENDA = :Processamento";
            Params p{{"Processamento", Value::Date(v.processamento)}, {"Chassi", v.chassi}};
            if (!fimGarantia.IsNull()) {
                sql += ", DTA_FIM_GARANTIA = :Garantia";
                p.Add("Garantia", fimGarantia);
            }
            ExecutaPasso(sql + " where CHASSI = :Chassi", p, 208);
        }

        // The F&I sale service: the client decides whether to go on.
        if (v.propostaFib > 0) {
            const std::string resposta = fachada.FaturaPedido(PEmpresa, PRevenda, v.proposta, v.numero,
                                                              transport::DateTime{v.processamento});
            if (resposta != "OK") {
                // Needs a callback and a yes. A caller without a callback cannot confirm, so for
                // it any reply other than "OK" fails the run.
                const bool continua =
                    cbPfMensagem &&
                    transport::IsYes(cbPfMensagem->Execute("mtConfirmation#$#" + resposta +
                                                           "\nErro na integração com o F&I System.\n"
                                                           "Confirma emissão da nota no Vesk DMS?"));
                if (!continua) {
                    // Set by hand because no statement failed here. The method still goes on to
                    // the common sections; only the final follow-up is held back.
                    Transacionou = false;
                    SQL_Erros += "Erro na integração com o F&I System.\n";
                }
            }
        }
    } else {
        // Used by step 209 alone; the lookup has the same key and the same message to the client
        // as in the sale branch.
        const std::string situacao = situacaoDaNota();
        // Only a return whose COD_FIN_NFE is "D" or "4" touches ownership, and it makes the
        // contact's customer the current owner. The other subtypes of this branch leave the
        // ownership records as they are.
        if (v.subtipo == "D" && (v.codFinNfe == "D" || v.codFinNfe == "4")) gravaProprietario(2011, 2021, 2031);

        // Step 209: the vehicle back under the invoice (its situation empty
        // without a cross-reference).
        {
            const bool comNota = v.subtipo == "D" || v.subtipo == "I";
            Params p = comNota ? chaveNota : Params{{"Empresa", PEmpresa}};
            p.Add("Veiculo", v.veiculo).Add("Situacao", SituacaoOuVazia(situacao));
            std::string sql = "update VEI_VEICULO set SITUACAO = :Situacao";
            if (comNota) sql += ", " + colunasSaida;
            // An empty location leaves the column out of the update, so the vehicle keeps the
            // place it had.
            const std::string localizacao = Texto(v.dados, "LOCALIZACAO");
            if (!localizacao.empty()) {
                sql += ", LOCALIZACAO = :Localizacao";
                p.Add("Localizacao", Valor(v.dados, "LOCALIZACAO"));
            }
            ExecutaPasso(sql + " where EMPRESA = :Empresa and VEICULO = :Veiculo", p, 209);
        }

        // Steps 210 to 213: the contact's proposal is removed.
        lePropostaDoContato();
        // The proposal number was read one line above, while the link to the final negotiation was
        // still there. With no proposal found, these statements have no row to act on, which is
        // not an error.
        const Params proposta{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", v.proposta}};
        const char* const chave = " where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta";
        // The order runs from the details up: payments, the link to the final negotiation, the
        // negotiations, the options and at last the proposal. The link is cleared before its
        // target is deleted, so the proposal never points at a missing negotiation.
        ExecutaPasso(std::string("delete from VEI_PAGAMENTO") + chave, proposta, 210);
        ExecutaPasso(std::string("update VEI_PROPOSTA set NEGOCIACAO_FINAL = null") + chave, proposta, 211);
        ExecutaPasso(std::string("delete from VEI_NEGOCIACAO") + chave, proposta, 212);
        ExecutaPasso(std::string("delete from VEI_PROPOSTA_OPCIONAL") + chave, proposta, 212);
        ExecutaPasso(std::string("delete from VEI_PROPOSTA") + chave, proposta, 213);
        // The sections below must no longer refer to a deleted proposal; the zero also keeps the
        // delivery schedule from being generated.
        v.proposta = 0;
    }

    // --- customer care, automaker tables and follow-up ---
    v.momento = v.processamento + kdt::Time();
    // The same instant in two forms: this text goes to FechaContato and the numeric v.momento to
    // the providence row, so closing and providence carry one time. In the pattern, nn stands for
    // minutes.
    const std::string momento = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", v.momento);

    // Step 214: the vehicle's movement on the workshop record (a vehicle
    // invoice has no service order: its number is 0).
    ExecutaPasso("insert into OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                 "TIPO_TRANSACAO, CONTADOR, NRO_OS) values (:Chassi, :Empresa, :Revenda, :Numero, :Serie, :Tipo, :Contador, 0)",
                 Params(chaveNota).Add("Chassi", v.chassi), 214);

    // The sale contact is closed, with its providence.
    CAC().FechaContato(PEmpresa, PRevenda, v.contato, "F", "R", momento);
    const Params chaveContato{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", v.contato}};
    // This is the brand of the invoice's branch, read from GER_REVENDA; the sections further down
    // test the brand of the session instead.
    if (v.marca == "RENA")
        ExecutaPasso("update CAC_CONTATO set STATUS_LEADS = 5 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "CONTATO = :Contato",
                     chaveContato, 215);
    // Taken immediately before the insert that uses it, because the number is not reserved. It is
    // kept in a local since the CRM lead below refers to the same providence.
    const int providencia = BuscaNovaProvidencia(PEmpresa, PRevenda, v.contato);
    // The codes 'F' and 'R' are those passed to FechaContato above, so that the contact and its
    // last providence agree.
    ExecutaPasso("insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                 "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, TIPO_TRANSACAO, DES_PROVIDENCIA, "
                 "ATIVO_PASSIVO, USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, "
                 ":Forma, 'F', 'R', :Momento, :Tipo, :Descricao, 'P', :Encaminhado)",
                 Params(chaveContato)
                     .Add("Providencia", providencia)
                     .Add("Usuario", v.usuario)
                     .Add("Forma", formaContato)
                     .Add("Momento", Value::DateTime(v.momento))
                     .Add("Tipo", v.tipoTransacao)
                     .Add("Descricao", v.desTipoTransacao)
                     .Add("Encaminhado", v.usuarioEncaminhadoOriginal),
                 216);

    // The automakers' CRM and stock loads of the session's brand.
    const std::string marcaSessao = Aplicacao ? kdt::Trim(Aplicacao->Marca()) : std::string();
    // marcaSessao is empty when Aplicacao is null, so a match here also guarantees that Aplicacao
    // can be dereferenced. The date sent is the session's processing date, not the one passed to
    // this run.
    if (marcaSessao == "RENA" || marcaSessao == "FORD") {
        fachada.AtribuiConexao(Componente{});
        fachada.ProcessaSalesForce(kdt::FormatDateTime("dd/mm/yyyy", Aplicacao->DataProcessamento()), v.tipo,
                                   v.subtipo, v.veiculo, PEmpresa, PRevenda, v.proposta);
    }
    // As above, a matching brand implies that Aplicacao exists.
    if (marcaSessao == "CHRY" || marcaSessao == "JEEP") {
        const std::string banco = Aplicacao->BancoDados();
        const transport::DateTime processamento{Aplicacao->DataProcessamento()};
        // The order call takes the date as text and the stock calls take it as a DateTime; both
        // forms come from the same session date.
        const std::string processamentoTexto = kdt::FormatDateTime("dd/mm/yyyy", processamento.value);
        // Four combinations lead to a call: an entry of subtype D or T as "Estoque", a sale N as
        // "Faturar", an exit T as "Transferencia" and an exit D as "Devolvido". Any other pair
        // sends nothing.
        if (v.tipo == "E" && (v.subtipo == "D" || v.subtipo == "T"))
            fachada.SalesChrAtualizaEstoque({}, {}, PEmpresa, PRevenda, v.veiculo, "Estoque", banco, processamento);
        else if (v.tipo == "S" && v.subtipo == "N")
            fachada.SalesChrAtualizaPedido({}, {}, PEmpresa, PRevenda, v.proposta, "Faturar", banco,
                                           processamentoTexto);
        else if (v.tipo == "S" && v.subtipo == "T")
            fachada.SalesChrAtualizaEstoque({}, {}, PEmpresa, PRevenda, v.veiculo, "Transferencia", banco,
                                            processamento);
        else if (v.tipo == "S" && v.subtipo == "D")
            fachada.SalesChrAtualizaEstoque({}, {}, PEmpresa, PRevenda, v.veiculo, "Devolvido", banco,
                                            processamento);
    }

    // The automaker's e-commerce stock row of the vehicle.
    if (UtilizaECommerceNissan) {
        // The three codes are chosen together by tipo and subtipo and have no meaning outside this
        // block.
        struct Codigos {
            const char* tipo;
            const char* reserva;
            const char* disponivel;
        };
        // The starting value stays in place for pairs not listed below, such as an entry of
        // subtype N: the stock row is then still sent, with three blank codes.
        Codigos codigos{"", "", ""};
        std::string descricao = "Integração Veículo:";
        if (v.tipo == "E" || v.tipo == "S") descricao += " Tipo:" + v.tipo + " ";
        if (v.tipo == "E" && (v.subtipo == "D" || v.subtipo == "T" || v.subtipo == "S")) {
            codigos = {"1", "", "1"};
            descricao += " Subtipo:" + v.subtipo + " ";
        } else if (v.tipo == "S" && v.subtipo == "N") {
            codigos = {"1", "3", "0"};
            descricao += " Subtipo:N ";
        } else if (v.tipo == "S" && (v.subtipo == "T" || v.subtipo == "S")) {
            codigos = {"2", "99", "0"};
            descricao += " Subtipo:" + v.subtipo + " ";
        } else if (v.tipo == "S" && v.subtipo == "D") {
            codigos = {"3", "99", "0"};
            descricao += " Subtipo:D ";
        }
        // The parameter order differs from the order in the struct: availability comes before
        // reservation. Both are plain strings, so the compiler would not notice a swap.
        GravaEstoqueECommerce(v.veiculo, codigos.tipo, descricao, PRevenda, PEmpresa, codigos.disponivel,
                              codigos.reserva);
    }

    // The Stellantis CRM lead of the sale.
    if (kdt::GetMarcaFabricaStellantis(marcaSessao, true) || marcaSessao == "CHRY" || marcaSessao == "JEEP") {
        // The product is searched in three places: the model's own id, then an API table row whose
        // product code starts with the seven-character model, and lastly a fixed code by brand
        // group. A failing query is swallowed and does not touch Transacionou, so it cannot fail
        // the invoice run by itself.
        std::string produto;
        try {
            produto = Db().Query("select M.ID_PRODUTO_FCA from VEI_MODELO M join VEI_VEICULO V on V.EMPRESA = "
                                 "M.EMPRESA and V.MODELO = M.MODELO where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo",
                                 chaveVeiculo)
                          .OptionalScalar<std::string>()
                          .value_or("");
            // Only reached when the first query ran and found nothing; if that query threw,
            // control goes straight to the fixed code.
            if (produto.empty())
                produto = Db().Query("select first 1 ID_API from FCA_TABELAS_API where TABELA in ('Product2', "
                                     "'Products') and substring(PRODUCT_CODE from 1 for 7) = :Modelo",
                                     {{"Modelo", v.modelo}})
                              .OptionalScalar<std::string>()
                              .value_or("");
        } catch (const std::exception&) {
        }
        if (produto.empty()) produto = kdt::GetMarcaFabricaStellantis(marcaSessao, true) ? "1111112" : "1111111";
        // Stays 0 when the reason has no row or no code, or when the query fails; the lead is sent
        // all the same.
        int motivo = 0;
        try {
            motivo = Db().Query("select CODIGO_MYHONDA from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                "and MOTIVO = :Motivo",
                                {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Motivo", v.motivoVenda}})
                         .OptionalScalar<int>()
                         .value_or(0);
        } catch (const std::exception&) {
        }
        // Only "N" counts as new here, so a blank mark is reported as used, whereas the warranty
        // step above treats a blank as not used. The flag picks both the code 6 or 8 and the
        // wording.
        const bool novo = v.novoUsado == "N";
        (void)CAC().AtualizaCRMFCA(
            PEmpresa, PRevenda, v.contato, novo ? 6 : 8, v.usuario, motivo, providencia, 0, v.cliente,
            produto, v.chassi, std::string("VEÍCULO ") + (novo ? "NOVO" : "USADO") + " FATURADO.", "",
            std::to_string(v.numero) + "|" + kdt::Trim(v.serie),
            v.documento > 0 ? kdt::FormatDateTime("ddmmyyyyhhnn", v.documento) : std::string());
    }

    // Steps 217 and 218: the automakers' sale-notice rows of the vehicle.
    const Params geracao{{"Empresa", PEmpresa}, {"Veiculo", v.veiculo},
                         {"Processamento", Value::Date(v.processamento)}};
    // No brand is tested: an update that finds no row for the vehicle is not an error, so tables
    // of other brands simply stay as they are.
    ExecutaPasso("update FOR_INF_VENDA_VEICULO set DTA_GERACAO = :Processamento, SITUACAO = 'F' where "
                 "EMPRESA = :Empresa and VEICULO = :Veiculo",
                 geracao, 217);
    ExecutaPasso("update CIT_AVISO_VENDA set DTA_GERACAO = :Processamento, SITUACAO = 'S' where EMPRESA = :Empresa "
                 "and VEICULO = :Veiculo",
                 geracao, 217);
    if (v.subtipo != "D" && v.subtipo != "I")
        ExecutaPasso("update KIA_AVISO_VENDA set TIPO_MOVIMENTO = 1, EMPRESANF = :Empresa, REVENDANF = :Revenda, "
                     "NUMERO_NOTANF = :Numero, SERIE_NOTANF = :Serie, TIPO_TRANSNF = :Tipo, CONTADOR_NF = :Contador, "
                     "DTA_ENTRADA_SAIDANF = :EntradaSaida, CLIENTE = :Cliente, DTA_TRANSMISSAO = null "
                     "where EMPRESA = :Empresa and VEICULO = :Veiculo",
                     Params(chaveNota)
                         .Add("Veiculo", v.veiculo)
                         .Add("EntradaSaida", v.dtaEntradaSaida)
                         .Add("Cliente", v.clienteContato),
                     218);
    else
        ExecutaPasso("update KIA_AVISO_VENDA set TIPO_MOVIMENTO = 3, DTA_TRANSMISSAO = null where "
                     "EMPRESA = :Empresa and VEICULO = :Veiculo",
                     chaveVeiculo, 218);

    // Step 219: the individual vehicle record of the invoice.
    if (geraFicha) {
        // The number is drawn on this module's own connection and outside ExecutaPasso, so a
        // failure here is thrown to the caller instead of being logged as step 219.
        const int ficha = Geral().BuscaProximoNumeroTran(&Db(), PEmpresa, PRevenda,
                                                                "VEI_FICHA_INDIVIDUAL_VEICULO", "NUMERO_FICHA_IV", 1);
        // :EntradaSaida holds v.tipo here, whereas in step 218 the same name carries a date. The
        // record is dated with the server's day, not with the processing date.
        ExecutaPasso("insert into VEI_FICHA_INDIVIDUAL_VEICULO (EMPRESA, REVENDA, VEICULO, NUMERO_FICHA, "
                     "NUMERO_NOTA_FISCAL, TIPO_TRANSACAO, SERIE_NOTA_FISCAL, CONTADOR, CONTATO, FATOPERACAO, "
                     "ENTRADA_SAIDA, DATA_FICHA) values (:Empresa, :Revenda, :Veiculo, :Ficha, :Numero, :Tipo, :Serie, "
                     ":Contador, :Contato, :FatOperacao, :EntradaSaida, :Hoje)",
                     Params(chaveNota)
                         .Add("Veiculo", v.veiculo)
                         .Add("Ficha", ficha)
                         .Add("Contato", v.contato)
                         .Add("FatOperacao", v.fatOperacao)
                         .Add("EntradaSaida", v.tipo)
                         .Add("Hoje", Value::Date(kdt::Date())),
                     219);
    }

    // The follow-up, only while every step so far has succeeded.
    if (Transacionou) {
        // A missing parameter row leaves this empty, and the delivery schedule is then not
        // generated.
        const std::string geraAgenda =
            Db().Query("select GERAR_AGENDA_ENTREGA from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
                .OptionalScalar<std::string>()
                .value_or("");
        // The proposal test also excludes every invoice that went through the removal branch,
        // where the number was set to 0.
        if (geraAgenda == "S" && v.proposta > 0)
            GravaAgendaEntrega(PEmpresa, PRevenda, v.usuario, v.proposta, v.veiculo, PBancoDados, PDataProcessamento);
        // The post-sale contact is only for sales; the classification after it runs for every type
        // of invoice that gets this far.
        if (v.tipo == "S" && v.subtipo == "N")
            Geral().GravaContatoPosVenda(Componente{}, PEmpresa, PRevenda, v.clienteContato,
                                                v.contato, 0, "A", PBancoDados, "", v.novoUsado, v.chassi);
        FuncoesGerais().ClassificaCliente(Componente{}, PEmpresa, PRevenda, v.clienteContato,
                                                 PBancoDados, PDataProcessamento, 0);
    }
    // The flag is read again because it is a member that other methods of this object,
    // GravaAgendaEntrega among them, have access to; a failure recorded meanwhile stops the chain
    // here.
    if (Transacionou)
        FuncoesGerais().CalculaPeriodicos(Componente{}, v.chassi, 0, cbPfMensagem, false, "", "", "", "", false,
                                                 false);
    // Comes last, under the same condition. The invoice number is passed as text, and the callback
    // goes along so that the other module can address the client directly.
    if (Transacionou)
        CAC().IncluiPendenciasFicha(PEmpresa, PRevenda, v.contato, cbPfMensagem, v.novoUsado, v.chassi,
                                    std::to_string(v.numero));

    // The one exit for runs that found their header: it sends the collected step labels if
    // anything failed and returns the flag on which the caller decides.
    return TerminaExecucao(cbPfMensagem);
}

}  // namespace dms
