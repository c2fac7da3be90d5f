// The import of the automaker's fixed-width parts price list.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/editado.h"
#include "dms/fabrica_zumaro_server.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/linha_utf8.h"
#include "dms/transport/callback.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "modulo_da_sessao.h"

namespace dms {

namespace fs = std::filesystem;

namespace {

// Stands in for an empty description when a new item is inserted; a known item with an empty
// description in the list keeps the one it has.
const char* const kSemDescricao = "DESCRIÇÃO NÃO CADASTRADA";

// One item record of the list ("A;" lines), its fields as the layout places
// them (1-based positions of the line's characters).
struct Registro {
    // Taken from position 1, which is the "A" of the record mark for every line the import passes
    // in.
    std::string franchise;
    // Key of the whole import: it is matched exactly against ITEM_ESTOQUE_PUB, so LeRegistro
    // strips inner spaces as well as outer ones.
    std::string codigo;
    std::string descricao;
    std::string unidade;
    double ipi = 0;
    std::string ncm;
    // Like publico and garantia, sent as eight digits with two implied decimals: "00012345" is
    // read as 123.45.
    double alternativo = 0;
    // Kept without the coefficient, because INDICE_DE_PRECO and the branch tables take this value,
    // while the item's own price is calculated from it.
    double publico = 0;  // the raw price
    std::string origem;
    double garantia = 0;
    bool pisCofinsIsento = false;  // "YES"/"SIM": bases 0
    bool peca = false;             // kind "P"; anything else is an accessory
};

// Cuts a text field by its 1-based start and length, then trims the padding that a fixed-width
// layout leaves around short values.
std::string Campo(const std::string& linha, long inicio, long tamanho) {
    return kdt::Trim(kdt::Copy(linha, inicio, tamanho));
}

// Reads by position only, without looking at the separators between the fields, so the line must
// already be UTF-8 and unshifted. The numeric fields carry implied decimals: the rate has one, so
// "180" gives 18.0, and the prices have two.
Registro LeRegistro(const std::string& linha) {
    Registro r;
    r.franchise = Campo(linha, 1, 1);
    // Removes spaces inside the code too: "AB 12 34" becomes "AB1234", the form that is looked up
    // and stored.
    r.codigo = kdt::SubstituiStr(Campo(linha, 3, 17), " ", "");
    r.descricao = kdt::SubstituiStr(Campo(linha, 21, 30), "\"", " ");
    r.unidade = Campo(linha, 52, 2);
    r.ipi = kdt::StrToFloat(kdt::Copy(linha, 55, 3)) / 10;
    r.ncm = Campo(linha, 59, 10);
    r.alternativo = kdt::StrToFloat(kdt::Copy(linha, 70, 8)) / 100;
    r.publico = kdt::StrToFloat(kdt::Copy(linha, 79, 8)) / 100;
    r.origem = Campo(linha, 106, 1);
    r.garantia = kdt::StrToFloat(kdt::Copy(linha, 108, 8)) / 100;
    // Upper-cased before the comparison, so "yes" and "Sim" count as exempt; any other text, blank
    // included, leaves the bases at 100.
    const std::string flag = kdt::AnsiUpperCase(Campo(linha, 117, 3));
    r.pisCofinsIsento = flag == "YES" || flag == "SIM";
    r.peca = Campo(linha, 122, 1) == "P";
    return r;
}

// Two decimal places, halves to even.
double Arredonda2(double valor) {
    // nearbyint follows the thread's current rounding mode, so the mode is set to nearest for this
    // one call and put back afterwards; otherwise the result would depend on what ran before, or
    // later arithmetic would inherit the change. Example: 10.125 becomes 1012.5, then 1012, giving
    // 10.12, while 10.375 gives 10.38.
    const int modo = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(valor * 100) / 100;
    std::fesetround(modo);
    return r;
}

// The lines of the upload as UTF-8, without their line ends.
std::vector<std::string> Linhas(const std::string& conteudo) {
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    // Ends once the start reaches the size, so a final line end does not add an empty line:
    // "A\nB\n" and "A\nB" both give two lines. Empty lines in the middle are kept and counted.
    while (inicio < conteudo.size()) {
        std::size_t fim = conteudo.find('\n', inicio);
        if (fim == std::string::npos) fim = conteudo.size();
        std::string_view linha(conteudo.data() + inicio, fim - inicio);
        // Drops the carriage return of a Windows line end, so files with either kind of line end
        // give the same fields.
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        // Converted line by line before any field is cut, because the layout counts characters and
        // an accented letter must not shift the columns after it.
        linhas.push_back(listapreco::LinhaUtf8(linha));
        inicio = fim + 1;
    }
    return linhas;
}

// A dealer number that may name a file: empty, or letters, digits, "-"
// and "_" only.
bool NumeroDNValido(const std::string& dn) {
    // An empty number passes through the loop untouched and is accepted; the copy is then named
    // "ImportarListaPrecosZumaro_.txt". Path separators and dots are refused, so "12/3" or ".."
    // cannot become part of the path.
    for (const char c : dn) {
        // isalnum is undefined for negative values, which a plain char may hold for bytes above
        // 127. The test against 0x80 then refuses such bytes even when the locale counts them as
        // letters.
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_') return false;
    }
    return true;
}

// Writes the upload under a name of this call's own and moves it to the
// documented name, so that two imports never write into one file.
void GravaCopia(const fs::path& destino, const std::string& conteudo) {
    // Atomic because sessions may import at the same time. Together with the session id it makes
    // the temporary name unique in the process: the third call, made in session 7, writes to
    // "<name>.txt.7.3.tmp".
    static std::atomic<unsigned> sequencia{0};
    fs::path temporario = destino;
    temporario += fmt::format(".{}.{}.tmp", transport::CurrentSessionId(), ++sequencia);
    {
        std::ofstream arquivo(temporario, std::ios::binary | std::ios::trunc);
        if (!arquivo) throw std::runtime_error("Não foi possível criar o arquivo " + temporario.string() + ".");
        // Writes blocks of 1024 bytes, the last one shorter: 2500 bytes go out as 1024, 1024 and
        // 452. An empty upload writes nothing and leaves an empty file.
        for (std::size_t i = 0; i < conteudo.size(); i += 1024)
            arquivo.write(conteudo.data() + i,
                          static_cast<std::streamsize>(std::min<std::size_t>(1024, conteudo.size() - i)));
        // Closed before the check, since buffered data may only reach the disk here and a full
        // disk would show up no earlier. The file must also be closed before the rename, which
        // Windows can refuse for an open file.
        arquivo.close();
        if (!arquivo) throw std::runtime_error("Não foi possível gravar o arquivo " + temporario.string() + ".");
    }
    std::error_code erro;
    // Replaces a copy left by an earlier import, so the documented name holds the last upload that
    // was moved there.
    fs::rename(temporario, destino, erro);
    if (erro) {
        // Clears away the temporary file. This call overwrites erro, so the message below is built
        // from the path alone.
        fs::remove(temporario, erro);
        throw std::runtime_error("Não foi possível gravar o arquivo " + destino.string() + ".");
    }
}

// A statement with its bound values, complete in itself, so it can wait in a list and run after
// the record it came from is gone.
struct Comando {
    std::string sql;
    db::Params params;
};

// One run of the import: the session's maps, the pending statements and the
// count of statements the database refused.
struct Importacao {
    // Reads company and branch from Aplicacao at once, so the caller must have checked that
    // pointer first. The struct keeps a reference to the server and must not outlive the call.
    Importacao(TdmFabricaZumaroServer& modulo, transport::Callback* callback)
        : m_(modulo), cb_(callback), empresa_(modulo.Aplicacao->Empresa()), revenda_(modulo.Aplicacao->Revenda()) {}

