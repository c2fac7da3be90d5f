// The download of the NF-e and CT-e documents issued to the branch: one
// batch per call from the last NSU read, each document unpacked (base64,
// GZip, UTF-8), read through the fiscal bindings and recorded in
// FAT_NFE_DOWNLOAD and, with its XML, in FAT_XMLNFE_RECEBIDO.
//
// No transaction spans the call: each statement stands on its own, so a
// batch that fails halfway keeps the rows of its first documents and leaves
// the NSU where it was; the next call asks for the same batch and finds
// those rows present. Two sessions may download for one branch at once: a
// row the other session just made counts as present, the check and insert
// of one key in FAT_XMLNFE_RECEBIDO are serialised in the process, and the
// stored NSU is only ever raised.
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/fiscal/proc_cte_v300.h"
#include "dms/fiscal/res_nfe_v100.h"
#include "dms/fiscal/ret_dist_cte_int_v100.h"
#include "dms/fiscal/ret_dist_dfe_int_v100.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/nfe_operacoes.h"
#include "dms/nota_fiscal_eletronica.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"
#include "nfe_sessao.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms {

namespace {

namespace fs = std::filesystem;
using fiscal::TXMLDocument;

constexpr const char* kNumeradorNsu = "ULTIMO_NSU";
constexpr const char* kTabelaNfe = "FAT_NFE_DOWNLOAD";
constexpr const char* kTabelaCte = "FAT_CTE_DOWNLOAD";
constexpr auto kEsperaConflitos = std::chrono::seconds(30);

// The folder of the CT-e download's test files (setting
// pasta_teste_distribuicao_cte, environment DMS_PASTA_TESTE_DISTRIBUICAO_CTE;
// empty by default: no test file is ever read and the service is always
// called).
std::optional<fs::path> ArquivoTeste(const char* nome) {
    const std::string pasta =
        CurrentSettingsFile().Get("pasta_teste_distribuicao_cte", "DMS_PASTA_TESTE_DISTRIBUICAO_CTE", "");
    if (kdt::Trim(pasta).empty()) return std::nullopt;
    const fs::path arquivo = fs::path(kdt::Trim(pasta)) / nome;
    std::error_code erro;
    if (!fs::is_regular_file(arquivo, erro)) return std::nullopt;
    return arquivo;
}

// The lines of a file joined without separators.
std::string LinhasJuntas(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) throw std::runtime_error("Não foi possível ler o arquivo [" + arquivo.string() + "].");
    std::string texto, linha;
    while (std::getline(entrada, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        texto += linha;
    }
    return texto;
}

// An NSU or a number of the documents as an integer: 0 when not numeric.
long long Inteiro(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    long long valor = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
    return erro == std::errc() && fim == t.data() + t.size() ? valor : 0;
}

std::string Raiz8(const std::string& cnpj) { return kdt::Copy(cnpj, 1, 8); }

// An emission date and time of the documents; the current one when it
// cannot be read.
kdt::TDateTime DataEmissao(const std::string& texto) {
    const kdt::TDateTime d = DataHoraXml(texto);
    return d != 0 ? d : kdt::Now();
}

// The document of a docZip: base64, then GZip, read as UTF-8 text.
std::string Desempacota(const std::string& texto) { return rzfuncoesgerais01::DecompressNfe(kdt::Trim(texto)); }

// One lock per slot of keys: the check and insert of a key in
// FAT_XMLNFE_RECEBIDO run one at a time in the process.
std::mutex& TravaDaChave(const std::string& chave) {
    static std::array<std::mutex, 64> travas;
    return travas[std::hash<std::string>{}(chave) % travas.size()];
}

bool Unica(const db::DbError& e) { return e.IsUniqueViolation(); }

// A row of FAT_NFE_DOWNLOAD as the readers make it.
struct Download {
    std::string chave;
    long long numero = 0;
    long long serie = 0;
    double valor = 0;
    kdt::TDateTime emissao = 0;
    std::string status;
    std::optional<std::string> modelo;  // CT-e only
    std::string cnpjEmitente, ieEmitente, razaoSocial;
};

// A row of FAT_XMLNFE_RECEBIDO.
struct Recebido {
    std::string chave, cnpjEmissor;
    long long numero = 0;
    std::string serie;
    kdt::TDateTime emissao = 0;
    std::string cnpjDestinatario;
    double valor = 0;
    std::string xml;
};

// What the readers of one call share.
class Gravacao {
public:
    Gravacao(db::Connection& c, int empresa, int revenda, TdmGeralServer& geral, transport::Callback* cb)
        : c_(c), empresa_(empresa), revenda_(revenda), geral_(geral), cb_(cb) {}

