/*
 * Builds the lists of providers and working datasets that TdmOficinaCTServer::Description places
 * in its module description. Most providers carry only a name, because the text they run comes
 * from the client with the request; the few with text of their own stand first. Both functions do
 * no more than fill rows: they open no dataset, touch no connection and keep no state. Description
 * calls them while it initialises its static local, so the lists are built once and a change here
 * shows only after a restart.
 */
#include "provedores.h"

#include <string>
#include <utility>

namespace dms::oficina_ct {

namespace {

// A provider over the statement the client sends.
ProviderRow Provedor(const char* provedor) { return ProviderRow{provedor, "", "", kClientStatement}; }

}  // namespace

// Returns a new vector on each call. The fields of a row go by position: provider name, a second
// name that only dspConSolicitacaoOrcada fills, the statement, the kind, and the key columns where
// a key is given. Nothing here looks for a repeated name, so a new row has to be compared with the
// existing ones by hand.
std::vector<ProviderRow> Provedores() {
    // The first two rows work as parent and child. dspDiagnostico reads by four parameters, down
    // to the request number, and its key adds NRO_DIAGNOSTICO; dspAcaoReparo reads by those same
    // five columns and its key adds NRO_ACAO_REPARO. As changes are located by key alone, a key
    // column left out of either list could make one change match several rows: without
    // NRO_ACAO_REPARO, every repair action of a diagnosis would match.
    return {
        // A request's diagnoses and their repair actions: fixed statements,
        // changes found by key alone.
        ProviderRow{"dspDiagnostico", "",
                    "select * from OFI_DIAGNOSTICO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                    ":Contato and NRO_SOLICITACAO = :Nro_Solicitacao order by NRO_SOLICITACAO, NRO_DIAGNOSTICO",
                    kWhereKeyOnly,
                    {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_DIAGNOSTICO"}},
        ProviderRow{"dspAcaoReparo", "",
                    "select * from OFI_ACAO_REPARO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                    ":Contato and NRO_SOLICITACAO = :Nro_Solicitacao and NRO_DIAGNOSTICO = :Nro_Diagnostico "
                    "order by NRO_SOLICITACAO, NRO_DIAGNOSTICO, NRO_ACAO_REPARO",
                    kWhereKeyOnly,
                    {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_DIAGNOSTICO", "NRO_ACAO_REPARO"}},
        // Templates that select nothing until the client sends a statement.
        ProviderRow{"dspFerramenta", "", "select * from OFI_FERRAMENTA where EMPRESA = -1", kClientStatement},
        ProviderRow{"dspSolicitacaoOrcada", "", "select * from OFI_SOLICITACAO where EMPRESA = -1", kClientStatement},
        ProviderRow{"dspConSolicitacaoOrcada", "sdscONSolicitacaoOrcada",
                    "select * from OFI_SOLICITACAO where EMPRESA = -1", kClientStatement},

        // Everything else: the client's statement.
        Provedor("dspSelServico"),
        Provedor("dspSelPecaServico"),
        Provedor("dspConAtendimento"),
        Provedor("dspConAtendimentoOrc"),
        Provedor("dspConCliente"),
        Provedor("dspConVeiculo"),
        Provedor("dspConProblema"),
        Provedor("dspSelRecall"),
        Provedor("dspSomaPecasCT"),
        Provedor("dspSomaServicosCT"),
        Provedor("dspConPecaPorContato"),
        Provedor("dspConServicoPorContato"),
        Provedor("dspSelAgendaConsultor"),
        Provedor("dspSelAgendaConsultor2"),
        Provedor("dspConServicoAberto"),
        Provedor("dspConOrcamento"),
        Provedor("dspConOrdemServico"),
        Provedor("dspConMO"),
        Provedor("dspConMecProdutivo"),
        Provedor("dspConPecaOSCT"),
        Provedor("dspConServicoOSCT"),
        Provedor("dspConServicoCanceladoOSCT"),
        Provedor("dspConSolGarantia"),
        Provedor("dspConGarantiaPend"),
        Provedor("dspConPecaPend"),
        Provedor("dspSomaPecaOrc"),
        Provedor("dspSomaServOrc"),
        Provedor("dspConFicha"),
        Provedor("dspConSomaPagto"),
        Provedor("dspConFormaPagto"),
        Provedor("dspAuxOficina"),
        Provedor("dspAuxOficina2"),
        Provedor("dspConSGSolicitacao"),
        Provedor("dspConSGItem"),
        Provedor("dspConPecaDefeituosa"),
        Provedor("dspConCDTPorMecanico"),
        Provedor("dspValPecaOS"),
        Provedor("dspValServicoOS"),
        Provedor("dspConNFOS"),
        Provedor("dspServicoAdicional"),
        Provedor("dspSomaCDT"),
        Provedor("dspConMecanico"),
        Provedor("dspUltCDTPorMecanico"),
        Provedor("dspGravaServicoOS"),
        Provedor("dspConHoraMecanico"),
        Provedor("dspFichaModelo"),
        Provedor("dspConCDT"),
        Provedor("dspAux"),
        Provedor("dspAux1"),
        Provedor("dspAux2"),
        Provedor("dspExcluiPecaOS"),
        Provedor("dspAlteraChassi"),
        Provedor("dspExcluiServicoOS"),
        Provedor("dspAltPecaSol"),
        Provedor("dspAltOrcamento"),
        Provedor("dspExcluiProgramacao"),
        Provedor("dspAltServicoSol"),
        Provedor("dspGravaPecaOS"),
        Provedor("dspExcluiOS"),
        Provedor("dspGravaParametro"),
        Provedor("dspConEstoque"),
        Provedor("dspConServAndamento"),
        Provedor("dspGravaRomaneio"),
        Provedor("dspGravaCDT"),
        Provedor("dspFrenteCaixa"),
        Provedor("dspCapaNF"),
        Provedor("dspFatOperacao"),
        Provedor("dspGravaMecanico"),
        Provedor("dspAltPecaPendente"),
        Provedor("dspExcluiFormaPagto"),
        Provedor("dspConSolicitacao"),
        Provedor("dspOperacao"),
        Provedor("dspAltAtendimento"),
        Provedor("dspGravaMovItem"),
        Provedor("dspPecaDefeituosa"),
        Provedor("dspExcluiAcessorioVei"),
        Provedor("dspExcluiPecaPendente"),
        Provedor("dspAltContato"),
        Provedor("dspItemNF"),
        Provedor("dspFormaPagamento"),
        Provedor("dspConNF"),
    };
}

// Both rows leave their second field empty. They are listed apart from the providers because only
// the server's own operations use them.
std::vector<DataSetRow> DataSetsDeTrabalho() { return {{"sdsConsultaLoc", ""}, {"sdsConAgendaVendedor", ""}}; }

}  // namespace dms::oficina_ct
