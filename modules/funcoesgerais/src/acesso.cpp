// Access checks and parameter look-ups of the general-functions module: menu
// and company/branch rights of a user, SQL filter fragments for the client's
// own statements, one attribute of a transaction type or supplier source,
// parameter switches and frequencies, the rental form models, the CMC-7
// split, a vehicle's property code, maintenance contracts, a salesperson's
// inactive cost centre and the plain log line.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "pasta_log.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace dms {

namespace {

// A null callback is accepted and the message is simply dropped, so callers need no test of their
// own. Otherwise the text goes out as a single JSON string.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// A whole number, optionally negative.
bool Inteiro(const std::string& texto, int& valor) {
    // The sign is taken off only for the digit test; std::stoi then reads the trimmed text with
    // its sign. valor is written only on success, so a refused text leaves the caller's number as
    // it was.
    const std::string t = kdt::Trim(texto);
    const std::string digitos = !t.empty() && t[0] == '-' ? t.substr(1) : t;
    // Nine digits is the longest length that fits an int whatever the digits are: 999999999 is
    // below 2147483647, while ten digits could make std::stoi throw.
    if (!kdt::IsNumber(digitos) || digitos.size() > 9) return false;
    valor = std::stoi(t);
    return true;
}

// A column name as the caller may give it: letters, digits and "_".
bool NomeDeColuna(const std::string& nome) {
    // Lower-case letters are refused, so callers upper-case the name first. The check matters
    // because a column name cannot be a bound parameter and ends up in the statement's text.
    if (nome.empty()) return false;
    for (const unsigned char c : nome) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Copy(text, index, count) counted from 1: what of it exists.
std::string Copia(const std::string& texto, int indice, int quantidade) {
    // The start is counted from 1 and anything below that is moved up to 1. Copia("ABCDE", 4, 6)
    // becomes substr(3, 6) and gives "DE". A start past the end returns an empty text here,
    // because substr would throw for a start well beyond the size.
    if (indice < 1) indice = 1;
    if (quantidade <= 0 || static_cast<std::size_t>(indice) > texto.size()) return {};
    return texto.substr(static_cast<std::size_t>(indice - 1), static_cast<std::size_t>(quantidade));
}

// The fields of text separated by separador, the empty ones left out.
std::vector<std::string> Elementos(const std::string& texto, const std::string& separador) {
    std::vector<std::string> elementos;
    // An empty separator must be handled apart: find would match it at inicio itself and inicio
    // would never move on, so the loop would not end. The whole text then counts as one field.
    if (separador.empty()) {
        if (!texto.empty()) elementos.push_back(texto);
        return elementos;
    }
    std::size_t inicio = 0;
    // The bound includes the size itself, so a text that ends in a separator makes one last round
    // with an empty field, which is dropped. "A;;B;" gives "A" and "B".
    while (inicio <= texto.size()) {
        const std::size_t fim = texto.find(separador, inicio);
        const std::string elemento = texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        if (!elemento.empty()) elementos.push_back(elemento);
        if (fim == std::string::npos) break;
        inicio = fim + separador.size();
    }
    return elementos;
}

// The condition that a row's columns (separated by ";") equal one of the
// listed records (separated by separadorRegistros, their values by
// separadorCampos): "(C1 = v1 and C2 = v2) or (...)". With formato "S" the
// values are text literals (quotes doubled); otherwise they go as they are.
// The client gets the condition as text for its own statements; the server's
// statements use the utility package's bound form (kdt::SQLChaveCompostaDEZIvezo).
std::string CondicaoChaveCompostaTexto(const std::string& lista, const std::string& campos,
                                       const std::string& separadorCampos, const std::string& separadorRegistros,
                                       const std::string& formato) {
    // Columns and values are paired by position. With the list "1;2|3;4", the columns
    // "EMPRESA;REVENDA" and the separators ";" and "|", the result is "(EMPRESA = 1 and REVENDA =
    // 2) or (EMPRESA = 3 and REVENDA = 4)".
    const std::vector<std::string> colunas = Elementos(campos, ";");
    std::string resultado;
    for (const std::string& registro : Elementos(lista, separadorRegistros)) {
        const std::vector<std::string> valores = Elementos(registro, separadorCampos);
        std::string condicao;
        for (std::size_t i = 0; i < colunas.size() && i < valores.size(); ++i) {
            const std::string valor = kdt::Trim(valores[i]);
            // In format "S" the value O'Neil becomes 'O''Neil', so the quote inside it does not
            // end the literal. The format is trimmed and upper-cased before the comparison, so "
            // s" works as well.
            const std::string literal =
                kdt::UpperCase(kdt::Trim(formato)) == "S" ? "'" + kdt::SubstituiStr(valor, "'", "''") + "'" : valor;
            if (!condicao.empty()) condicao += " and ";
            condicao += kdt::Trim(colunas[i]) + " = " + literal;
        }
        // A record that yields no pair, for instance one made of field separators only, adds
        // nothing; otherwise an empty "()" would break the statement.
        if (condicao.empty()) continue;
        if (!resultado.empty()) resultado += " or ";
        resultado += "(" + condicao + ")";
    }
    return resultado;
}

// One mutex serves the whole process, whichever server object or log file is involved. Being a
// local static, it is created on first use, and the language makes that creation thread-safe.
std::mutex& TravaLogSemData() {
    static std::mutex trava;
    return trava;
}

}  // namespace

// The table is built once, on the first call, and the same object is returned afterwards. Each
// text is the name the method is registered under, so changing one changes what callers must ask
// for. Helpers such as ParametroInteiro, ParametroLigado, LeAtributo and BuscaFormularioLocacao
// are not registered and are reached only through the methods that use them.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosAcesso() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    static const transport::MethodTable table{
        Method("AutopartLiberado", &M::AutopartLiberado),
        Method("BuscaAtributoFonteFornecedora", &M::BuscaAtributoFonteFornecedora),
        Method("BuscaAtributoTransacao", &M::BuscaAtributoTransacao),
        Method("BuscaDescricaoFuncao", &M::BuscaDescricaoFuncao),
        Method("BuscaFormularioBloquetoLocacao", &M::BuscaFormularioBloquetoLocacao),
        Method("BuscaFormularioNotaLocacao", &M::BuscaFormularioNotaLocacao),
        Method("BuscaFrequenciaAgendaFord", &M::BuscaFrequenciaAgendaFord),
        Method("BuscaFrequenciaAgendaRemessa", &M::BuscaFrequenciaAgendaRemessa),
        Method("BuscaFrequenciaFordFacil", &M::BuscaFrequenciaFordFacil),
        Method("BuscaFrequenciaFordSEIS", &M::BuscaFrequenciaFordSEIS),
        Method("BuscaFrequenciaPartnet", &M::BuscaFrequenciaPartnet),
        Method("BuscaFrequenciaSMS", &M::BuscaFrequenciaSMS),
        Method("BuscaGrupo", &M::BuscaGrupo),
        Method("BuscaMenuLiberado", &M::BuscaMenuLiberado),
        Method("EscreveLogSemData", &M::EscreveLogSemData),
        Method("PovoaUsa4CasasDecimais", &M::PovoaUsa4CasasDecimais),
        Method("RetornaCMC7Dividido", &M::RetornaCMC7Dividido),
        Method("RetornaCodPropriedadeVeiculoInventario", &M::RetornaCodPropriedadeVeiculoInventario),
        Method("RetornaContratosManutencao", &M::RetornaContratosManutencao),
        Method("SQLChaveComposta", &M::SQLChaveComposta),
        Method("SQLEmpresaRevenda", &M::SQLEmpresaRevenda),
        Method("UsaIntegracaoSimova", &M::UsaIntegracaoSimova),
        Method("UsaPrecoMarkUp", &M::UsaPrecoMarkUp),
        Method("UsaSMS", &M::UsaSMS),
        Method("UtilizaDataLake", &M::UtilizaDataLake),
        Method("UtilizaWebVeiculos", &M::UtilizaWebVeiculos),
        Method("VerificaCentroCustoInativo", &M::VerificaCentroCustoInativo),
        Method("VerificaEmpresaRevenda", &M::VerificaEmpresaRevenda),
    };
    return table;
}