    // A document of the session's branch: inserted when new; a row already
    // there (or made by another session meanwhile) gets the NSU and, for a
    // full document, NFE_DOWNLOAD "S".
    void GravaDownload(const Download& d, long long nsu, bool completo) {
        const db::Params chave{{"Empresa", empresa_}, {"Revenda", revenda_}, {"Chave", d.chave}};
        const bool existe = c_.Query("select 1 from FAT_NFE_DOWNLOAD where EMPRESA = :Empresa and REVENDA = :Revenda "
                                     "and CHAVE_NFE = :Chave",
                                     chave)
                                .OptionalScalar<int>()
                                .has_value();
        if (!existe) {
            try {
                c_.Execute(
                    "insert into FAT_NFE_DOWNLOAD (EMPRESA, REVENDA, CHAVE_NFE, NRO_DOCUMENTO, SERIE_DOCUMENTO, "
                    "VAL_DOCUMENTO, DT_EMISSAO, STATUS_DOCTO, COD_MODELO_NF_USOFISCAL, CNPJ_EMITENTE, IE_EMITENTE, "
                    "RAZAO_SOCIAL, NSU, NFE_DOWNLOAD) values (:Empresa, :Revenda, :Chave, :Numero, :Serie, :Valor, "
                    ":Emissao, :Status, :Modelo, :Cnpj, :Ie, :Razao, :Nsu, :Baixada)",
                    {{"Empresa", empresa_},
                     {"Revenda", revenda_},
                     {"Chave", d.chave},
                     {"Numero", d.numero},
                     {"Serie", d.serie},
                     {"Valor", d.valor},
                     {"Emissao", db::Value::DateTime(d.emissao)},
                     {"Status", d.status},
                     {"Modelo", d.modelo},
                     {"Cnpj", d.cnpjEmitente},
                     {"Ie", d.ieEmitente},
                     {"Razao", kdt::Copy(d.razaoSocial, 1, 60)},
                     {"Nsu", nsu},
                     {"Baixada", completo ? std::optional<std::string>("S") : std::nullopt}});
                return;
            } catch (const db::DbError& e) {
                if (!Unica(e)) throw;
            }
        }
        db::RunInTransaction(
            c_,
            [&] {
                c_.Execute(completo ? "update FAT_NFE_DOWNLOAD set NSU = :Nsu, NFE_DOWNLOAD = 'S' where EMPRESA = "
                                      ":Empresa and REVENDA = :Revenda and CHAVE_NFE = :Chave"
                                    : "update FAT_NFE_DOWNLOAD set NSU = :Nsu where EMPRESA = :Empresa and REVENDA = "
                                      ":Revenda and CHAVE_NFE = :Chave",
                           {{"Nsu", nsu}, {"Empresa", empresa_}, {"Revenda", revenda_}, {"Chave", d.chave}});
            },
            {.retryConflictsFor = kEsperaConflitos});
    }

    // The document's XML, once per key over all companies.
    void GravaRecebido(const Recebido& r) {
        std::lock_guard trava(TravaDaChave(r.chave));
        if (Recebida(r.chave)) return;
        const int sequencia = geral_.BuscaProximoNumero(1, 1, "FAT_XMLNFE_RECEBIDO", "SEQUENCIA", cb_, 1);
        try {
            c_.Execute("insert into FAT_XMLNFE_RECEBIDO (SEQUENCIA, CHAVE_NFE, CNPJ_EMISSOR, NUMERO_NOTA_FISCAL, "
                       "SERIE_NOTA_FISCAL, DTA_EMISSAO, CNPJ_DESTINATARIO, VAL_NOTA, XML_NOTA) values (:Sequencia, "
                       ":Chave, :Emissor, :Numero, :Serie, :Emissao, :Destinatario, :Valor, :Xml)",
                       {{"Sequencia", sequencia},
                        {"Chave", r.chave},
                        {"Emissor", r.cnpjEmissor},
                        {"Numero", r.numero},
                        {"Serie", r.serie},
                        {"Emissao", db::Value::DateTime(r.emissao)},
                        {"Destinatario", r.cnpjDestinatario},
                        {"Valor", r.valor},
                        {"Xml", r.xml}});
        } catch (const db::DbError& e) {
            // Another server process recorded the key meanwhile.
            if (!Unica(e) || !Recebida(r.chave)) throw;
        }
    }

private:
    bool Recebida(const std::string& chave) {
        return c_.Query("select 1 from FAT_XMLNFE_RECEBIDO where CHAVE_NFE = :Chave", {{"Chave", chave}})
            .OptionalScalar<int>()
            .has_value();
    }

