// The service advisor's desk module of each session ("CT"): the providers
// whose statements the advisor's client sends with each request (the
// statement each had before its last open is kept and put back when it
// closes), the warranty facts of a reception, the labour quantity sold on an
// order or by a mechanic, and the agenda grid of the advisors' reception
// slots. No other module looks it up.
//
// The frame lives in oficina_ct_server.cpp, the provider catalogue in
// provedores.cpp, the lookups in consultas_ct.cpp and the agenda grid in
// agenda_consultor.cpp.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

class TdmOficinaCTServer : public ServerModuleOf<TdmOficinaCTServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // --- budget cancellation and reception refresh (src/orcamento/, src/recepcao/)
    // Cancels the budget of the attendance Contato in a transaction of its
    // own: its requested parts lose their reservations, pending parts and
    // stock commitments, a copy of them stays with the budget, the requests
    // leave it and an after-sales contact is recorded. False, with one
    // "mtError" message, when nothing was cancelled (a budget number of 0 or
    // less changes nothing). Empresa and Revenda both -1 are the session's.
    bool CancelaOrcamento(int Contato, int Nro_Orcamento, int Empresa, int Revenda,
                          transport::Callback* cbPfMensagem);
    // The registries of the reception screen as data packets; with
    // pNovoVeiculo the vehicle record is left as the client sent it.
    void AtualizaDatasetAT(int pVendedor, bool pNovoVeiculo, const std::string& pChassi, transport::Packet& oPModelo,
                           transport::Packet& oPConVendedor, transport::Packet& oPCondicaoPagamento,
                           transport::Packet& oPDepartamento, transport::Packet& oPVendedor,
                           transport::Packet& oPParametroOFI, transport::Packet& oPTipoServico,
                           transport::Packet& oPFichaSeguimento, transport::Packet& oPMecanico,
                           transport::Packet& oPContratoManut);


    // Warranty facts of a reception: "G" when the attendance has a warranty
    // request, the model's warranty term and the vehicle's first sale; each
    // answer is set only when its row exists.
    void AgeAtendimento(int pEmpresa, int pRevenda, int pContato, const std::string& pModelo,
                        const std::string& pChassi, std::string& pTipoServicoOS, int& pPrazoGarantia,
                        std::string& pDataVenda);
    // The labour quantity sold: of the clocked service lines of an order, or
    // of the lines a mechanic clocked in a period (each line once).
    double BuscaQuantidadeTotalVendidoOS(const std::string& PNroOS, const std::string& PMecanico,
                                         const std::string& PTipoServico, const transport::DateTime& PDataInicio,
                                         const transport::DateTime& PDataFim);

    // The day's agenda of the advisors: one row per advisor, one column per
    // reception slot, and the summary of the day's bookings. Answers "" or
    // the text that says why no advisor was found.
    std::string MontaAgendaConsultor(transport::Packet& cdsPAgendaResumo, transport::Packet& cdsPAgenda,
                                     std::string& pTempoAtendimento, const std::string& pedtEmpresaRevenda,
                                     const std::string& pedtHorario, const std::string& pedtVendedor,
                                     const std::string& pedtDepartamento, const std::string& pedtDataAgenda,
                                     bool pcbxHoraAtual, transport::Callback* cbPfMensagem);
    // Recomputes one advisor's row of a grid built before.
    void GravaAgenda(int Empresa, int Revenda, int Vendedor, transport::Packet& cdsPAgenda,
                     const std::string& pedtDataAgenda, const std::string& pTempoAtendimento);

    // --- vehicle entry and exit invoice (src/nota_veiculo/) ----------------
    // Creates the entry ("E") or exit ("S") invoice of the vehicle of the
    // attendance's order: operation, header, one free-description item,
    // payment and a customer-care contact. Mode "R" issues it (STATUS "F",
    // the vehicle record's movement); any other mode leaves it open at the
    // cash desk with an attendance of its own. Everything, the contact
    // included, is written in one transaction of its own: a failing write
    // rolls it all back and is reported through the callback
    // ("mtError#$#" and the reason) and in the server log.
    void GeraNotaEntradaVeiculo(const std::string& PEntradaSaida, const std::string& PGeraNFVeiculoOS, int PContato,
                                double PValorVeiculo, transport::Callback* cbPfMensagem);
    // Whether no issued invoice of the branch with that transaction type has
    // a free-description item naming the number, series, chassis and plate.
    bool VerificaSeTemQueGerarNFSaida(const std::string& sPNumeroNotaFiscal, const std::string& sPSerieNotaFiscal,
                                      const std::string& sPChassi, const std::string& sPPlaca,
                                      const std::string& sPtipoTransacao);
};

}  // namespace dms