// --- users' rights --------------------------------------------------------------

int TdmFuncoesGeraisServer::BuscaGrupo(int PUsuario) {
    // A user without a row gets 0, the same answer as a user whose group is 0. Both
    // BuscaMenuLiberado and VerificaEmpresaRevenda treat that 0 as a special case.
    return Db()
        .Query("select GRUPO from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", PUsuario}})
        .OptionalScalar<int>()
        .value_or(0);
}

bool TdmFuncoesGeraisServer::BuscaMenuLiberado(int PMenu, int PUsuario) {
    // User 0 passes without a menu row only while its group is 0. In all other cases a row must
    // exist for the menu and user in the application's current company and branch.
    if (PUsuario == 0 && BuscaGrupo(0) == 0) return true;
    return Db()
        .Query(
            "select MENU from GER_USUARIO_MENU where MENU = :Menu and USUARIO = :Usuario and EMPRESA = "
            ":Empresa and REVENDA = :Revenda",
            {{"Menu", PMenu},
             {"Usuario", PUsuario},
             {"Empresa", Aplicacao->Empresa()},
             {"Revenda", Aplicacao->Revenda()}})
        .FirstRow()
        .has_value();
}

// Filters a comma-separated list down to the entries where the user has the menu.
// sPfEmpresaRevenda says how to read the entries: "ER" as company.branch pairs, "E" as companies,
// "R" as branches. Another code keeps none of them.
std::string TdmFuncoesGeraisServer::VerificaEmpresaRevenda(const std::string& sPfCampo,
                                                           const std::string& sPfEmpresaRevenda, int iPfMenu,
                                                           int iPfUsuario) {
    // User 0 and users of group 0 get the list back exactly as given, without a check of its
    // entries. The user is tested first, which spares user 0 the group query.
    if (iPfUsuario == 0 || BuscaGrupo(iPfUsuario) == 0) return sPfCampo;
    // The parameters are taken by value, so the user and menu added here stay within one query and
    // each caller supplies only the company or branch part.
    auto existe = [&](const std::string& sql, db::Params params) {
        params.Add("Usuario", iPfUsuario).Add("Menu", iPfMenu);
        return Db().Query(sql, params).FirstRow().has_value();
    };
    std::string resultado;
    // Entries are counted from 1 and the first empty one ends the loop, which is how the end of
    // the list is recognised.
    for (int i = 1;; ++i) {
        const std::string elemento = kdt::Trim(kdt::SeparaCampos(sPfCampo, i, ","));
        if (elemento.empty()) break;
        int empresa = 0;
        int revenda = 0;
        if (sPfEmpresaRevenda == "ER") {
            // An entry without a dot, or with a part that is not a whole number, is skipped and
            // the loop goes on. The pair is rebuilt from its trimmed parts: for "1.2, 3 . 4" with
            // a right only to the second, the text collected is "3.4,".
            const auto ponto = elemento.find('.');
            if (ponto == std::string::npos) continue;
            const std::string textoEmpresa = kdt::Trim(elemento.substr(0, ponto));
            const std::string textoRevenda = kdt::Trim(elemento.substr(ponto + 1));
            if (!Inteiro(textoEmpresa, empresa) || !Inteiro(textoRevenda, revenda)) continue;
            if (existe("select MENU from GER_USUARIO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "USUARIO = :Usuario and MENU = :Menu",
                       {{"Empresa", empresa}, {"Revenda", revenda}}))
                resultado += textoEmpresa + "." + textoRevenda + ",";
        } else if (sPfEmpresaRevenda == "E") {
            // The branch is not part of this condition, so a right in one branch is enough to keep
            // the company.
            if (!Inteiro(elemento, empresa)) continue;
            if (existe("select MENU from GER_USUARIO_MENU where EMPRESA = :Empresa and USUARIO = :Usuario and MENU = "
                       ":Menu",
                       {{"Empresa", empresa}}))
                resultado += elemento + ", ";
        } else if (sPfEmpresaRevenda == "R") {
            // A branch number means nothing without its company, so it is looked up within the
            // application's current company.
            if (!Inteiro(elemento, revenda)) continue;
            if (existe("select MENU from GER_USUARIO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "USUARIO = :Usuario and MENU = :Menu",
                       {{"Empresa", Aplicacao->Empresa()}, {"Revenda", revenda}}))
                resultado += elemento + ", ";
        }
    }
    // Each accepted entry was added with a comma behind it, so the list still ends in one when it
    // reaches FiltroVirgula.
    return kdt::FiltroVirgula(resultado);
}

