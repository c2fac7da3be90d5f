// Routines of the stock posting: the negative-quantity check of an item, the
// import-content (FCI) batches of an invoice line and the archive of an
// invoiced attendance's counter lines.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/peca_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Parts of a text separated by `separador` ("" gives one empty part).
std::vector<std::string> Separa(const std::string& texto, char separador) {
    // Empty parts are kept, because LancaFCI pairs codes, quantities and percentages by position:
    // "5;;2" gives "5", "" and "2", and "5;" gives "5" and "". The count is always one more than
    // the separators.
    std::vector<std::string> partes;
    std::string parte;
    for (char ch : texto) {
        if (ch == separador) {
            partes.push_back(parte);
            parte.clear();
        } else {
            parte += ch;
        }
    }
    partes.push_back(parte);
    return partes;
}

// A number written with "," as the decimal comma and "." as the thousands
// separator; nullopt when the text is empty, an error when it is not a number.
std::optional<double> LeNumero(const std::string& texto, const std::string& oQue) {
    // Nullopt is kept apart from 0 so that the caller can choose its own fallback for a missing
    // number.
    const std::string t = kdt::Trim(texto);
    if (t.empty()) return std::nullopt;
    std::string n;
    for (char ch : t) {
        // Every point is dropped as a thousands mark and the comma becomes the decimal point:
        // "1.234,50" turns into "1234.50". By the same rule "2.5" is read as 25.
        if (ch == '.') continue;
        n += ch == ',' ? '.' : ch;
    }
    char* fim = nullptr;
    const double v = std::strtod(n.c_str(), &fim);
    // strtod stops at the first character it cannot use, so the end pointer has to be at the end
    // of the text or "12x" would pass as 12. The empty test catches a text made only of points,
    // and isfinite refuses the "inf" and "nan" that strtod accepts.
    if (n.empty() || fim != n.c_str() + n.size() || !std::isfinite(v))
        throw std::invalid_argument(fmt::format("{} inválida: \"{}\".", oQue, texto));
    return v;
}

// Refuses the text instead of falling back to 0, so a bad company, branch or item code cannot
// address other rows. The message names the field through oQue.
int LeInteiro(const std::string& texto, const char* oQue) {
    if (auto v = kdt::TryStrToInt(kdt::Trim(texto))) return *v;
    throw std::invalid_argument(fmt::format("{} inválido: \"{}\".", oQue, texto));
}

// The date and time of a database date literal (DATE '2026-12-16', TIMESTAMP
// '2026-12-16 10:05:00', convert(datetime, '2026-12-16 10:05:00', 120),
// '20261216', TO_DATE('...', '...')) or of a plain "dd/mm/yyyy hh:nn:ss"
// text. The value is bound as a parameter, never pasted into a statement.
double LeDataLiteral(const std::string& literal) {
    std::string t = literal;
    // Only the first quoted piece counts: whatever follows it, such as a format mask or style
    // number, is ignored. A text without quotes is used whole.
    if (const auto a = t.find('\''); a != std::string::npos) {
        const auto b = t.find('\'', a + 1);
        if (b == std::string::npos) throw std::invalid_argument("Data de entrada inválida: \"" + literal + "\".");
        t = t.substr(a + 1, b - a - 1);
    }
    t = kdt::Trim(t);
    // All three patterns put hour, minute and second in groups 4 to 6, which lets one helper read
    // the time for each of them. Fractions of a second are matched but discarded.
    static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?)");
    static const std::regex compacta(R"((\d{4})(\d{2})(\d{2})(?: (\d{2}):(\d{2})(?::(\d{2}))?)?)");
    static const std::regex brasileira(R"((\d{1,2})/(\d{1,2})/(\d{4})(?: (\d{1,2}):(\d{2})(?::(\d{2}))?)?)");
    std::smatch m;
    int ano = 0, mes = 0, dia = 0;
    // regex_match requires the whole text to fit, so trailing characters are refused. Only the
    // order of the first three groups differs between the forms, hence the separate branch for day
    // first.
    if (std::regex_match(t, m, iso) || std::regex_match(t, m, compacta)) {
        ano = std::stoi(m[1]), mes = std::stoi(m[2]), dia = std::stoi(m[3]);
    } else if (std::regex_match(t, m, brasileira)) {
        dia = std::stoi(m[1]), mes = std::stoi(m[2]), ano = std::stoi(m[3]);
    } else {
        throw std::invalid_argument("Data de entrada inválida: \"" + literal + "\".");
    }
    // Time groups that are absent count as 0, so "20261216" means midnight of that day and "10:05"
    // has 0 seconds.
    auto parte = [&](int i) { return m[i].matched ? std::stoi(m[i]) : 0; };
    // The patterns check digits, not the calendar, so month 13 gets this far. An exception from
    // the encoding is reported with the same message as a text in the wrong form.
    try {
        return kdt::EncodeDateTime(ano, mes, dia, parte(4), parte(5), parte(6), 0);
    } catch (const std::exception&) {
        throw std::invalid_argument("Data de entrada inválida: \"" + literal + "\".");
    }
}

