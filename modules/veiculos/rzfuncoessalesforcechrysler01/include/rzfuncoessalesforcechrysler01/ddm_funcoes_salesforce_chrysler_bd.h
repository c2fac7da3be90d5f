// The Chrysler and Jeep dealers' online loads into the outside CRM
// (TddmFuncoesSalesForceChryslerBD): before each load its owner hands it the
// session's parameters, connection, database kind, processing date, branch and
// session id (AtualizaTAplicacao) and binds it (SetaSQLConnection); a load
// runs only on a database of the schema version the object was built for
// (VerificaVersaoBancoDLL). The loads post JSON to the service of the
// setting salesforce_chrysler_url.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
}  // namespace dms

namespace rzfuncoessalesforcechrysler01 {

// The schema version (GER_DBVERSAO) the object was built for.
inline constexpr const char* kVersaoBanco = "5.19";

class TddmFuncoesSalesForceChryslerBD {
public:
    TddmFuncoesSalesForceChryslerBD() = default;
    TddmFuncoesSalesForceChryslerBD(const TddmFuncoesSalesForceChryslerBD&) = delete;
    TddmFuncoesSalesForceChryslerBD& operator=(const TddmFuncoesSalesForceChryslerBD&) = delete;

    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                            const std::string& banco, double dataProcessamento, int revenda, int sessao);
    void SetaSQLConnection();
    void LimpaSQLConnection();
    // Whether the database's newest schema version is the one of kVersaoBanco.
    bool VerificaVersaoBancoDLL();
    void FinalizaDM();

    void AtualizaEstoque(int pEmpresa, int pRevenda, const std::string& pVeiculo, const std::string& pOperacao);
    void AtualizaPedido(int pEmpresa, int pRevenda, int pProposta, const std::string& pOperacao);
    void AtualizaReserva(int pEmpresa, int pRevenda, int pProposta, const std::string& pVeiculo,
                         const std::string& pOperacao);
    void AtualizaEntrega(int pEmpresa, int pRevenda, int pProposta);
    void GeraCargaEstoqueOnline(bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote, int iPfEmpresa, int iPfRevenda);

private:
    void Envia(const std::string& rota, nlohmann::json corpo);

    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexaoDada_ = nullptr;
    dms::db::Connection* conexao_ = nullptr;
    std::string banco_;
    double dataProcessamento_ = 0;
    int revenda_ = 0;
    int sessao_ = 0;
};

}  // namespace rzfuncoessalesforcechrysler01