// --- switches and frequencies -------------------------------------------------------

int TdmFuncoesGeraisServer::ParametroInteiro(const std::string& tabela, const std::string& coluna, int empresa,
                                             int revenda) {
    // Table and column are put into the text because SQL cannot bind identifiers; the callers here
    // pass constant names. Company and branch are bound. Without a row for the branch the result
    // is 0, which a caller cannot tell from a stored 0.
    return Db()
        .Query(fmt::format("select {} from {} where EMPRESA = :Empresa and REVENDA = :Revenda", coluna, tabela),
               {{"Empresa", empresa}, {"Revenda", revenda}})
        .OptionalScalar<int>()
        .value_or(0);
}

bool TdmFuncoesGeraisServer::ParametroLigado(const std::string& tabela, const std::string& coluna, int empresa,
                                             int revenda) {
    const auto valor =
        Db().Query(fmt::format("select {} from {} where EMPRESA = :Empresa and REVENDA = :Revenda", coluna, tabela),
                   {{"Empresa", empresa}, {"Revenda", revenda}})
            .OptionalScalar<std::string>();
    // Only "S" counts as on. The trim allows for padding blanks in the column, while a missing
    // row, an "N" or a lower-case "s" all read as off.
    return valor && kdt::Trim(*valor) == "S";
}