    // Does nothing when the client gave no callback. The answer is discarded, so a client cannot
    // stop or steer the import through it.
    void Envia(const nlohmann::json& valor) {
        if (cb_) (void)cb_->Execute(valor);
    }

    // Runs the list in the order it was filled and empties it for the next batch. A refusal (false
    // from ExecutaDML) is only counted, so the statements after it still run; an empty list does
    // nothing.
    void Executa(std::vector<Comando>& lista) {
        for (const Comando& c : lista)
            if (!m_.dmConexaoServer->ExecutaDML(c.sql, c.params)) ++recusados_;
        lista.clear();
    }

    TdmFabricaZumaroServer& m_;
    transport::Callback* cb_;
    int empresa_;
    int revenda_;
    // Loaded once and extended with each new item as its insert is queued, so it can be ahead of
    // the database until the batch runs.
    std::map<std::string, int> codigos_;  // ITEM_ESTOQUE_PUB -> ITEM_ESTOQUE
    std::map<int, double> precos_;        // ITEM_ESTOQUE -> PRECO_PUBLICO_ATUAL
    // Items that appear in any kit of the company. The kind of kit is not known here; the update
    // itself narrows the rows to kind "R".
    std::set<int> kits_;
    // Both table numbers stay 0 for branch 1, which keeps its prices in PEC_ITEM_ESTOQUE and fills
    // neither table.
    int tabelaPublico_ = 0;
    int tabelaGarantia_ = 0;
    // Items that already have a row in the table when the import starts; this decides between
    // update and insert.
    std::set<int> naTabelaPublico_;
    std::set<int> naTabelaGarantia_;
    std::vector<Comando> itens_;
    std::vector<Comando> publico_;
    std::vector<Comando> garantia_;
    int recusados_ = 0;
};

}  // namespace

// Gives an empty string when the branch has no value, which NumeroDNValido accepts.
std::string TdmFabricaZumaroServer::RetornaNumeroDN() {
    return Db()
        .Query("select NUMERO_DN from ZUM_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
               {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
        .OptionalScalar<std::string>()
        .value_or(std::string());
}

// Returns two codes in one string, "edited!inverted", or "ERRO!" when the group does not exist or
// has no mask. The caller recognises the failure by its prefix and falls back to the plain code.
std::string TdmFabricaZumaroServer::RetornaCodigoEditado(const std::string& pMarca, const std::string& pGrupo,
                                                         const std::string& pCodigo) {
    auto grupo = Db().Query(
                         "select MASCARA_EDICAO, MASCARA_CLASSIFICACAO from PEC_GRUPO where MARCA = :Marca and "
                         "GRUPO = :Grupo",
                         {{"Marca", pMarca}, {"Grupo", pGrupo}})
                     .FirstRow();
    const std::string mascara = grupo ? (*grupo)["MASCARA_EDICAO"].AsString() : std::string();
    if (mascara.empty()) return "ERRO!";
    listapreco::TEditado editado;
    editado.SetaMascara(mascara + ";0;");
    editado.SetaTexto(pCodigo);
    // A code that fills the whole mask keeps the whole edit text.
    const std::string texto = editado.EditText();
    // An underscore marks a mask position the code did not fill, so the text is cut at the first
    // one: "AB-12__" gives "AB-12".
    const std::string codigo = texto.substr(0, texto.find('_'));
    std::string invertido = kdt::Ascii_Ebcdic(codigo);
    // The inverted code is never left blank; "0" takes its place.
    if (kdt::Trim(invertido).empty()) invertido = "0";
    return codigo + "!" + invertido;
}

// Loads the company's items into memory, then walks the upload line by line, queues statements for
// each record and sends them in batches. Branch 1 updates the item rows of known codes; any other
// branch leaves those rows alone and writes its own two price tables, but both insert codes not
// yet known. Missing session objects or an invalid dealer number throw before the import writes
// anything; a refused statement is counted and the run goes on.
void TdmFabricaZumaroServer::ImportarListaPrecosZumaro(
    const transport::Bytes& sPfArquivo, const std::string& sPfMarca, const std::string& sPfGrupo,
    const std::string& sPfGrupoDescontoPeca, const std::string& sPfGrupoDescontoAcessorios,
    const std::string& sPfDeEntradaPeca, const std::string& sPfDeEntradaAcessorios, const std::string& sPfDeSaidaPeca,
    const std::string& sPfDeSaidaAcessorios, const std::string& sPfCategoriaPeca,
    const std::string& sPfCategoriaAcessorio, double fPfCoeficientePreco, bool bPfAlteraDescricaoItem,
    bool bPfAlteraClassificacaoFiscal, transport::Callback* cbPfMensagem) {
    // 1. The session's modules (created when the client has none yet).
    dmGeralServer = &fabrica::ModuloDaSessao<TdmGeralServer>();
    dmFuncoesGeraisServer = &fabrica::ModuloDaSessao<TdmFuncoesGeraisServer>();
    dmConexaoServer = RetornadmConexaoServer();
    // Must come before Importacao is built, whose constructor already reads through Aplicacao.
    if (!dmConexaoServer || !Aplicacao) throw std::runtime_error("A sessão não tem conexão com o banco de dados.");
    Importacao imp(*this, cbPfMensagem);
    const int empresa = imp.empresa_;
    const int revenda = imp.revenda_;
    imp.Envia("Buscando itens já cadastrados.");

    // 2. The company's codes, prices and kit items.
    for (const db::Row& row : Db().Query("select ITEM_ESTOQUE_PUB, ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL from "
                                         "PEC_ITEM_ESTOQUE where EMPRESA = :Empresa",
                                         {{"Empresa", empresa}})
                                  .Rows()) {
        const int item = row["ITEM_ESTOQUE"].AsInteger();
        // emplace keeps the first row found for a code, so if two items share a public code, the
        // later one is not reachable through this map.
        imp.codigos_.emplace(row["ITEM_ESTOQUE_PUB"].AsString(), item);
        imp.precos_.emplace(item, row["PRECO_PUBLICO_ATUAL"].AsFloat());
    }
    for (const db::Row& row :
         Db().Query("select distinct ITEM_ESTOQUE from PEC_PECAS_KIT where EMPRESA = :Empresa", {{"Empresa", empresa}})
             .Rows())
        imp.kits_.insert(row[0].AsInteger());

    // The dealer number names the saved copy: it must be a plain name,
    // checked before anything is written.
    const std::string numeroDN = RetornaNumeroDN();
    // Placed ahead of the price tables and the saved copy, which are the import's first writes, so
    // that the message's "nothing was imported" holds.
    if (!NumeroDNValido(numeroDN))
        throw std::runtime_error("O número do dealer \"" + numeroDN +
                                 "\" dos parâmetros da fábrica é inválido: use apenas letras, dígitos, \"-\" e \"_\". "
                                 "Nada foi importado.");

    // 3. The branch's own price tables (created when missing).
    if (revenda != 1) {
        imp.Envia("Buscando preços já cadastrados.");
        auto parametro = Db().Query(
                                 "select PRECO_PUBLICO_ATUAL, PRECO_GARANTIA from PEC_PARAMETRO where "
                                 "EMPRESA = :Empresa and REVENDA = :Revenda",
                                 {{"Empresa", empresa}, {"Revenda", revenda}})
                             .FirstRow();
        // Both numbers must be set. If either is null, two new tables are created and both
        // parameters are replaced.
        if (parametro && !(*parametro)[0].IsNull() && !(*parametro)[1].IsNull()) {
            imp.tabelaPublico_ = (*parametro)[0].AsInteger();
            imp.tabelaGarantia_ = (*parametro)[1].AsInteger();
        } else {
            // Takes the next free number for the public table and the one after it for the
            // warranty table: with 7 as the highest, they become 8 and 9; a company without tables
            // gets 1 and 2.
            imp.tabelaPublico_ = dmConexaoServer->ExecutaSQLInteger(
                fmt::format("select coalesce(max(TABELA), 0) + 1 from PEC_TABELA_PRECO where EMPRESA = {}", empresa));
            imp.tabelaGarantia_ = imp.tabelaPublico_ + 1;
            const char* insere =
                "insert into PEC_TABELA_PRECO (EMPRESA, TABELA, DESCRICAO) values (:Empresa, :Tabela, :Descricao)";
            // The order matters: both table rows are inserted before the parameters point to them.
            // They run at once, not in the batches.
            std::vector<Comando> tabelas{
                {insere,
                 {{"Empresa", empresa},
                  {"Tabela", imp.tabelaPublico_},
                  {"Descricao", fmt::format("PRECO_PUBLICO_{}.{}", empresa, revenda)}}},
                {insere,
                 {{"Empresa", empresa},
                  {"Tabela", imp.tabelaGarantia_},
                  {"Descricao", fmt::format("PRECO_GARANTIA_{}.{}", empresa, revenda)}}},
                {"update PEC_PARAMETRO set PRECO_PUBLICO_ATUAL = :Publico, PRECO_GARANTIA = :Garantia where "
                 "EMPRESA = :Empresa and REVENDA = :Revenda",
                 {{"Publico", imp.tabelaPublico_},
                  {"Garantia", imp.tabelaGarantia_},
                  {"Empresa", empresa},
                  {"Revenda", revenda}}}};
            imp.Executa(tabelas);
        }
        for (const db::Row& row : Db().Query("select TABELA, ITEM_ESTOQUE from PEC_TABELA_PRECO_ITEM where "
                                             "EMPRESA = :Empresa",
                                             {{"Empresa", empresa}})
                                      .Rows()) {
            const int tabela = row[0].AsInteger();
            // Two separate tests instead of an else, because the parameters may name the same
            // table for both prices and its items then belong in both sets.
            if (tabela == imp.tabelaPublico_) imp.naTabelaPublico_.insert(row[1].AsInteger());
            if (tabela == imp.tabelaGarantia_) imp.naTabelaGarantia_.insert(row[1].AsInteger());
        }
    }

    // 4. Batch size and the saved copy.
    const int lote = Aplicacao->BancoDados() == "SQLSERVER" ? 100 : 1;
    // Stores the bytes exactly as uploaded, before the conversion to UTF-8. The records below come
    // from memory, so another import replacing this file does not affect them.
    GravaCopia(fs::path(TAplicacao::HomeFolder()) / ("ImportarListaPrecosZumaro_" + numeroDN + ".txt"),
               sPfArquivo.data);

    // 5. The records, read from this call's own upload.
    const std::vector<std::string> linhas = Linhas(sPfArquivo.data);
    const std::size_t total = linhas.size();
    // Read once, so all rows of a run carry the same dates even if it passes midnight. The
    // application's processing date goes to the price and registration dates, and hoje goes to
    // DTA_PROCESSAMENTO.
    const double dataProcessamento = Aplicacao->DataProcessamento();
    const db::Value hoje = db::Value::Date(kdt::Date());
    const auto progresso = [&](std::size_t contador) {
        return fmt::format("Processando registro {}/{}", contador, total);
    };
    std::size_t contador = 0;
    for (const std::string& linha : linhas) {
        ++contador;
        // Other lines are skipped as records but still count for the progress and for the batch
        // size.
        if (kdt::Copy(linha, 1, 2) == "A;") {
            const Registro r = LeRegistro(linha);
            // The price for the item row: 123.45 with a coefficient of 2 gives 246.90. The
            // unmultiplied value stays in r.publico for the index and the branch tables.
            const double preco = Arredonda2(r.publico * fPfCoeficientePreco);
            auto achado = imp.codigos_.find(r.codigo);
            if (achado == imp.codigos_.end()) {
                // A new item.
                const bool existeUnidade =
                    Db().Query("select count(*) from PEC_UNIDADE_MEDIDA where UNIDADE_MEDIDA = :Unidade",
                               {{"Unidade", r.unidade}})
                        .Scalar<int>() > 0;
                const bool existeEmpresa =
                    Db().Query("select count(*) from GER_EMPRESA where EMPRESA = :Empresa", {{"Empresa", empresa}})
                        .Scalar<int>() > 0;
                // Run at once instead of being queued, so the unit exists before the item that
                // names it and the next new item with the same unit finds it. The unit's own code
                // serves as its description.
                if (existeEmpresa && !existeUnidade) {
                    std::vector<Comando> unidade{
                        {"insert into PEC_UNIDADE_MEDIDA (UNIDADE_MEDIDA, DES_UNIDADE_MEDIDA) "
                         "values (:Unidade, :Descricao)",
                         {{"Unidade", r.unidade}, {"Descricao", r.unidade}}}};
                    imp.Executa(unidade);
                }
                std::string editado = r.codigo;
                std::string invertido = r.codigo;
                const std::string resposta = RetornaCodigoEditado(sPfMarca, sPfGrupo, r.codigo);
                // Tests for the prefix. On failure both forms keep the plain code set above, so a
                // group without a mask still gets its items.
                if (resposta.rfind("ERRO", 0) != 0) {
                    const auto marca = resposta.find('!');
                    editado = resposta.substr(0, marca);
                    invertido = resposta.substr(marca + 1);
                }
                // Limits the inverted code to 40 characters, also when it is the plain code.
                invertido = kdt::Copy(invertido, 1, 40);
                // Drawn now although the insert may wait, because the map and the branch's price
                // rows need the number for this same line.
                const int item =
                    dmGeralServer->BuscaProximoNumeroTran(&Db(), empresa, 1, "PEC_ITEM_ESTOQUE", "ITEM_ESTOQUE", 1);
                // The kind of record selects the part or the accessory version of discount group,
                // tax codes and category. An empty fiscal code is stored as null; a filled one
                // passes through a number and loses its leading zeros, so "0087089990" becomes
                // "87089990". Exempt items get 0 for both tax bases, others 100.
                if (existeEmpresa)
                    imp.itens_.push_back(
                        {"insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, MARCA, GRUPO, GRUPO_DESCONTO, "
                         "ITEM_ESTOQUE_PUB, CODIGO_INVERTIDO, ITEM_EDICAO, FRANCHISE, DES_ITEM_ESTOQUE, "
                         "PRECO_PUBLICO_ATUAL, PRECO_A_VISTA, ALIQUOTA_IPI, QTD_EMBALAGEM, PESO_ITEM, "
                         "CODIGO_TRIBUTACAO_E, CODIGO_TRIBUTACAO_S, CATEGORIA, DTA_PRECO_ATUAL, INDICE_DE_PRECO, "
                         "PRECO_PUBLICO_ANTER, PRECO_ALTERNATIVO, PRECO_CUSTO, PRECO_GARANTIA, DTA_DO_CADASTRO, "
                         "SITUACAO, ACRESCIMO_DESCONTO, POSICAO_FISCAL, ORIGEM_PECA, BASE_PIS, BASE_COFINS, "
                         "ITEM_DE_FABRICA, UNIDADE_MEDIDA, DTA_PROCESSAMENTO) values (:Empresa, :Item, :Marca, "
                         ":Grupo, :GrupoDesconto, :Codigo, :Invertido, :Editado, :Franchise, :Descricao, :Preco, "
                         ":PrecoAVista, :Ipi, 1, 1, :TributacaoE, :TributacaoS, :Categoria, :DtaPreco, :Indice, 0, "
                         ":Alternativo, 0, :Garantia, :DtaCadastro, 'A', 'S', :Ncm, :Origem, :BasePis, :BaseCofins, "
                         "'S', :Unidade, :DtaProcessamento)",
                         {{"Empresa", empresa},
                          {"Item", item},
                          {"Marca", sPfMarca},
                          {"Grupo", sPfGrupo},
                          {"GrupoDesconto", r.peca ? sPfGrupoDescontoPeca : sPfGrupoDescontoAcessorios},
                          {"Codigo", r.codigo},
                          {"Invertido", invertido},
                          {"Editado", editado},
                          {"Franchise", r.franchise},
                          {"Descricao", r.descricao.empty() ? std::string(kSemDescricao) : r.descricao},
                          {"Preco", preco},
                          {"PrecoAVista", preco},
                          {"Ipi", r.ipi},
                          {"TributacaoE", r.peca ? sPfDeEntradaPeca : sPfDeEntradaAcessorios},
                          {"TributacaoS", r.peca ? sPfDeSaidaPeca : sPfDeSaidaAcessorios},
                          {"Categoria", r.peca ? sPfCategoriaPeca : sPfCategoriaAcessorio},
                          {"DtaPreco", db::Value::Date(dataProcessamento)},
                          {"Indice", r.publico},
                          {"Alternativo", r.alternativo},
                          {"Garantia", r.garantia},
                          {"DtaCadastro", db::Value::Date(dataProcessamento)},
                          {"Ncm", r.ncm.empty() ? db::ParamValue(nullptr)
                                                : db::ParamValue(kdt::IntToStr(kdt::StrToInt64(r.ncm)))},
                          {"Origem", r.origem},
                          {"BasePis", r.pisCofinsIsento ? 0 : 100},
                          {"BaseCofins", r.pisCofinsIsento ? 0 : 100},
                          {"Unidade", r.unidade},
                          {"DtaProcessamento", hoje}}});
                // Entered while the insert is still queued, so a code repeated later in the list
                // is treated as known and gets no second item. It also leaves achado valid for the
                // branch tables below.
                achado = imp.codigos_.emplace(r.codigo, item).first;
                // Lets a repeated code find this list's price as its previous one.
                imp.precos_[item] = preco;
            } else if (revenda == 1) {
                // A known item: its history, prices and the kits of kind "R".
                const int item = achado->second;
                const auto anterior = imp.precos_.find(item);
                const double precoAnterior = anterior == imp.precos_.end() ? 0 : anterior->second;
                // The history is recorded before the price changes. When this returns false,
                // neither the item nor its kits are updated and the old price stays.
                if (dmFuncoesGeraisServer->GravaPrecoHistorico(empresa, item, precoAnterior, cbPfMensagem, false)) {
                    std::string sql =
                        "update PEC_ITEM_ESTOQUE set PRECO_PUBLICO_ANTER = :Anterior, PRECO_PUBLICO_ATUAL = :Preco, "
                        "DTA_PRECO_ATUAL = :DtaPreco, INDICE_DE_PRECO = :Indice, PRECO_A_VISTA = :PrecoAVista, "
                        "PRECO_ALTERNATIVO = :Alternativo, PRECO_CUSTO = 0, PRECO_GARANTIA = :Garantia, PESO_ITEM = 1, "
                        "ORIGEM_PECA = :Origem, ITEM_DE_FABRICA = 'S', DTA_PROCESSAMENTO = :DtaProcessamento";
                    // Bound by name, so the optional values can be added after Empresa and Item
                    // although their columns come earlier in the statement.
                    db::Params params{{"Anterior", precoAnterior},
                                      {"Preco", preco},
                                      {"DtaPreco", db::Value::Date(dataProcessamento)},
                                      {"Indice", r.publico},
                                      {"PrecoAVista", preco},
                                      {"Alternativo", r.alternativo},
                                      {"Garantia", r.garantia},
                                      {"Origem", r.origem},
                                      {"DtaProcessamento", hoje},
                                      {"Empresa", empresa},
                                      {"Item", item}};
                    if (bPfAlteraDescricaoItem && !r.descricao.empty()) {
                        sql += ", DES_ITEM_ESTOQUE = :Descricao";
                        params.Add("Descricao", r.descricao);
                    }
                    if (bPfAlteraClassificacaoFiscal) {
                        sql += ", POSICAO_FISCAL = :Ncm";
                        params.Add("Ncm", r.ncm);
                    }
                    // Added last because the optional columns above extend the set list; anything
                    // appended after this line would land in the condition.
                    sql += " where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item";
                    imp.itens_.push_back({std::move(sql), std::move(params)});
                    // Spares a statement for items in no kit. Queued right after the item's own
                    // update, it gives the kits the same rounded price.
                    if (imp.kits_.count(item))
                        imp.itens_.push_back(
                            {"update PEC_PECAS_KIT set VAL_UNITARIO = :Preco where EMPRESA = :Empresa and "
                             "ITEM_ESTOQUE = :Item and KIT in (select K.KIT from PEC_KIT K where K.EMPRESA = "
                             ":EmpresaKit "
                             "and K.TIPO = 'R')",
                             {{"Preco", preco}, {"Empresa", empresa}, {"Item", item}, {"EmpresaKit", empresa}}});
                }
            }
            // Applies to new and known items alike, since achado points to a valid entry in both
            // cases.
            if (revenda != 1) {
                // The branch's tables take the list's prices as they are.
                const int item = achado->second;
                // Updates the row when the item was in the table at the start, otherwise inserts
                // it; the same code serves both tables through its arguments.
                const auto tabela = [&](std::vector<Comando>& lista, const std::set<int>& presentes, int numero,
                                        double valor) {
                    if (presentes.count(item))
                        lista.push_back(
                            {"update PEC_TABELA_PRECO_ITEM set PRECO = :Preco where EMPRESA = :Empresa and "
                             "TABELA = :Tabela and ITEM_ESTOQUE = :Item",
                             {{"Preco", valor}, {"Empresa", empresa}, {"Tabela", numero}, {"Item", item}}});
                    else
                        lista.push_back(
                            {"insert into PEC_TABELA_PRECO_ITEM (EMPRESA, TABELA, ITEM_ESTOQUE, PRECO) "
                             "values (:Empresa, :Tabela, :Item, :Preco)",
                             {{"Empresa", empresa}, {"Tabela", numero}, {"Item", item}, {"Preco", valor}}});
                };
                // Uses the raw price, not preco: a list price of 123.45 is stored as 123.45
                // whatever the coefficient.
                tabela(imp.publico_, imp.naTabelaPublico_, imp.tabelaPublico_, r.publico);
                tabela(imp.garantia_, imp.naTabelaGarantia_, imp.tabelaGarantia_, r.garantia);
            }
        }

        // 6. Progress and batches.
        if (contador % 100 == 0) {
            // Sends two messages, the text and then the bare count, at every hundredth line; a
            // list of 250 lines reports at 100 and 200.
            imp.Envia(progresso(contador));
            imp.Envia(contador);
        }
        // Counts lines, not statements, and one line may queue several. With a batch of 1 this
        // runs after every line; with 100, a list of 250 lines is sent at 100 and 200 and its last
        // 50 lines wait for step 7.
        if (contador % lote == 0) {
            // Items go first, so the insert of a new item is sent before the price rows that use
            // its number.
            imp.Executa(imp.itens_);
            if (revenda != 1) {
                imp.Executa(imp.publico_);
                imp.Executa(imp.garantia_);
            }
        }
    }

    // 7. What is left.
    if (!imp.itens_.empty()) {
        // Reported only when item statements are still waiting; with a batch of 1 the lists are
        // already empty and nothing is sent.
        imp.Envia(progresso(contador));
        imp.Executa(imp.itens_);
    }
    // Needs no test for the branch: in branch 1 both lists were never filled, and an empty list
    // does nothing.
    imp.Executa(imp.publico_);
    imp.Executa(imp.garantia_);

    // 8. Every item of the company gets its relation row.
    for (const db::Row& row : Db().Query("select I.ITEM_ESTOQUE from PEC_ITEM_ESTOQUE I where I.EMPRESA = :Empresa "
                                         "and not exists (select 1 from PEC_ITEM_RELACAO R where R.EMPRESA = "
                                         "I.EMPRESA and R.ITEM_PUBLICO = I.ITEM_ESTOQUE)",
                                         {{"Empresa", empresa}})
                                  .Rows()) {
        // The query runs after the last batch, so it finds the items just inserted, and it also
        // covers older items that are not in the list. Each one is related to itself: item 42 gets
        // 42 in both ITEM_ESTOQUE and ITEM_PUBLICO.
        const int item = row[0].AsInteger();
        std::vector<Comando> relacao{
            {"insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_ESTOQUE, ITEM_PUBLICO) values "
             "(:Empresa, :Item, :Publico)",
             {{"Empresa", empresa}, {"Item", item}, {"Publico", item}}}};
        // Sent row by row, so a refusal here adds to the same count that is reported to the client
        // at the end.
        imp.Executa(relacao);
    }

    // Statements the database refused are in GER_LOG_ERRO; the client is told
    // how many there were.
    if (imp.recusados_ > 0)
        imp.Envia(fmt::format("{} - {} comando(s) recusado(s) pelo banco de dados; veja o log de erros (GER_LOG_ERRO).",
                              progresso(contador), imp.recusados_));
}

}  // namespace dms
