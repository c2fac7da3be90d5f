// Server methods of the general-functions module: free-space check, grid layouts, rental check and fiscal printer.
#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosVerificacoes() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // The table is built once, on the first call, and later calls return the same object, so the
    // returned reference stays valid until static objects are destroyed at exit. Each text is the
    // method name as registered, so renaming a member, even the odd "PlublicaConsultaCxGrid", must
    // leave its text alone or callers using the old name break.
    static const transport::MethodTable table{
        Method("VerificaTablespaces", &M::VerificaTablespaces),
        Method("GravaPadraoGrid", &M::GravaPadraoGrid),
        Method("RestauraPadraoGrid", &M::RestauraPadraoGrid),
        Method("PlublicaConsultaCxGrid", &M::PlublicaConsultaCxGrid),
        Method("ConsisteMovimentosLocacoes", &M::ConsisteMovimentosLocacoes),
        Method("ImpressoraFiscalOK", &M::ImpressoraFiscalOK),
        Method("AtualizaVendaBrutaEcf", &M::AtualizaVendaBrutaEcf),
        Method("RetornaDadosUltimaRedZTessal", &M::RetornaDadosUltimaRedZTessal),
        Method("PodeRecomporArquivoEcfSC", &M::PodeRecomporArquivoEcfSC),
    };
    return table;
}

}  // namespace dms
