// The operation classes of the NF-e client library: document query,
// submission, batch result, service status, signing, document distribution
// (NF-e, DOME and CT-e), SAT/MFE sale start, MFE reconciliation and the DANFE
// settings; and the two unit routines (internet access, service status).
#pragma once

#include <string>

#include "dms/nfe_objeto.h"

namespace dms {

namespace db {
class Connection;
}

class TConsultaNFe : public TNfeObjeto {
public:
    bool Executa();
    std::string Protocolo;
    std::string ChaveNfe;
    kdt::TDateTime DtHrProcessamento = 0;
    std::string UrlConsultaNfe;
    std::string UrlDanfe;
    std::string XmlCompactado;
    std::string Danfe;
    std::string nCFe;
    std::string nSerieSAT;
};

class TRecepcaoNFe : public TNfeObjeto {
public:
    bool Executa();
    std::string XmlNfe;
    std::string urlRecepcao;
    int Lote = 0;
    std::string NroRecibo;
    kdt::TDateTime DtHrRecebimento = 0;
    std::string ChaveNfe;
    std::string UrlDanfe;
    std::string XmlCompactado;
    std::string Danfe;
    std::string Protocolo;
    std::string Sincronia;
    bool EmiteNFCeContingencia = false;
    std::string nCFe;
    std::string nSerieSAT;
    std::string PagamentosTEF;
    std::string RetornoSAT;
    std::string PagamentosPOS;
    std::string PagamentosDigitado;
};

class TRetRecepcaoNFe : public TNfeObjeto {
public:
    bool Executa();
    std::string urlRetRecepcao;
    std::string Protocolo;
    std::string NroRecibo;
    kdt::TDateTime DtHrProcessamento = 0;
};

class TConsultaServico : public TNfeObjeto {
public:
    bool Executa();
    std::string UrlConsultaServico;
};

class TAssinaNFe : public TNfeObjeto {
public:
    // Documents already signed ("<X509Data>") and the gateway's types "MI"
    // and "SS" pass unchanged, without a call.
    bool Executa();
    std::string XmlNfe;
    std::string TipoAssinatura;
};

class TDistribuicaoDFe : public TNfeObjeto {
public:
    bool Executa();
    // The DOME distribution: a reply of exactly "null" answers false unread.
    bool ExecutaDome();
    std::int64_t ultNSU = 0;
    std::string urlDistribuicaoDFe;
    int DomeEmpresa = 0;
    int DomeRevenda = 0;
    std::string DomeCorpoJson;
};

class TDistribuicaoCTe : public TNfeObjeto {
public:
    bool Executa();
    std::int64_t ultNSU = 0;
    std::string urlDistribuicaoCTe;
};

class TIniciaVendaQexSat : public TNfeObjeto {
public:
    // True when the integrator gave a client reference id; no envelope is read.
    bool Executa();
    std::string SerialPos;
    std::string HabilitarControleAntiFraude;
    std::string HabilitarMultiplosPagamentos;
    std::string ChaveRequisicao;
    std::string OrigemPagamento;
    double ValorTotalVenda = 0;
    std::string Estabelecimento;
    std::string EmitirCupomNFCE;
    std::string CodigoMoeda;
    double IcmsBase = 0;
    std::string IdPagamento;
    std::string IdReferenciaClient;
    std::string Cnpj;  // as given, not filled
    std::string UrlServico;
};

class TConciliarCFeMFE : public TNfeObjeto {
public:
    // True when the integrator answered a JSON text; no envelope is read.
    bool Executa();
    std::string UrlGetConciliacao;
    std::string Retorno;
    std::string Chave;
};

// The DANFE settings of a branch (no library call): its logo and whether
// parts carry four decimals.
class TImprimeDanfe : public TNfeObjeto {
public:
    TImprimeDanfe(int empresa, int revenda, db::Connection& conexao, std::string chaveNfe);
    int Empresa = 0;
    int Revenda = 0;
    const std::string& MarcaDagua() const { return marcaDagua_; }
    const std::string& Logotipo() const { return logotipo_; }
    std::string ChaveNFe;
    bool Utiliza4DecimaisPecas() const { return utiliza4Decimais_; }

private:
    db::Connection& conexao_;
    std::string marcaDagua_;
    std::string logotipo_;
    bool utiliza4Decimais_ = false;
};

// Whether the integration service answers: true on exactly "S"; a failing
// call answers false with its message in mensagem.
bool VerificaAcessoInternet(const std::string& tipoServico, const std::string& urlIntegracao, std::string& mensagem);
// The service status of an authority: fills a TConsultaServico, runs it and
// gives back its status and reason whatever happened.
void ConsultaStatusServico(const std::string& versao, const std::string& urlStatus, int ambiente, int codigoUF,
                           const std::string& urlIntegracao, const std::string& cnpj,
                           const std::string& serialCertificado, const std::string& pathCertificado,
                           const std::string& senhaCertificado, const std::string& tipoServico, std::string& status,
                           std::string& motivo);

}  // namespace dms
