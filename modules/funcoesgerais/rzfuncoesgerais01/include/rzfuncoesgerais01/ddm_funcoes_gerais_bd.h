// The general-functions library object (TddmFuncoesGeraisBD). Before each
// operation the caller hands it the session's parameters, connection and
// session id (AtualizaTAplicacao) and binds it (SetaSQLConnection); after,
// it unbinds it (LimpaSQLConnection). An operation of an unbound object
// raises. FinalizaDM ends its use.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
namespace transport {
class Callback;
}
}  // namespace dms

namespace rzfuncoesgerais01 {

// A call the library refuses (bad input, unbound object); nothing was done.
class ErroBiblioteca : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TddmFuncoesGeraisBD {
public:
    TddmFuncoesGeraisBD() = default;
    TddmFuncoesGeraisBD(const TddmFuncoesGeraisBD&) = delete;
    TddmFuncoesGeraisBD& operator=(const TddmFuncoesGeraisBD&) = delete;

    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao, int sessao);
    // Binds the object to the connection last handed over (raises without one).
    void SetaSQLConnection();
    void LimpaSQLConnection();
    // Forgets the session; the object is not used again.
    void FinalizaDM();
    bool Vinculado() const { return vinculada_ != nullptr; }
    int Sessao() const { return sessao_; }

    // Checks a client program's name and version ("5.19", "5.19.0.12":
    // numbers separated by dots) and records them as the session's client.
    void VerificaVersao(const std::string& programa, const std::string& versao);
    const std::string& ProgramaCliente() const { return programa_; }
    const std::string& VersaoCliente() const { return versao_; }

    // Records an evaluation (above 0) of the Jorvix service with its JSON
    // object for the session.
    struct AvaliacaoJorvix {
        int avaliacao = 0;
        int idJorvix = 0;
        std::string json;  // the object as received, re-serialised
    };
    void AtualizaJorvix(int avaliacao, int idJorvix, const std::string& json);
    const std::vector<AvaliacaoJorvix>& AvaliacoesJorvix() const { return avaliacoes_; }

    // Minutes between SMS sends of the company and branch: 0 when the branch
    // does not send SMS (CAC_PARAMETRO.ENVIAR_MENSAGEM_SMS other than "S", or
    // no row), else the sending frequency (a setting, 10 minutes by default).
    int BuscaFrequenciaSMS(int empresa, int revenda);
    static void SetFrequenciaSMSPadrao(int minutos);
    static int FrequenciaSMSPadrao();

    // Sends the SMS of a queued contact (CAC_CONTATO) or measure
    // (CAC_PROVIDENCIA) through the HTTP gateway of the provider named
    // (a server setting) and records the outcome in its STATUS_SMS ("E" sent,
    // "F" failed) and SMS (the gateway's message id, or the reason). Answers
    // a text telling the outcome; a row already processed is left as it is.
    // An unknown provider or row is refused (nothing sent or written).
    std::string EnviaSMS(int empresa, int revenda, int contato, const std::string& provedor,
                         dms::transport::Callback* mensagem);
    std::string EnviaSMSProvidencia(int empresa, int revenda, int contato, int providencia, const std::string& provedor,
                                    dms::transport::Callback* mensagem);

    // Looks a customer up in the data lake by tax id (CPF or CNPJ, with or
    // without punctuation): an HTTP GET of the "customers" pond under the
    // data lake's API address (the setting datalake_api_url), with the
    // store's CNPJ (pCgcEmpresa, else the session's) and the user asking
    // (pUsuario, else the session's login) as query parameters and the
    // default data-lake credentials (datalake_user, datalake_password) as
    // HTTP Basic. pEnderecoWeb, when given, replaces the pond's address but
    // must lie under the configured API address; any other address is
    // refused before anything is sent. Answers the reply text unchanged; no
    // reply or an error status raises.
    std::string BuscaClienteDataLake(const std::string& pCpf, const std::string& pUsuario,
                                     const std::string& pCgcEmpresa, const std::string& pEnderecoWeb);

    // Checks the digital certificate (GER_REVENDA.PATH_CERTIFICADO, its
    // password deciphered) of every branch of the session's company and
    // writes one server log line for each that has expired, expires within
    // the warning days (setting dias_aviso_certificado, 30 by default) or
    // cannot be read. Branches without a certificate file are skipped.
    void VerificaCertificados();

private:
    dms::db::Connection& Conexao();
    std::string EnviaLinhaSMS(const std::string& tabela, const std::string& descricao, int empresa, int revenda,
                              int contato, int providencia, const std::string& provedor);

    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexao_ = nullptr;
    dms::db::Connection* vinculada_ = nullptr;
    int sessao_ = 0;
    bool finalizado_ = false;
    std::string programa_;
    std::string versao_;
    std::vector<AvaliacaoJorvix> avaliacoes_;
};

}  // namespace rzfuncoesgerais01
