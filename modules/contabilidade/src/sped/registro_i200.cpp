// The journal records of the ECD book: for each journal entry of the period
// an I200 record and one I250 per line into the session's work file, which
// goes back as a stream; the result-closing totals go back as I355 lines.
#include <cmath>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/contabilidade_server.h"
#include "dms/db/dataset.h"
#include "dms/db/client_dataset.h"
#include "dms/transport/pacote_dados.h"
#include "dms/transport/session.h"
#include "exportacao.h"
#include "kdt/dates.h"
#include "kdt/layout_ecd.h"
#include "kdt/log.h"
#include "kdt/strings.h"
#include "kdt/windows1252.h"

namespace dms {

namespace sped {

std::string ParaWindows1252(const std::string& utf8) { return kdt::ParaWindows1252(utf8); }

namespace {

// Closes an earlier result before changing the text, since the same named datasets serve query
// after query. Values are bound by name, so the order of the parameters is irrelevant. Closing the
// new result is left to the caller.
void Abre(db::SQLDataSet& sds, const Consulta& c) {
    if (sds.Active()) sds.Close();
    sds.SetCommandText(c.sql);
    for (const auto& p : c.params) sds.ParamByName(p.name).SetValue(p.value);
    sds.Open();
}

// A complementary history fit for a field: line breaks and tabs become
// blanks and "|" goes.
std::string HistoricoLimpo(const std::string& texto) {
    // The bar separates the fields of a record, so one inside the text would shift the fields
    // after it. "a|b" becomes "ab", and a CR LF pair becomes two blanks.
    std::string t;
    t.reserve(texto.size());
    for (char c : texto) {
        if (c == '|') continue;
        t += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    return t;
}

// A date or month text as a number; one that is no number reads 0 (a "G"
// book with such an end date fails when its layout is built).
int Inteiro(const std::string& texto) { return kdt::StrToIntDef(kdt::Trim(texto), 0); }

}  // namespace

}  // namespace sped

// An empty path means no file was created. The error_code form of remove reports a failure without
// throwing, as an exception leaving a destructor would end the program.
ArquivoDeTrabalho::~ArquivoDeTrabalho() {
    if (caminho.empty()) return;
    std::error_code ec;
    std::filesystem::remove(caminho, ec);
}

// Expects the line without its opening bar, which is added here together with the line end. The
// counters move after the stream test, so a line the stream refuses is not counted.
void TdmContabilidadeServer::GravaLinhaArquivo(sped::Exportacao& e, const std::string& linha) {
    e.arquivo << sped::ParaWindows1252("|" + linha) << "\r\n";
    if (!e.arquivo) throw std::runtime_error("Erro de gravação no arquivo " + e.caminho + ".");
    ++*e.totalLinhaGeral;
    // The first letter of the record code chooses the block: "I200..." counts in block I. Lines of
    // other blocks count in the general total alone.
    switch (linha.empty() ? ' ' : linha[0]) {
        case '0': ++*e.totalBloco0; break;
        case 'I': ++*e.totalBlocoI; break;
        case 'J': ++*e.totalBlocoJ; break;
        default: break;
    }
}

// Answers from the export's own memory when it can, and otherwise runs the count query and keeps
// the result, negative ones included. This relies on the period parameters staying unchanged while
// entries are being written.
bool TdmContabilidadeServer::VerificaLancamentoEncerramento(sped::Exportacao& e, int revenda, int lancamento,
                                                            const std::string& tag, const std::string& tipo) {
    // The entry's number matters only when the closing entry is its
    // counterpart; otherwise one answer serves the branch, tag and kind.
    const auto chave = std::make_tuple(revenda, e.periodo.prgpSistema == 1 ? lancamento : 0, tag, tipo);
    if (const auto achado = e.encerramentos.find(chave); achado != e.encerramentos.end()) return achado->second;
    db::SQLDataSet& sds = Sds("sdsConsultaLoc");
    sped::Abre(sds, sped::ConsultaEncerramento(e.periodo, revenda, lancamento, tag, tipo));
    const bool existe = !sds.Eof() && sds.FieldByIndex(0).AsInteger() > 0;
    sds.Close();
    e.encerramentos.emplace(chave, existe);
    return existe;
}

// Gives the IND_LCTO value: "E" when a closing entry is found for the entry's period, otherwise
// "N". An entry without a tag is settled without a query. Besides answering, it overwrites the
// caller's closing date with the entry's date, so after several "E" entries the last one in query
// order remains.
std::string TdmContabilidadeServer::DefineIndicadorLancamento(sped::Exportacao& e) {
    const sped::Entrada& r = e.atual;
    if (!r.temTag || !VerificaLancamentoEncerramento(e, r.revenda, r.lancamento, r.tag, r.tipo)) return "N";
    *e.dataApuracao = kdt::FormatDateTime("dd/mm/yyyy", kdt::EncodeDate(r.anoMes / 100, r.anoMes % 100, r.dia));
    return "E";
}

// Writes the lines of the entry in e.atual, which must be filled in before the call, and adds up
// the result totals on the way. Each row passes two independent steps: a record when its value is
// not zero, and a share in the totals when the entry closes a period.
void TdmContabilidadeServer::GravaRegistrosI250(sped::Exportacao& e) {
    const sped::Entrada& r = e.atual;
    const sped::Periodo& p = e.periodo;
    // The closing check and the division total run inside this loop on datasets of other names;
    // opening them on this one would end the walk through the lines.
    db::SQLDataSet& linhas = Sds("sdsConsultaLoc1");
    sped::Abre(linhas, sped::ConsultaLinhas(p, r.revenda, r.anoMes, r.lancamento));
    kdt::TRegistro& i250 = e.Layout.RegistroByName("I250");
    for (; !linhas.Eof(); linhas.Next()) {
        const std::string conta = kdt::Trim(linhas.FieldByName("CONTA").AsString());
        const std::string natureza = kdt::Trim(linhas.FieldByName("NATUREZA").AsString());
        const int centroCusto = linhas.FieldByName("CENTRO_CUSTO").AsInteger();
        const std::string tipoItem = kdt::Trim(linhas.FieldByName("TIPO_ITEM").AsString());
        const double valDivisao = linhas.FieldByName("VAL_DIVISAO").AsFloat();
        const int lancamento = linhas.FieldByName("LANCAMENTO").AsInteger();
        // The branches left out narrow the journal's lines only: a line of the
        // second set is never filtered by them and keeps the value it has
        // without a list (its division lines live in the second set's own
        // table, so the journal's division total would leave it at zero).
        const bool segundoConjunto = kdt::Trim(linhas.FieldByName("TIPO").AsString()) == "C";
        double valor;
        if (!p.revendasDesconsiderar.empty() && !segundoConjunto) {
            // For g at 2 the lines come without divisions, so the total is fetched for each line,
            // by the line's own number rather than the main entry's.
            if (p.g == 2) {
                db::SQLDataSet& aux = Sds("sdsAux");
                sped::Abre(aux, sped::ConsultaTotalDivisao(p, r.revenda, r.anoMes, lancamento));
                valor = aux.Eof() ? 0 : aux.FieldByIndex(0).AsFloat();
                aux.Close();
            } else {
                // No fallback to the full value here: a line whose divisions are all left out
                // gives 0 and gets no record.
                valor = valDivisao;
            }
        } else {
            // An undivided line has no division value and no centre, so its own value is used. A
            // line of 500 without divisions gives 500; one split into 300 and 200 comes as two
            // rows and gives two records.
            valor = std::fabs(valDivisao) <= 0.001 && centroCusto == 0 ? linhas.FieldByName("VAL_LANCAMENTO").AsFloat()
                                                                        : valDivisao;
        }
        // Centre 12 with item type "A" gives "12A". When item types are switched off, the query
        // returns an empty type and the code is "12".
        const std::string codigoCentro =
            centroCusto != 0 ? kdt::Trim(std::to_string(centroCusto)) + tipoItem : std::string();

        // Amounts within 0.001 of zero count as zero; negative values still pass.
        if (std::fabs(valor) > 0.001) {
            const bool balanco = !conta.empty() && (conta[0] == '1' || conta[0] == '2');
            std::string codCcus;
            // The value of g decides who gets a centre: 2 gives none, 1 blanks it for accounts
            // starting with 1 or 2, and 0 blanks it for those only when the account is flagged "N"
            // as not divided. Other values keep it.
            switch (p.g) {
                case 2: break;
                case 1: codCcus = balanco ? "" : codigoCentro; break;
                case 0:
                    codCcus = balanco && kdt::Trim(linhas.FieldByName("LANCAMENTO_DIVIDIDO").AsString()) == "N"
                                  ? ""
                                  : codigoCentro;
                    break;
                default: codCcus = codigoCentro; break;
            }
            const std::string cliente = kdt::Trim(linhas.FieldByName("CLIENTE").AsString());
            // One record object serves all the lines, so it is emptied first to keep values of the
            // previous line out.
            i250.Limpa();
            i250.FieldByName("COD_CTA").AsString(conta);
            i250.FieldByName("COD_CCUS").AsString(codCcus);
            i250.FieldByName("VL_DC").AsFloat(valor);
            i250.FieldByName("IND_DC").AsString(natureza);
            i250.FieldByName("NUM_ARQ").AsString("");
            i250.FieldByName("COD_HIST_PAD").AsString(linhas.FieldByName("HISTORICO_PADRAO").AsString());
            i250.FieldByName("HIST").AsString(sped::HistoricoLimpo(linhas.FieldByName("HIS_COMPLEMENTAR").AsString()));
            // A client is named only if it came in the participants packet, so the line does not
            // point to a participant the caller did not supply.
            i250.FieldByName("COD_PART").AsString(!cliente.empty() && e.cdsPv0150.contains(cliente) ? cliente : "");
            GravaLinhaArquivo(e, kdt::LinhaECD(i250));
        }

        if (r.lctoResultado == "S" && r.temTag) {
            // Asked with the number of the line itself. When prgpSistema is 1, a line therefore
            // counts only if a closing entry names that very line as its origin; otherwise the
            // number plays no part and the remembered answer serves.
            if (VerificaLancamentoEncerramento(e, r.revenda, lancamento, r.tag, r.tipo)) {
                // Accounts starting with 1 or 2 are totalled without a centre, whatever centre
                // their lines carry.
                const bool comCentro = p.temCentroCusto && !conta.empty() && conta[0] != '1' && conta[0] != '2' &&
                                       centroCusto != 0;
                // Credits subtract and other lines add; a new key starts at 0. A closing debit of
                // 1000 leaves +1000, which later goes out as a credit balance of 1000, the balance
                // the entry brought to zero.
                e.resultado[{r.tag, conta, comCentro ? codigoCentro : std::string()}] +=
                    natureza == "C" ? -valor : valor;
            }
        }
    }
    linhas.Close();
}

// Reads the parameters, creates the work file, writes an I200 with its I250 lines for each entry
// and returns the file's bytes in pFilestr. The I355 lines go to pSaldoContaResultado, which is
// assigned only when all of it succeeds, while the counters are raised as lines are written and
// keep their progress after a failure.
void TdmContabilidadeServer::MontaRegI200(
    std::string& pSaldoContaResultado, std::string& pDataApuracao, int& pTotalLinhaGeral, int& pTotalBloco0,
    int& pTotalBlocoI, int& pTotalBlocoJ, int prgpSistema, int prdgFormaApuracao, const std::string& pTipoArq,
    const std::string& pDataIni, const std::string& pDataFim, const std::string& pedtAnoMes,
    const std::string& pedtContaApu, const std::string& pedtHistPadrao, const std::string& pedtAnoMesT01Fim,
    const std::string& pedtAnoMesT02Fim, const std::string& pedtAnoMesT03Fim, const std::string& pedtAnoMesT04Fim,
    const std::string& /*pSQLPeriodo*/, const std::string& /*pLinha*/, bool pTemCentroCusto,
    transport::Callback* cbPfMensagem, const transport::Packet& pcds0150, transport::Bytes& pFilestr,
    const std::string& pRevendas, int pGeraDivisao, const std::string& sPfRevendasDesconsiderar,
    const std::string& sPfAnoMesEncExercicio) {
    sped::Exportacao e;
    sped::Periodo& p = e.periodo;
    // The counters and the date belong to the caller and are changed in place. They are not reset
    // here, so counting continues from the values passed in.
    e.totalLinhaGeral = &pTotalLinhaGeral;
    e.totalBloco0 = &pTotalBloco0;
    e.totalBlocoI = &pTotalBlocoI;
    e.totalBlocoJ = &pTotalBlocoJ;
    e.dataApuracao = &pDataApuracao;

    const std::string tipoArq = kdt::Trim(pTipoArq);
    p.empresa = Aplicacao->Empresa();
    p.tipoArq = tipoArq;
    p.prgpSistema = prgpSistema;
    p.formaApuracao = prdgFormaApuracao;
    p.temCentroCusto = pTemCentroCusto;
    p.contaApuracao = kdt::Trim(pedtContaApu);
    // The code lists are read before the work file is created, so an invalid list raises without
    // touching the file.
    p.historicos = sped::ListaDeCodigos(pedtHistPadrao);
    p.revendasDesconsiderar = sped::ListaDeCodigos(sPfRevendasDesconsiderar);
    const std::string* trimestres[] = {&pedtAnoMesT01Fim, &pedtAnoMesT02Fim, &pedtAnoMesT03Fim, &pedtAnoMesT04Fim};
    // Both forms are kept: the number goes to the queries, where 0 means not given, and the text
    // is compared with the month of each entry.
    for (int t = 0; t < 4; ++t) {
        e.anoMesT[t] = kdt::Trim(*trimestres[t]);
        p.anoMesT[t] = sped::Inteiro(e.anoMesT[t]);
    }
    e.anoMesEncerramento = kdt::Trim(sPfAnoMesEncExercicio);
    p.anoMesEncerramento = sped::Inteiro(e.anoMesEncerramento);
    p.anoMes = sped::Inteiro(pedtAnoMes);
    p.dataIni = sped::Inteiro(pDataIni);
    p.dataFim = sped::Inteiro(pDataFim);
    const std::string anoMesFim = kdt::Trim(pDataFim).substr(0, 6);

    // 1. Cost-centre codes without the item type above 2.
    p.g = pGeraDivisao;
    // Values 5, 6 and 7 become 0, 1 and 2 without the item type. 3 and 4 turn negative and so fall
    // under the default rule for cost centres.
    if (p.g > 2) {
        p.g -= 5;
        p.comTipoItem = false;
    }
    // 2. The branches exported.
    p.revendas = sped::ListaDeCodigos(pRevendas);
    if (p.revendas.empty()) p.revendas.push_back(Aplicacao->Revenda());

    // 3. The session's work file, replaced.
    const std::filesystem::path pasta = TAplicacao::HomeFolder().empty() ? kdt::ExecutableFolder()
                                                                         : TAplicacao::HomeFolder();
    // User and session are both part of the name, so two sessions of the same user do not write to
    // one file.
    e.caminho = (pasta / ("SPEDAuxTmp" + std::to_string(Aplicacao->Usuario()) + "_" +
                          std::to_string(transport::CurrentSessionId()) + ".txt"))
                    .string();
    std::error_code ec;
    std::filesystem::remove(e.caminho, ec);
    // Binary mode keeps the CR LF that the line writer adds from being translated again.
    e.arquivo.open(e.caminho, std::ios::binary | std::ios::trunc);
    if (!e.arquivo) throw std::runtime_error("Não foi possível criar o arquivo " + e.caminho + ".");
    ArquivoAuxiliar.caminho = e.caminho;

    // Closing first flushes the buffered lines; reading before that could return a shorter file.
    auto entregaArquivo = [&] {
        e.arquivo.close();
        std::ifstream leitura(e.caminho, std::ios::binary);
        pFilestr.data.assign(std::istreambuf_iterator<char>(leitura), std::istreambuf_iterator<char>());
    };
    // The file exists from here on, so a later failure still hands back its content. An error
    // before this point leaves pFilestr as it was.
    try {
        // 4. The layout: the year of the end date for book type G.
        kdt::MontaLayoutECD(e.Layout, tipoArq, tipoArq == "G" ? kdt::StrToInt(kdt::Copy(pDataFim, 1, 4)) : 0);
        // 5. The participants.
        if (transport::pacote::TemRegistros(pcds0150.value)) {
            // A packet without the COD_PART column leaves the set empty, and the I250 records then
            // carry no participant.
            const int coluna = transport::pacote::Campo(pcds0150.value, "COD_PART");
            for (const auto& linha : pcds0150.value["rows"])
                if (coluna >= 0)
                    e.cdsPv0150.insert(kdt::Trim(transport::pacote::Texto(transport::pacote::Valor(linha, coluna))));
        }
        // 6. The entries.
        db::SQLDataSet& sdsRegI200 = Sds("sdsRegI200");
        sped::Abre(sdsRegI200, sped::ConsultaLancamentos(p));
        if (!sdsRegI200.Eof()) {
            // Cleared only when there are entries; an empty period leaves the caller's date as it
            // came.
            pDataApuracao.clear();
            kdt::TRegistro& i200 = e.Layout.RegistroByName("I200");
            // DT_LCTO_EXT is not in every layout, so its presence is checked once and the field is
            // touched only if it is there.
            const bool temDataExtemporanea = [&] {
                for (const auto& c : i200.Campos())
                    if (c.Definicao().nome == "DT_LCTO_EXT") return true;
                return false;
            }();
            int ultimoPercentual = 0;
            int numero = 0;
            for (; !sdsRegI200.Eof(); sdsRegI200.Next()) {
                ++numero;
                const double qtdReg = sdsRegI200.FieldByName("QtdReg").AsFloat();
                // With 200 rows, the first gives 0.5, cut to 0, and the second gives 1. The caller
                // is told only when the whole percentage rises, at most 100 times however many
                // entries there are.
                const int percentual = qtdReg > 0 ? static_cast<int>(std::trunc(numero / qtdReg * 100)) : 0;
                if (percentual > ultimoPercentual) {
                    ultimoPercentual = percentual;
                    if (cbPfMensagem) cbPfMensagem->Execute("pgbProgresso#$#" + std::to_string(percentual));
                }
                sped::Entrada& r = e.atual;
                // A fresh row matters: the tag and its flag are set below only on a match and
                // would otherwise stay from the entry before.
                r = sped::Entrada{};
                r.revenda = sdsRegI200.FieldByName("REVENDA").AsInteger();
                r.anoMes = sdsRegI200.FieldByName("ANO_MES").AsInteger();
                r.dia = sdsRegI200.FieldByName("DIA").AsInteger();
                r.lancamento = sdsRegI200.FieldByName("LANCAMENTO").AsInteger();
                r.tipo = kdt::Trim(sdsRegI200.FieldByName("TIPO").AsString());
                r.lctoResultado = kdt::Trim(sdsRegI200.FieldByName("LCTO_RESULTADO").AsString());
                r.valorTipoNulo = sdsRegI200.FieldByName("VAL_LANCAMENTO_TIPO").IsNull();
                r.valorTipo = sdsRegI200.FieldByName("VAL_LANCAMENTO_TIPO").AsFloat();
                const std::string anoMes = std::to_string(r.anoMes);
                // The first matching quarter wins, and TEE is tried only after all four. With T04
                // and the closing month both 202312, an entry of that month gets T04.
                if (p.formaApuracao == 1) {
                    for (int t = 0; t < 4 && !r.temTag; ++t)
                        if (anoMes == e.anoMesT[t]) r.tag = "T0" + std::to_string(t + 1), r.temTag = true;
                    if (!r.temTag && !e.anoMesEncerramento.empty() && anoMes == e.anoMesEncerramento)
                        r.tag = "TEE", r.temTag = true;
                } else if (anoMes == anoMesFim) {
                    r.temTag = true;  // T99: the annual period, an empty tag
                }

                i200.Limpa();
                // A running number over both sets in query order, not the entry's number in the
                // database.
                i200.FieldByName("NUM_LCTO").AsString(std::to_string(numero));
                i200.FieldByName("DT_LCTO").AsDate(kdt::EncodeDate(r.anoMes / 100, r.anoMes % 100, r.dia));
                i200.FieldByName("IND_LCTO").AsString(DefineIndicadorLancamento(e));
                // A missing total is written as an empty field, to keep it apart from a total of
                // 0.
                if (r.valorTipoNulo) i200.FieldByName("VL_LCTO").AsString("");
                else i200.FieldByName("VL_LCTO").AsFloat(r.valorTipo);
                if (temDataExtemporanea) i200.FieldByName("DT_LCTO_EXT").AsString("");
                GravaLinhaArquivo(e, kdt::LinhaECD(i200));
                GravaRegistrosI250(e);
            }
        }
        sdsRegI200.Close();

        // 7. The result totals as I355 lines, kept out of the file.
        std::string linhas;
        if (!e.resultado.empty() && tipoArq != "A") {
            kdt::TRegistro& i355 = e.Layout.RegistroByName("I355");
            for (const auto& [chave, valor] : e.resultado) {
                const auto& [periodo, conta, centro] = chave;
                // The account that receives the results is left out of the balances.
                if (conta == p.contaApuracao) continue;
                i355.Limpa();
                // The sign becomes the indicator: -400 goes out as 400 with "D", and 400 as 400
                // with "C".
                const bool devedor = valor < -0.001;
                i355.FieldByName("COD_CTA").AsString(conta);
                // The period tag travels in front of the centre: T01 with centre 12A gives
                // "T01@@12A", and the annual period, whose tag is empty, gives "@@12A".
                i355.FieldByName("COD_CCUS").AsString(periodo + "@@" + centro);
                i355.FieldByName("VL_CTA").AsFloat(devedor ? std::fabs(valor) : valor);
                i355.FieldByName("IND_DC").AsString(devedor ? "D" : "C");
                // These lines bypass GravaLinhaArquivo, so they get no opening bar there, no
                // Windows-1252 conversion and no place in the counters.
                linhas += kdt::LinhaECD(i355) + "\r\n";
            }
        }
        // 8.
        pSaldoContaResultado = linhas;
    } catch (...) {
        // 9. What was written goes back also when the call fails.
        entregaArquivo();
        // The original exception goes on to the caller once the partial content has been
        // delivered.
        throw;
    }
    entregaArquivo();
}

}  // namespace dms