    db::Connection& c_;
    int empresa_, revenda_;
    TdmGeralServer& geral_;
    transport::Callback* cb_;
};

// The frame's choices for one call.
struct Filtro {
    std::string cnpjComparar;  // pCNPJ, or the session's CNPJ
    bool raiz = false;         // GER_REVENDA.DOWNLOAD_RAIZ_CNPJ = 'S'
    std::function<bool(const std::string&)> cnpjDaRevenda;  // VerificaCnpjDownload
};

// Walks the items of a loaded distribution answer in order, handing each to
// fn with its NSU; answers the NSU of the last item ("ultNSU" when none).
template <class Resposta, class Fn>
long long PercorreLote(const Resposta& ret, Fn&& fn) {
    long long nsu = Inteiro(ret.Get_ultNSU());
    const auto lote = ret.Get_loteDistDFeInt();
    for (std::size_t i = 0, n = lote.Count(); i < n; ++i) {
        const auto item = lote.Get_Item(i);
        nsu = Inteiro(item.Get_NSU());
        fn(item, nsu);
    }
    return nsu;
}

// The NF-e reader: the new last NSU.
long long LeDistribuicaoNfe(const std::string& resposta, const Filtro& f, const TAplicacao& apl, Gravacao& g) {
    TXMLDocument doc;
    doc.LoadFromXML(resposta);
    return PercorreLote(fiscal::retDistDFeInt_v100::GetretDistDFeInt(doc), [&](const auto& item, long long nsu) {
        const std::string esquema = item.Get_schema();
        if (esquema.find("procNFe_") != std::string::npos) {
            TXMLDocument documento;
            documento.LoadFromXML(Desempacota(item.Text()));
            const auto proc = procNFe_v310::GetnfeProc(documento);
            if (!proc.Existe()) return;
            const auto inf = proc.Get_NFe().Get_infNFe();
            if (!f.cnpjDaRevenda(inf.Get_dest().Get_CNPJ())) return;
            if (Raiz8(inf.Get_emit().Get_CNPJ()) == Raiz8(f.cnpjComparar) && !f.raiz) return;
            const std::string xml = proc.XML();
            TNotaFiscalEletronica nota;
            std::string erroNota;
            XMLToNota(xml, nota, erroNota);
            const std::string chave = proc.Get_protNFe().Get_infProt().Get_chNFe();
            g.GravaDownload({.chave = chave,
                             .numero = Inteiro(kdt::Copy(chave, 26, 9)),
                             .serie = Inteiro(kdt::Copy(chave, 23, 3)),
                             .valor = nota.ValorTotal,
                             .emissao = nota.DataHoraEmissao != 0 ? nota.DataHoraEmissao : kdt::Now(),
                             .status = "1",
                             .modelo = std::nullopt,
                             .cnpjEmitente = nota.CnpjEmitente,
                             .ieEmitente = nota.IEEmitente,
                             .razaoSocial = nota.RazaoSocialEmitente},
                            nsu, true);
            if (erroNota.empty())
                g.GravaRecebido({.chave = chave,
                                 .cnpjEmissor = nota.CnpjEmitente,
                                 .numero = nota.Numero,
                                 .serie = std::to_string(nota.Serie),
                                 .emissao = nota.DataHoraEmissao != 0 ? nota.DataHoraEmissao : kdt::Now(),
                                 .cnpjDestinatario = apl.CNPJ(),
                                 .valor = nota.ValorTotal,
                                 .xml = xml});
        } else if (esquema.find("resNFe_") != std::string::npos) {
            TXMLDocument documento;
            documento.LoadFromXML(Desempacota(item.Text()));
            const auto res = fiscal::resNFe_v100::GetresNFe(documento);
            if (!res.Existe()) return;
            const std::string emitente = res.Get_CNPJ() + res.Get_CPF();
            if (Raiz8(emitente) == Raiz8(f.cnpjComparar) && !f.raiz) return;
            const std::string chave = res.Get_chNFe();
            g.GravaDownload({.chave = chave,
                             .numero = Inteiro(kdt::Copy(chave, 26, 9)),
                             .serie = Inteiro(kdt::Copy(chave, 23, 3)),
                             .valor = ValorXml(res.Get_vNF()),
                             .emissao = DataEmissao(res.Get_dhEmi()),
                             .status = res.Get_cSitNFe(),
                             .modelo = std::nullopt,
                             .cnpjEmitente = emitente,
                             .ieEmitente = res.Get_IE(),
                             .razaoSocial = res.Get_xNome()},
                            nsu, false);
        }
    });
}

// The CT-e reader: the new last NSU. documentoTeste: the document that
// stands for every processed CT-e of the answer (test file), when given.
long long LeDistribuicaoCte(const std::string& resposta, const Filtro& f, Gravacao& g,
                            const std::optional<std::string>& documentoTeste) {
    TXMLDocument doc;
    doc.LoadFromXML(resposta);
    return PercorreLote(fiscal::retDistCTeInt_v100::GetretDistDFeInt(doc), [&](const auto& item, long long nsu) {
        if (item.Get_schema().find("procCTe_") == std::string::npos) return;
        TXMLDocument documento;
        documento.LoadFromXML(documentoTeste ? *documentoTeste : Desempacota(item.Text()));
        const auto proc = fiscal::procCTe_v300::GetcteProc(documento);
        if (!proc.Existe()) return;
        const auto inf = proc.Get_CTe().Get_infCte();
        const auto ide = inf.Get_ide();
        // The payer of the freight.
        std::string tomador = ide.Get_toma4().Get_CNPJ();
        if (tomador.empty()) {
            const std::string toma = ide.Get_toma3().Get_toma();
            tomador = toma == "0"   ? inf.Get_rem().Get_CNPJ()
                      : toma == "1" ? inf.Get_exped().Get_CNPJ()
                      : toma == "2" ? inf.Get_receb().Get_CNPJ()
                      : toma == "3" ? inf.Get_dest().Get_CNPJ()
                                    : std::string();
        }
        if (!f.cnpjDaRevenda(tomador)) return;
        const std::string chave = kdt::SubstituiStr(inf.Get_Id(), "CTe", "");
        if (!(tomador == f.cnpjComparar || (f.raiz && Raiz8(tomador) == Raiz8(f.cnpjComparar)))) return;
        const auto emit = inf.Get_emit();
        const std::string dhEmi = ide.Get_dhEmi();
        g.GravaDownload({.chave = chave,
                         .numero = Inteiro(ide.Get_nCT()),
                         .serie = Inteiro(ide.Get_serie()),
                         .valor = ValorXml(inf.Get_vPrest().Get_vTPrest()),
                         .emissao = DataEmissao(dhEmi),
                         .status = "1",
                         .modelo = ide.Get_mod(),
                         .cnpjEmitente = emit.Get_CNPJ(),
                         .ieEmitente = emit.Get_IE(),
                         .razaoSocial = emit.Get_xNome()},
                        nsu, true);
        const kdt::TDateTime emissao = DataEmissao(dhEmi);
        g.GravaRecebido({.chave = chave,
                         .cnpjEmissor = emit.Get_CNPJ(),
                         .numero = Inteiro(ide.Get_nCT()),
                         .serie = ide.Get_serie(),
                         .emissao = static_cast<kdt::TDateTime>(static_cast<long long>(emissao)),
                         .cnpjDestinatario = tomador,
                         .valor = ValorXml(inf.Get_vPrest().Get_vTPrest()),
                         .xml = proc.XML()});
    });
}

db::Params ChaveNsu(int empresa, int revenda, const char* tabela) {
    return {{"Empresa", empresa}, {"Revenda", revenda}, {"Tabela", tabela}, {"Numerador", kNumeradorNsu}};
}
constexpr const char* kOndeNsu =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and TABELA = :Tabela and NUMERADOR = :Numerador";

// The last NSU read; the row is made with 0 when missing.
long long UltimoNsu(db::Connection& c, int empresa, int revenda, const char* tabela) {
    const db::Params chave = ChaveNsu(empresa, revenda, tabela);
    const auto ler = [&]() -> std::optional<db::Value> {
        auto linha = c.Query(std::string("select PROXIMO_NUMERO from GER_NUMERADOR") + kOndeNsu, chave).OptionalRow();
        if (!linha) return std::nullopt;
        return (*linha)[0];
    };
    if (auto v = ler()) return v->AsInt64();
    try {
        c.Execute("insert into GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, PROXIMO_NUMERO) values (:Empresa, "
                  ":Revenda, :Tabela, :Numerador, 0)",
                  chave);
    } catch (const db::DbError& e) {
        // Another session made it meanwhile.
        if (!Unica(e)) throw;
        if (auto v = ler()) return v->AsInt64();
        throw;
    }
    return 0;
}

// Raises the stored NSU to nsu; never lowers it.
void ElevaNsu(db::Connection& c, int empresa, int revenda, const char* tabela, long long nsu) {
    db::Params p = ChaveNsu(empresa, revenda, tabela);
    p.Add("Nsu", nsu);
    db::RunInTransaction(
        c,
        [&] {
            c.Execute(std::string("update GER_NUMERADOR set PROXIMO_NUMERO = :Nsu") + kOndeNsu +
                          " and (PROXIMO_NUMERO is null or PROXIMO_NUMERO < :Nsu)",
                      p);
        },
        {.retryConflictsFor = kEsperaConflitos});
}

}  // namespace

