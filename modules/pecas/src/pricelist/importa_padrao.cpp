/*
 * Decides which companies should load an incoming file, obtains the authorisation for it and
 * records the load once done. VerificaEmpresaCarga splits the file name into members, compares the
 * file's stamp with each participating company's last one and passes newer files to
 * PedeAutorizacaoCarga, which answers yes only on a later call, after approval. GravaCargaArquivo
 * then moves the company's stamp forward and marks the file as imported, using the name, path and
 * stamp those members still hold. The same code supplies the mask formatter for item codes and the
 * daily log.
 */
#include "importa_padrao.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"
#include "lista_preco_arquivo.h"
#include "rzgeral01/rzgeral01.h"

namespace fs = std::filesystem;

namespace dms::listapreco {

namespace {

// Appends and moves aside the day's log one line at a time in this process.
std::mutex& MutexLog() {
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive together.
    static std::mutex m;
    return m;
}

// Which rows take part in automatic loads of a file type and brand, and the
// column holding the stamp of the last load.
struct Participantes {
    // Table, column and filter are pasted into SQL text, so they must come from the fixed strings
    // below and not from input.
    std::string tabela;
    std::string coluna;      // stamp of the type and brand
    std::string filtro;      // the rows taking part (table alias P)
    bool porMarcaDaRevenda;  // only companies with a branch of the brand
    bool igualEhMaisNovo;    // the promotion types: an equal stamp is newer
};

// Returns false and leaves p untouched for a pair not listed, such as type P with brand SUZU.
// Callers take that as no company taking part.
bool BuscaParticipantes(const std::string& tipo, const std::string& marca, Participantes& p) {
    const bool mits = marca == "MITS";
    const bool suzu = marca == "SUZU";
    if (tipo == "P" && mits) {
        p = {"MIT_PARAMETRO_PRECO", "DTA_HRA_ULTIMA_ATUALIZACAO", "P.CARGA_AUTOMATICA = 'S' and P.MARCA_CHAVE = 'MITS'",
             false, false};
    } else if (tipo == "U" && suzu) {
        p = {"MIT_PARAMETRO_PRECO", "DTA_HRA_ULTIMA_ATUALIZACAO", "P.CARGA_AUTOMATICA = 'S' and P.MARCA_CHAVE = 'SUZU'",
             false, false};
    } else if (tipo == "B" || tipo == "O" || tipo == "M") {
        // These three types share one stamp column, so a load of one moves the stamp the others
        // are compared with. Because an equal stamp counts as newer, a file of another of these
        // types with the same stamp can still be loaded.
        p = {"QOR_PARAMETRO_PROMOCAO", "DTA_HRA_ULTIMA_ATUALIZACAO", "P.CARGA_AUTOMATICA = 'S'", true, true};
    } else if (tipo == "A") {
        p = {"QOR_PARAMETRO_PROMOCAO", "DTA_HRA_ULTIMA_ATUALIZACAO_ATA", "P.CARGA_AUTOMATICA = 'S'", true, false};
    } else if (tipo == "K" && (mits || suzu)) {
        // For the kit and item tables the brand chooses the column, so one company row keeps
        // separate stamps for the two brands.
        p = {"QOR_PARAMETRO_KIT", mits ? "DTA_HRA_ULTIMA_ATU_MITS" : "DTA_HRA_ULTIMA_ATU_SUZU",
             "P.CARGA_AUTOMATICA = 'S'", true, false};
    } else if (tipo == "S" && (mits || suzu)) {
        p = {"QOR_PARAMETRO_ITENS", mits ? "DTA_HRA_ULTIMA_ATU_ASSO_MITS" : "DTA_HRA_ULTIMA_ATU_ASSO_SUZU",
             "P.CARGA_AUTOMATICA = 'S'", true, false};
    } else if (tipo == "L" && (mits || suzu)) {
        // Same table as type S, but with its own switch and its own stamps, so either load can be
        // automatic without the other.
        p = {"QOR_PARAMETRO_ITENS", mits ? "DTA_HRA_ULTIMA_ATU_ALTE_MITS" : "DTA_HRA_ULTIMA_ATU_ALTE_SUZU",
             "P.CARGA_AUTOMATICA_ALTER = 'S'", true, false};
    } else {
        return false;
    }
    return true;
}

// These four values identify one file of one company in QOR_AUT_CARGA_ARQUIVO. The parameter names
// must match those in kOndeCarga.
db::Params ChaveCarga(int empresa, const std::string& tipo, const std::string& marca, const std::string& arquivo) {
    return {{"Empresa", empresa}, {"Tipo", tipo}, {"Marca", marca}, {"Arquivo", arquivo}};
}

constexpr const char* kOndeCarga =
    " where EMPRESA = :Empresa and TIPO_ARQUIVO = :Tipo and MARCA = :Marca and ARQUIVO = :Arquivo";

}  // namespace

// Carries the typed values of a generated insert over to the database layer's parameters, keeping
// each name, so the generated SQL can be executed as it stands.
db::Params ParametrosInsert(const kdt::ComandoSQL& comando) {
    db::Params p;
    // The name is taken from the pair: a structured binding is not captured
    // by a lambda on every compiler.
    for (const auto& parametro : comando.parametros) {
        const std::string& nome = parametro.first;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The branch is chosen at compile time for each type the variant can hold. The
                // final else takes whatever is left and binds it as date and time, so a type newly
                // added to the variant needs its own branch before it.
                if constexpr (std::is_same_v<T, std::monostate>)
                    p.Add(nome, nullptr);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    p.Add(nome, static_cast<long long>(v));
                else if constexpr (std::is_same_v<T, double>)
                    p.Add(nome, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    p.Add(nome, v);
                else if constexpr (std::is_same_v<T, kdt::DataSQL>)
                    p.Add(nome, db::Value::Date(v.valor));
                else
                    p.Add(nome, db::Value::DateTime(v.valor));
            },
            parametro.second);
    }
    return p;
}

