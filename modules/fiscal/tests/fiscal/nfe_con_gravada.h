// A recorded NF-e client library for the operation objects' tests: every
// function answers the reply set for it (or raises the set error) and records
// the function's name and its document argument.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "dms/vesk_dms_nfe_con.h"

namespace dms::testing {

// Stands in for the NF-e client library without any network: each override picks one argument
// worth checking and hands it, with the function's name, to Responde, which records the call, then
// raises or answers. One resposta serves whichever function is called, so a test that makes
// several different calls has to change it in between. Functions with output parameters fill them
// from their own fields, and whether that happens before or after Responde decides what the caller
// sees on an error. The list of calls belongs to the test, not to this object.
class NfeConGravada final : public VeskDmsNfeCon {
public:
    // For queries without a document, documento holds the argument that identifies the request,
    // such as a key, a receipt number, a CNPJ or a URL, or stays empty when none is kept.
    struct Chamada {
        std::string funcao;
        std::string documento;
    };
    std::string resposta;
    std::string erro;  // raised when not empty
    // Values for the output parameters, apart from the returned resposta: the two ids go to
    // IniciaVendaQexSat, respostaConciliacao to ConciliarCFeMFE and retornoSat to RecepcaoNfe.
    std::string idPagamento, idReferencia, respostaConciliacao, retornoSat;
    // Not owned: the vector must outlive the calls made here. NfeTest points it at its own member,
    // so the records can still be read after this object is destroyed. Null turns recording off.
    std::vector<Chamada>* chamadas = nullptr;

    std::string AcessoInternet(const std::string&, const std::string& url) override {
        return Responde("AcessoInternet", url);
    }
    std::string ConsultaNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                            const std::string&, const std::string&, const std::string&,
                            const std::string& chave) override {
        return Responde("ConsultaNfe", chave);
    }
    std::string EventoNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                          const std::string&, const std::string&, const std::string&,
                          const std::string& documento) override {
        return Responde("EventoNfe", documento);
    }
    std::string InutilizaNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                             const std::string&, const std::string&, const std::string&,
                             const std::string& documento) override {
        return Responde("InutilizaNfe", documento);
    }
    std::string RecepcaoNfe(const std::string&, const std::string&, const std::string&, const std::string&, int, int,
                            int, const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string& documento, bool, std::string& retorno, const std::string&,
                            const std::string&, const std::string&) override {
        // Set before Responde, so the caller gets retorno even when the call raises, unlike the
        // outputs of IniciaVendaQexSat and ConciliarCFeMFE.
        retorno = retornoSat;
        return Responde("RecepcaoNfe", documento);
    }
    std::string RetRecepcaoNfe(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                               const std::string&, const std::string&, const std::string&,
                               const std::string& recibo) override {
        return Responde("RetRecepcaoNfe", recibo);
    }
    std::string RecepcaoDpec(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                             const std::string&, const std::string&, const std::string&,
                             const std::string& documento) override {
        return Responde("RecepcaoDpec", documento);
    }
    std::string ConsultaStatus(const std::string&, const std::string&, const std::string&, int, int, const std::string&,
                               const std::string&, const std::string&, const std::string&) override {
        // No argument is recorded here, so a test can only see that the call was made.
        return Responde("ConsultaStatus", "");
    }
    std::string AssinaNfe(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string& documento) override {
        return Responde("AssinaNfe", documento);
    }
    std::string DistribuicaoNFe(const std::string&, const std::string&, const std::string&, int, int, std::int64_t,
                                const std::string& cnpj, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
        // Only the CNPJ is recorded; the 64-bit number before it is dropped, so a test cannot
        // check it through chamadas.
        return Responde("DistribuicaoNFe", cnpj);
    }
    std::string DistribuicaoCTe(const std::string&, const std::string&, const std::string&, int, int, std::int64_t,
                                const std::string& cnpj, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
        return Responde("DistribuicaoCTe", cnpj);
    }
    std::string DistribuicaoDome(int, int, const std::string&, const std::string&, const std::string&,
                                 const std::string& corpo) override {
        return Responde("DistribuicaoDome", corpo);
    }
    std::string IniciaVendaQexSat(const std::string&, const std::string&, const std::string&, const std::string&,
                                  const std::string&, double, double, const std::string&, const std::string&,
                                  const std::string&, const std::string&, const std::string&, std::string& pagamento,
                                  std::string& referencia) override {
        // Responde comes first: when it raises, pagamento and referencia keep what the caller had
        // in them.
        std::string r = Responde("IniciaVendaQexSat", "");
        pagamento = idPagamento;
        referencia = idReferencia;
        return r;
    }
    std::string ConciliarCFeMFE(const std::string&, const std::string& chave, std::string& retorno) override {
        // As in the sale start, an error leaves retorno untouched.
        std::string r = Responde("ConciliarCFeMFE", chave);
        retorno = respostaConciliacao;
        return r;
    }

private:
    std::string Responde(const std::string& funcao, const std::string& documento) {
        // Recorded before the error is raised, so a failing call also appears in chamadas.
        if (chamadas) chamadas->push_back({funcao, documento});
        if (!erro.empty()) throw std::runtime_error(erro);
        return resposta;
    }
};

}  // namespace dms::testing
