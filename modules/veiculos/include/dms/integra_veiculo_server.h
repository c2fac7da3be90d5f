// The vehicle invoice integration module of each session: once the client has
// issued an invoice that moves a vehicle, IntegracaoVeiculo carries it into the
// vehicle, proposal, ownership, customer-care and automaker records.
//
// Every write of a long operation runs through the step runner ExecutaPasso:
// a failed statement is caught, clears Transacionou and appends the step's
// label to the step log SQL_Erros, and the operation goes on, so that its one
// closing "mtError#$#" message names every failed step. Nothing here starts,
// commits or rolls back a transaction: the caller decides by the answer.
//
// The frame, providers and small methods live in
// src/integracao/integra_veiculo_server.cpp, the application of an issued
// invoice in src/integracao/integracao_veiculo.cpp.
#pragma once

#include <optional>
#include <string>

#include "dms/db/query.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms::avisovendagm {
struct CamposAvisoVenda;
}

namespace dms {

class TdmVeiculoCompartilhadoServer;
class TdmCACServer;

class TdmIntegraVeiculoServer : public ServerModuleOf<TdmIntegraVeiculoServer> {
public:
    TdmIntegraVeiculoServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Closes the dataset of that name; an unknown name does nothing.
    void FechaSds(const std::string& pNomeSds);
    // Binds the module's datasets and the session's facade to the session's
    // connection (the argument is not used).
    void AtribuiConexao(const Componente& PConexao);
    // One value as a SQL literal followed by "," ("NULL," when empty); type
    // "A" text, "D" date, "H" date and time, "F" Brazilian decimal, "N" as it
    // stands; any other type an empty text.
    std::string AddSQL(const std::string& PCampo, const std::string& PTipo);
    // The stock situation a vehicle takes under an invoice of the transaction
    // type, by the fiscal cross-reference tables; empty (and an "mtError"
    // message to the client) when there is none.
    std::string BuscaSituacao(int PEmpresa, int PRevenda, int PCategoria, int PTributa_Veiculo,
                              const std::string& PTipo_Transacao, const std::string& PUF,
                              const std::string& PNCMVeic, transport::Callback* cbPfMensagem);
    // One more than the contact's greatest providence; 1 when it has none.
    int BuscaNovaProvidencia(int PEmpresa, int PRevenda, int PContato);
    // Sets UtilizaECommerceNissan from the session's brand and the branch's
    // e-commerce switch.
    void VerificaECommerceNissan();

    // Applies an issued vehicle invoice (company, branch and operation
    // number). True when every step succeeded; false after one "mtError"
    // message with the failed steps.
    bool IntegracaoVeiculo(const Componente& PConexao, int PEmpresa, int PRevenda, int PFatOperacao,
                           const std::string& PDataProcessamento, const std::string& PBancoDados,
                           transport::Callback* cbPfMensagem);
    // Takes back a cancelled ("C") or deleted ("E") vehicle invoice; PUsuario
    // is the user who cancels. False when a step failed (one "mtError"
    // message), when there is no such invoice, or when the user declined to go
    // on (no message).
    bool CancelarNotaFiscalVeiculo(const Componente& PConexao, int PEmpresa, int PRevenda, int PFatOperacao,
                                   int PUsuario, const std::string& PDataProcessamento,
                                   const std::string& PBancoDados, transport::Callback* cbPfMensagem);

    // Books the delivery of an invoiced proposal's vehicle on the first
    // working day with room (and the proposal's delivery check-list).
    void GravaAgendaEntrega(int PEmpresa, int PRevenda, int PUsuario, int PProposta, const std::string& PVeiculo,
                            const std::string& PBancoDados, const std::string& PDataProcessamento);
    // Removes the delivery booking of the contact's proposal and the vehicle.
    void ExcluiAgendaEntrega(int PEmpresa, int PRevenda, int PContato, const std::string& PVeiculo);

    // Honda's sale tables of one vehicle invoice. A failure writes nothing,
    // is told to the client ("mtError#$#" and the reason) and logged, and is
    // never raised.
    void GravaInfoVendaHonda(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerie,
                             const std::string& pTransacao, int pContador, transport::Callback* cbPfMensagem);
    // Massey's row of one vehicle invoice (its issue or its cancellation).
    void GravaNFMassey(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                       const std::string& pTipoTransacao, int pContador);

