// The operation classes of document query, submission, batch result, service
// status, signing, distribution, SAT/MFE and the DANFE settings.
#include "dms/nfe_operacoes.h"

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/strings.h"

namespace dms {

// Runs each operation in the same way: hand the settings to the client library, copy the wanted
// fields out of the reply envelope, then let LeRetorno settle status and reason. The field reads
// come first because LeRetorno overwrites xmlRetorno_. What counts as success differs by class: no
// status starting with 9, a three-digit status, exactly "0000", or a non-empty output field. The
// two free functions at the end wrap the internet check and the service status query for callers
// that want plain values and no exceptions.
bool TConsultaNFe::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.ConsultaNfe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, UrlConsultaNfe, SerialCertificado,
                             PathCertificado, PasswordCertificado, ChaveNfe);
    });
    Protocolo = Elemento("NfeProtocolo");
    ChaveNfe = Elemento("NfeChave");
    Danfe = ElementoLimpo("NfceDanfe");
    UrlDanfe = ElementoLimpo("NfceUrl");
    XmlCompactado = ElementoLimpo("NfceXmlComp");
    nCFe = ElementoLimpo("NfcenCFe");
    nSerieSAT = ElementoLimpo("NfcenSerieSAT");
    // Comes after the envelope's NfeProtocolo is read, so the nProt of the compressed document
    // takes precedence when there is one.
    LeProtocoloCompactado(Protocolo, XmlCompactado);
    DtHrProcessamento = DataHoraEnvelope(Elemento("NfeDtHrProcessamento"));
    return LeRetornoSemFalha();
}

bool TRecepcaoNFe::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.RecepcaoNfe(Versao, Sincronia, TipoServico, UrlWebService, Ambiente, CodigoUF, Lote, urlRecepcao,
                             SerialCertificado, PathCertificado, PasswordCertificado, XmlNfe, EmiteNFCeContingencia,
                             RetornoSAT, PagamentosTEF, PagamentosPOS, PagamentosDigitado);
    });
    Protocolo = Elemento("NfeProtocolo");
    NroRecibo = Elemento("NfeRecibo");
    DtHrRecebimento = DataHoraEnvelope(Elemento("NfeDtHrProcessamento"));
    ChaveNfe = Elemento("NfeChave");
    Danfe = ElementoLimpo("NfceDanfe");
    UrlDanfe = ElementoLimpo("NfceUrl");
    XmlCompactado = ElementoLimpo("NfceXmlComp");
    nCFe = ElementoLimpo("NfcenCFe");
    nSerieSAT = ElementoLimpo("NfcenSerieSAT");
    // This member works both ways: its value went into the call above and is now replaced by the
    // one in the reply.
    RetornoSAT = ElementoLimpo("NfceRetornoSAT");
    LeProtocoloCompactado(Protocolo, XmlCompactado);
    // LeRetorno is called directly, not through LeRetornoSemFalha, so that the document can still
    // be expanded before the result is returned.
    LeRetorno();
    // For model 65 the caller gets the expanded document; other models keep the text as received.
    // LeProtocoloCompactado has already done its own expansion, so the order does not affect the
    // protocol.
    if (ChaveModelo65(ChaveNfe)) XmlCompactado = ExpandeOuMantem(XmlCompactado);
    return StatusSemFalha(Status());
}

bool TRetRecepcaoNFe::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.RetRecepcaoNfe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, urlRetRecepcao,
                                SerialCertificado, PathCertificado, PasswordCertificado, NroRecibo);
    });
    Protocolo = Elemento("NfeProtocolo");
    DtHrProcessamento = DataHoraEnvelope(Elemento("NfeDtHrProcessamento"));
    return LeRetornoSemFalha();
}

bool TConsultaServico::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.ConsultaStatus(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, UrlConsultaServico,
                                SerialCertificado, PathCertificado, PasswordCertificado);
    });
    LeRetorno();
    // A status query needs a real answer: an empty status passes StatusSemFalha but not this test.
    return StatusDeTresDigitos(Status());
}

bool TAssinaNFe::Executa() {
    // A document that already holds a certificate block, or one of these two service types, skips
    // the library. The XML is returned as it came, and status and reason keep their previous
    // values.
    if (XmlNfe.find("<X509Data>") != std::string::npos || TipoServico == "MI" || TipoServico == "SS") {
        xmlRetorno_ = XmlNfe;
        return true;
    }
    Chama([&](VeskDmsNfeCon& b) {
        return b.AssinaNfe(TipoServico, UrlWebService, SerialCertificado, PathCertificado, PasswordCertificado,
                           TipoAssinatura, XmlNfe);
    });
    LeRetorno();
    // Only a full "0000" is success. LeRetorno first looks for an inner status and falls back to
    // "0000" when the signing reply has none.
    return Status() == "0000";
}

bool TDistribuicaoDFe::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.DistribuicaoNFe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, ultNSU, Cnpj(),
                                 urlDistribuicaoDFe, SerialCertificado, PathCertificado, PasswordCertificado);
    });
    return LeRetornoSemFalha();
}