int TdmFuncoesGeraisServer::BuscaFrequenciaFordFacil(int pEmpresa, int pRevenda) {
    return ParametroInteiro("FOR_PARAMETRO", "FREQUENCIA_LEADS", pEmpresa, pRevenda);
}

int TdmFuncoesGeraisServer::BuscaFrequenciaFordSEIS(int pEmpresa, int pRevenda) {
    return ParametroInteiro("FOR_PARAMETRO", "FREQUENCIA_SEIS", pEmpresa, pRevenda);
}

int TdmFuncoesGeraisServer::BuscaFrequenciaAgendaFord(int pEmpresa, int pRevenda) {
    // The brand chooses the table and the column name is the same in both. Without an application
    // object the brand counts as not "TROL", so FOR_PARAMETRO is read.
    const bool trol = Aplicacao && Aplicacao->Marca() == "TROL";
    return ParametroInteiro(trol ? "TRO_PARAMETRO" : "FOR_PARAMETRO", "FREQUENCIA_AGENDA", pEmpresa, pRevenda);
}

int TdmFuncoesGeraisServer::BuscaFrequenciaAgendaRemessa(int pEmpresa, int pRevenda) {
    return ParametroInteiro("FIN_PARAMETRO", "FREQUENCIA_AGENDA", pEmpresa, pRevenda);
}

int TdmFuncoesGeraisServer::BuscaFrequenciaPartnet(int iPfTipo, int iPfEmpresa, int iPfRevenda) {
    // Every type other than 0 reads FREQUENCIA_ENV; type 0 reads FREQUENCIA_IMP.
    return ParametroInteiro("CUM_PARAMETRO", iPfTipo != 0 ? "FREQUENCIA_ENV" : "FREQUENCIA_IMP", iPfEmpresa,
                            iPfRevenda);
}

int TdmFuncoesGeraisServer::BuscaFrequenciaSMS(int iPfEmpresa, int iPfRevenda) {
    // The library call hands its result back through this captured variable, since the callback
    // itself returns nothing.
    int frequencia = 0;
    ComBiblioteca(
        [&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) { frequencia = b.BuscaFrequenciaSMS(iPfEmpresa, iPfRevenda); });
    return frequencia;
}

bool TdmFuncoesGeraisServer::UtilizaWebVeiculos(int pEmpresa, int pRevenda) {
    return ParametroLigado("VEI_PARAMETRO", "UTILIZA_WEBMOTORS", pEmpresa, pRevenda);
}

bool TdmFuncoesGeraisServer::UsaPrecoMarkUp(int pEmpresa, int pRevenda) {
    return ParametroLigado("PEC_PARAMETRO", "USA_PRECO_MARKUP", pEmpresa, pRevenda);
}

bool TdmFuncoesGeraisServer::UsaSMS(int iPfEmpresa, int iPfRevenda) {
    return ParametroLigado("CAC_PARAMETRO", "ENVIAR_MENSAGEM_SMS", iPfEmpresa, iPfRevenda);
}

bool TdmFuncoesGeraisServer::UsaIntegracaoSimova(int iPfEmpresa, int iPfRevenda) {
    // A query that fails, for instance because the table does not exist in this database, reads as
    // switched off. UsaSMS and UsaPrecoMarkUp have no such catch, so there the error reaches the
    // caller.
    try {
        return ParametroLigado("SIM_PARAMETRO", "USA_INTEGRACAO", iPfEmpresa, iPfRevenda);
    } catch (const std::exception&) {
        return false;
    }
}

// The argument has no name because it is not used: the answer is the same for every value.
bool TdmFuncoesGeraisServer::UtilizaDataLake(int) { return true; }

void TdmFuncoesGeraisServer::PovoaUsa4CasasDecimais() {
    // The switch is kept in a member and not read again, so it holds the value for the company and
    // branch current at this call. After a change of either, this method has to run again for the
    // member to follow.
    bPvUtiliza4DecimaisPecas =
        ParametroLigado("GER_REVENDA", "USAR_4DECIMAIS_PECAS", Aplicacao->Empresa(), Aplicacao->Revenda());
}

