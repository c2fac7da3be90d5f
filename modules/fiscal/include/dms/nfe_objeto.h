// The NF-e operation objects: one object per operation of the NF-e client
// library, created, filled, executed once, read and freed by its caller. The
// base holds the settings of every call and reads the library's reply
// envelope (root VeskDmNfeRet) into status, reason, detail and documents.
#pragma once

#include <string>
#include <string_view>

#include "kdt/dates.h"

namespace dms {

class VeskDmsNfeCon;

// The reason of a failed library call and the prefix of its message.
inline constexpr const char* kErroModuloNfe = "Erro ao executar módulo [VeskDmsNfeCon]";

// The text with every "<![CDATA[" and every "]]>" removed.
std::string RetiraCDATA(std::string_view texto);
// The error envelope of a library call that raised with message.
std::string EnvelopeErroNfe(std::string_view motivo, std::string_view mensagem);
// "yyyy/mm/dd hh:nn:ss", the date-time form of the envelope.
kdt::TDateTime DataHoraEnvelope(std::string_view texto);
// The compact document expanded, or the text itself when it does not expand.
std::string ExpandeOuMantem(const std::string& compactado);
// Whether an access key is of an NFC-e (model "65", characters 21-22).
bool ChaveModelo65(std::string_view chave);
// Success rules of the family: the status does not begin with "9" (an empty
// one passes), and the status is three characters not beginning with "9".
bool StatusSemFalha(std::string_view status);
bool StatusDeTresDigitos(std::string_view status);

class TNfeObjeto {
public:
    TNfeObjeto() = default;
    virtual ~TNfeObjeto() = default;
    TNfeObjeto(const TNfeObjeto&) = delete;
    TNfeObjeto& operator=(const TNfeObjeto&) = delete;

    std::string PasswordCertificado;
    std::string PathCertificado;
    std::string TipoServico;
    std::string UrlWebService;
    const std::string& Cnpj() const { return cnpj_; }
    // Kept right-aligned in 14 characters filled with "0".
    void SetCnpj(std::string_view cnpj);
    const std::string& Detalhe() const { return detalhe_; }
    const std::string& XmlRetorno() const { return xmlRetorno_; }
    const std::string& XmlEnvio() const { return xmlEnvio_; }
    std::string SerialCertificado;
    int CodigoUF = 0;
    int Ambiente = 0;
    const std::string& Motivo() const { return motivo_; }
    const std::string& Status() const { return status_; }
    std::string Versao;

protected:
    // Runs one library call: its answer, or the error envelope with motivo
    // when it raises, goes to XmlRetorno.
    template <class Chamada>
    void Chama(Chamada&& chamada, std::string_view motivo = kErroModuloNfe) {
        try {
            xmlRetorno_ = chamada(Biblioteca());
        } catch (const std::exception& e) {
            xmlRetorno_ = EnvelopeErroNfe(motivo, e.what());
        }
    }
    static VeskDmsNfeCon& Biblioteca();
    // The first element named tag of the raw reply, as it stands / stripped of CDATA.
    std::string Elemento(std::string_view tag) const;
    std::string ElementoLimpo(std::string_view tag) const;
    // The protocol of the reply's compact document (nProt) when there is one.
    static void LeProtocoloCompactado(std::string& protocolo, const std::string& xmlCompactado);
    // Status, reason, detail and documents of the raw reply in XmlRetorno.
    void LeRetorno();
    // LeRetorno, then the family's usual rule: the status does not begin with "9".
    bool LeRetornoSemFalha();

    std::string cnpj_;
    std::string detalhe_;
    std::string xmlRetorno_;
    std::string xmlEnvio_;
    std::string motivo_;
    std::string status_;
};

}  // namespace dms