    // The GM sale notice of a new vehicle: empty when written (its bytes in
    // pArqConn, its target name in pNomeArqConn), else the failed checks,
    // also sent to the attendance user. A used vehicle gets nothing.
    std::string GravaAvisoDeVenda(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                  const std::string& PBancoDados, const std::string& PDataProcessamento,
                                  std::string& pNomeArqConn, transport::Bytes& pArqConn);
    // The cancellation notice of the vehicle's last sale.
    void GerarArquivoCancelamento(int pEmpresa, int pRevenda, const std::string& pVeiculo,
                                  const std::string& PDataProcessamento, std::string& pNomeArqConn,
                                  transport::Bytes& pArqConn);
    // Stamps the cancellation on the vehicle's notice row.
    void AtualizarTabGMC_AVISO_VENDAS(int pEmpresa, int pRevenda, const std::string& pVeiculo,
                                      const std::string& pTipo_Uso, const std::string& pVeiculoTroca,
                                      const std::string& pDtaCancelamento);
    // The text without accents (the accent marks become blanks).
    std::string LimpaString(const std::string& Entrada);

    // Moves the references an entry invoice left under its old number and
    // series to the new ones and completes its vehicles' entry data.
    bool AtualizaEntradas(const Componente& PConexao, int PEmpresa, int PRevenda, int PFatOperacao, int PNumero,
                          int PNovoNumero, const std::string& PSerie, const std::string& PNovaSerie,
                          const std::string& PDataProcessamento, const std::string& PBancoDados,
                          transport::Callback* cbPfMensagem);

    // The e-commerce stock row of a new vehicle (step 400).
    void GravaEstoqueECommerce(const std::string& veiculo, const std::string& tipo, const std::string& descricao,
                               int revenda,
                               int empresa, std::string disponivel, std::string tipoReserva);
    // The e-commerce order's status rows of a proposal whose delivery was
    // booked (steps 399 and 400).
    void GravaStatusECommerce(int proposta);
    bool VeiculoReservado(int empresa, const std::string& veiculo);

    // The step log of the last long operation.
    std::string BancoDados;
    std::string SQL_Erros;
    bool Transacionou = true;
    int Contato = 0;
    bool bPvUsarPctAcrescPartilha = false;
    bool UtilizaECommerceNissan = false;

    TdmVeiculoCompartilhadoServer* dmVeiculoCompartilhadoServer = nullptr;
    TdmCACServer* dmCACServer = nullptr;

    // The head of the step log.
    static constexpr const char* kCabecalhoErros = "[Erro 2172] Erro na integração do veículo:\n";
    // The label a failed step appends to the step log.
    static std::string RotuloPasso(int passo);

    // Runs one write with its values bound. A failure is caught: Transacionou
    // becomes false and the step's label goes into the step log. Answers
    // whether the statement ran.
    bool ExecutaPasso(const std::string& sql, const db::Params& params, int passo);
    // Whether the transaction type writes an individual vehicle record under
    // the branch's model.
    bool GeraFichaIndividual(const std::string& modelo, int empresa, const std::string& tipoTransacao);

    // An internal message about a proposal (GER_MENSAGEM and
    // VEI_MENSAGEM_PROPOSTA), one second after the last one.
    void EnviaMensagemProposta(int empresa, int revenda, int proposta, const std::string& assunto,
                               const std::string& corpo, int destino, int origem);
    // Whether an issued normal sale of the branch carries the vehicle since
    // the date.
    bool ExisteVendaPosterior(int empresa, int revenda, double data, const std::string& veiculo);
    // Locks the branch's calendar day inside the caller's transaction,
    // waiting while another session holds it.
    void ReservaDiaAgenda(int empresa, int revenda, double dia);

protected:
    void OnBound() override;

private:
    // The invoice header of the company, branch and operation with its
    // transaction type's description, kind, subtype and fiscal purpose.
    std::optional<db::Row> LeMovimento(int empresa, int revenda, int fatOperacao);
    // The session's general-services and general-functions modules; raise
    // when the session has not created them.
    TdmGeralServer& Geral();
    TdmFuncoesGeraisServer& FuncoesGerais();
    // The session's customer-care module; an error when the session has none.
    TdmCACServer& CAC();
    void CamposClienteAvisoGM(const db::Value& cliente, avisovendagm::CamposAvisoVenda& campos);
    void CamposVendaAvisoGM(int empresa, int revenda, const std::string& veiculo, int contato,
                            avisovendagm::CamposAvisoVenda& campos,
                            std::string& marcaTroca);
    void GravaInfoVendaHondaLinhas(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerie,
                                   const std::string& pTransacao, int pContador, transport::Callback* cbPfMensagem);
    // The session's modules this module calls; raises when the session has
    // not created one it needs.
    void TomaModulosDaSessao();
    // The run frame's start: modules, connection, parameters and step log.
    void IniciaExecucao(int empresa, int revenda, const std::string& bancoDados);
    // The run frame's end: the one "mtError" message when a step failed.
    bool TerminaExecucao(transport::Callback* cbPfMensagem);
};

}  // namespace dms
