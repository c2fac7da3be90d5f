// The second finance module of a session: the providers of the cash, bank
// and title-payment screens (registries, origin lists per title type, title
// lookups and the statements the client writes itself), the batch of a
// customer's open titles with their balances, its validation before the
// batch is paid, and the links between titles (docs/finance-registry.md).
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

class TdmFinanceiro2Server : public ServerModuleOf<TdmFinanceiro2Server> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // The customer's titles of a type still open, and its cheques not yet
    // settled, as the batch packet; pTotalTitulos gets the sum of their
    // balances. prevenda 0: every branch of the company.
    transport::Packet BuscaTitulosCliente(double& pTotalTitulos, const std::string& pTipoTitulo,
                                          const std::string& pPagarReceber, std::int64_t pNroCliente, int pEmpresa,
                                          int prevenda);
    // Marks the batch's rows that cannot be paid (GRAVAR "N") and appends a
    // warning line to pTexto for each rule a row breaks.
    void ValidaTitulos(std::string& pTexto, transport::Packet& pcds, const std::string& pTipoTitulo,
                       const std::string& pTipoCobranca, int plcbCaixa, int plcbBanco, int plcbOrigem,
                       bool pagamentoTitulo);
    // The title's number when its operation has an advance title; 0 otherwise.
    double VerificaAdiantamentoVinculado(int ftEmpresa, int ftRevenda, std::int64_t ftCliente, const std::string& ftTitulo,
                                         const std::string& ftDuplicata, const std::string& ftTipo);
    // "TITULO,DUPLICATA,STATUS,TIPO;" of each settled title paid with this one.
    std::string VerificaTitulosVinculados(int ftEmpresa, int ftRevenda, std::int64_t ftCliente, const std::string& ftTitulo,
                                          const std::string& ftDuplicata, const std::string& ftTipo);
    // Closes the module's dataset of that name; another name closes nothing.
    void FechaSds(const std::string& pNomeSds);

private:
    void OnBound() override;

    struct Somas {
        double pagamentos = 0;
        double devolucoes = 0;
    };
    Somas SomaPagamentosDevolucoes(int revenda, double titulo, const std::string& duplicata, double cliente,
                                   const std::string& tipo);
    int BuscaRefCruzadaTitulo(const std::string& tipo, const std::string& tipoCobranca, int origem, int caixa,
                              int banco, int empresa, std::string& detalhes);
    static std::string MontaMensagemRefCruzada(int revendaIntegracao, const std::string& tipo,
                                               const std::string& tipoCobranca, int caixa, int banco, int origem);
    int EmpresaSessao() const;
    int RevendaSessao() const;
};

}  // namespace dms
