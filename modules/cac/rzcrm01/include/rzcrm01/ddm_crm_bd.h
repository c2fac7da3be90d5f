// The CRM business object (TddmCRMBD) that the CRM module owns, one per
// session: bound once to the session's connection (InicializaDM) and
// released when the module ends (FinalizaDM). Before each operation the
// module hands it the session's context (AtualizaTAplicacao) and binds the
// connection (SetaSQLConnection); LimpaSQLConnection unbinds it afterwards.
// The rules of its operations are described in docs/crm-library.md.
#pragma once

#include <memory>
#include <string>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
}  // namespace dms

namespace rzcrm01 {

class TddmCRMBD {
public:
    TddmCRMBD() = default;
    TddmCRMBD(const TddmCRMBD&) = delete;
    TddmCRMBD& operator=(const TddmCRMBD&) = delete;

    // Binds the object to the session's connection. Raises
    // std::runtime_error when there is no connection or it is not open.
    void InicializaDM(dms::db::Connection* conexao);
    // Releases the connection; never raises.
    void FinalizaDM() noexcept;

    bool Inicializado() const { return conexao_ != nullptr; }
    dms::db::Connection* Conexao() const { return conexao_; }

    // The session's context for the next operation.
    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao, int sessao);
    // Binds the connection the operations run on (raises without one).
    void SetaSQLConnection(dms::db::Connection* conexao);
    void LimpaSQLConnection() noexcept;
    // Whether an operation's connection is bound.
    bool ConexaoLigada() const { return sql_ != nullptr; }

    // A new measure on an open contact. -1: refused, msgErro says why; 1: the
    // measure closed the contact as a lost sale; 0: the contact goes on,
    // rescheduled to the next contact's date.
    int preparaNovaProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfUsuario,
                               int iPfUsuarioEncaminhado, int iPfFormaContato, int iPfFormaNovoContato,
                               const std::string& sPfDescricao, const std::string& tPfDataNovoContato, int Ipfmotivo,
                               std::string& msgErro, const std::string& sPfTentativaValida,
                               const std::string& sPfVendaPerdida, const std::string& sPfAgendaTipoProvidencia,
                               const std::string& sPfReclamacao, const std::string& sPfJustificativa,
                               const std::string& sResgateSVT, const std::string& sDescricacoMotivoSVToutros);
    // Closes a contact (raises when it does not exist or the date is invalid).
    void preparaFechaContato(int ixEmpresa, int ixRevenda, int ixContato, const std::string& aSituacao,
                             const std::string& aResultado, const std::string& dDataFechamento);
    // The user who takes over a user's contacts: his manager, when active;
    // 0 when none.
    int preparaBuscaUsuarioResgate(int iPfEmpresa, int iPfRevenda, int iPfUsuario);
    // JSON in, JSON reply text out (docs/crm-library.md).
    std::string preparaResgateContatos(const std::string& parametros);
    std::string preparaBloqueioUsuario(const std::string& parametros);
    std::string preparaReagendamentoContatos(const std::string& parametros);
    void preparaVerificaTempoLimiteResgate(const std::string& parametros);
    void preparaEnviaCorreioMarketingPerseguicao(const std::string& parametros);

private:
    dms::db::Connection& Sql();
    double Agora() const;
    int HandOver(int empresa, int revenda, int usuario, int destino);

    dms::db::Connection* conexao_ = nullptr;
    dms::db::Connection* sql_ = nullptr;
    std::shared_ptr<dms::TAplicacao> aplicacao_;
    int sessao_ = 0;
};

}  // namespace rzcrm01
