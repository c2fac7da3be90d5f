/*
 * Publishes two invoice posting methods and adapts their remote signatures to the internal ones.
 * Each call enters through a Remoto function, which drops the leading Componente argument, puts a
 * null connection in its place and returns the internal result unchanged.
 */
#include "dms/peca_server.h"

namespace dms {

// The server methods of the invoice stock posting.
const transport::MethodTable& TdmPecaServer::MetodosPostagem() {
    using transport::Method;
    using M = TdmPecaServer;
    // Published without the Remoto ending, so callers see the plain names while the call passes
    // through the adapters below.
    static const transport::MethodTable table{
        Method("Transaciona_Nota_Fiscal", &M::Transaciona_Nota_FiscalRemoto),
        Method("TransacionaNotaSimplesFatura", &M::TransacionaNotaSimplesFaturaRemoto),
    };
    return table;
}

// A caller inside the process, such as the function installed by Registra(), uses the internal
// method directly and can pass its own connection; a remote caller has no such parameter.
int TdmPecaServer::Transaciona_Nota_FiscalRemoto(const Componente&, int Empresa, int Revenda, double NotaFiscal,
                                                 const std::string& SerieNotaFiscal, const std::string& Transacao,
                                                 int Contador, const std::string& BancoDados,
                                                 const std::string& Operacao, const std::string& Dta_Processamento,
                                                 transport::Callback* cbPfMensagem, const std::string& TipoPeca,
                                                 bool AProcessaEstoqueTerceiros) {
    return Transaciona_Nota_Fiscal(nullptr, Empresa, Revenda, NotaFiscal, SerieNotaFiscal, Transacao, Contador,
                                   BancoDados, Operacao, Dta_Processamento, cbPfMensagem, TipoPeca,
                                   AProcessaEstoqueTerceiros);
}

// Unlike the method above, this one takes NotaFiscal and Contador as strings and returns a bool,
// so arguments cannot be carried over from one to the other without conversion.
bool TdmPecaServer::TransacionaNotaSimplesFaturaRemoto(const Componente&, int Empresa, int Revenda,
                                                       const std::string& NotaFiscal,
                                                       const std::string& SerieNotaFiscal, const std::string& Transacao,
                                                       const std::string& Contador, const std::string& BancoDados,
                                                       const std::string& Dta_Processamento,
                                                       const std::string& EntradaSaida, const std::string& PSinal,
                                                       transport::Callback* cbPfMensagem) {
    // Nine of the arguments are neighbouring strings, so a changed order would still compile; they
    // have to follow the internal signature exactly.
    return TransacionaNotaSimplesFatura(nullptr, Empresa, Revenda, NotaFiscal, SerieNotaFiscal, Transacao, Contador,
                                        BancoDados, Dta_Processamento, EntradaSaida, PSinal, cbPfMensagem);
}

}  // namespace dms
