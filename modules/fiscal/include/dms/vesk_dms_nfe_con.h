// The NF-e client library (VeskDmsNfeCon): the tax authority's NF-e services,
// the maker's fiscal gateway and the SAT/MFE integrator behind fourteen
// functions. Every setting is an argument and nothing is kept between calls;
// each function answers the reply envelope (root VeskDmNfeRet) or raises.
#pragma once

#include <memory>
#include <string>

namespace dms {

// Abstract interface between the operation objects and whatever carries out the fiscal calls.
// Callers reach the current implementation through BibliotecaNfeCon, and TrocaBibliotecaNfeCon
// replaces it behind the same reference type, so no caller depends on a concrete class. A sending
// typically runs AssinaNfe, RecepcaoNfe and then RetRecepcaoNfe or ConsultaNfe, and the caller
// carries the signed XML, receipt or key from one call to the next. Most arguments are
// neighbouring strings, so the compiler does not notice two of them swapped; check the order at
// every call when changing a signature.
class VeskDmsNfeCon {
public:
    // Virtual because implementations are owned and destroyed through
    // std::unique_ptr<VeskDmsNfeCon>; without it, deleting one through this base would be
    // undefined behaviour.
    virtual ~VeskDmsNfeCon() = default;

    // Takes no certificate, environment or state code, so it can be called before a branch's NF-e
    // settings are known.
    virtual std::string AcessoInternet(const std::string& tipoServico, const std::string& urlIntegracao) = 0;
    // chaveNfe is the 44-digit access key: state 2, year and month 4, CNPJ 14, model 2, series 3,
    // number 9, emission type 1, numeric code 8 and check digit 1. Leading zeros count, so it must
    // stay text.
    virtual std::string ConsultaNfe(const std::string& versao, const std::string& tipoServico,
                                    const std::string& urlWebService, int ambiente, int codigoUF,
                                    const std::string& urlConsulta, const std::string& serialCertificado,
                                    const std::string& pathCertificado, const std::string& senhaCertificado,
                                    const std::string& chaveNfe) = 0;
    // The kind of event has no argument of its own; it has to be stated inside envEvento.
    virtual std::string EventoNfe(const std::string& versao, const std::string& tipoServico,
                                  const std::string& urlWebService, int ambiente, int codigoUF,
                                  const std::string& urlEvento, const std::string& serialCertificado,
                                  const std::string& pathCertificado, const std::string& senhaCertificado,
                                  const std::string& envEvento) = 0;
    // The series and the range of numbers to void are not arguments, so infInut must carry them.
    virtual std::string InutilizaNfe(const std::string& versao, const std::string& tipoServico,
                                     const std::string& urlWebService, int ambiente, int codigoUF,
                                     const std::string& urlInutilizacao, const std::string& serialCertificado,
                                     const std::string& pathCertificado, const std::string& senhaCertificado,
                                     const std::string& infInut) = 0;
    // ambiente, codigoUF and lote are three ints in a row, and a swap compiles silently.
    // contingenciaNfce is a bool among strings: a string literal put there by mistake converts to
    // true. retornoSat is a second output beside the returned envelope, so it needs a variable of
    // the caller's.
    virtual std::string RecepcaoNfe(const std::string& versao, const std::string& sincronia,
                                    const std::string& tipoServico, const std::string& urlWebService, int ambiente,
                                    int codigoUF, int lote, const std::string& urlRecepcao,
                                    const std::string& serialCertificado, const std::string& pathCertificado,
                                    const std::string& senhaCertificado, const std::string& xmlNfe,
                                    bool contingenciaNfce, std::string& retornoSat, const std::string& pagamentosTef,
                                    const std::string& pagamentosPos, const std::string& pagamentosDigitado) = 0;
    // Follows a RecepcaoNfe that was answered with a receipt number; the caller must have kept
    // that number to pass it as recibo.
    virtual std::string RetRecepcaoNfe(const std::string& versao, const std::string& tipoServico,
                                       const std::string& urlWebService, int ambiente, int codigoUF,
                                       const std::string& urlRetRecepcao, const std::string& serialCertificado,
                                       const std::string& pathCertificado, const std::string& senhaCertificado,
                                       const std::string& recibo) = 0;
    // Has no output arguments, so the registration's number and date-time must be read from the
    // returned envelope.
    virtual std::string RecepcaoDpec(const std::string& versao, const std::string& tipoServico,
                                     const std::string& urlWebService, int ambiente, int codigoUF,
                                     const std::string& urlDpec, const std::string& serialCertificado,
                                     const std::string& pathCertificado, const std::string& senhaCertificado,
                                     const std::string& infDpec) = 0;
    // Names no document, so the service can be checked before an invoice is signed or sent.
    virtual std::string ConsultaStatus(const std::string& versao, const std::string& tipoServico,
                                       const std::string& urlWebService, int ambiente, int codigoUF,
                                       const std::string& urlStatus, const std::string& serialCertificado,
                                       const std::string& pathCertificado, const std::string& senhaCertificado) = 0;
    // Needs no environment or state code. The signature covers a digest of the signed element, so
    // changing that element's content afterwards, even its whitespace, invalidates it.
    virtual std::string AssinaNfe(const std::string& tipoServico, const std::string& urlWebService,
                                  const std::string& serialCertificado, const std::string& pathCertificado,
                                  const std::string& senhaCertificado, const std::string& tipoAssinatura,
                                  const std::string& documento) = 0;
    // ultNsu is 64-bit because an NSU has up to 15 digits, while a 32-bit int ends at
    // 2,147,483,647. The caller has to store the last NSU reached and pass it on the next call to
    // continue from there.
    virtual std::string DistribuicaoNFe(const std::string& versao, const std::string& tipoServico,
                                        const std::string& urlWebService, int ambiente, int codigoUF, std::int64_t ultNsu,
                                        const std::string& cnpj, const std::string& urlDistribuicao,
                                        const std::string& serialCertificado, const std::string& pathCertificado,
                                        const std::string& senhaCertificado) = 0;
    // Same parameter list as DistribuicaoNFe, so calling the wrong one compiles. The two services
    // number their documents separately; keep a distinct ultNsu for each.
    virtual std::string DistribuicaoCTe(const std::string& versao, const std::string& tipoServico,
                                        const std::string& urlWebService, int ambiente, int codigoUF, std::int64_t ultNsu,
                                        const std::string& cnpj, const std::string& urlDistribuicao,
                                        const std::string& serialCertificado, const std::string& pathCertificado,
                                        const std::string& senhaCertificado) = 0;
    // Here urlWebService comes before tipoServico, the reverse of the other functions that take
    // both. No certificate is passed.
    virtual std::string DistribuicaoDome(int empresa, int revenda, const std::string& urlWebService,
                                         const std::string& tipoServico, const std::string& cnpj,
                                         const std::string& corpoJson) = 0;
    // idPagamento and idReferenciaClient are outputs; the caller must keep them if it needs to
    // refer to this payment later. icmsBase precedes valorTotalVenda, and both are doubles, so a
    // swap goes unnoticed. emitirCupomNfce is text, not a bool.
    virtual std::string IniciaVendaQexSat(const std::string& urlServico, const std::string& chaveRequisicao,
                                          const std::string& estabelecimento, const std::string& serialPos,
                                          const std::string& cnpj, double icmsBase, double valorTotalVenda,
                                          const std::string& multiplosPagamentos, const std::string& controleAntiFraude,
                                          const std::string& codigoMoeda, const std::string& emitirCupomNfce,
                                          const std::string& origemPagamento, std::string& idPagamento,
                                          std::string& idReferenciaClient) = 0;
    // Gives two results: the returned envelope and the text placed in resposta.
    virtual std::string ConciliarCFeMFE(const std::string& urlConciliacao, const std::string& chaveAcesso,
                                        std::string& resposta) = 0;
};

// The library the operation objects call, made on the first call (the
// library's own stand-in unless another was bound).
VeskDmsNfeCon& BibliotecaNfeCon();
// Binds another implementation (a recorded one in tests) and gives back the
// one bound before (empty when none was made yet); an empty argument goes
// back to the stand-in.
std::unique_ptr<VeskDmsNfeCon> TrocaBibliotecaNfeCon(std::unique_ptr<VeskDmsNfeCon> outra);

}  // namespace dms