bool TdmFuncoesGeraisServer::AutopartLiberado(transport::Callback* cbPfMensagem, int PEmpresa, int PRevenda,
                                              bool ExibirMensagem) {
    bool liberado = false;
    try {
        // -1 stands for the application's current value, and company and branch are resolved
        // separately: company 3 with branch -1 means company 3 with the current branch number. The
        // lookup is inside the try, so a failed read also ends as not released.
        const int empresa = PEmpresa == -1 ? Aplicacao->Empresa() : PEmpresa;
        const int revenda = PRevenda == -1 ? Aplicacao->Revenda() : PRevenda;
        liberado = ParametroLigado("VWB_PARAMETRO", "AUTOPART", empresa, revenda);
    } catch (const std::exception&) {
        liberado = false;
    }
    // The caller decides whether a refusal is shown. The text carries the dialog type before "#$#"
    // and the message after it, the same form the attribute look-ups use. A failed read gives this
    // message too.
    if (!liberado && ExibirMensagem) Envia(cbPfMensagem, "mtWarning#$#Autopart não liberado para uso nesta revenda.");
    return liberado;
}

// --- one attribute of a row -------------------------------------------------------------

std::string TdmFuncoesGeraisServer::LeAtributo(const std::string& tabela, const std::string& chave,
                                               const db::ParamValue& valor, const std::string& atributo) {
    // The attribute comes from the caller and goes into the statement's text, so it is checked
    // before the statement is built. The exception is caught by BuscaAtributoTransacao and
    // BuscaAtributoFonteFornecedora, which turn it into their error message. tabela and chave are
    // constants in both, and the key value is bound.
    if (!NomeDeColuna(atributo)) throw std::invalid_argument("Nome de campo inválido: " + atributo);
    db::Params params;
    params.Add("Chave", valor);
    auto linha =
        Db().Query(fmt::format("select {} from {} where {} = :Chave", atributo, tabela, chave), params).FirstRow();
    // A key that is not found is no error: the result is an empty text and no exception is raised,
    // so the callers send no message for it.
    return linha ? (*linha)[0].AsString() : std::string();
}

std::string TdmFuncoesGeraisServer::BuscaAtributoTransacao(const std::string& Transacao, const std::string& Atributo,
                                                           transport::Callback* cbPfMensagem, bool ExibirMsgErro) {
    // Upper-casing has to come first because NomeDeColuna refuses lower-case letters: "tipo" would
    // be rejected, "TIPO" is accepted. The message further down shows the upper-cased name as
    // well.
    const std::string atributo = kdt::UpperCase(Atributo);
    try {
        // Success returns from inside the try, so the code below the catch runs only after an
        // error, be it a refused column name or a failed query. The return is then empty, as it is
        // for an unknown key; only the message tells the two apart.
        return LeAtributo("FAT_TIPO_TRANSACAO", "TIPO_TRANSACAO", Transacao, atributo);
    } catch (const std::exception&) {
    }
    if (ExibirMsgErro)
        Envia(cbPfMensagem,
              fmt::format("mtError#$#[Erro 2368] Não foi possível obter o campo [{}] da transação ['{}'].", atributo,
                          Transacao));
    return {};
}

std::string TdmFuncoesGeraisServer::BuscaAtributoFonteFornecedora(int Fonte, const std::string& Atributo,
                                                                  transport::Callback* cbPfMensagem,
                                                                  bool ExibirMsgErro) {
    // Works as in BuscaAtributoTransacao, with a numeric key into FAT_FONTE: the name is
    // upper-cased for the check, and an error ends in an empty text plus the message when asked
    // for.
    const std::string atributo = kdt::UpperCase(Atributo);
    try {
        return LeAtributo("FAT_FONTE", "FONTE", Fonte, atributo);
    } catch (const std::exception&) {
    }
    if (ExibirMsgErro)
        Envia(cbPfMensagem,
              fmt::format("mtError#$#[Erro 2369] Não foi possível obter o campo [{}] da fonte fornecedora [{}].",
                          atributo, Fonte));
    return {};
}

std::string TdmFuncoesGeraisServer::BuscaDescricaoFuncao(int pfFuncao) {
    auto descricao =
        Db().Query("select DES_FUNCAO from GER_FUNCAO where FUNCAO = :Funcao", {{"Funcao", pfFuncao}}).FirstRow();
    // An unknown function gives this fixed text and not an empty one, so a caller that tests for
    // an empty result will not notice a missing row.
    return descricao ? (*descricao)[0].AsString() : std::string("FUNÇÃO NÃO ENCONTRADA");
}

// --- filter fragments -------------------------------------------------------------------

