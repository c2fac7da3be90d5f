// The general module's look-ups: another customer with the same e-mail or
// telephone, a customer's name, the first value of a client's read
// statement, the branch's folder of issued NF-e and the libraries beside the
// server program.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Whether the text is one read statement: it begins with SELECT (or WITH)
// and holds no other statement after a semicolon outside quotes and comments.
bool EhLeituraUnica(const std::string& sql) {
    // The upper-case copy serves the test only; PrimeiroValorLeitura runs the text as the client
    // sent it.
    const std::string texto = kdt::UpperCase(kdt::Trim(sql));
    auto comeca = [&](std::string_view palavra) {
        // The word must end there: "SELECT*" and "SELECT(1)" begin with SELECT, "SELECTED" and
        // "SELECT_X" do not. The size test comes first so that a text of just the word is not read
        // past its end.
        return texto.compare(0, palavra.size(), palavra) == 0 &&
               (texto.size() == palavra.size() ||
                !(std::isalnum(static_cast<unsigned char>(texto[palavra.size()])) || texto[palavra.size()] == '_'));
    };
    if (!comeca("SELECT") && !comeca("WITH")) return false;
    // The quote character that opened the current quoted text, or 0 outside quotes.
    char aspa = 0;
    bool fim = false;  // a semicolon was seen: only blanks may follow
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char ch = texto[i];
        if (aspa) {
            // Only the same character closes the text, so a double quote inside single quotes is
            // plain text. A doubled quote closes and reopens at once: in 'a''b;c' the semicolon is
            // still inside.
            if (ch == aspa) aspa = 0;
            continue;
        }
        if (fim) {
            // "SELECT 1; ;" passes and "SELECT 1; X" does not. The cast keeps bytes above 127 from
            // being negative, which would make them pass as blanks.
            if (static_cast<unsigned char>(ch) > ' ' && ch != ';') return false;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            aspa = ch;
        } else if (ch == '-' && i + 1 < texto.size() && texto[i + 1] == '-') {
            // This also refuses arithmetic such as 5--1; a single minus passes.
            return false;  // comments could hide what follows; not accepted
        } else if (ch == '/' && i + 1 < texto.size() && texto[i + 1] == '*') {
            return false;
        } else if (ch == ';') {
            fim = true;
        }
    }
    // A quote left open refuses the statement, since whatever followed it was skipped unread.
    return aspa == 0;
}

}  // namespace

const transport::MethodTable& TdmGeralServer::MetodosBuscas() {
    using transport::Method;
    using M = TdmGeralServer;
    static const transport::MethodTable table{
        Method("Procura_Email", &M::Procura_Email),
        Method("Procura_Telefones", &M::Procura_Telefones),
        Method("BuscaNomeCliente", &M::BuscaNomeCliente),
        Method("SelQueryStr", &M::SelQueryStr),
        Method("SelQueryInt", &M::SelQueryInt),
        Method("AchouDirNFe", &M::AchouDirNFe),
        Method("ListaDLL", &M::ListaDLL),
    };
    return table;
}

// The condition becomes part of the SQL text, so it has to be a constant of this code; the
// client's values travel only as parameters. Dependants are left out by the TIPO_DEPENDENTE test,
// and of several matches the lowest customer number wins.
std::string TdmGeralServer::NomeOutroCliente(const char* condicao, const std::string& valor1, const std::string& valor2,
                                             std::int64_t CodCli) {
    db::Params params{{"CodCli", CodCli}, {"Valor1", valor1}};
    // Bound only when the condition names it, so that parameters and placeholders agree; the
    // e-mail condition uses Valor1 twice and has no Valor2.
    if (std::string_view(condicao).find(":Valor2") != std::string_view::npos) params.Add("Valor2", valor2);
    auto r = Db().Query(std::string("select NOME from FAT_CLIENTE where CLIENTE <> :CodCli and "
                                    "(TIPO_DEPENDENTE = 'T' or TIPO_DEPENDENTE is null or TIPO_DEPENDENTE = '') "
                                    "and ") +
                            condicao + " order by CLIENTE",
                        params)
                 .FirstRow();
    // Empty means no other customer, and the callers take it as the sign to try their second
    // search.
    return r ? (*r)["NOME"].AsString() : std::string();
}

std::string TdmGeralServer::Procura_Email(const std::string& email_casa, const std::string& email_trabalho,
                                          std::int64_t CodCli) {
    constexpr const char* kEmail = "(E_MAIL_CASA = :Valor1 or E_MAIL_TRABALHO = :Valor1)";
    std::string nome;
    // Each address is compared with both columns, so one customer's home address also matches
    // another's work address. The work address is tried only when the home address found nobody.
    if (!email_casa.empty()) nome = NomeOutroCliente(kEmail, email_casa, email_casa, CodCli);
    if (nome.empty() && !email_trabalho.empty())
        nome = NomeOutroCliente(kEmail, email_trabalho, email_trabalho, CodCli);
    return nome;
}

