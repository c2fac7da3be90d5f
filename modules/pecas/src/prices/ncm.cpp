// The NCM tax update: the rates and codes of changed fiscal classifications
// copied into the parts and vehicles of each classification.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/peca_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

namespace pk = transport::pacote;

// One input row, read by field name.
class LinhaNCM {
public:
    // Holds references and copies nothing, so the packet and the row must outlive the reader.
    // AtualizaNCM builds one per pass of its row loop.
    LinhaNCM(const pk::Json& pacote, const pk::Json& linha) : pacote_(pacote), linha_(linha) {}
    const pk::Json& Valor(const char* campo) const { return pk::Valor(linha_, pk::Campo(pacote_, campo)); }
    // A rate or percentage, rounded to two decimals.
    double Taxa(const char* campo) const { return kdt::RoundToKDT(pk::Numero(Valor(campo)), -2); }
    bool Vazio(const char* campo) const { return pk::Vazio(Valor(campo)); }
    // A whole code; null when empty.
    db::ParamValue Codigo(const char* campo) const {
        if (Vazio(campo)) return nullptr;
        // The cast drops decimals instead of rounding them: 12.9 becomes 12.
        return static_cast<long long>(pk::Numero(Valor(campo)));
    }
    // Cannot tell an empty field from a number, so callers that care ask Vazio first.
    long long Inteiro(const char* campo) const { return static_cast<long long>(pk::Numero(Valor(campo))); }
    std::string Texto(const char* campo) const { return kdt::Trim(pk::Texto(Valor(campo))); }

private:
    const pk::Json& pacote_;
    const pk::Json& linha_;
};

// The statement that failed and the classification it was for.
struct FalhaNCM : std::runtime_error {
    // The message goes to the base class; the two strings are taken by value and moved into the
    // fields that the handler in AtualizaNCM logs and shows.
    FalhaNCM(const std::string& m, std::string c, std::string s)
        : std::runtime_error(m), classificacao(std::move(c)), sql(std::move(s)) {}
    std::string classificacao;
    std::string sql;
};

}  // namespace