std::string TdmFuncoesGeraisServer::SQLEmpresaRevenda(const std::string& PListaEmpresas,
                                                      const std::string& PCampoEmpresa,
                                                      const std::string& PCampoRevenda, int Opcao,
                                                      const std::string& Separador) {
    // With the list "1.2;3.4", the separator ";" and the columns E and R, option 0 gives "(E = 1
    // and R = 2) or (E = 3 and R = 4)", option 1 gives "E in (1,3)", and other options give the
    // bare "1,3". Outside option 0 the branch plays no part, and a company listed with two
    // branches appears twice.
    std::string unido;
    for (const std::string& elemento : Elementos(PListaEmpresas, Separador)) {
        const auto ponto = elemento.find('.');
        const std::string empresa = elemento.substr(0, ponto);
        const std::string revenda = ponto == std::string::npos ? std::string() : elemento.substr(ponto + 1);
        if (Opcao == 0) {
            if (!unido.empty()) unido += " or ";
            unido += "(" + PCampoEmpresa + " = " + empresa + " and " + PCampoRevenda + " = " + revenda + ")";
        } else {
            if (!unido.empty()) unido += ",";
            unido += empresa;
        }
    }
    if (Opcao == 1) return PCampoEmpresa + " in (" + unido + ")";
    return unido;
}

std::string TdmFuncoesGeraisServer::SQLChaveComposta(const std::string& PLista, const std::string& PCampos,
                                                     const std::string& SeparadorCampos,
                                                     const std::string& SeparadorRegistros,
                                                     const std::string& PFormato) {
    // The records are joined by "or" with no parentheses around the whole. A caller that adds
    // further conditions with "and" has to enclose the result, because "and" binds tighter in SQL.
    return CondicaoChaveCompostaTexto(PLista, PCampos, SeparadorCampos, SeparadorRegistros, PFormato);
}

// --- rental models ------------------------------------------------------------------------

int TdmFuncoesGeraisServer::BuscaFormularioLocacao(const std::string& PTransacao, int PContato,
                                                   const std::string& coluna) {
    // Finds the form model in two steps: the modality of the contact's invoices, then the model
    // number in the given column of LOC_PARAMETRO. An error in either step gives 0, the same as
    // having no model.
    try {
        const auto modalidades =
            Db().Query(
                    "select distinct MODALIDADE from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and TIPO_TRANSACAO = :Transacao and CONTATO = :Contato",
                    {{"Empresa", Aplicacao->Empresa()},
                     {"Revenda", Aplicacao->Revenda()},
                     {"Transacao", PTransacao},
                     {"Contato", PContato}})
                .Rows();
        // The distinct query folds equal modalities into one row, so exactly one row means that
        // all the invoices agree. Two invoices with "O" pass; one with "O" and one with another
        // value give two rows and 0, and so does a contact without invoices.
        if (modalidades.size() != 1 || kdt::Trim(modalidades[0][0].AsString()) != "O") return 0;
        return ParametroInteiro("LOC_PARAMETRO", coluna, Aplicacao->Empresa(), Aplicacao->Revenda());
    } catch (const std::exception&) {
        return 0;
    }
}

int TdmFuncoesGeraisServer::BuscaFormularioNotaLocacao(const std::string& PTransacao, int PContato) {
    return BuscaFormularioLocacao(PTransacao, PContato, "MODELO_NFLOCACAO");
}

int TdmFuncoesGeraisServer::BuscaFormularioBloquetoLocacao(const std::string& PTransacao, int PContato) {
    return BuscaFormularioLocacao(PTransacao, PContato, "MODELO_BLOQUETO");
}

// --- cheques, vehicles, contracts, salespeople ------------------------------------------------

bool TdmFuncoesGeraisServer::RetornaCMC7Dividido(const std::string& pCMC7, int& pBanco, int& pAgencia, int& pNroCheque,
                                                 std::string& pConta) {
    // The outputs are cleared first, so a refused text never leaves values from an earlier call
    // behind.
    pBanco = 0;
    pAgencia = 0;
    pNroCheque = 0;
    pConta.clear();
    // Positions count from 1: bank 2 to 4, branch 5 to 8, cheque 14 to 19. "X00112348X010000001"
    // gives "001", "1234" and "000001", that is bank 1, branch 1234 and cheque 1.
    const std::string banco = kdt::Trim(Copia(pCMC7, 2, 3));
    const std::string agencia = kdt::Trim(Copia(pCMC7, 5, 4));
    const std::string cheque = kdt::Trim(Copia(pCMC7, 14, 6));
    // All three parts are tested before the first output is written, so a false result comes with
    // zeros and an empty account and not with a half-filled split.
    if (!kdt::IsNumber(banco) || !kdt::IsNumber(agencia) || !kdt::IsNumber(cheque)) return false;
    pBanco = std::stoi(banco);
    pAgencia = std::stoi(agencia);
    pNroCheque = std::stoi(cheque);
    const auto digitos =
        Db().Query("select NRO_DIGITOS_CONTA from GER_CONFIGURACAO_CMC7 where NRO_BANCO = :Banco", {{"Banco", pBanco}})
            .OptionalScalar<int>();
    // The account ends at position 32 and its length depends on the bank: with 10 digits it starts
    // at 33 - 10 = 23, with 8 at 25. It stays text, which keeps leading zeros. A bank without a
    // configured length leaves it empty, and the split still counts as successful.
    if (digitos) pConta = kdt::Trim(Copia(pCMC7, 33 - *digitos, *digitos));
    return true;
}