std::string TdmGeralServer::Procura_Telefones(const std::string& ddd, const std::string& telefone,
                                              const std::string& dddcelular, const std::string& celular,
                                              std::int64_t CodCli) {
    std::string nome;
    // A number without its area code, or the reverse, is not searched. Columns are compared as
    // text, so a stored 11 does not match "011".
    if (!ddd.empty() && !telefone.empty())
        nome =
            NomeOutroCliente("cast(DDD_TELEFONE as varchar(20)) = :Valor1 and cast(TELEFONE as varchar(20)) = :Valor2",
                             ddd, telefone, CodCli);
    if (nome.empty() && !dddcelular.empty() && !celular.empty())
        nome = NomeOutroCliente("cast(DDD_CELULAR as varchar(20)) = :Valor1 and cast(CELULAR as varchar(20)) = :Valor2",
                                dddcelular, celular, CodCli);
    return nome;
}

std::string TdmGeralServer::BuscaNomeCliente(std::int64_t Cliente) {
    auto r = Db().Query("select NOME from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", Cliente}}).FirstRow();
    return r ? (*r)["NOME"].AsString() : std::string();
}

// Gives no value for a refused statement, no row, no column, a NULL or a blank text, which leaves
// SelQueryStr and SelQueryInt one case to translate. A value that is found comes back untrimmed.
std::optional<std::string> TdmGeralServer::PrimeiroValorLeitura(const std::string& pCmd) {
    if (!EhLeituraUnica(pCmd)) return std::nullopt;
    auto r = Db().Query(pCmd).FirstRow();
    if (!r || r->Size() == 0 || (*r)[std::size_t{0}].IsNull()) return std::nullopt;
    std::string valor = (*r)[std::size_t{0}].AsString();
    if (kdt::Trim(valor).empty()) return std::nullopt;
    return valor;
}

std::string TdmGeralServer::SelQueryStr(const std::string& pCmd) { return PrimeiroValorLeitura(pCmd).value_or(""); }

int TdmGeralServer::SelQueryInt(const std::string& pCmd) {
    const auto valor = PrimeiroValorLeitura(pCmd);
    if (!valor) return -1;
    const std::string t = kdt::Trim(*valor);
    // strtol sets errno on failure but does not clear it, so an older error would otherwise spoil
    // a good number.
    errno = 0;
    char* fim = nullptr;
    const long n = std::strtol(t.c_str(), &fim, 10);
    // The whole text must be a number within 32 bits: "12abc", "12.5" and "3000000000" all give
    // -1, the same answer as a statement without a value.
    if (errno != 0 || fim == t.c_str() || *fim != '\0' || n < INT32_MIN || n > INT32_MAX) return -1;
    return static_cast<int>(n);
}

// True means there is nothing to report, which includes a missing branch row and a branch that
// does not use NF-e. On false, pPasta holds the configured folder that was not found, or is empty
// when none is configured.
bool TdmGeralServer::AchouDirNFe(std::string& pPasta) {
    pPasta.clear();
    auto r =
        Db().Query(
                "select USA_NFE, PASTA_NFE_EMITIDA from GER_REVENDA where EMPRESA = :Empresa and "
                "REVENDA = :Revenda",
                {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0}})
            .FirstRow();
    if (!r || kdt::Trim((*r)["USA_NFE"].AsString()) != "S") return true;
    const std::string pasta = kdt::Trim((*r)["PASTA_NFE_EMITIDA"].AsString());
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as not found instead of throwing.
    if (!pasta.empty() && std::filesystem::is_directory(pasta, ec)) return true;
    pPasta = pasta;
    return false;
}

std::string TdmGeralServer::ListaDLL() {
    namespace fs = std::filesystem;
    const std::string pasta = kdt::ExecutableFolder();
    std::string lista = "DLL da pasta Server " + pasta + "\n";
    std::error_code ec;
    std::vector<std::string> linhas;
    // An error opening or reading the folder ends the loop without throwing; the answer then has
    // the heading and the lines gathered so far.
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (nome.empty() || nome[0] == '.') continue;
        const std::string ext = kdt::UpperCase(it->path().extension().string());
        if (ext != ".DLL" && ext != ".BPL") continue;
        // Kept apart from ec, which controls the loop: a file whose time cannot be read is still
        // listed, with nothing after the bar.
        std::error_code ecTempo;
        const auto tempo = fs::last_write_time(it->path(), ecTempo);
        std::string quando;
        if (!ecTempo) {
            // The stored time as it is (UTC), with no time-zone adjustment.
            const auto sistema = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(tempo));
            // gmtime_r counts years from 1900 and months from 0, so 124 and 2 stand for March
            // 2024; the additions below undo that.
            const std::time_t t = std::chrono::system_clock::to_time_t(sistema);
            std::tm tm{};
            gmtime_r(&t, &tm);
            quando = kdt::FormatDateTime(
                "dd/mm/yyyy hh:nn:ss",
                kdt::EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0));
        }
        linhas.push_back(nome + "|" + quando + "\n");
    }
    // The directory gives its entries in no fixed order. The sort compares bytes, so upper-case
    // names come before lower-case ones.
    std::sort(linhas.begin(), linhas.end());
    for (const auto& l : linhas) lista += l;
    return lista;
}

}  // namespace dms