bool TDistribuicaoDFe::ExecutaDome() {
    Chama(
        [&](VeskDmsNfeCon& b) {
            return b.DistribuicaoDome(DomeEmpresa, DomeRevenda, UrlWebService, TipoServico, Cnpj(), DomeCorpoJson);
        },
        "Erro ao executar módulo DOME [VeskDmsNfeCon]");
    // The literal text "null" is a reply without an envelope, so it is turned away before
    // LeRetorno and leaves status and reason as they were.
    if (xmlRetorno_ == "null") return false;
    return LeRetornoSemFalha();
}

bool TDistribuicaoCTe::Executa() {
    Chama([&](VeskDmsNfeCon& b) {
        return b.DistribuicaoCTe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, ultNSU, Cnpj(),
                                 urlDistribuicaoCTe, SerialCertificado, PathCertificado, PasswordCertificado);
    });
    return LeRetornoSemFalha();
}

bool TIniciaVendaQexSat::Executa() {
    // The call is made without Chama, so this block itself turns an exception into the fixed error
    // envelope.
    try {
        xmlRetorno_ = Biblioteca().IniciaVendaQexSat(UrlServico, ChaveRequisicao, Estabelecimento, SerialPos, Cnpj,
                                                     IcmsBase, ValorTotalVenda, HabilitarMultiplosPagamentos,
                                                     HabilitarControleAntiFraude, CodigoMoeda, EmitirCupomNFCE,
                                                     OrigemPagamento, IdPagamento, IdReferenciaClient);
    } catch (const std::exception&) {
        xmlRetorno_ = kErroModuloNfe;
    }
    // The result rests on the reference id alone; LeRetorno is not called, so Status() says
    // nothing about this operation.
    return !IdReferenciaClient.empty();
}

bool TConciliarCFeMFE::Executa() {
    try {
        xmlRetorno_ = Biblioteca().ConciliarCFeMFE(UrlGetConciliacao, Chave, Retorno);
    } catch (const std::exception&) {
        xmlRetorno_ = kErroModuloNfe;
    }
    // As in TIniciaVendaQexSat, the output field decides and not the envelope.
    return !Retorno.empty();
}

TImprimeDanfe::TImprimeDanfe(int empresa, int revenda, db::Connection& conexao, std::string chaveNfe)
    : Empresa(empresa), Revenda(revenda), ChaveNFe(std::move(chaveNfe)), conexao_(conexao) {
    // The print settings are read once, for the given company and branch, when the object is
    // built.
    const auto linha = conexao_
                           .Query(
                               "select LOGOMARCA, USAR_4DECIMAIS_PECAS from GER_REVENDA "
                               "where EMPRESA = :Empresa and REVENDA = :Revenda",
                               {{"Empresa", Empresa}, {"Revenda", Revenda}})
                           .OptionalRow();
    // A branch without a row keeps the members' initial values; no error is raised.
    if (!linha) return;
    // A null logo leaves logotipo_ at its initial value.
    if (!(*linha)["LOGOMARCA"].IsNull()) logotipo_ = (*linha)["LOGOMARCA"].AsString();
    utiliza4Decimais_ = (*linha)["USAR_4DECIMAIS_PECAS"].AsString() == "S";
}

bool VerificaAcessoInternet(const std::string& tipoServico, const std::string& urlIntegracao, std::string& mensagem) {
    // Cleared first, so false with an empty mensagem means the library answered something other
    // than "S", while false with text means the call threw.
    mensagem.clear();
    try {
        return BibliotecaNfeCon().AcessoInternet(tipoServico, urlIntegracao) == "S";
    } catch (const std::exception& e) {
        mensagem = std::string("Erro ao executar módulo [VeskDmsNfeCon]: ") + e.what();
        return false;
    }
}

void ConsultaStatusServico(const std::string& versao, const std::string& urlStatus, int ambiente, int codigoUF,
                           const std::string& urlIntegracao, const std::string& cnpj,
                           const std::string& serialCertificado, const std::string& pathCertificado,
                           const std::string& senhaCertificado, const std::string& tipoServico, std::string& status,
                           std::string& motivo) {
    // A fresh object for each query, so no status from an earlier call can show up in the result.
    TConsultaServico consulta;
    consulta.Versao = versao;
    consulta.UrlConsultaServico = urlStatus;
    consulta.Ambiente = ambiente;
    consulta.CodigoUF = codigoUF;
    consulta.UrlWebService = urlIntegracao;
    // Goes through the setter because it pads the CNPJ with zeros to 14 digits.
    consulta.SetCnpj(cnpj);
    consulta.SerialCertificado = serialCertificado;
    consulta.PathCertificado = pathCertificado;
    consulta.PasswordCertificado = senhaCertificado;
    consulta.TipoServico = tipoServico;
    try {
        // The boolean is dropped: the caller judges by status and motivo, which are assigned below
        // even after an exception.
        consulta.Executa();
    } catch (...) {
        // The caller gets whatever status and reason the object holds.
    }
    status = consulta.Status();
    motivo = consulta.Motivo();
}

}  // namespace dms