// Accepts letters, digits, "_" and "$", with no digit or "$" in front. ArquivaPecaBalcao joins
// column names into SQL, where they cannot be bound, and uses this test first. The casts are
// needed because the character functions are undefined for negative values.
bool IdentificadorSimples(const std::string& nome) {
    if (nome.empty() || !(std::isalpha(static_cast<unsigned char>(nome[0])) || nome[0] == '_')) return false;
    for (char ch : nome)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$') return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
bool TdmPecaServer::PossuiQuantidadeNegativa(int pEmpresa, int pRevenda, int pItemEstoque) {
    // The check covers exactly the columns in this list, since the loop below goes over whatever
    // the row holds; a column added here must be numeric. The book quantity QTD_CONTABIL is not
    // among them.
    const auto row =
        Db().Query(
                "select QTD_NEGOCIACAO, QTD_ALOCADA, QTD_ORCADA, QTD_LITIGIO, QTD_TRANSITO, QTD_TERCEIROS, "
                "QTD_PERTENCE_TERCEIROS, QTD_BOUTIQUE, QTD_NEGOCIACAO_BOUTIQUE, QTD_CONFERENCIA, "
                "QTD_COMPROMETIDA, QTD_ENTREGA_FUTURA, QTD_VENDA_FUTURA, QTD_ORDEM from PEC_ITEM_REVENDA where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Item", pItemEstoque}})
            .FirstRow();
    // An item without a row in the branch has nothing negative.
    if (!row) return false;
    // Null quantities are passed over, and the first value below 0 settles the answer.
    for (const auto& v : row->Values())
        if (!v.IsNull() && v.AsFloat() < 0) return true;
    return false;
}