// Runs over the packet rows in one transaction and updates parts, vehicles or both for each
// classification. The result is text in every case: the number of updates made, a fixed phrase
// when nothing matched, or an error message once the failure has been logged. Callers have to tell
// success from failure by that text, since database errors of the update do not leave this method
// as exceptions. The packet check comes before the try, so an exception raised there does reach
// the caller.
std::string TdmPecaServer::AtualizaNCM(transport::Packet& pcdsNCM, const std::string& pCodSegNCMOrig) {
    const pk::Json& pacote = pcdsNCM.value;
    pk::ExigeRegistros(pacote, "AtualizaNCM");
    db::Connection& db = Db();
    std::int64_t alterados = 0;

    auto atualiza = [&] {
        // The work may be run again after a conflict, and the counter lives outside it. Without
        // this reset a repeated run would add its updates to those of the run that was rolled
        // back.
        alterados = 0;
        for (const pk::Json& linha : pacote["rows"]) {
            const LinhaNCM r(pacote, linha);
            const std::string classificacao = r.Texto("CLASSIFICACAO");
            // Declared outside the try so that the handler below can report the statement that was
            // being run.
            std::string sql;
            try {
                // "P" updates parts, "V" vehicles and "A" both; with another value the row changes
                // nothing.
                const std::string uso = kdt::Trim(r.Texto("UTILIZACAO_NCM"));
                const std::string origemSegmento = kdt::Trim(pCodSegNCMOrig);
                // The segment that selects the parts, as opposed to the one written to them. With
                // pCodSegNCMOrig "5" and 7 in the row, parts of segment 5 move to 7; with the
                // parameter empty, 7 both selects and is written, so the segment stays. If both
                // are empty the value is null, which equals nothing in SQL, and no part is
                // selected.
                const db::ParamValue segmento =
                    !origemSegmento.empty() ? db::ParamValue(origemSegmento) : r.Codigo("COD_SEGMENTO_NCM");
                // Written to each selected part, so an empty field in the row sets the column to
                // null.
                const db::ParamValue novoSegmento = r.Codigo("COD_SEGMENTO_NCM");
                const db::ParamValue cest = r.Codigo("CEST");

                if (uso == "P" || uso == "A") {
                    // The item groups of equal company, origin (imported or
                    // national) and IPI exception code.
                    sql =
                        "select distinct EMPRESA, case when ORIGEM_PECA = 'I' then 'I' else 'N' end as ORIGEM, "
                        "coalesce(CODIGO_EXTARIFARIO, 0) as EXTARIFARIO from PEC_ITEM_ESTOQUE where "
                        "POSICAO_FISCAL = :Classificacao and COD_SEGMENTO_NCM = :Segmento";
                    const auto grupos =
                        db.Query(sql, {{"Classificacao", classificacao}, {"Segmento", segmento}}).Rows();
                    // Each part belongs to exactly one group, so an update that changes the
                    // segment of one group takes no rows away from the next.
                    for (const db::Row& g : grupos) {
                        const int empresa = g["EMPRESA"].AsInteger();
                        const bool importado = kdt::Trim(g["ORIGEM"].AsString()) == "I";
                        const long long extarifario = g["EXTARIFARIO"].AsInt64();
                        // The parameters both origins need; the branches below add a value for
                        // each further placeholder they put into the set clause.
                        db::Params p{{"Classificacao", classificacao}, {"Empresa", empresa},
                                     {"Segmento", segmento},           {"Extarifario", extarifario},
                                     {"NovoSegmento", novoSegmento},   {"Cest", cest}};
                        std::string set;
                        if (!importado) {
                            double ipi = r.Taxa("ALIQ_IPI_NAC");
                            // A national part with an exception code takes the IPI of the slot
                            // holding that code. For code 2 with slots 1, 2 and empty, the second
                            // slot matches and PCT_IPI_EXTARIFARIO_2 is used. The first match
                            // wins; without one the general national rate remains.
                            if (extarifario >= 1) {
                                for (int n = 1; n <= 3; ++n) {
                                    const std::string codigo = fmt::format("CODIGO_EXTARIFARIO_{}", n);
                                    if (!r.Vazio(codigo.c_str()) && r.Inteiro(codigo.c_str()) == extarifario) {
                                        ipi = r.Taxa(fmt::format("PCT_IPI_EXTARIFARIO_{}", n).c_str());
                                        break;
                                    }
                                }
                            }
                            // The PIS and COFINS bases of the classification go to parts without
                            // an exception code. Parts with one keep the bases they have.
                            if (extarifario == 0) {
                                set += "BASE_PIS = :BasePis, BASE_COFINS = :BaseCofins, ";
                                p.Add("BasePis", r.Taxa("BASE_PIS_NAC"));
                                p.Add("BaseCofins", r.Taxa("BASE_COFINS_NAC"));
                            }
                            // National parts carry no import taxes, so these columns are cleared;
                            // a part whose origin changed from imported would otherwise keep its
                            // old import rates.
                            set +=
                                "ALIQUOTA_IPI = :Ipi, COD_SEGMENTO_NCM = :NovoSegmento, CEST = :Cest, "
                                "PCT_PIS_IMPORTA = null, PCT_COFINS_IMPORTA = null, IMPOSTO_IMPORTACAO = null, "
                                "ALIQ_MAJORACAO_COFINS = null";
                            p.Add("Ipi", ipi);
                        } else {
                            // The same rule for the bases as in the national branch, with the
                            // import values.
                            if (extarifario == 0) {
                                set += "BASE_PIS = :BasePis, BASE_COFINS = :BaseCofins, ";
                                p.Add("BasePis", r.Taxa("BASE_PIS_IMP"));
                                p.Add("BaseCofins", r.Taxa("BASE_COFINS_IMP"));
                            }
                            set +=
                                "ALIQUOTA_IPI = :Ipi, PCT_PIS_IMPORTA = :PisImporta, PCT_COFINS_IMPORTA = "
                                ":CofinsImporta, IMPOSTO_IMPORTACAO = :ImpostoImportacao, ALIQ_MAJORACAO_COFINS = "
                                ":Majoracao, COD_SEGMENTO_NCM = :NovoSegmento, CEST = :Cest";
                            // Imported parts take the import IPI whatever their exception code;
                            // the slots are searched for national parts alone.
                            p.Add("Ipi", r.Taxa("ALIQ_IPI_IMP"));
                            p.Add("PisImporta", r.Taxa("ALIQ_PIS_IMP"));
                            p.Add("CofinsImporta", r.Taxa("ALIQ_COFINS_IMP"));
                            p.Add("ImpostoImportacao", r.Taxa("IMPOSTO_IMPORTACAO"));
                            p.Add("Majoracao", r.Taxa("ALIQ_MAJORACAO_COFINS"));
                        }
                        // An empty tax code leaves the column as it is. That differs from CEST and
                        // the segment, which are part of the fixed set clause and are overwritten
                        // with null.
                        if (!r.Vazio("CODIGO_TRIBUTACAO_ENTRADA")) {
                            set += ", CODIGO_TRIBUTACAO_E = :TributacaoEntrada";
                            p.Add("TributacaoEntrada", r.Codigo("CODIGO_TRIBUTACAO_ENTRADA"));
                        }
                        if (!r.Vazio("CODIGO_TRIBUTACAO_SAIDA")) {
                            set += ", CODIGO_TRIBUTACAO_S = :TributacaoSaida";
                            p.Add("TributacaoSaida", r.Codigo("CODIGO_TRIBUTACAO_SAIDA"));
                        }
                        // Filters by the old segment while the set clause writes the new one. The
                        // origin test names null explicitly because "ORIGEM_PECA <> 'I'" is not
                        // true for a null, and those parts were grouped as national.
                        sql = "update PEC_ITEM_ESTOQUE set " + set +
                              " where POSICAO_FISCAL = :Classificacao and EMPRESA = :Empresa and COD_SEGMENTO_NCM = "
                              ":Segmento and coalesce(CODIGO_EXTARIFARIO, 0) = :Extarifario and " +
                              (importado ? "ORIGEM_PECA = 'I'" : "(ORIGEM_PECA is null or ORIGEM_PECA <> 'I')");
                        // Counts updated rows, not distinct records: a part reached by two packet
                        // rows counts twice.
                        alterados += db.Execute(sql, p);
                    }
                }

                // Not an else of the parts block, because "A" must pass through both. Vehicles are
                // selected by classification alone; the segment plays no part here.
                if (uso == "V" || uso == "A") {
                    sql =
                        "select EMPRESA, VEICULO, ORIGEM_VEICULO from VEI_VEICULO where POSICAO_FISCAL = "
                        ":Classificacao";
                    const auto veiculos = db.Query(sql, {{"Classificacao", classificacao}}).Rows();
                    for (const db::Row& v : veiculos) {
                        // An origin other than "I" counts as national, as for the parts.
                        const bool importado = kdt::Trim(v["ORIGEM_VEICULO"].AsString()) == "I";
                        db::Params p{{"Classificacao", classificacao},
                                     {"Empresa", v["EMPRESA"].AsInteger()},
                                     {"Veiculo", v["VEICULO"].AsString()},
                                     {"Cest", cest}};
                        std::string set;
                        if (!importado) {
                            // Vehicles have no exception code here, so the bases are written every
                            // time. The import columns do not appear in this set clause and keep
                            // their values.
                            set =
                                "PCT_BASE_PIS = :BasePis, PCT_BASE_COFINS = :BaseCofins, ALIQUOTA_IPI = :Ipi, "
                                "CEST = :Cest";
                            p.Add("BasePis", r.Taxa("BASE_PIS_NAC"));
                            p.Add("BaseCofins", r.Taxa("BASE_COFINS_NAC"));
                            p.Add("Ipi", r.Taxa("ALIQ_IPI_NAC"));
                        } else {
                            set =
                                "PCT_BASE_PIS = :BasePis, PCT_BASE_COFINS = :BaseCofins, ALIQUOTA_IPI = :Ipi, "
                                "PCT_PIS_IMPORTA = :PisImporta, PCT_COFINS_IMPORTA = :CofinsImporta, "
                                "PCT_IMPOSTO_IMPORTACAO = :ImpostoImportacao, ALIQ_MAJORACAO_COFINS = :Majoracao, "
                                "CEST = :Cest";
                            p.Add("BasePis", r.Taxa("BASE_PIS_IMP"));
                            p.Add("BaseCofins", r.Taxa("BASE_COFINS_IMP"));
                            p.Add("Ipi", r.Taxa("ALIQ_IPI_IMP"));
                            p.Add("PisImporta", r.Taxa("ALIQ_PIS_IMP"));
                            p.Add("CofinsImporta", r.Taxa("ALIQ_COFINS_IMP"));
                            p.Add("ImpostoImportacao", r.Taxa("IMPOSTO_IMPORTACAO"));
                            p.Add("Majoracao", r.Taxa("ALIQ_MAJORACAO_COFINS"));
                        }
                        // The entry code of the packet is used for parts only; a vehicle takes
                        // just the exit code, and keeps its own when the field is empty.
                        if (!r.Vazio("CODIGO_TRIBUTACAO_SAIDA")) {
                            set += ", TRIBUTA_VEICULO = :TributacaoSaida";
                            p.Add("TributacaoSaida", r.Codigo("CODIGO_TRIBUTACAO_SAIDA"));
                        }
                        sql = "update VEI_VEICULO set " + set +
                              " where POSICAO_FISCAL = :Classificacao and EMPRESA = :Empresa and VEICULO = :Veiculo";
                        alterados += db.Execute(sql, p);
                    }
                }
            } catch (const std::exception& e) {
                // The classification and the statement are known only in this scope, so they
                // travel with the exception to the handler that logs them and names the
                // classification to the user.
                throw FalhaNCM(e.what(), classificacao, sql);
            }
        }
    };

    try {
        // One transaction spans the whole packet, so a failure in the last row also undoes the
        // first ones. That is what lets the messages below say that no record was changed. Inside
        // a transaction of the caller a savepoint limits the undo to this work.
        db::RunInTransaction(db, atualiza,
                             {.retryConflictsFor = std::chrono::seconds(15), .savepointInCallersTransaction = true});
    } catch (const FalhaNCM& e) {
        RegistraErro("AtualizaNCM: " + std::string(e.what()), "udmPecaServer", e.what(), e.sql,
                     "Erro ao executar a rotina [AtualizaNCM]");
        return "Não foi possível atualizar a classificação fiscal " + e.classificacao +
               ". Nenhum registro foi alterado.";
    } catch (const std::exception& e) {
        // Reached by failures outside the per-row try, such as one in the commit, where there is
        // no single classification or statement to name.
        RegistraErro("AtualizaNCM: " + std::string(e.what()), "udmPecaServer", e.what(), "",
                     "Erro ao executar a rotina [AtualizaNCM]");
        return "Não foi possível atualizar as classificações fiscais. Nenhum registro foi alterado.";
    }
    return alterados > 0 ? std::to_string(alterados) : "Nenhum registro alterado";
}

}  // namespace dms
