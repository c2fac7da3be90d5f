// The pieces of the emission's other roads: the fiscal gateway's code table
// and the SAT payment ids it assigns (NFC-e and CF-e SAT), and the
// contingency of an NF-e when the authority is down (the automatic switch to
// DPEC of a state, the DPEC/EPEC registration of the contingency version).
#pragma once

#include <string>

#include "kdt/dates.h"

namespace dms {

class TAplicacao;
namespace db {
class Connection;
}

namespace nfe {

// --- fiscal gateway (gateway_nfe.cpp) ----------------------------------------

// The row of the gateway's code table an answer falls on.
enum class LinhaGateway {
    Autorizada,    // "100", "150", "06000"
    Erro888,       // "M0020", "MC020"
    Contingencia,  // "MC015", "M0015", "MC034", "M0034": offline contingency
    Erro777,       // "MC042"
    Validacao,     // "255", "725"
    Outra,         // any other code
};

// An answer of the gateway mapped by the table: the situation, the status
// answered and stored, the description answered and the sending form stored
// ("9" for the offline contingency, else empty). The voiding after "102" is
// a step of the road, not a row of the table.
struct RetornoGateway {
    LinhaGateway linha = LinhaGateway::Outra;
    std::string situacao;
    std::string status;
    std::string descricao;
    std::string formaEnvio;
};
RetornoGateway ClassificaRetornoGateway(const std::string& status, const std::string& motivo);

// The description of a code outside the table's first four rows: the reason,
// after "[" + status + "] " when the status is not blank and does not read as
// a non-zero integer.
std::string DescricaoErroGateway(const std::string& status, const std::string& motivo);

// The invoice a road's statements address.
struct NotaEmissao {
    int empresa = 0;
    int revenda = 0;
    int numero = 0;
    std::string serie;
    std::string tipoTransacao;
};

// Writes the queue and return ids that the gateway's SAT answer gives for each
// payment into the invoice operation's payment conditions with that payment
// id (FAT_OPERACAO_CONDICAO), each only when it differs. Nothing without the
// invoice's operation. Raises on an answer that is no SAT return, on a
// return id that is no integer and on database errors.
void AtualizaIdsSat(db::Connection& conexao, const NotaEmissao& nota, const std::string& respostaSat);

// --- contingency (dpec_nfe.cpp) ----------------------------------------------

// The message of the automatic switch of a state to DPEC, dated as given
// ("dd/mm/yyyy hh:nn").
std::string MensagemDpecAutomatico(const std::string& uf, kdt::TDateTime quando);

// The administrators of the NF-e alerts: every user of group 0 together with
// every user on menu 15195, one list without duplicates, in user order.
inline constexpr const char* kAdministradoresNfe =
    "select USUARIO from GER_USUARIO where GRUPO = 0 union select USUARIO from GER_USUARIO_MENU where MENU = 15195 "
    "order by 1";

// Switches the state's web service to contingency (GER_NFE_WEBSERVICE.ATIVO
// "N") and leaves the message, once, to every administrator (group 0 or menu
// 15195), from the session's user. Plain statements on the connection, no
// transaction of its own.
void AtivaDpecAutomatico(db::Connection& conexao, TAplicacao& aplicacao, const std::string& uf);

// Every "@REG_DPEC@", in any letter case, replaced by the registration number,
// a space and its date and time ("dd/mm/yyyy hh:nn:ss").
std::string SubstituiRegistroDpec(const std::string& xml, const std::string& numero, kdt::TDateTime dataHora);

// Whether the contingency address is an event-reception service (EPEC) rather
// than the DPEC service: it holds "RecepcaoEvento" after its first character.
bool EnderecoEpec(const std::string& url);

// What the DPEC/EPEC request takes of the contingency version of the invoice.
struct DocumentoDpec {
    std::string chave;
    kdt::TDateTime dhEmissao = 0;
    std::string dhEmissaoTexto;  // the document's dhEmi as written, offset included
    int tpNF = 0;
    std::string ieEmitente;
    std::string cpfCnpjDestinatario;
    std::string ieDestinatario;
    std::string ufDestinatario;
    double vNF = 0;
    double vICMS = 0;
    double vST = 0;
};

// The settings of the call that a registration uses.
struct ConfiguracaoDpec {
    std::string urlDpec;  // DPEC service, or an event reception for EPEC
    int ambiente = 0;
    int codigoUf = 0;
    std::string urlIntegracao;
    std::string cnpj;
    std::string serialCertificado;
    std::string pathCertificado;
    std::string senhaCertificado;
    std::string tipoServico;
    std::string versao;        // the current version (DPEC)
    std::string versaoOrigem;  // the normal service's version (EPEC)
    std::string verProc;       // the database version
    int lote = 0;
    int fuso = 0;
    kdt::TDateTime dataHoraRequisicao = 0;
    std::string pastaNfeEmitida;
};

struct RegistroDpec {
    std::string status;
    std::string motivo;
    std::string xmlRetorno;
    kdt::TDateTime dataHora = 0;
    std::string numero;
};

// Registers the contingency version: DPEC, or the EPEC event 110140 when the
// address is an event reception (its return, when answered 136, also goes
// to the issued-NF-e folder as key + "01-eve.xml"). True when the operation
// went through; a failure adds " - [" + detail + "]" to the reason.
bool RegistraDpec(const DocumentoDpec& documento, const ConfiguracaoDpec& config, RegistroDpec& registro);

}  // namespace nfe
}  // namespace dms