// ---------------------------------------------------------------------------
// The code formatter.

void TEditado::SetaMascara(const std::string& Msk) {
    // The whole text is the mask and the blank is an underscore unless two semicolons are found
    // below.
    mascara_ = Msk;
    branco_ = '_';
    // "mask;save literals;blank character": the last two sections, when
    // present, are the options.
    const auto ultimo = Msk.rfind(';');
    // The test for a position above 0 keeps the next search from starting at -1. As an example,
    // ">AA-999;0;*" leaves the mask ">AA-999" and the blank "*"; with nothing after the last
    // semicolon the blank stays an underscore.
    if (ultimo != std::string::npos && ultimo > 0) {
        const auto penultimo = Msk.rfind(';', ultimo - 1);
        if (penultimo != std::string::npos) {
            if (ultimo + 1 < Msk.size()) branco_ = Msk[ultimo + 1];
            mascara_ = Msk.substr(0, penultimo);
        }
    }
}

// Lays the code over the mask. With mask ">AA-999" and code "ab12" the result is "AB-12_": both
// letters are raised, the hyphen is copied, and the last position has no character left.
// Characters beyond the mask's positions are dropped.
std::string TEditado::EditText() const {
    if (mascara_.empty()) return texto_;
    // The code's characters (whole UTF-8 sequences).
    std::vector<std::string> letras;
    // The first byte tells the length of the sequence, so an accented letter fills one mask
    // position instead of two. A sequence cut short at the end of the text is taken as far as it
    // goes.
    for (std::size_t i = 0; i < texto_.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(texto_[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        letras.push_back(texto_.substr(i, n));
        i += n;
    }
    std::string saida;
    std::size_t proxima = 0;
    // The value 0 leaves letters as typed. The setting holds for the positions after the mark
    // until another mark changes it.
    int caixa = 0;  // 1 upper, -1 lower
    for (std::size_t i = 0; i < mascara_.size(); ++i) {
        const char m = mascara_[i];
        // The character after a backslash is copied as a literal even if it is a mask letter. A
        // backslash at the very end adds nothing.
        if (m == '\\') {
            if (i + 1 < mascara_.size()) saida += mascara_[++i];
        } else if (m == '>') {
            caixa = 1;
        } else if (m == '<') {
            // The pair "<>" switches case conversion off. Its second character must be skipped
            // here, or it would be read as the mark for upper case.
            if (i + 1 < mascara_.size() && mascara_[i + 1] == '>') {
                caixa = 0;
                ++i;
            } else {
                caixa = -1;
            }
        } else if (m == '!') {
            // leading blanks are not stored: no effect on the edit text here
        } else if (std::string_view("LlAaCc09#").find(m) != std::string_view::npos) {
            // The mask letters are treated alike: a digit position accepts a letter, since this
            // formats a code and does not validate it.
            if (proxima < letras.size()) {
                const std::string& l = letras[proxima++];
                saida += caixa > 0 ? kdt::UpperCase(l) : caixa < 0 ? kdt::LowerCase(l) : l;
            } else {
                saida += branco_;
            }
        } else {
            saida += m;
        }
    }
    return saida;
}

std::string TEditado::FormataCodigo(const std::string& mascaraClassificacao) const {
    const std::string edicao = EditText();
    // The edited code ends at the first unfilled position. Code "AB" under mask "AA-999" gives
    // "AB-___" and is cut to "AB-", so a literal before the gap stays and anything after it goes.
    const auto branco = edicao.find(branco_);
    const std::string editado = branco == std::string::npos ? edicao : edicao.substr(0, branco);
    // The library inverts the code by the classification mask, then the
    // stored form of the edited code takes its place.
    std::string invertido = kdt::Inverte_Item(texto_, mascaraClassificacao);
    invertido = kdt::Ascii_Ebcdic(editado);
    return editado + "!" + invertido;
}

// ---------------------------------------------------------------------------
// The import base.

void TImportaPadrao::VerificaDtaHoraArq(const std::string& pNomeArq) {
    // The three members set here are what GravaCargaArquivo later records, so this must have run
    // for the same file before a load is recorded.
    const NomeArquivo n = LeNomeArquivo(pNomeArq);
    sPvNomeArquivo = n.nome;
    sPvCaminhoArquivo = n.caminho;
    dPvDtaArq = n.dtaHora;
}

fs::path TImportaPadrao::PastaLog() { return fs::path(TAplicacao::HomeFolder()); }

// One file per day: a line written on 15 March 2024 goes to ImportacaoQOR_20240315.log.
fs::path TImportaPadrao::ArquivoLog(double agora) {
    return PastaLog() / ("ImportacaoQOR_" + kdt::FormatDateTime("yyyymmdd", agora) + ".log");
}

// Being noexcept, the method must catch everything itself, because an exception leaving it would
// end the program.
void TImportaPadrao::GravaLog(const std::string& texto) noexcept {
    if (texto.empty()) return;
    try {
        std::lock_guard<std::mutex> g(MutexLog());
        const double agora = kdt::Now();
        const fs::path arquivo = ArquivoLog(agora);
        std::error_code ec;
        fs::create_directories(arquivo.parent_path(), ec);
        // This is the size before the new line is added, with 0 for a file that does not exist
        // yet.
        const std::uintmax_t tamanho = fs::exists(arquivo, ec) ? fs::file_size(arquivo, ec) : 0;
        {
            // The inner block closes the stream before the rename below, as Windows normally
            // refuses to rename a file that is still open.
            std::ofstream out(arquivo, std::ios::app | std::ios::binary);
            out << kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", agora) << " - " << texto << "\r\n";
        }
        // The size is rounded down to a multiple of 128 before the comparison, so 300 counts as
        // 256. The error code is tested first because a failed size query returns the largest
        // possible number, which would look like a full log.
        if (!ec && (tamanho / 128) * 128 > kLimiteLog) {
            // The full log, including the line just written, gets a name with the time down to
            // milliseconds. The next call then starts a new file under the day's name.
            fs::rename(arquivo,
                       arquivo.parent_path() /
                           ("ImportacaoQOR_" + kdt::FormatDateTime("yyyymmddhhnnsszzz", kdt::Now()) + ".log"),
                       ec);
        }
    } catch (...) {
        // Logging never stops an import.
    }
}

int TImportaPadrao::ProximoNumero(int empresa, int revenda, const std::string& tabela, const std::string& campo,
                                  transport::Callback* callback, int incremento) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(oAplicacao, FConexao, iSessao);
    // Without an application object the server version is passed as 0.
    return rzgeral01::DLL_BuscaProximoNumero(empresa, revenda, tabela, campo, callback, incremento, sBancoDados,
                                             oAplicacao ? oAplicacao->VersaoSQLServer() : 0, iSessao);
}

void TImportaPadrao::GravaCargaArquivo(const std::string& tipo, const std::string& marca) {
    // The stamp of this type and brand only.
    Participantes p;
    // A type and brand with no stamp column skip this part, but the file is still registered
    // below.
    if (BuscaParticipantes(tipo, marca, p)) {
        std::string sql = "update " + p.tabela + " set " + p.coluna + " = :DtaArq where EMPRESA = :Empresa";
        db::Params params{{"DtaArq", dPvDtaArq}, {"Empresa", iEmpresa}};
        // This table has its rows per brand, so the brand must be in the condition or the other
        // brand's stamp would move too. The other tables tell brands apart by column, if at all.
        if (p.tabela == "MIT_PARAMETRO_PRECO") {
            sql += " and MARCA_CHAVE = :Marca";
            params.Add("Marca", marca);
        }
        // Imports of one brand running at the same time stamp the same row:
        // the one that finds it just written by the other stamps it again.
        db::RunInTransaction(*FConexao, [&] { FConexao->Execute(sql, params); },
                             {.retryConflictsFor = std::chrono::seconds(15), .retryInCallersTransaction = true});
    }
    const auto chave = ChaveCarga(iEmpresa, tipo, marca, sPvNomeArquivo);
    // Only the presence of the row matters, to choose between insert and update; the value read is
    // not used.
    const bool existe = FConexao->Query(std::string("select IMPORTADO from QOR_AUT_CARGA_ARQUIVO") + kOndeCarga, chave)
                            .FirstRow()
                            .has_value();
    // The status bar decides the import type: M when one is attached, A otherwise.
    const std::string tipoImportacao = FBarraStatus ? "M" : "A";
    const double agora = kdt::Now();
    if (!existe) {
        kdt::TInsert ins("QOR_AUT_CARGA_ARQUIVO", sBancoDados);
        ins.AddCampo("EMPRESA", iEmpresa);
        ins.AddCampo("TIPO_ARQUIVO", tipo);
        ins.AddCampo("MARCA", marca);
        ins.AddCampo("ARQUIVO", sPvNomeArquivo);
        // A file loaded without a prior request is entered as both authorised and imported. If it
        // turns up again, PedeAutorizacaoCarga finds this row and answers false instead of asking
        // for approval.
        ins.AddCampo("AUTORIZADO", "S");
        ins.AddCampo("IMPORTADO", "S");
        ins.AddCampo("TIPO_IMPORTACAO", tipoImportacao);
        ins.AddCampo("DTA_HRA_IMPORTACAO", kdt::DataHoraSQL{agora});
        ins.AddCampo("CAMINHO_ARQUIVO", sPvCaminhoArquivo);
        const kdt::ComandoSQL comando = kdt::MontaSQLInsert(ins);
        FConexao->Execute(comando.sql, ParametrosInsert(comando));
    } else {
        db::Params params = chave;
        params.Add("TipoImportacao", tipoImportacao);
        params.Add("Agora", db::Value::DateTime(agora));
        // AUTORIZADO and the stored path are left as the request wrote them.
        FConexao->Execute(std::string("update QOR_AUT_CARGA_ARQUIVO set IMPORTADO = 'S', TIPO_IMPORTACAO = "
                                      ":TipoImportacao, DTA_HRA_IMPORTACAO = :Agora") +
                              kOndeCarga,
                          params);
    }
}

// Returns the companies that may load the file now as a comma separated list, such as "1,3", or an
// empty text when there are none. It also writes: newer files may create requests, and older ones
// are closed.
std::string TImportaPadrao::VerificaEmpresaCarga(const std::string& pNomeArq, const std::string& pTipoArq,
                                                 const std::string& pMarca, const std::string& pCaminho) {
    if (pNomeArq.empty()) return {};
    VerificaDtaHoraArq(pNomeArq);
    Participantes p;
    // The file's members are already set at this point, even though no company is returned.
    if (!BuscaParticipantes(pTipoArq, pMarca, p)) return {};
    std::string sql = "select P.EMPRESA, P." + p.coluna + " as DTA_HRA from " + p.tabela + " P where " + p.filtro;
    db::Params params;
    // The promotion, kit and item rows do not name a brand, so a company takes part only if it has
    // a branch of that brand.
    if (p.porMarcaDaRevenda) {
        sql += " and exists (select 1 from GER_REVENDA R where R.EMPRESA = P.EMPRESA and R.MARCA = :Marca)";
        params.Add("Marca", pMarca);
    }
    sql += " order by P.EMPRESA";
    std::string resultado;
    for (const db::Row& linha : FConexao->Query(sql, params).Rows()) {
        const int empresa = linha["EMPRESA"].AsInteger();
        const double dtaEmpresa = linha["DTA_HRA"].AsFloat();
        GravaLog("Verifica Empresa Carga - Empresa[" + std::to_string(empresa) + "] - Marca[" + pMarca +
                 "] - TipoArq[" + pTipoArq + "] - NomeArq[" + sPvNomeArquivo + "]");
        // Stamps are counted in days, so 0.005 is 7.2 minutes. This absorbs rounding and small
        // differences between the file's stamp and the stored one.
        const bool igual = std::fabs(dPvDtaArq - dtaEmpresa) < 0.005;
        // Within that margin the file type decides. A file stamped 3 minutes after the last load
        // still counts as newer for type B but not for type A; beyond the margin the later stamp
        // wins.
        const bool maisNovo = igual ? p.igualEhMaisNovo : dPvDtaArq > dtaEmpresa;
        if (maisNovo) {
            if (PedeAutorizacaoCarga(empresa, pTipoArq, pMarca, sPvNomeArquivo, pCaminho)) {
                if (!resultado.empty()) resultado += ",";
                resultado += std::to_string(empresa);
            }
        } else {
            // A file that is not newer is closed for this company, so a pending request for it no
            // longer leads to a load. If it was never registered, the update matches no row.
            FConexao->Execute(std::string("update QOR_AUT_CARGA_ARQUIVO set IMPORTADO = 'S'") + kOndeCarga,
                              ChaveCarga(empresa, pTipoArq, pMarca, sPvNomeArquivo));
        }
    }
    return resultado;
}

// Works over several calls for the same file. The first registers the request and returns false;
// later ones only read the row, returning true while it is authorised and not yet imported.
// Calling again therefore does not repeat the request to the users.
bool TImportaPadrao::PedeAutorizacaoCarga(int empresa, const std::string& tipo, const std::string& marca,
                                          const std::string& nomeArquivo, const std::string& caminho) {
    const auto chave = ChaveCarga(empresa, tipo, marca, nomeArquivo);
    auto registro =
        FConexao->Query(std::string("select AUTORIZADO, IMPORTADO from QOR_AUT_CARGA_ARQUIVO") + kOndeCarga, chave)
            .FirstRow();
    if (registro) return (*registro)["AUTORIZADO"].AsString() == "S" && (*registro)["IMPORTADO"].AsString() == "N";
    kdt::TInsert ins("QOR_AUT_CARGA_ARQUIVO", sBancoDados);
    ins.AddCampo("EMPRESA", empresa);
    ins.AddCampo("TIPO_ARQUIVO", tipo);
    ins.AddCampo("MARCA", marca);
    ins.AddCampo("ARQUIVO", nomeArquivo);
    ins.AddCampo("AUTORIZADO", "N");
    ins.AddCampo("IMPORTADO", "N");
    ins.AddCampo("CAMINHO_ARQUIVO", caminho);
    // Until the import takes place this column holds the time of the request; GravaCargaArquivo
    // replaces it with the time of the load.
    ins.AddCampo("DTA_HRA_IMPORTACAO", kdt::DataHoraSQL{kdt::Now()});
    const kdt::ComandoSQL comando = kdt::MontaSQLInsert(ins);
    FConexao->Execute(comando.sql, ParametrosInsert(comando));
    GravaLog("Pedido Autorização: Empresa[" + std::to_string(empresa) + "] - Tipo[" + tipo + "] - Marca[" + marca +
             "] - Arquivo[" + nomeArquivo + "] - Caminho[" + caminho + "]");
    auto usuarios = FConexao
                        ->Query(
                            "select USUARIO_AUTORIZA from QOR_USUARIO_AUTORIZA where EMPRESA = :Empresa and "
                            "TIPO_ARQUIVO = :Tipo",
                            {{"Empresa", empresa}, {"Tipo", tipo}})
                        .FirstRow();
    // Without a row of authorising users for the company and type, the file stays registered as
    // not authorised and no user request is created.
    if (usuarios) {
        const std::string lista = (*usuarios)["USUARIO_AUTORIZA"].AsString();
        GravaLog("Pedido Autorização Usuário(s) [" + lista + "]");
        // The users come as one comma separated text. "12,,15" gives requests for 12 and 15; the
        // empty piece is skipped because it has no number to convert.
        for (const std::string& usuario : kdt::StringToStringList(lista, ",", "")) {
            if (usuario.empty()) continue;
            // One request row per user, each starting as neither sent nor authorised.
            kdt::TInsert pedido("QOR_PEDIDO_AUTORIZACAO", sBancoDados);
            pedido.AddCampo("EMPRESA", empresa);
            pedido.AddCampo("TIPO_ARQUIVO", tipo);
            pedido.AddCampo("MARCA", marca);
            pedido.AddCampo("ARQUIVO", nomeArquivo);
            pedido.AddCampo("USUARIO", kdt::StrToInt(usuario));
            pedido.AddCampo("ENVIADO_DATAMART", "N");
            pedido.AddCampo("AUTORIZADO", "N");
            const kdt::ComandoSQL c = kdt::MontaSQLInsert(pedido);
            FConexao->Execute(c.sql, ParametrosInsert(c));
        }
    }
    // A request made in this call cannot have been answered yet, so the company stays out of the
    // list this time.
    return false;
}

}  // namespace dms::listapreco
