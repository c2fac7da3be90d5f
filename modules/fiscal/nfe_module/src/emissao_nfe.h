// The values of one NF-e emission (EnviaNfeServer): the call's settings, the
// answers it fills, the current addresses and the working values of the
// road; the outcome handed to AtualizaNotaNfe; and the road's small rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "dms/db/query.h"
#include "kdt/dates.h"

namespace dms {

namespace transport {
class Callback;
}

// The statuses the road acts on; a status that is no substring of this text
// is written to the history as unhandled.
inline constexpr std::string_view kStatusTratados = "100,103,104,105,107,110, 124,150,217,9101,";

struct EmissaoNfe {
    EmissaoNfe(std::string& status, std::string& descricao, std::string& situacao, std::string& email,
               std::string& chaveNfe, std::string& xmlNfe)
        : PStatusNFE(status),
          PDescrStatusNFE(descricao),
          PSituacaoNFE(situacao),
          vEmailCliente(email),
          vChaveNFe(chaveNfe),
          vXMLNFe(xmlNfe) {}

    // The invoice: company, branch, requisition (the batch number) and the
    // number of the call; the effective number and series (the coupon's when
    // the coupon override is set).
    int empresa = 0;
    int revenda = 0;
    int requisicao = 0;
    int notaChamada = 0;
    std::string serieChamada;
    int nota = 0;
    std::string serie;
    std::string tipoTransacao;
    std::string situacaoEnvio;

    // Settings of every operation object.
    std::string cnpj;
    std::string tipoServico;
    std::string urlIntegracao;
    int ambiente = 0;
    int codigoUf = 0;
    std::string certificado;
    std::string pathCertificado;
    std::string senhaCertificado;
    std::string urlDpec;
    std::string pathNfeEmitida;
    transport::Callback* callback = nullptr;
    int pFuso = 0;
    std::string pagamentosTef, pagamentosPos, pagamentosDigitado;
    std::string cnpjDes, resDes, emailDes, telDes;

    // The current addresses, version and synchronism mode (normal or SVC).
    std::string urlRecepcao, urlRetRecepcao, urlConsulta, urlStatus, versao, sincronia;

    // The answers.
    std::string& PStatusNFE;
    std::string& PDescrStatusNFE;
    std::string& PSituacaoNFE;
    std::string& vEmailCliente;
    std::string& vChaveNFe;
    std::string& vXMLNFe;

    // What the pre-read found.
    std::string chave, chaveDpec, xmlNfe, xmlDpec;
    std::string chaveNormal, xmlNormal;  // set aside by the SVC switch
    double cliente = -1;
    int contato = -1;
    std::string statusGravado, situacaoGravada, formaEnvio, modelo;
    // Transaction kind and branch settings.
    std::string tipoMovimento;
    std::string ativaDpecAutomatico, wsUf, wsAtivo;
    int fusoHorario = 0;  // GER_REVENDA.FUSO_HORARIO; 0 when the branch has none
    int tempoRetornoMs = 0;

    // Working values of the road.
    std::string chaveConsulta;  // the key the last query answered
    std::string xmlAssinado, recibo, protocolo, xmlRetorno, xmlCompactado, danfe, urlDanfe, nCFe, serieSat,
        retornoSat;
    std::string statusAssinatura, motivoAssinatura;
    kdt::TDateTime dataRegistroDpec = 0;
    bool gateway = false;
    bool servicoDisponivel = false;
    bool resultado = false;
    // Whether an earlier call may have sent the document (it has a stored
    // situation or status, or the caller says the sending failed), and
    // whether the query before the road answered something that settles
    // what the authority knows of it (RespostaConclusiva).
    bool jaEnviada = false;
    bool consultaConclusiva = false;
};

// An outcome of the road as stored on the invoice (each text may be empty).
struct ResultadoNfe {
    std::string chave, recibo, protocolo, situacao, status, motivo;
    kdt::TDateTime dataRegistro = 0;
    std::string numeroRegistro;
    int lote = 0;
    std::string xml, formaEnvio, xmlDpec, urlDanfe, danfe, nCFe, serieSat;
};

// The emission's invoice (its effective number and series) with its NF-e
// row: the text after a select list over C (header) and N (NF-e row), and
// its parameters.
inline constexpr const char* kNotaComNfe =
    " from FAT_MOVIMENTO_CAPA C join FAT_MOVIMENTO_NFE N on N.EMPRESA = C.EMPRESA and N.REVENDA = C.REVENDA and "
    "N.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and N.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and N.TIPO_TRANSACAO = "
    "C.TIPO_TRANSACAO and N.CONTADOR = C.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
    "C.NUMERO_NOTA_FISCAL = :Nota and C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao order by "
    "C.CONTADOR";
db::Params ChaveDaNota(const EmissaoNfe& e);

// The usual outcome of a step: the call's key, receipt, protocol, situation,
// status, reason and batch number, with the XML given.
ResultadoNfe ResultadoDaEmissao(const EmissaoNfe& e, std::string xml);
// The same without XML, receipt, protocol or DANFE: the key, situation,
// status, reason and batch number only.
ResultadoNfe ResultadoSemDocumento(const EmissaoNfe& e);

bool StatusTratado(const std::string& status);
bool Autorizado(const std::string& status);  // "100" or "150"
bool EmProcessamento(const std::string& status);  // "104" or "105"
bool Denegado(const std::string& status);  // "110" or "205"
// A sending the authority refused as a duplicate of a document it already
// holds ("204", "539").
bool Duplicidade(const std::string& status);
// An answer to the query of a key that says what the authority knows of the
// document: authorised, not in its database (217), denied (110, 205, 301,
// 302, 303) or cancelled (101, 151, 155). A failed call, a SOAP fault, junk
// or any other status settles nothing.
bool RespostaConclusiva(const std::string& status);

// The time a loop of queries may last, measured from its start: its waits
// and queries together, so that slow or hung answers cannot stretch it
// beyond its nominal length (scaled as the waits are, and never shorter than
// a second, so that a scaled loop still lets a query or two through).
class PrazoNfe {
public:
    explicit PrazoNfe(int milissegundos);
    bool Esgotado() const;

private:
    std::chrono::steady_clock::time_point fim_;
};

// The receipt wait of a branch's TEMPO_MAX_RETORNO_SEFAZ code: 1, 3 and 6
// are 3, 7 and 15 seconds; any other value is milliseconds.
int TempoRetornoSefazMs(int codigo);

// The wait scale, and a wait of that many milliseconds times the scale. The
// scale is 1 in the server; only the test programs, which run the server in
// their own process, shorten the waits through DefineEscalaEsperaNfeParaTestes.
double EscalaEsperaNfe();
void DefineEscalaEsperaNfeParaTestes(double escala);
void EsperaNfe(int milissegundos);

// The first n characters of a UTF-8 text (a character is never split).
std::string PrimeirosCaracteres(const std::string& texto, std::size_t n);

// The history text of a stored outcome.
std::string TextoHistoricoResultado(const ResultadoNfe& r);

// The DOME log: its file under the server's data folder and the size at
// which it is moved to a dated name.
inline constexpr std::uintmax_t kLimiteLogDome = 500000;
std::string ArquivoLogDome();
void GravaLogDome(const std::string& texto) noexcept;
bool GravaArquivoXml(const std::string& pasta, const std::string& nome, const std::string& texto) noexcept;

}  // namespace dms
