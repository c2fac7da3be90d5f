// The customer registry module of each session: the customer's person data
// and its satellite tables as providers, and the checks the client runs
// before it saves a customer (tax ids, state registration, counters). Reached
// only by clients.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"

namespace dms {

class TdmCadClienteServer : public ServerModuleOf<TdmCadClienteServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Checks a natural person's CPF (check digits, holders of the same CPF)
    // and the spouse's CPF; answers false when a test failed, with one
    // message per failed test, and hands back the counter for the person row.
    bool valida_pessoa_fisica(const std::string& spfProdutorRural, const std::string& FisJur, const std::string& pCPF,
                              const std::string& pCPFConjuge, std::int64_t pCliente, transport::Callback* cbPfMensagem,
                              int& ContadorCPF);
    // Checks a legal person's CNPJ (check digits, other holders) and its state
    // registration for the customer's state; hands back the counter and
    // possibly the registration "ISENTO".
    bool valida_pessoa_juridica(transport::Callback* cbPfMensagem, const std::string& pCGC, const std::string& pCliente,
                                std::string& pInscricaoEstadual, int& ContadorCNPJ, const std::string& pUF,
                                int pIndicadorInscEst);
    // The lowest customer category above -1; 0 when there is none.
    int primeira_categoria();
    // How many natural persons share the customer's CPF (the customer
    // included); 0 without a CPF.
    int CPFS_Cadastrados(std::int64_t CodCliente);

private:
    bool Permissao(int funcao);
};

}  // namespace dms