// ---------------------------------------------------------------------------
void TdmPecaServer::LancaFCI(db::Connection* pConexao, const std::string& pOperacao, const std::string& pEmpresa,
                             const std::string& pRevenda, const std::string& pTipo, const std::string& pSubTipo,
                             const std::string& pItemEstoque, const std::string& pCodigoFCI,
                             const std::string& pPrcImportacaoCI, const std::string& pQtdeCadaFCI,
                             const std::string& pDtaEntrada, double pQuantidade) {
    // A caller can pass its own connection so that the batch changes run on it; with null the
    // server's connection is used. All inputs are then parsed before the first write, so a
    // malformed one throws with no batch changed.
    db::Connection& c = pConexao ? *pConexao : Db();
    const int empresa = LeInteiro(pEmpresa, "Código da empresa");
    const int revenda = LeInteiro(pRevenda, "Código da revenda");
    const int item = LeInteiro(pItemEstoque, "Código do item");
    const double data = LeDataLiteral(pDtaEntrada);
    const std::string operacao = kdt::UpperCase(kdt::Trim(pOperacao));
    const std::string tipo = kdt::UpperCase(kdt::Trim(pTipo));
    const bool devolucao = kdt::UpperCase(kdt::Trim(pSubTipo)) == "D";
    // "C" and "E" undo an earlier posting; any other operation code is treated as a posting.
    const bool estorno = operacao == "C" || operacao == "E";

    struct Lote {
        std::string codigo;
        double quantidade = 0;
        double percentual = 0;
    };
    std::vector<Lote> lotes;
    // A line without codes has no batches to change. The checks above have already run by now, so
    // an invalid number or date still raises an error even then.
    if (kdt::Trim(pCodigoFCI).empty()) return;
    const std::vector<std::string> codigos = Separa(pCodigoFCI, ',');
    // An empty quantity falls back to the line's quantity only when there is a single code,
    // because with several it would not be known how to divide it. A written "0" is a value and
    // stays 0.
    auto quantidade = [&](const std::string& texto, const std::string& codigo) {
        return LeNumero(texto, fmt::format("Quantidade da FCI [{}] do item [{}]", codigo, item))
            .value_or(kdt::Trim(texto).empty() && codigos.size() == 1 ? pQuantidade : 0.0);
    };
    // A missing percentage is accepted as 0, unlike a missing quantity in a line with several
    // codes.
    auto percentual = [&](const std::string& texto, const std::string& codigo) {
        return LeNumero(texto, fmt::format("Percentual de importação da FCI [{}] do item [{}]", codigo, item))
            .value_or(0.0);
    };
    // With one code the texts are read whole and not split, so a ";" in either of them makes
    // LeNumero refuse it.
    if (codigos.size() == 1) {
        const std::string codigo = kdt::Trim(codigos[0]);
        lotes.push_back({codigo, quantidade(pQtdeCadaFCI, codigo), percentual(pPrcImportacaoCI, codigo)});
    } else {
        // Quantities and percentages are split by ";" because the comma is their decimal mark,
        // while the codes are split by ",". Codes "A,B" with quantities "1,5;2" give 1.5 for A and
        // 2 for B.
        const std::vector<std::string> quantidades = Separa(pQtdeCadaFCI, ';');
        const std::vector<std::string> percentuais = Separa(pPrcImportacaoCI, ';');
        // With more percentages than codes the positions no longer match up, so every batch gets
        // 0. With fewer, only the codes left without one get 0.
        const bool percentuaisDemais = percentuais.size() > codigos.size();
        for (std::size_t i = 0; i < codigos.size(); ++i) {
            const std::string codigo = kdt::Trim(codigos[i]);
            // A position beyond the end counts as empty and is refused just below. Surplus
            // quantities after the last code are not read.
            const std::string qtd = i < quantidades.size() ? quantidades[i] : std::string();
            if (kdt::Trim(qtd).empty())
                throw std::invalid_argument(
                    fmt::format("Quantidade da FCI [{}] do item [{}] inválida: \"\".", codigo, item));
            const std::string pct = percentuaisDemais ? "0,00" : (i < percentuais.size() ? percentuais[i] : "");
            lotes.push_back({codigo, quantidade(qtd, codigo), percentual(pct, codigo)});
        }
    }

    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"Item", item}};
    const std::string where = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
    // Copies the item's key before adding to it, so each statement gets only its own extra
    // parameters.
    auto com = [&](std::initializer_list<db::NamedParam> mais) {
        db::Params p = chave;
        for (const auto& n : mais) p.Add(n.name, n.value);
        return p;
    };
    for (const Lote& lote : lotes) {
        const auto dataEntrada = db::Value::DateTime(data);
        if (!estorno && tipo == "E" && !devolucao) {
            // A normal entry opens (or adds to) the batch of its entry stamp
            // and code: the codes of one line share the stamp, and each keeps
            // its own batch.
            const bool existe = c.Query("select count(*) from PEC_ITEM_REVENDA_FCI" + where +
                                            " and DTA_ENTRADA = :Data and CODIGO_FCI = :Codigo",
                                        com({{"Data", dataEntrada}, {"Codigo", lote.codigo}}))
                                    .Scalar<int>() > 0;
            // On an existing batch only the quantity grows; its import percentage stays as first
            // recorded. A second entry of 4 on a batch of 6 gives 10.
            if (existe) {
                // The coalesce is needed because adding to a null would leave the column null.
                c.Execute("update PEC_ITEM_REVENDA_FCI set QTD_ENTRADA = coalesce(QTD_ENTRADA, 0) + :Quantidade" +
                              where + " and DTA_ENTRADA = :Data and CODIGO_FCI = :Codigo",
                          com({{"Quantidade", lote.quantidade}, {"Data", dataEntrada}, {"Codigo", lote.codigo}}));
            } else {
                // QTD_SAIDA is not set here, so the later statements that change it read it
                // through coalesce.
                c.Execute(
                    "insert into PEC_ITEM_REVENDA_FCI (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_ENTRADA, "
                    "QTD_ENTRADA, CODIGO_FCI, PRC_IMPORTACAO_CI) values (:Empresa, :Revenda, :Item, :Data, "
                    ":Quantidade, :Codigo, :Percentual)",
                    com({{"Data", dataEntrada},
                         {"Quantidade", lote.quantidade},
                         {"Codigo", lote.codigo},
                         {"Percentual", lote.percentual}}));
            }
        } else {
            // Every batch of the code, whatever its date.
            const std::string doCodigo = where + " and CODIGO_FCI = :Codigo";
            // These fragments are joined with a signed :Quantidade, so one update text serves
            // postings and cancellations alike.
            const std::string entrada = "QTD_ENTRADA = coalesce(QTD_ENTRADA, 0)";
            const std::string saida = "QTD_SAIDA = coalesce(QTD_SAIDA, 0)";
            // Stays empty when tipo is neither "E" nor "S" and when a cancelled entry deletes its
            // rows; the update below is then skipped.
            std::string mudanca;
            if (!estorno) {
                if (tipo == "E" && devolucao)
                    mudanca = entrada + " + :Quantidade";
                else if (tipo == "S" && devolucao)
                    mudanca = entrada + " - :Quantidade";
                else if (tipo == "S")
                    mudanca = saida + " + :Quantidade";
            } else if (tipo == "S" && !devolucao) {
                // Takes back what the posting of a plain exit added: an exit of 5 followed by its
                // cancellation returns QTD_SAIDA to the earlier figure.
                mudanca = saida + " - :Quantidade";
            } else if (tipo == "E" && !devolucao) {
                // The rows go away here, so mudanca is left empty and no update follows.
                c.Execute("delete from PEC_ITEM_REVENDA_FCI" + doCodigo, com({{"Codigo", lote.codigo}}));
            } else if (tipo == "S" && devolucao) {
                // Both columns change in one statement, with the same named quantity bound once
                // and used twice.
                mudanca = entrada + " + :Quantidade, " + saida + " - :Quantidade";
            } else if (tipo == "E" && devolucao) {
                mudanca = saida + " + :Quantidade, " + entrada + " - :Quantidade";
            }
            if (!mudanca.empty())
                c.Execute("update PEC_ITEM_REVENDA_FCI set " + mudanca + doCodigo,
                          com({{"Quantidade", lote.quantidade}, {"Codigo", lote.codigo}}));
        }
        // No batch is left with negative quantities.
        const std::string doCodigo = where + " and CODIGO_FCI = :Codigo";
        // Runs for every batch after either branch and covers all dates of the code. An exit total
        // of 3 reduced by 5 becomes -2 and is set to 0 here; null totals do not match the
        // condition and stay null.
        c.Execute("update PEC_ITEM_REVENDA_FCI set QTD_SAIDA = 0" + doCodigo + " and QTD_SAIDA < 0",
                  com({{"Codigo", lote.codigo}}));
        c.Execute("update PEC_ITEM_REVENDA_FCI set QTD_ENTRADA = 0" + doCodigo + " and QTD_ENTRADA < 0",
                  com({{"Codigo", lote.codigo}}));
    }
}