bool TdmFuncoesGeraisServer::DistribuicaoDFe(int pEmpresa, int pRevenda, int pNSU, transport::Callback* cbPfMensagem,
                                             std::string& pStatus, std::string& pMotivo, const std::string& pCNPJ) {
    return DistribuicaoDocumentos(false, pEmpresa, pRevenda, pNSU, cbPfMensagem, pStatus, pMotivo, pCNPJ);
}

bool TdmFuncoesGeraisServer::DistribuicaoCTe(int pEmpresa, int pRevenda, int pNSU, transport::Callback* cbPfMensagem,
                                             std::string& pStatus, std::string& pMotivo, const std::string& pCNPJ) {
    return DistribuicaoDocumentos(true, pEmpresa, pRevenda, pNSU, cbPfMensagem, pStatus, pMotivo, pCNPJ);
}

bool TdmFuncoesGeraisServer::DistribuicaoDocumentos(bool cte, int pEmpresa, int pRevenda, int pNSU,
                                                    transport::Callback* cbPfMensagem, std::string& pStatus,
                                                    std::string& pMotivo, const std::string& pCNPJ) {
    const TAplicacao& apl = *Aplicacao;
    db::Connection& c = Db();
    const char* tabela = cte ? kTabelaCte : kTabelaNfe;

    Filtro filtro;
    filtro.cnpjComparar = pCNPJ.empty() ? apl.CNPJ() : pCNPJ;
    filtro.raiz = c.Query("select DOWNLOAD_RAIZ_CNPJ from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                          {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                      .OptionalScalar<std::string>()
                      .value_or("") == "S";
    filtro.cnpjDaRevenda = [this](const std::string& cnpj) { return VerificaCnpjDownload(cnpj); };

    long long ultimo = UltimoNsu(c, pEmpresa, pRevenda, tabela);
    if (pNSU != 0) ultimo = pNSU;

    Gravacao gravacao(c, apl.Empresa(), apl.Revenda(), ServicosGerais(), cbPfMensagem);
    std::optional<long long> lido;
    const auto Le = [&](const std::string& resposta) {
        if (!cte) return LeDistribuicaoNfe(resposta, filtro, apl, gravacao);
        std::optional<std::string> documentoTeste;
        if (const auto arquivo = ArquivoTeste("XmlCTEParaTeste.xml")) documentoTeste = LinhasJuntas(*arquivo);
        return LeDistribuicaoCte(resposta, filtro, gravacao, documentoTeste);
    };

    const auto retornoTeste = cte ? ArquivoTeste("XmlRetornoParaTeste.xml") : std::nullopt;
    if (retornoTeste) {
        pStatus = "TESTE";
        pMotivo = "Leitura de arquivo para testes realizada a partir do [" + retornoTeste->string() + "]";
        lido = Le(LinhasJuntas(*retornoTeste));
    } else {
        // The operation object with the session's settings, run once.
        const auto executa = [&](auto& o, std::string& url, const std::string& endereco) {
            nfe::ConfiguraSessao(o, apl);
            o.Versao = "1.00";
            o.ultNSU = ultimo;
            url = endereco;
            return o.Executa();
        };
        std::unique_ptr<TNfeObjeto> objeto;
        bool ok = false;
        if (cte) {
            auto o = std::make_unique<TDistribuicaoCTe>();
            ok = executa(*o, o->urlDistribuicaoCTe, apl.WsNfeDistribuicaoCTe());
            objeto = std::move(o);
        } else {
            auto o = std::make_unique<TDistribuicaoDFe>();
            ok = executa(*o, o->urlDistribuicaoDFe, apl.WsNfeDistribuicaoDFe());
            objeto = std::move(o);
        }
        pStatus = objeto->Status();
        pMotivo = objeto->Motivo();
        if (ok && objeto->Status() == "138") lido = Le(objeto->XmlRetorno());
    }
    if (lido) ElevaNsu(c, pEmpresa, pRevenda, tabela, *lido);
    return true;
}

}  // namespace dms