std::string TdmFuncoesGeraisServer::RetornaCodPropriedadeVeiculoInventario(int pEmpresa, int pRevenda,
                                                                           const std::string& Veiculo,
                                                                           const std::string& DataLimite, std::int64_t& pCliente,
                                                                           std::string& pFisJur) {
    pCliente = 0;
    pFisJur.clear();
    // Of the vehicle's invoices with status 'F' and a contact number above 0, up to this limit,
    // the one with the highest contact number decides. The limit is bound as date and time, so a
    // time of day in DataLimite takes part in the comparison.
    const kdt::TDateTime limite = kdt::StrToDateTime(DataLimite);
    // The transaction type is that of the invoice's company.
    auto linha =
        Db().Query(
                "select C.CLIENTE, CL.FISJUR, T.TIPO, T.SUBTIPO_TRANSACAO from FAT_MOVIMENTO_CAPA C "
                "inner join FAT_MOVIMENTO_VEICULO V on V.EMPRESA = C.EMPRESA and V.REVENDA = C.REVENDA and "
                "V.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and V.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                "V.CONTADOR = C.CONTADOR "
                "inner join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                "inner join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE "
                "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and V.VEICULO = :Veiculo and C.STATUS = 'F' "
                "and coalesce(C.CONTATO, 0) > 0 and C.DTA_ENTRADA_SAIDA <= :DataLimite "
                "order by C.CONTATO desc",
                {{"Empresa", pEmpresa},
                 {"Revenda", pRevenda},
                 {"Veiculo", Veiculo},
                 {"DataLimite", db::Value::DateTime(limite)}})
            .FirstRow();
    // Without an invoice the code is "0" and pCliente stays 0. The same "0" comes back at the end
    // for other transaction types, but there the customer is already filled in.
    if (!linha) return "0";
    pCliente = linha->Get<std::int64_t>("CLIENTE");
    pFisJur = linha->Get<std::string>("FISJUR");
    const std::string tipo = kdt::Trim(linha->Get<std::string>("TIPO"));
    const std::string subtipo = kdt::Trim(linha->Get<std::string>("SUBTIPO_TRANSACAO"));
    // The subtype must be "S" in both cases and the type then decides: "S" gives "1" and "E" gives
    // "2".
    if (tipo == "S" && subtipo == "S") return "1";
    if (tipo == "E" && subtipo == "S") return "2";
    return "0";
}

std::string TdmFuncoesGeraisServer::RetornaContratosManutencao(const std::string& PChassi) {
    // Validity is judged on the application's processing date, not the machine's clock. Both ends
    // are inclusive, so a contract that ends on that date still counts, and one without an end
    // date stays open.
    const kdt::TDateTime data = Aplicacao->DataProcessamento();
    const auto contratos =
        Db().Query(
                "select M.CONTRATO from OFI_CONTRATO_MANUTENCAO M inner join OFI_CONTRATO_CHASSI C on C.EMPRESA = "
                "M.EMPRESA and C.REVENDA = M.REVENDA and C.CONTRATO = M.CONTRATO where M.EMPRESA = :Empresa and "
                "M.REVENDA = :Revenda and C.CHASSI = :Chassi and M.DTA_INICIAL <= :Data and (M.DTA_FINAL is null "
                "or M.DTA_FINAL >= :Data) order by M.CONTRATO",
                {{"Empresa", Aplicacao->Empresa()},
                 {"Revenda", Aplicacao->Revenda()},
                 {"Chassi", PChassi},
                 {"Data", db::Value::Date(data)}})
            .Rows();
    std::string lista;
    // Contracts 12 and 15 make "12, 15, ", and FiltroVirgula gets the list with that ending. The
    // query's ordering keeps the numbers ascending.
    for (const auto& contrato : contratos) lista += contrato[0].AsString() + ", ";
    return kdt::FiltroVirgula(lista);
}