// ---------------------------------------------------------------------------
void TdmPecaServer::ArquivaPecaBalcao(int pEmpresa, int pItemEstoque, const std::string& pAtendeBalcao, int pRevenda) {
    // Copies the lines into the archive table and leaves the originals in PEC_PECA_BALCAO. Work
    // happens only if the branch parameter is "S" and the attendance has lines, and that includes
    // the purge of old archive rows at the end.
    db::Connection& c = Db();
    const db::Params filial{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};
    // A branch without a value for this parameter is treated as switched off.
    const std::string parametro =
        c.Query(
             "select CANCEL_NF_RET_PECAS_E_CONTATO from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
             ":Revenda",
             filial)
            .OptionalScalar<std::string>()
            .value_or("");
    if (kdt::Trim(parametro) != "S") return;
    // A text that is not a number becomes 0 and is then looked up as attendance 0, without an
    // error.
    const int atendimento = kdt::StrToIntDef(kdt::Trim(pAtendeBalcao), 0);
    db::Params linhas{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Atendimento", atendimento}};
    std::string where = " where EMPRESA = :Empresa and REVENDA = :Revenda and ATENDE_BALCAO = :Atendimento";
    // Counts the whole attendance, before any item condition is added. If the attendance has lines
    // but the requested item has none, the insert copies nothing and the purge still runs.
    if (c.Query("select count(*) from PEC_PECA_BALCAO" + where, linhas).Scalar<int>() == 0) return;

    // Every column of the counter line, by name.
    std::string colunas;
    // The condition is never true, so the query brings the column names without rows. The archive
    // table needs a column of the same name for each of them, or the insert below fails.
    for (const auto& coluna : c.Query("select * from PEC_PECA_BALCAO where 1 = 0").Columns()) {
        if (!IdentificadorSimples(coluna.name))
            throw std::runtime_error("Coluna inesperada em PEC_PECA_BALCAO: \"" + coluna.name + "\".");
        colunas += (colunas.empty() ? "" : ", ") + coluna.name;
    }
    // -1 stands for all items of the attendance. The condition and its parameter are added
    // together, so the statement never has one without the other.
    if (pItemEstoque != -1) {
        where += " and ITEM_ESTOQUE = :Item";
        linhas.Add("Item", pItemEstoque);
    }
    // Naming the columns on both sides pairs them by name, so the two tables may hold them in a
    // different order.
    c.Execute(
        "insert into PEC_PECA_BALCAO_NFEMITIDA (" + colunas + ") select " + colunas + " from PEC_PECA_BALCAO" + where,
        linhas);

    // Archived lines of attendances invoiced more than 1,440 days ago go.
    const double limite = std::floor(Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date()) - 1440;
    // The purge covers the whole branch, not just this attendance. The limit is a whole day,
    // counted from the processing date or, without an application object, from today, and a
    // document exactly 1,440 days old stays because the comparison is strict. Cancelled invoices
    // do not count, so they alone never cause a removal.
    c.Execute(
        "delete from PEC_PECA_BALCAO_NFEMITIDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "ATENDE_BALCAO in (select CONTATO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = "
        ":Revenda and CONTATO is not null and coalesce(STATUS, ' ') <> 'C' and DTA_DOCUMENTO < :Limite)",
        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Limite", db::Value::Date(limite)}});
}

}  // namespace dms
