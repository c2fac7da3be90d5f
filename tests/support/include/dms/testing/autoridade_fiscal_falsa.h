// A fake tax authority for the NF-e client's tests: the NF-e 4.00 services in
// their SOAP 1.2 form over HTTPS on loopback, with the test certificates
// (dms/testing/esquema_xml.h). It refuses a client without a certificate of
// the test authority, verifies the signature of every signed document
// (xmlsec1), validates every document against the standard's schemas
// (answering 215 with the validator's message when one fails) and otherwise
// answers from a script per access key in the form of the ret* schemas.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dms::testing {

class AutoridadeFiscalFalsa {
public:
    AutoridadeFiscalFalsa();
    ~AutoridadeFiscalFalsa();
    AutoridadeFiscalFalsa(const AutoridadeFiscalFalsa&) = delete;
    AutoridadeFiscalFalsa& operator=(const AutoridadeFiscalFalsa&) = delete;

    int Porta() const { return porta_; }
    // "https://localhost:<port>/<service>".
    std::string Url(const std::string& servico) const;

    // The answers for one access key, one per request about it (submission,
    // receipt query, document query, event); the last one repeats. A
    // submission answered "103" gives a receipt; "105" answers a receipt
    // query as still in process; other codes go in a protNFe (or the event's
    // retEvento), "217" and the 2xx rejections of a submission without one.
    // A situation query answered "101" or "151" (cancelled) carries them at
    // the top, with the authorisation protocol's 100 or 150 and the cancel
    // event (the one received for the key, if any) in procEventoNFe.
    void Roteiro(const std::string& chave, std::vector<std::string> codigos);
    // Service status (default "107"), voiding ("102") and DPEC ("124") codes.
    void CodigoStatus(std::string codigo);
    void CodigoInutilizacao(std::string codigo);
    void CodigoDpec(std::string codigo);
    // A document handed out by the distribution service under nsu.
    void Distribui(long nsu, const std::string& esquema, const std::string& xml);
    // The most documents one distribution answer hands out (50, as the
    // authority's service); the rest follow from the answer's ultNSU.
    void LoteMaximo(int documentos);

    // Misbehaviour for the requests whose document has the root given
    // ("enviNFe", "consSitNFe", "consReciNFe", "consStatServ"...; "" for
    // every request), the next `vezes` of them (-1: until Conserta):
    // - Trava: reads the request and answers nothing for `ms` (the
    //   connection stays open; the authority serves nobody meanwhile);
    // - Atraso: answers after `ms`;
    // - QuedaAposReceber: processes the request (a submission is authorised)
    //   and closes the connection without an answer;
    // - Lixo: HTTP 200 with a page that is no SOAP answer;
    // - FalhaSoap: HTTP 500 with a SOAP 1.2 Fault.
    // A script code "100sp" answers a submission with cStat 100 at the top
    // and no protNFe.
    enum class Defeito { Trava, Atraso, QuedaAposReceber, Lixo, FalhaSoap };
    void Falha(const std::string& raiz, Defeito defeito, int vezes = -1, int ms = 0);
    // The requests whose document has the root given are processed (a
    // submission is authorised) and their answers held, the connection
    // open, until Conserta or the authority stops.
    void RetemRespostas(const std::string& raiz);
    // A script code for a situation query: that query is answered with a
    // SOAP 1.2 Fault (HTTP 500), as FalhaSoap answers.
    static constexpr const char* kCodigoFalhaSoap = "soap";
    void Conserta();
    // How many protNFe with cStat 100 or 150 it issued for the key.
    int Autorizacoes(const std::string& chave);

    struct Pedido {
        std::string raiz;       // root element of the received document
        std::string documento;  // as received inside the SOAP message
        std::string erro;       // signature or schema error, "" when accepted
    };
    std::vector<Pedido> Pedidos();

    // The fixed date-time of every answer.
    static constexpr const char* kDataHora = "2025-03-04T10:00:00-03:00";

private:
    void Laco();
    void Atende(int cliente, void* ctx);
    std::string Responde(const std::string& raiz, const std::string& documento, const std::string& erro);
    std::string ProximoCodigo(const std::string& chave, const std::string& padrao);
    // procEventoNFe of the key's cancellation, as a situation answer carries it.
    std::string ProcEventoCancelamento(const std::string& chave);
    // An HTTP 500 answer with a SOAP 1.2 Fault on the connection (an SSL*).
    static void EnviaFalhaSoap(void* conexao);

    int escuta_ = -1;
    int porta_ = 0;
    void* ctx_ = nullptr;
    std::thread laco_;
    std::mutex trava_;
    std::map<std::string, std::vector<std::string>> roteiros_;
    std::map<std::string, std::string> recibos_;  // receipt -> key
    std::map<std::string, std::string> cancelamentos_;  // key -> the cancel event received
    std::map<long, std::pair<std::string, std::string>> documentos_;
    std::string status_ = "107", inutilizacao_ = "102", dpec_ = "124";
    int loteMaximo_ = 50;
    std::vector<Pedido> pedidos_;
    struct Falha_ {
        Defeito defeito;
        int vezes;
        int ms;
    };
    std::map<std::string, Falha_> falhas_;
    std::map<std::string, int> autorizacoes_;
    std::set<std::string> retencoes_;  // roots whose answers are held
    bool parando_ = false;
    std::condition_variable acorda_;
    long protocolo_ = 135250000000000;
};

}  // namespace dms::testing
