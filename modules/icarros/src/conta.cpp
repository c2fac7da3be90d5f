// The account services of the dealer at the site: the proxy address the
// site uses (service 0) and the dealer's credentials (service 1). Nothing is
// stored: the credentials are passed on as given.
#include "servico_comum.h"

namespace dms {

using namespace icarros;

void TICarrosMetodosClass::ICarrosServico0(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                           const std::string& pNovoEndereco) {
    Executa<TEnvioServico0Class, TRetornoServico0Class>(
        pSQLConnection, pEmpresa, pRevenda, 0, "Configura endereço do proxy",
        [&](TEnvioServico0Class& envio) { envio.NovoEndereco = pNovoEndereco; }, {});
}

std::string TICarrosMetodosClass::ICarrosServico1(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                  const std::string& pPassword, const std::string& pUsername,
                                                  const std::string& pPasswordF, const std::string& pUsernameF) {
    std::string resultado;
    Executa<TEnvioServico1Class, TRetornoServico1Class>(
        pSQLConnection, pEmpresa, pRevenda, 1, "Envia Credenciais",
        [&](TEnvioServico1Class& envio) {
            envio.Credenciais = std::make_unique<TCredenciaisClass>();
            envio.Credenciais->CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
            envio.Credenciais->Password = pPassword;
            envio.Credenciais->Username = pUsername;
            envio.Credenciais->PasswordF = pPasswordF;
            envio.Credenciais->UsernameF = pUsernameF;
        },
        [&](TRetornoServico1Class& retorno) {
            resultado = StatusDa(retorno).Descricao;
        });
    return resultado;
}

}  // namespace dms