bool TdmFuncoesGeraisServer::VerificaCentroCustoInativo(int pEmpresa, int pRevenda, int pVendedor,
                                                        std::string& pMensagemInativo) {
    // The joins are all inner ones, so a salesperson without a department, or a department without
    // a cost centre, yields no row. The answer is then false and pMensagemInativo keeps what it
    // held.
    auto linha =
        Db().Query(
                "select V.NOME as NOME_VENDEDOR, D.DEPARTAMENTO, D.NOME as NOME_DEPARTAMENTO, CC.CENTRO_CUSTO, "
                "CC.DES_CENTRO_CUSTO, CC.INATIVO_CONSULTAS from FAT_VENDEDOR V "
                "inner join GER_DEPARTAMENTO D on D.EMPRESA = V.EMPRESA and D.REVENDA = V.REVENDA and "
                "D.DEPARTAMENTO = V.DEPARTAMENTO "
                "inner join CTB_REL_CCUSTO_DEPTO R on R.EMPRESA = D.EMPRESA and R.REVENDA = D.REVENDA and "
                "R.DEPARTAMENTO = D.DEPARTAMENTO "
                "inner join CTB_CENTRO_CUSTO CC on CC.EMPRESA = R.EMPRESA and CC.REVENDA = R.REVENDA and "
                "CC.CENTRO_CUSTO = R.CENTRO_CUSTO "
                "where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and V.VENDEDOR = :Vendedor",
                {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Vendedor", pVendedor}})
            .FirstRow();
    if (!linha) return false;
    // The message is composed for whichever row is found, before the switch is looked at. Only the
    // return value says whether the centre is inactive, so a caller should test it before showing
    // the text.
    pMensagemInativo =
        fmt::format("ATENÇÃO: Centro de Custo [{} - {}] do Departamento [{} - {}] do Vendedor [{}] está inativo.",
                    linha->Get<std::string>("CENTRO_CUSTO"), linha->Get<std::string>("DES_CENTRO_CUSTO"),
                    linha->Get<std::string>("DEPARTAMENTO"), linha->Get<std::string>("NOME_DEPARTAMENTO"),
                    linha->Get<std::string>("NOME_VENDEDOR")) +
        "\r\nVerifique o cadastro do Centro de Custo no Menu: Contabilidade > Cadastros > Centro Custo";
    return kdt::Trim(linha->Get<std::string>("INATIVO_CONSULTAS")) == "S";
}

// --- the plain log line -----------------------------------------------------------------------------

// The file is always one of the server's log folder: the client names it, but
// only its last name is used. A file that does not exist is created readable
// by the server's user alone.
std::string TdmFuncoesGeraisServer::EscreveLogSemData(const std::string& sLcArquivo, const std::string& sLcErro) {
    const std::filesystem::path arquivo = funcoesgerais::ArquivoLogConfinado(sLcArquivo);
    // The lock covers everything from the look at the last byte to the final write. Without it two
    // threads could both find the line break missing and both add one, or mix their lines when a
    // write is split.
    std::lock_guard trava(TravaLogSemData());
    std::filesystem::create_directories(arquivo.parent_path());
    // Reading is needed as well as writing, because the last byte is inspected below. O_APPEND
    // puts each write at the current end, O_NOFOLLOW makes the open fail when the name is a
    // symbolic link, and O_CLOEXEC keeps the descriptor out of programs started later. The mode
    // applies only when the file is created.
    const int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(
            fmt::format("Não foi possível abrir o arquivo [{}]: {}.", arquivo.string(), std::strerror(errno)));
    // The line goes after the last one, which gets its line break when it
    // has none.
    std::string linha = sLcErro + "\n";
    // The end offset is the file size. An empty file is left out because it has no last byte and
    // the read offset would be -1.
    const off_t tamanho = ::lseek(fd, 0, SEEK_END);
    if (tamanho > 0) {
        // Starting from a line break means that a failed read adds nothing. For a file holding
        // "abc", size 3, the byte at offset 2 is "c", so "erro" is written as a line break, "erro"
        // and a line break.
        char ultimo = '\n';
        if (::pread(fd, &ultimo, 1, tamanho - 1) == 1 && ultimo != '\n') linha = "\n" + linha;
    }
    const char* dados = linha.data();
    std::size_t falta = linha.size();
    // write may take only part of the data. If 6 of 10 bytes are accepted, the pointer moves on by
    // 6 and the next round writes the remaining 4.
    while (falta > 0) {
        const ssize_t escritos = ::write(fd, dados, falta);
        if (escritos < 0) {
            // A signal that interrupts the call before anything was written is no failure, so the
            // same bytes are tried again.
            if (errno == EINTR) continue;
            // close may change errno, so the cause is saved before it. The descriptor is a plain
            // number with no owner object, so it has to be closed by hand before the throw; the
            // lock is released by its guard.
            const int erro = errno;
            ::close(fd);
            throw std::runtime_error(
                fmt::format("Não foi possível gravar o arquivo [{}]: {}.", arquivo.string(), std::strerror(erro)));
        }
        dados += escritos;
        falta -= static_cast<std::size_t>(escritos);
    }
    ::close(fd);
    // Success is reported as the text "NULL"; failures leave as exceptions and not as a return
    // value.
    return "NULL";
}

}  // namespace dms
