// Receivables and payables position: a detail row per open title of the
// client's selection and a summary row per group, with the ageing buckets of
// titles overdue and to fall due.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/relatorios_tessal_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "selecao.h"
#include "tabela.h"

namespace dms {

namespace {

using relatorios::Coluna;
using relatorios::kData;
using relatorios::kFloat;
using relatorios::kInt;
using relatorios::kTexto;
using relatorios::Linha;
using relatorios::Selecao;
using relatorios::Tabela;

// Both lists are indexed by Situacao::faixa, from the nearest to the farthest from the due date.
// The days in the names are only labels: the real limits are the four numbers of the call.
constexpr std::array<const char*, 5> kVencidas = {"VENCIDA30", "VENCIDA60", "VENCIDA90", "VENCIDA120", "VENCIDAM120"};
constexpr std::array<const char*, 5> kAVencer = {"AVENCER30", "AVENCER60", "AVENCER90", "AVENCER120", "AVENCERM120"};

// HISTORICO stays in the layout even when it is not asked for, only narrowed to 1 character, so
// the set of columns does not depend on the option.
std::vector<Coluna> ColunasDoResultado(bool imprimeHistorico) {
    return {{"EMPRESA", kInt},           {"REVENDA", kInt},          {"DEPARTAMENTO", kInt},
            {"NOME_DEPARTAMENTO", kTexto, 20}, {"BANCO", kInt},      {"NOME_BANCO", kTexto, 20},
            {"AGENCIA", kInt},           {"CLIENTE", kTexto, 20},    {"NOME_CLIENTE", kTexto, 70},
            {"CGCCPF", kFloat},          {"PLANO_CONTRATO", kTexto, 20}, {"TITULO", kFloat},
            {"DUPLICATA", kTexto, 20},   {"VENCIDO", kFloat},        {"AVENCER", kFloat},
            {"TIPO_COBRANCA", kTexto, 1}, {"DTA_EMISSAO", kData},    {"DTA_VENCIMENTO", kData},
            {"ORIGEM", kInt},            {"NOME_ORIGEM", kTexto, 20}, {"TIPO", kTexto, 2},
            {"TIPO_REGISTRO", kTexto, 1}, {"CODIGO_RESUMO", kTexto, 10}, {"DESCRICAO_RESUMO", kTexto, 20},
            {"AVENCER30", kFloat},       {"AVENCER60", kFloat},      {"AVENCER90", kFloat},
            {"AVENCER120", kFloat},      {"VENCIDA30", kFloat},      {"VENCIDA60", kFloat},
            {"VENCIDA90", kFloat},       {"VENCIDA120", kFloat},     {"AVENCERM120", kFloat},
            {"VENCIDAM120", kFloat},     {"VENDEDOR", kInt},         {"NOME_VENDEDOR", kTexto, 40},
            {"QUEBRA1S", kTexto, 32},    {"QUEBRA2S", kTexto, 32},   {"DESCRICAO_QUEBRA1", kTexto, 40},
            {"DESCRICAO_QUEBRA2", kTexto, 40}, {"QUEBRA1", kTexto, 20}, {"QUEBRA2", kTexto, 20},
            {"NOSSONUMERO", kTexto, 16}, {"OPERACAO", kInt},         {"DES_LOCAL", kTexto, 50},
            {"HISTORICO", kTexto, imprimeHistorico ? 4000 : 1},      {"PREVISAO", kTexto, 1},
            {"NOME_REVENDA", kTexto, 50}, {"DES_TIPO", kTexto, 30},  {"CONDICAO", kInt},
            {"DES_CONDICAO", kTexto, 30}};
}

// The options of one call that decide how a selection row counts.
struct Regras {
    double referencia = 0;      // the reference date D
    double processamento = 0;   // the session's processing date
    // The two cheque rules of Avalia exclude each other: each works only while the other flag is
    // off, and with both on or both off no cheque is refused.
    bool tipo2 = false, tipo5 = false;
    bool finalDeSemana = false;
    // Last day of each of the first four buckets. Avalia takes the first limit that fits, so they
    // must come in ascending order.
    std::array<int, 4> limites{};
};

// How one selection row counts.
struct Situacao {
    bool conta = false;     // neither settled nor refused by a cheque rule
    bool vencido = false;
    double saldo = 0;       // B
    double valorVencido = 0;  // V
    int faixa = 0;          // 0 to 4
};

// Used by both the detail and the summary pass, so that a title counts alike in the two. The other
// fields mean something only when conta is true: a refused row returns early with some of them
// still at their defaults.
Situacao Avalia(const Selecao& s, const Linha& l, const Regras& r) {
    Situacao out;
    const std::string tipo = s.Texto(l, "TIPO");
    const bool cheque = tipo == "CH";
    const double devolucaoCheque = s.Numero(l, "VAL_DEVOLUCAO_CHEQUE");
    double pago = s.Numero(l, "VAL_PAGAMENTO");
    // A returned cheque was not really paid, so its amount goes back into the balance: value 100,
    // paid 100, returned 100 leaves pago at 0 and saldo at 100.
    if (cheque) pago -= devolucaoCheque;
    const double devolucao = s.Numero(l, "VAL_DEVOLUCAO");
    const double valor = s.Numero(l, "VAL_TITULO");
    out.saldo = valor - devolucao - pago;
    const std::string status = s.Texto(l, "STATUS");
    const bool statusQuitado = status == "PT" || status == "LP" || status == "CD" || status == "DE";
    // The status alone does not settle a title; payments and returns must also add up to its
    // value, with 0.001 of slack for floating point. A "PT" title of 100 with 60 paid still
    // counts, with a balance of 40.
    if (statusQuitado && std::fabs((pago + devolucao) - valor) <= 0.001) return out;
    if (cheque && r.tipo5 && !r.tipo2) {
        // With tipo5 alone a cheque counts only from the day of its return on: no return date, or
        // one after the reference date, leaves it out.
        const db::Value& dev = s.Valor(l, "DTA_DEVOLUCAO_CHEQUE");
        if (dev.IsNull() || r.referencia < dev.AsDateTime()) return out;
    }
    // With tipo2 alone it is the other way round: a cheque with any returned amount is left out.
    if (cheque && r.tipo2 && !r.tipo5 && devolucaoCheque > 0) return out;
    out.conta = true;
    const double negociado = s.Numero(l, "VAL_PAGTO_NG");
    // The negotiated amount replaces the balance for overdue titles only; those to fall due are
    // added up by saldo.
    out.valorVencido = s.Texto(l, "USA_VALOR_NEGOCIADO") == "S" && negociado > 0 ? negociado : out.saldo;
    const double vencimento = s.Valor(l, "DTA_VENCIMENTO").AsDateTime();
    // Day 2 is Monday. With the option on, a title due on Saturday (D is due date + 2) or Sunday
    // is not yet overdue on Monday, while one due on Friday (+ 3) is. Such a weekend title has
    // negative days to go and lands in the first bucket to fall due.
    const bool segunda = kdt::DayOfWeek(r.referencia) == 2;
    out.vencido = r.finalDeSemana && segunda ? r.referencia > vencimento + 2 : r.referencia > vencimento;
    const double dias = out.vencido ? r.referencia - vencimento : vencimento - r.referencia;
    out.faixa = 4;
    for (int k = 0; k < 4; ++k) {
        // With limits 30, 60, 90 and 120, 30 days is bucket 0, 31 is bucket 1 and 121 fits none,
        // so it keeps the 4 set above. The + 1 with "less than" keeps part of a day, such as 30.5,
        // in the bucket of its whole day.
        if (dias < r.limites[static_cast<std::size_t>(k)] + 1) {
            out.faixa = k;
            break;
        }
    }
    return out;
}

std::string Zeros(long long v, int digitos) {
    // Pads to a minimum width and never cuts: 42 with 3 digits is "042", while 12345 stays whole.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", digitos, v);
    return buf;
}

// The break label, sort key and description of one level for a code.
void Quebra(const Selecao& s, const Linha& l, int codigo, std::string& label, std::string& chave,
            std::string& descricao) {
    // The label shows the day first, but the key puts the year first so that sorting it as text
    // follows the calendar. The description is left empty.
    auto data = [&](const char* coluna, const char* titulo) {
        const double d = s.Valor(l, coluna).AsDateTime();
        label = std::string(titulo) + kdt::FormatDateTime("dd-mm-yyyy", d);
        chave = kdt::FormatDateTime("yyyy-mm-dd", d);
    };
    // The key is padded with zeros so that text order follows the number: seller 7 becomes
    // "0000007" and comes before "0000012". Without a description column descricao is left as it
    // was.
    auto numero = [&](const char* coluna, const char* titulo, int digitos, const char* desc) {
        const db::Value& v = s.Valor(l, coluna);
        label = std::string(titulo) + v.AsString();
        chave = Zeros(std::llround(v.AsFloat()), digitos);
        if (desc) descricao = s.Texto(l, desc);
    };
    switch (codigo) {
        case 1: data("DTA_EMISSAO", "Data de Emissao : "); break;
        case 2: data("DTA_VENCIMENTO", "Data de Vencimento : "); break;
        case 3: numero("TITULO", "Titulo : ", 10, nullptr); break;
        case 4: numero("BANCO", "Banco : ", 3, "DES_BANCO"); break;
        case 5: data("DTA_CONTABIL", "Data Contábil : "); break;
        case 6: numero("VENDEDOR", "Vendedor : ", 7, "NOME_VENDEDOR"); break;
        case 7: numero("ORIGEM", "Origem : ", 5, "NOME_ORIGEM"); break;
        case 8:
            label = "Cobrança : " + s.Texto(l, "TIPO_COBRANCA");
            // Here the description is the key too, so this break sorts by description and not by
            // the code shown in the label.
            chave = descricao = s.Texto(l, "DES_TIPO_COBRANCA");
            break;
        case 9: numero("DEPARTAMENTO", "Depto : ", 3, "NOME_DEPARTAMENTO"); break;
        case 10: numero("CLIENTE", "Cliente : ", 3, "NOME_CLIENTE"); break;
        case 11:
            chave = s.Texto(l, "EMPRESA") + "." + s.Texto(l, "REVENDA");
            label = "Empresa/Revenda : " + chave;
            descricao = s.Texto(l, "NOME_REVENDA");
            break;
        case 12:
            label = "Tipo do Título : " + s.Texto(l, "TIPO");
            chave = s.Texto(l, "TIPO");
            descricao = s.Texto(l, "DES_TIPO");
            break;
        default: break;
    }
}

// The whole text must be a number: "02" gives 2. stoi alone would read "1x" as 1, so the position
// where it stopped is compared with the size; a text it cannot read at all gets npos, which never
// matches.
int CodigoDeQuebra(const std::string& texto) {
    std::size_t fim = 0;
    int codigo = 0;
    try {
        codigo = std::stoi(texto, &fim);
    } catch (const std::exception&) {
        fim = std::string::npos;
    }
    if (texto.empty() || fim != texto.size()) throw db::DbError("'" + texto + "' não é um valor inteiro válido.");
    return codigo;
}

// The whole text of an integer column.
db::Value Inteiro(const db::Value& v) { return v.IsNull() ? v : db::Value::Int64(v.AsInt64()); }

}  // namespace

// With pSomenteRes the selection feeds the summary directly. Otherwise the rows go first through
// the detail pass, which keeps those the summary needs, and are then sorted and summed. Detail
// rows are marked "G" and summary rows "R" in the same table.
transport::Packet TdmRelatoriosTessalServer::PosicaoTitulos(
    bool pSomenteRes, const std::string& pComando, const transport::ParamList& pParametros, int pQuebraCont,
    const std::string& pQuebras, int pTipoData, int pIdentificacao, bool pTipo2, bool pTipo5, int pVencerVencido,
    const std::string& pDataFim, int pNroDias1, int pNroDias2, int pNroDias3, int pNroDias4, std::string& pErro,
    bool ConsiderarTitulosFinalSemana, bool ImprimeHistorico) {
    Tabela resultado(ColunasDoResultado(ImprimeHistorico));
    resultado.DefineIndice("IDX_SDS", "EMPRESA;REVENDA;TITULO;DUPLICATA;CLIENTE;TIPO");
    try {
        db::Cursor selecao = AbreSelecao(pComando, pParametros);
        const Selecao s("sdsAux5", selecao.Columns());
        Regras r;
        r.processamento = Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date();
        // pDataFim is read only when pVencerVencido is not 0, so in the other case its text does
        // not matter. A date that cannot be read raises an error before any row is fetched.
        r.referencia = pVencerVencido != 0 ? kdt::StrToDateTime(pDataFim) : r.processamento;
        r.tipo2 = pTipo2;
        r.tipo5 = pTipo5;
        r.finalDeSemana = ConsiderarTitulosFinalSemana;
        r.limites = {pNroDias1, pNroDias2, pNroDias3, pNroDias4};

        // Summary pass: fed the summary input row by row, in group order.
        std::set<std::vector<std::string>> identidades;
        // Empty until the first row arrives. That makes the first key differ from it, and makes
        // emite do nothing when there was no group at all.
        std::optional<std::array<std::string, 5>> grupo;
        std::array<double, 5> vencidas{}, aVencer{};
        double vencido = 0, totalAVencer = 0;
        auto chaveDoGrupo = [&](const Linha& l) {
            return std::array<std::string, 5>{s.Texto(l, "EMPRESA"), s.Texto(l, "REVENDA"),
                                              s.Texto(l, "CODIGO_RESUMO"), s.Texto(l, "DESCRICAO_RESUMO"),
                                              s.Texto(l, "TIPO")};
        };
        auto emite = [&] {
            // A group whose two totals are both zero gets no summary row; this covers groups in
            // which no title counted.
            if (!grupo || (totalAVencer == 0 && vencido == 0)) return;
            Linha resumo = resultado.NovaLinha();
            resultado.Grava(resumo, "TIPO_REGISTRO", db::Value::String("R"));
            resultado.Grava(resumo, "EMPRESA", db::Value::String((*grupo)[0]));
            resultado.Grava(resumo, "REVENDA", db::Value::String((*grupo)[1]));
            resultado.Grava(resumo, "CODIGO_RESUMO", db::Value::String((*grupo)[2]));
            resultado.Grava(resumo, "DESCRICAO_RESUMO", db::Value::String((*grupo)[3]));
            resultado.Grava(resumo, "TIPO", db::Value::String((*grupo)[4]));
            resultado.Grava(resumo, "VENCIDO", db::Value::Double(vencido));
            resultado.Grava(resumo, "AVENCER", db::Value::Double(totalAVencer));
            for (std::size_t k = 0; k < 5; ++k) {
                resultado.Grava(resumo, kVencidas[k], db::Value::Double(vencidas[k]));
                resultado.Grava(resumo, kAVencer[k], db::Value::Double(aVencer[k]));
            }
            resultado.Adiciona(std::move(resumo));
        };
        auto resume = [&](const Linha& l) {
            // The whole installment identifies a title, as in the detail pass.
            std::vector<std::string> identidade{
                relatorios::TextoChave(db::Value::Integer(s.Valor(l, "EMPRESA").AsInteger())),
                relatorios::TextoChave(db::Value::Integer(s.Valor(l, "REVENDA").AsInteger())),
                relatorios::TextoChave(db::Value::Int64(s.Valor(l, "TITULO").AsInt64())),
                s.Texto(l, "DUPLICATA"),
                kdt::Copy(s.Texto(l, "TIPO"), 1, 2),
                relatorios::TextoChave(db::Value::Int64(s.Valor(l, "CLIENTE").AsInt64()))};
            // Comes before the group test, so a repeated title neither adds to a total nor closes
            // a group. The title is marked as seen even if Avalia then refuses the row, so the
            // first row to arrive decides for its identity.
            if (!identidades.insert(std::move(identidade)).second) return;
            const auto chave = chaveDoGrupo(l);
            // A group ends when the key changes, so its rows must arrive together; a key that
            // comes back later would open a second summary row.
            if (chave != grupo) {
                // Must run before the key and the totals are replaced, since it writes the group
                // that has just ended.
                emite();
                grupo = chave;
                vencidas.fill(0);
                aVencer.fill(0);
                vencido = totalAVencer = 0;
            }
            const Situacao sit = Avalia(s, l, r);
            if (!sit.conta) return;
            const auto faixa = static_cast<std::size_t>(sit.faixa);
            if (sit.vencido) {
                vencido += sit.valorVencido;
                vencidas[faixa] += sit.valorVencido;
            } else {
                totalAVencer += sit.saldo;
                aVencer[faixa] += sit.saldo;
            }
        };

        // No sorting here: the client's select has to bring the rows of each group together.
        if (pSomenteRes) {
            // The summary alone reads the selection in its own order.
            while (selecao.Next()) resume(selecao.Values());
        } else {
            // Only the rows the summary needs are kept from the detail pass.
            std::vector<Linha> entradaResumo;
            while (selecao.Next()) {
                const Linha& l = selecao.Values();
                Linha detalhe = resultado.NovaLinha();
                // The index columns are filled first because Contem looks the title up by them.
                for (const char* c : {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "TIPO"})
                    resultado.Grava(detalhe, c, s.Valor(l, c));
                resultado.Grava(detalhe, "CLIENTE", Inteiro(s.Valor(l, "CLIENTE")));
                // A title already in the detail is not listed again. Its extra row goes to the
                // summary input only if the cheque had been returned by the processing date, which
                // is not the reference date when pVencerVencido is set.
                if (resultado.Contem(detalhe)) {
                    const db::Value& dev = s.Valor(l, "DTA_DEVOLUCAO_CHEQUE");
                    if (!dev.IsNull() && dev.AsDateTime() <= r.processamento) entradaResumo.push_back(l);
                    continue;
                }
                const Situacao sit = Avalia(s, l, r);
                if (!sit.conta) continue;
                // pQuebras holds two characters per level: "0210" is due date (02), then client
                // (10). A level above 2 reads the second code again and rewrites the same columns.
                // With pQuebraCont at 0 the text is never parsed.
                for (int nivel = 1; nivel <= pQuebraCont; ++nivel) {
                    const int n = nivel == 1 ? 1 : 2;
                    const int codigo = CodigoDeQuebra(kdt::Copy(pQuebras, n == 1 ? 1 : 3, 2));
                    std::string label, chave, descricao;
                    Quebra(s, l, codigo, label, chave, descricao);
                    if (codigo < 1 || codigo > 12) continue;
                    const std::string sufixo = std::to_string(n);
                    resultado.Grava(detalhe, "QUEBRA" + sufixo + "S", db::Value::String(label));
                    resultado.Grava(detalhe, "QUEBRA" + sufixo, db::Value::String(chave));
                    resultado.Grava(detalhe, "DESCRICAO_QUEBRA" + sufixo, db::Value::String(descricao));
                }
                resultado.Grava(detalhe, "TIPO_REGISTRO", db::Value::String("G"));
                for (const char* c : {"DEPARTAMENTO", "NOME_DEPARTAMENTO", "BANCO", "AGENCIA", "NOME_CLIENTE",
                                      "VENDEDOR", "CGCCPF", "NOME_REVENDA", "DES_TIPO", "CONDICAO", "DES_CONDICAO",
                                      "DTA_VENCIMENTO", "DES_LOCAL", "PLANO_CONTRATO", "OPERACAO", "TIPO_COBRANCA",
                                      "PREVISAO", "ORIGEM", "NOME_ORIGEM", "NOME_VENDEDOR"})
                    resultado.Grava(detalhe, c, s.Valor(l, c));
                resultado.Grava(detalhe, "NOME_BANCO", s.Valor(l, "DES_BANCO"));
                // pTipoData 2 shows the accounting date under the name DTA_EMISSAO; breaks by code
                // 1 still use the issue date.
                resultado.Grava(detalhe, "DTA_EMISSAO", s.Valor(l, pTipoData == 2 ? "DTA_CONTABIL" : "DTA_EMISSAO"));
                resultado.Grava(detalhe, "NOSSONUMERO",
                                s.Valor(l, pIdentificacao != 0 ? "IDENTIFICACAO" : "NOSSONUMERO"));
                if (ImprimeHistorico) resultado.Grava(detalhe, "HISTORICO", s.Valor(l, "HISTORICO"));
                // Only one of the two amounts is written, which is how a detail row tells overdue
                // from to fall due.
                if (sit.vencido)
                    resultado.Grava(detalhe, "VENCIDO", db::Value::Double(sit.valorVencido));
                else
                    resultado.Grava(detalhe, "AVENCER", db::Value::Double(sit.saldo));
                resultado.Adiciona(std::move(detalhe));
                // Reached only by titles that count, so those refused by Avalia above do not enter
                // the summary.
                entradaResumo.push_back(l);
            }
            // The summary input in the order of its index; rows of one group
            // keep the selection's order.
            const std::array<std::size_t, 4> chave = {s.Indice("EMPRESA"), s.Indice("REVENDA"),
                                                      s.Indice("CODIGO_RESUMO"), s.Indice("TIPO")};
            // Brings the rows of each group together, as resume needs. It also settles which row
            // of a repeated title counts: the one in the lowest group or, within one group, the
            // first read, which is why the sort must be stable.
            std::stable_sort(entradaResumo.begin(), entradaResumo.end(), [&](const Linha& a, const Linha& b) {
                for (std::size_t i : chave) {
                    const int c = relatorios::Compara(a[i], b[i]);
                    if (c != 0) return c < 0;
                }
                return false;
            });
            for (const Linha& l : entradaResumo) resume(l);
        }
        // No key change follows the last group, so it has to be written here.
        emite();
    } catch (const std::exception& e) {
        // An error skips the closing emite: the group in progress gets no summary row, and a
        // failure during the detail pass leaves detail rows only.
        pErro = e.what();
    }
    return transport::Packet{resultado.Pacote()};
}

}  // namespace dms
