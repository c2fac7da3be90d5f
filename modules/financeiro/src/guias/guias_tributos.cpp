// Payables ("CP") to the tax authorities for the taxes an invoice pays by
// guide: the interstate rate difference (DIFAL, sender-state and
// destination-state shares), the poverty fund (FCP), the ICMS anticipation,
// the withheld ICMS to collect and the rural contribution (Funrural).
//
// The five taxes share one driver and one title writer; a MembroGuia row of
// the table below says what differs between them. The creditor of a title is
// the tax authority registered as a customer and named per state in
// GER_ESTADO.FORNEC_TIT_ICMSST_NAO_DECLAR. The accounting integration is not
// part of this server: the titles carry no cross reference and nothing is
// posted to accounting.
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../caixa/caixa_comum.h"
#include "../frame/contabilidade.h"
#include "../regras/regras_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::SoData;
using caixa::TextoDe;
using caixa::ValorDe;

namespace {

// Whose supplier an amount needs: the branch state's or the customer state's.
enum class Fornecedor { Revenda, Cliente, PorLado };

// One amount of a tax. Each positive one gets a title of its own, so an invoice with two positive
// amounts of the same tax can yield two payables. coluna must be a name or alias that colunasValor
// selects, or reading the row throws.
struct ValorGuia {
    const char* coluna;       // the amount's column in the source row
    Fornecedor fornecedor;    // whose supplier the title is made out to
    const char* chaveTitulo;  // a second switch of this amount's title ("" none)
    // The start of HISTORICO for exit and for entry invoices; GeraTituloGuia appends the invoice
    // number, hence the colon and blank at the end.
    const char* prefixoSaida;
    const char* prefixoEntrada;
};

// Sent through Envia without change, so the text carries its own "mtError#$#" mark.
constexpr const char* kPrevisaoICMSST =
    "mtError#$#É necessário informar uma origem no campo [Origem ICMS ST / NF Saída], da aba [Geração de Títulos de "
    "ICMS ST] nos parâmetros do Financeiro";

// No mark in front, since Confirma adds "mtConfirmation#$#"; GeraTitulosGuia replaces the %s by
// the state.
constexpr const char* kFornecedorICMSST =
    "O Fornecedor para Faturamento de ICMS ST (campo \"Fornecedor Faturamento ICMS ST\") não está definido no "
    "Cadastro de Estados para a UF \"%s\" e não será possível gerar o título a pagar.\r\n\r\nDeseja continuar?";

constexpr const char* kSemBancoRetido =
    "mtWarning#$#Não foi encontrado o banco para realizar o lançamento do ICMS Retido a Recolher. \r\n\r\nInforme "
    "um banco para a condição de pagamento em [Faturamento - Cadastros - Condições Pagamento] \r\n\r\nÉ possível "
    "consultar a condição de pagamento selecionada para geração do ICMS Retido a Recolher em: [Financeiro - "
    "Parâmetros - Aba Geração de Títulos de ICMS ST] campo [Condição de Pagamento dos títulos de Tributos "
    "Estaduais]. ";

// Whether the amount's title goes to the branch state's supplier (else to
// the customer state's).
bool DaRevenda(const ValorGuia& v, char lado) {
    // PorLado follows the invoice: 'E' gives the branch state's supplier and 'S' the customer
    // state's. The other two kinds ignore lado.
    return v.fornecedor == Fornecedor::PorLado ? lado == 'E' : v.fornecedor == Fornecedor::Revenda;
}

// The supplier of the source row's current line (0 when missing).
long long FornecedorDe(const CopiaMemoria& fonte, bool daRevenda) {
    const char* coluna = daRevenda ? "CLIENTE_REVENDA" : "CLIENTE";
    // The code is read as a floating-point number; rounding keeps 1234 whole where cutting
    // 1233.9999999 would give 1233.
    return fonte.Nulo(coluna) ? 0 : std::llround(fonte.Valor(coluna));
}

// Sends a message as it stands (nothing without a callback; a client that
// went away does not stop the step).
void Envia(transport::Callback* cb, const std::string& texto) {
    if (!cb) return;
    try {
        cb->Execute(nlohmann::json(texto));
    } catch (const transport::CallbackError&) {
    }
}

// Asks the client; only a JSON false answer says no.
bool Confirma(transport::Callback* cb, const std::string& pergunta) {
    // Without a client to ask the answer is yes, so an unattended integration goes on and just
    // leaves out the title in question.
    if (!cb) return true;
    try {
        const nlohmann::json r = cb->Execute(nlohmann::json("mtConfirmation#$#" + pergunta));
        // The type is tested first because get<bool> throws on another JSON type; null, text or a
        // number therefore count as yes.
        return !(r.is_boolean() && !r.get<bool>());
    } catch (const transport::CallbackError&) {
        return true;
    }
}

}  // namespace

// What one tax of the family is made of.
struct TdmIntegracaoFinanceiraServer::MembroGuia {
    const char* nome;
    // A pointer to member, not to a dataset: the table rows are static and shared, while each
    // module object has its own copy of the source rows.
    CopiaMemoria TdmIntegracaoFinanceiraServer::*copia;
    // The switches of FIN_PARAMETRO (P) that must hold, and the source rows'
    // amount test, as this code's own SQL conditions.
    const char* chaves;
    const char* testeValor;
    // The member's amount columns of the invoice header (C) for the select.
    const char* colunasValor;
    // Must not be empty: GeraTituloGuia falls back on the first entry's history text when no
    // column matches.
    std::vector<ValorGuia> valores;
    // Suffix of the member's own origin, bank, transaction and group columns
    // of FIN_PARAMETRO ("" none).
    const char* sufixo;
    bool ladoSempreEntrada;    // the source rows use the entry-side columns
    // With this set an entry invoice from within the state is taken too; without it the filter
    // applies to both sides.
    bool interestadualSaida;   // the other-state filter applies to exit invoices only
    bool entradaSoSemVeiculo;  // an entry invoice with vehicles gets none
    bool bancoObrigatorio;     // a condition without bank stops the member
    // The guard recognises earlier titles by the DIFAL history text, so setting this for another
    // tax needs another pattern in GeraTituloGuia.
    bool guardaDuplicidade;    // the operation's titles already written are not repeated
    const char* mensagemFornecedor;
    // Sent when the title has to be a forecast and the invoice has no forecast letter.
    const char* mensagemPrevisao;
};

// The table rows are function statics recognised by address: GeraTitulosGuia compares &Membro with
// them, so a row must travel by reference. A copy would match none and end up in the Funrural
// branch.
const TdmIntegracaoFinanceiraServer::MembroGuia& TdmIntegracaoFinanceiraServer::MembroDIFAL() {
    // The initialisers are positional: the five booleans follow the order of the flags in
    // MembroGuia, and swapping two still compiles. Here only guardaDuplicidade is true. The sender
    // share goes to the branch state's supplier and the destination share to the customer state's,
    // so shares of 40.00 and 60.00 become two titles.
    static const MembroGuia m{
        "GeraTitulosDIFAL",
        &TdmIntegracaoFinanceiraServer::cdsInformacaoSTDif,
        "P.GERA_TITULO_PAGAR_DIFAL = 'S'",
        "(coalesce(C.VAL_ICMS_PARTIL_UF_REM, 0) > 0 or coalesce(C.VAL_ICMS_PARTIL_UF_DEST, 0) > 0)",
        "coalesce(C.VAL_ICMS_PARTIL_UF_REM, 0) as VAL_ICMS_PARTIL_UF_REM, "
        "coalesce(C.VAL_ICMS_PARTIL_UF_DEST, 0) as VAL_ICMS_PARTIL_UF_DEST",
        {{"VAL_ICMS_PARTIL_UF_REM", Fornecedor::Revenda, "",
          "LANCAMENTO REF. AO VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. A DIF. DE VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): "},
         {"VAL_ICMS_PARTIL_UF_DEST", Fornecedor::Cliente, "",
          "LANCAMENTO REF. AO VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. A DIF. DE VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): "}},
        "DIFAL",
        false,
        false,
        false,
        false,
        true,
        kFornecedorICMSST,
        kPrevisaoICMSST};
    return m;
}

const TdmIntegracaoFinanceiraServer::MembroGuia& TdmIntegracaoFinanceiraServer::MembroFCP() {
    // The supplier of all three amounts depends on the side. VAL_FCP_ST_ARECOLHER has a second
    // switch, whose column is part of colunasValor because GeraTitulosGuia reads it from the row.
    // The flag set to true is entradaSoSemVeiculo.
    static const MembroGuia m{
        "GeraTitulosFCP",
        &TdmIntegracaoFinanceiraServer::cdsInformacaoFCP,
        "P.GERA_TITULO_PAGAR_FCP = 'S'",
        "(coalesce(C.VAL_FCP_ST, 0) > 0 or coalesce(C.VAL_ICMS_COMB_POBREZA, 0) > 0 or "
        "coalesce(C.VAL_FCP_ST_ARECOLHER, 0) > 0)",
        "coalesce(C.VAL_FCP_ST, 0) as VAL_FCP_ST, coalesce(C.VAL_ICMS_COMB_POBREZA, 0) as VAL_ICMS_COMB_POBREZA, "
        "coalesce(C.VAL_FCP_ST_ARECOLHER, 0) as VAL_FCP_ST_ARECOLHER, P.GERA_TIT_PAGAR_FCPST_ARECOLHER",
        {{"VAL_FCP_ST", Fornecedor::PorLado, "", "LANCAMENTO REF. AO VALOR FCP ST/FECOP DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. AO FCP ST/FECOP DA(S) NOTA(S) FISCAL(IS): "},
         {"VAL_ICMS_COMB_POBREZA", Fornecedor::PorLado, "",
          "LANCAMENTO REF. AO VALOR FCP/FECOP DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. AO FCP/FECOP DA(S) NOTA(S) FISCAL(IS): "},
         {"VAL_FCP_ST_ARECOLHER", Fornecedor::PorLado, "GERA_TIT_PAGAR_FCPST_ARECOLHER",
          "LANCAMENTO REF. AO VALOR FCP ST A RECOLHER DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. AO FCP ST A RECOLHER DA(S) NOTA(S) FISCAL(IS): "}},
        "FCP",
        false,
        false,
        true,
        false,
        false,
        "O Fornecedor para Faturamento de FCP (campo \"Fornecedor Faturamento FCP\") não está definido no Cadastro "
        "de Estados para a UF \"%s\" e não será possível gerar o título a pagar.\r\n\r\nDeseja continuar?",
        kPrevisaoICMSST};
    return m;
}

const TdmIntegracaoFinanceiraServer::MembroGuia& TdmIntegracaoFinanceiraServer::MembroICMSAntecipado() {
    // One amount, owed to the branch state's supplier on either side, with all five flags false:
    // the other-state filter holds for entry and exit, and a missing bank does not stop the title.
    static const MembroGuia m{
        "GeraTitulosICMSAntecipado",
        &TdmIntegracaoFinanceiraServer::cdsInformacaoICMSANTEC,
        "P.GERA_TITULO_PAGAR_ICMS_ANTEC = 'S'",
        "coalesce(C.VAL_ICMS_ANTECIPADO, 0) > 0",
        "coalesce(C.VAL_ICMS_ANTECIPADO, 0) as VAL_ICMS_ANTECIPADO",
        {{"VAL_ICMS_ANTECIPADO", Fornecedor::Revenda, "",
          "LANCAMENTO REF. AO VALOR ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. AO ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): "}},
        "ICMS_ANTEC",
        false,
        false,
        false,
        false,
        false,
        kFornecedorICMSST,
        "mtError#$#É necessário informar uma origem no campo [Origem  / NF Entrada], da aba [Geração de Títulos "
        "ANTECIPAÇÃO] nos parâmetros do Financeiro"};
    return m;
}

const TdmIntegracaoFinanceiraServer::MembroGuia& TdmIntegracaoFinanceiraServer::MembroICMSRetidoRecolher() {
    // Two switches must hold at once. The empty suffix means no parameter columns of its own, so
    // origin and bank come from the general sources, and group and transaction stay null. The
    // flags set to true are ladoSempreEntrada, interestadualSaida and bancoObrigatorio.
    static const MembroGuia m{
        "GeraTitulosICMSRetidoRecolher",
        &TdmIntegracaoFinanceiraServer::cdsInformacaoICMSRAR,
        "P.CALCGERA_TIT_ICMSST_NAO_DESTAC = 'S' and P.GERA_TITULO_PAGAR_ICMS_RAR = 'S'",
        "coalesce(C.VALOR_ICMSRET_ARECOLHER, 0) > 0",
        "coalesce(C.VALOR_ICMSRET_ARECOLHER, 0) as VALOR_ICMSRET_ARECOLHER",
        {{"VALOR_ICMSRET_ARECOLHER", Fornecedor::Revenda, "",
          "LANCAMENTO REF. AO VALOR ICMS RETIDO A RECOLHER DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. AO ICMS RETIDO A RECOLHER DA(S) NOTA(S) FISCAL(IS): "}},
        "",
        true,
        true,
        false,
        true,
        false,
        "O Fornecedor para Faturamento de ICMS Retido a Recolher não está definido no Cadastro de Estados para a UF "
        "\"%s\" e não será possível gerar o título a pagar.\r\n\r\nDeseja continuar?",
        "mtError#$#É necessário informar uma origem no campo [Origem / NF Entrada], da aba [Geração de Títulos "
        "Retido a Recolher] nos parâmetros do Financeiro"};
    return m;
}

const TdmIntegracaoFinanceiraServer::MembroGuia& TdmIntegracaoFinanceiraServer::MembroFunrural() {
    // Three contributions make one title: 120.00 + 10.00 + 20.00 are selected as FUNRURAL =
    // 150.00. testeValor repeats the sum because a where clause cannot use an alias of its own
    // select list.
    static const MembroGuia m{
        "GeraTitulosFunrural",
        &TdmIntegracaoFinanceiraServer::cdsInformacaoFunrural,
        "P.GERA_TITULO_PAGAR_FUNRURAL = 'S'",
        "coalesce(C.VAL_INSS_FUNRURAL, 0) + coalesce(C.VAL_RAT_FUNRURAL, 0) + coalesce(C.VAL_SENAR_FUNRURAL, 0) > 0",
        "coalesce(C.VAL_INSS_FUNRURAL, 0) + coalesce(C.VAL_RAT_FUNRURAL, 0) + coalesce(C.VAL_SENAR_FUNRURAL, 0) "
        "as FUNRURAL",
        {{"FUNRURAL", Fornecedor::Revenda, "", "LANCAMENTO REF. AO VALOR DE FUNRURAL DA(S) NOTA(S) FISCAL(IS): ",
          "LANCAMENTO REF. A DIF. DE VALOR DE FUNRURAL DA(S) NOTA(S) FISCAL(IS): "}},
        "FUNRURAL",
        false,
        false,
        false,
        false,
        false,
        "O Fornecedor para Faturamento de FUNRURAL (campo \"Fornecedor Faturamento ICMS ST\") não está definido no "
        "Cadastro de Estados para a UF \"%s\" e não será possível gerar o título a pagar.\r\n\r\nDeseja continuar?",
        kPrevisaoICMSST};
    return m;
}

bool TdmIntegracaoFinanceiraServer::GeraTitulosDIFAL(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                                     db::Connection*, const std::string& BancoDados, int FatOperacao) {
    // GeraTitulosGuia reports failures through Erro, so the true returned here does not tell
    // whether titles were written. The connection argument is unused; the driver works on Db().
    GeraTitulosGuia(MembroDIFAL(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem);
    return true;
}

bool TdmIntegracaoFinanceiraServer::GeraTitulosFCP(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                                   db::Connection*, const std::string& BancoDados, int FatOperacao) {
    GeraTitulosGuia(MembroFCP(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem);
    return true;
}

bool TdmIntegracaoFinanceiraServer::GeraTitulosICMSAntecipado(int Empresa, int Revenda,
                                                              transport::Callback* cbPfMensagem, db::Connection*,
                                                              const std::string& BancoDados, int FatOperacao) {
    GeraTitulosGuia(MembroICMSAntecipado(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem);
    return true;
}

bool TdmIntegracaoFinanceiraServer::GeraTitulosICMSRetidoRecolher(int Empresa, int Revenda,
                                                                  transport::Callback* cbPfMensagem, db::Connection*,
                                                                  const std::string& BancoDados, int FatOperacao) {
    // The one tax of the family that also takes invoices from within the state, on the entry side.
    GeraTitulosGuia(MembroICMSRetidoRecolher(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem);
    return true;
}

bool TdmIntegracaoFinanceiraServer::GeraTitulosFunrural(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                                        db::Connection*, const std::string& BancoDados,
                                                        int FatOperacao) {
    GeraTitulosGuia(MembroFunrural(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem);
    return true;
}

void TdmIntegracaoFinanceiraServer::GeraTitulosGuia(const MembroGuia& Membro, int Empresa, int Revenda, int FatOperacao,
                                                    const std::string& BancoDados, transport::Callback* cbPfMensagem) {
    // A failure of an earlier step of the integration stays reported; this
    // member stops on its own failures only.
    const bool erroAnterior = Erro;
    // Needed because the loop below tests Erro after each amount: a true left by an earlier step
    // would stop this tax after its first title.
    Erro = false;
    // A guard object: its destructor runs on every way out, returns and exceptions alike, and
    // joins both states. An earlier true with no failure here ends as true again.
    struct Restaura {
        TdmIntegracaoFinanceiraServer* m;
        bool anterior;
        ~Restaura() { m->Erro = m->Erro || anterior; }
    } restaura{this, erroAnterior};

    // 1. The side, from the invoice.
    cdsInformacaoNota.First();
    const std::string tipo = kdt::Trim(TextoDe(cdsInformacaoNota, "TIPO"));
    const std::string subtipo = kdt::Trim(TextoDe(cdsInformacaoNota, "SUBTIPO_TRANSACAO"));
    // Stays '\0' unless TIPO is E or S and SUBTIPO_TRANSACAO is N; another kind of invoice gets no
    // guide title, and that is no error.
    char lado = '\0';
    if (tipo == "E" && subtipo == "N")
        lado = 'E';
    else if (tipo == "S" && subtipo == "N")
        lado = 'S';
    if (lado == '\0') return;
    // Any text other than "N" counts as an invoice with vehicles, a blank one too.
    if (lado == 'E' && Membro.entradaSoSemVeiculo && TextoDe(cdsInformacaoNota, "NOTA_VEICULO") != "N") return;

    // 2. The source rows: the side chooses between constant column names.
    const bool colunasEntrada = lado == 'E' || Membro.ladoSempreEntrada;
    const char* colunaCondicao = colunasEntrada ? "P.COND_PAGTO_ICMSST_DF_GNRE" : "P.COND_PAGTO_ICMSST_ND_GNRE";
    const char* colunaOrigem = colunasEntrada ? "P.ORIGEM_ICMSST_DF_GNRE" : "P.ORIGEM_PAGTO_ICMSST_ND_GNRE";
    std::string proprias;
    // For the suffix "FCP" this adds P.ORIGEM_FCP as ORIGEM_PROPRIA, P.BANCO_FCP as BANCO_PROPRIO
    // and so on, so that later steps read the same aliases for each tax. Without a suffix the
    // aliases are absent from the row.
    if (*Membro.sufixo)
        proprias = fmt::format(
            ", P.ORIGEM_{0} as ORIGEM_PROPRIA, P.BANCO_{0} as BANCO_PROPRIO, P.TRANSACAO_{0} as "
            "TRANSACAO_PROPRIA, P.GRUPO_{0} as GRUPO_PROPRIO",
            Membro.sufixo);
    const bool interestadual = !Membro.interestadualSaida || lado == 'S';
    // Only constants of this code are formatted into the text; the values are bound as parameters.
    // The condition column {1} stands twice, as CONDICAO and in the inner join, so a parameter
    // that names no registered condition gives no row. The states are left joins: a missing
    // supplier must still give a row, or the question about it would not be asked. A null
    // UF_CLIENTE does not pass the <> test.
    const std::string sql = fmt::format(
        "select C.DTA_ENTRADA_SAIDA, C.USUARIO, C.OPERACAO, C.NUMERO_NOTA_FISCAL, C.DEPARTAMENTO, {0}, "
        "{1} as CONDICAO, {2} as ORIGEM, ER.FORNEC_TIT_ICMSST_NAO_DECLAR as CLIENTE_REVENDA, "
        "EC.FORNEC_TIT_ICMSST_NAO_DECLAR as CLIENTE, R.UF as UF_REVENDA, C.UF_CLIENTE, CP.TIPO_PAGTO, "
        "CP.DTA_BASE_PAGAMENTO, P.DUPLICATA_PREVISAO{3}"
        " from FIN_PARAMETRO P"
        " inner join FAT_MOVIMENTO_CAPA C on C.EMPRESA = P.EMPRESA and C.REVENDA = P.REVENDA"
        " and C.FATOPERACAO = :FatOperacao"
        " inner join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = C.EMPRESA and CP.CONDICAO = {1}"
        " left join GER_REVENDA R on R.EMPRESA = C.EMPRESA and R.REVENDA = C.REVENDA"
        " left join GER_ESTADO ER on ER.UF = R.UF"
        " left join GER_ESTADO EC on EC.UF = C.UF_CLIENTE"
        " where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and {4} and {5}{6}"
        " order by C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR",
        Membro.colunasValor, colunaCondicao, colunaOrigem, proprias, Membro.chaves, Membro.testeValor,
        interestadual ? " and C.UF_CLIENTE <> :UFRevenda" : "");
    db::Params params{{"FatOperacao", FatOperacao}, {"Empresa", Empresa}, {"Revenda", Revenda}};
    if (interestadual) params.Add("UFRevenda", Aplicacao ? kdt::Trim(Aplicacao->UFRevenda()) : std::string());
    // The rows stay in the module's own dataset, and its current row is an input of GeraTituloGuia
    // and its helpers; they read it without receiving it as an argument.
    CopiaMemoria& fonte = this->*Membro.copia;
    fonte.Abre(Db(), sql, params);
    if (fonte.IsEmpty()) return;

    // 3. Each positive amount of each row: the supplier, then the title.
    for (fonte.First(); !fonte.Eof(); fonte.Next()) {
        for (const ValorGuia& v : Membro.valores) {
            const double valor = fonte.Valor(v.coluna);
            // A row passes the select with one positive amount, so the others may be zero:
            // VAL_FCP_ST 12.50 with the rest 0 gives one title. Written as a negation, the test
            // also drops NaN.
            if (!(valor > 0)) continue;
            const bool daRevenda = DaRevenda(v, lado);
            const long long fornecedor = FornecedorDe(fonte, daRevenda);
            if (fornecedor == 0) {
                const std::string uf = kdt::Trim(TextoDe(fonte, daRevenda ? "UF_REVENDA" : "UF_CLIENTE"));
                // No title is written for this amount either way: a yes goes on with the next
                // amount, a no stops the tax with Erro set.
                if (!Confirma(cbPfMensagem, kdt::SubstituiStr(Membro.mensagemFornecedor, "%s", uf))) Erro = true;
            } else if (*v.chaveTitulo && kdt::Trim(TextoDe(fonte, v.chaveTitulo)) != "S") {
                // The amount is known but its title is switched off.
            } else if (&Membro == &MembroDIFAL()) {
                GeraTituloDIFAL(Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, valor, fornecedor, lado);
            } else if (&Membro == &MembroFCP()) {
                GeraTituloFCP(Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, valor, fornecedor, lado,
                              v.coluna);
            } else if (&Membro == &MembroICMSAntecipado()) {
                GeraTituloICMSAntecipado(Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, valor, fornecedor,
                                         lado);
            } else if (&Membro == &MembroICMSRetidoRecolher()) {
                GeraTituloICMSRetidoRecolher(Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, valor, fornecedor,
                                             lado);
            } else {
                GeraTituloFunrural(Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, valor, fornecedor, lado);
            }
            // Titles already written for earlier amounts stay; nothing here takes them back.
            if (Erro) return;
        }
        if (Erro) return;
    }
}

void TdmIntegracaoFinanceiraServer::GeraTituloDIFAL(int Empresa, int Revenda, int FatOperacao,
                                                    const std::string& BancoDados, transport::Callback* cbPfMensagem,
                                                    double Valor, long long Fornecedor, char Lado) {
    // The column only selects the history text, and both DIFAL shares have the same texts, so the
    // sender's column serves for either.
    GeraTituloGuia(MembroDIFAL(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, Valor, Fornecedor, Lado,
                   "VAL_ICMS_PARTIL_UF_REM");
}

void TdmIntegracaoFinanceiraServer::GeraTituloFCP(int Empresa, int Revenda, int FatOperacao,
                                                  const std::string& BancoDados, transport::Callback* cbPfMensagem,
                                                  double Valor, long long Fornecedor, char Lado,
                                                  const std::string& Coluna) {
    // Here the caller's column matters, since the three FCP amounts have different history texts.
    GeraTituloGuia(MembroFCP(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, Valor, Fornecedor, Lado,
                   Coluna);
}

void TdmIntegracaoFinanceiraServer::GeraTituloICMSAntecipado(int Empresa, int Revenda, int FatOperacao,
                                                             const std::string& BancoDados,
                                                             transport::Callback* cbPfMensagem, double Valor,
                                                             long long Fornecedor, char Lado) {
    GeraTituloGuia(MembroICMSAntecipado(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, Valor, Fornecedor,
                   Lado, "VAL_ICMS_ANTECIPADO");
}

void TdmIntegracaoFinanceiraServer::GeraTituloICMSRetidoRecolher(int Empresa, int Revenda, int FatOperacao,
                                                                 const std::string& BancoDados,
                                                                 transport::Callback* cbPfMensagem, double Valor,
                                                                 long long Fornecedor, char Lado) {
    GeraTituloGuia(MembroICMSRetidoRecolher(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, Valor,
                   Fornecedor, Lado, "VALOR_ICMSRET_ARECOLHER");
}

void TdmIntegracaoFinanceiraServer::GeraTituloFunrural(int Empresa, int Revenda, int FatOperacao,
                                                       const std::string& BancoDados, transport::Callback* cbPfMensagem,
                                                       double Valor, long long Fornecedor, char Lado) {
    GeraTituloGuia(MembroFunrural(), Empresa, Revenda, FatOperacao, BancoDados, cbPfMensagem, Valor, Fornecedor, Lado,
                   "FUNRURAL");
}

// The first match wins: the tax's own origin, then the general origin of the side, then the
// invoice's. With none of them the value is null, which makes the title a forecast and reaches the
// cross reference as -1.
db::Value TdmIntegracaoFinanceiraServer::BuscaOrigemGuia(const MembroGuia& Membro) {
    const CopiaMemoria& fonte = this->*Membro.copia;
    if (*Membro.sufixo && !fonte.Nulo("ORIGEM_PROPRIA")) return fonte.Campo("ORIGEM_PROPRIA");
    if (!fonte.Nulo("ORIGEM")) return fonte.Campo("ORIGEM");
    // Unlike the two parameters, the invoice's origin is also passed over when it is blank text.
    if (!cdsInformacaoNota.Nulo("ORIGEM") && !kdt::Trim(cdsInformacaoNota.Texto("ORIGEM")).empty())
        return cdsInformacaoNota.Campo("ORIGEM");
    return db::Value();
}

// Returns the bank of the tax's own parameter, else the one tied to the payment condition of the
// current source row, else 0. The second lookup uses the company and branch of Aplicacao. Only a
// tax with bancoObrigatorio refuses a 0.
int TdmIntegracaoFinanceiraServer::BuscaBancoCondicaoGuia(const MembroGuia& Membro) {
    const CopiaMemoria& fonte = this->*Membro.copia;
    if (*Membro.sufixo && !fonte.Nulo("BANCO_PROPRIO")) return fonte.Inteiro("BANCO_PROPRIO");
    auto banco = Db().Query(
                         "select BANCO from FAT_REF_CONDICAO_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda "
                         "and CONDICAO = :Condicao",
                         {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                          {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                          {"Condicao", CampoDe(fonte, "CONDICAO")}})
                     .FirstRow();
    if (!banco || (*banco)[0].IsNull()) return 0;
    return (*banco)[0].AsInteger();
}

// On success Previsao leaves as "N" or as the invoice's forecast letter; the "S" set first is only
// a working mark. False comes back only after the message was sent and Erro set, so the caller
// simply returns.
bool TdmIntegracaoFinanceiraServer::DefinePrevisaoDuplicataGuia(const MembroGuia& Membro, int Empresa, int Revenda,
                                                                long long Fornecedor, const db::Value& Origem,
                                                                int Contador, transport::Callback* cbPfMensagem,
                                                                std::string& Previsao, std::string& Duplicata) {
    const CopiaMemoria& nota = cdsInformacaoNota;
    // Without an origin the title is a forecast at once. With one, both the supplier and the
    // origin must answer "S"; one other answer makes it "N".
    if (Origem.IsNull())
        Previsao = "S";
    else
        Previsao = BuscaTituloPrevisaoCliente(std::to_string(Fornecedor)) == "S" &&
                           BuscaGerarPrevisaoOrigem(Empresa, Revenda, regras::TextoInteiro(Origem)) == "S"
                       ? "S"
                       : "N";
    // Two digits: counter 3 gives "03". A title that is no forecast keeps this text.
    Duplicata = PreencheZerosEsquerda(Contador, 2);
    if (Previsao != "S") return true;

    const std::string duplicataPrevisao = kdt::Trim(TextoDe(this->*Membro.copia, "DUPLICATA_PREVISAO"));
    // An invoice without its forecast letter (null or blank) cannot give
    // the title one.
    const std::string previsaoNota = kdt::Trim(TextoDe(nota, "PREVISAO"));
    if (previsaoNota.empty()) {
        Envia(cbPfMensagem, Membro.mensagemPrevisao);
        Erro = true;
        return false;
    }
    // Only the first character goes on. The configured duplicate below is tried for counter 0 or 1
    // only: with "PV" still unused the duplicate becomes "PV", while at counter 2 it stays "02".
    Previsao = previsaoNota.substr(0, 1);
    // The forecast duplicate as stored ("PV"); a blank one counts as "NN",
    // and one a payable of the invoice already has leaves the counter's text.
    if (Contador <= 1 && !duplicataPrevisao.empty() && kdt::UpperCase(duplicataPrevisao) != "NN" &&
        !caixa::ExistePagar(Db(), Empresa, Revenda, CampoDe(nota, "NUMERO_NOTA_FISCAL"), duplicataPrevisao, nullptr))
        Duplicata = duplicataPrevisao;
    return true;
}

void TdmIntegracaoFinanceiraServer::CarregaDiasCondicaoGuia(const MembroGuia& Membro, int Empresa) {
    // Refills cdsCondicaoDias for the condition of the current source row; CalculaVencimentoGuia
    // has to call this before it reads the days.
    regras::AbreDiasCondicao(cdsCondicaoDias, Db(), Empresa, CampoDe(this->*Membro.copia, "CONDICAO"));
}

// Base date plus days: base "E", entry on 10/03 and 30 days give 09/04. Base "P" counts from the
// processing date, and any other value from the invoice's document date.
db::Value TdmIntegracaoFinanceiraServer::CalculaVencimentoGuia(const MembroGuia& Membro, int Empresa) {
    CarregaDiasCondicaoGuia(Membro, Empresa);
    cdsCondicaoDias.First();
    // Only the first row counts, as the guide is one title with one due date; a condition without
    // rows is due on the base date.
    const int dias = cdsCondicaoDias.IsEmpty() ? 0 : static_cast<int>(ValorDe(cdsCondicaoDias, "QUANTIDADE_DIAS"));
    const std::string base = kdt::Trim(TextoDe(this->*Membro.copia, "DTA_BASE_PAGAMENTO"));
    const CopiaMemoria& nota = cdsInformacaoNota;
    double data = 0;
    if (base == "P") {
        data = SoData(Aplicacao ? Aplicacao->DataProcessamento() : DataAtual);
    } else {
        const char* coluna = base == "E" ? "DTA_ENTRADA_SAIDA" : "DTA_DOCUMENTO";
        // A null due date does not stop the title; it is inserted with DTA_VENCIMENTO null.
        if (nota.Nulo(coluna)) return db::Value();
        data = SoData(nota.Data(coluna));
    }
    return db::Value::Date(data + dias);
}

// Writes one payable and then posts it. The checks come before the insert, so a missing forecast
// letter, required bank or cross reference leaves FIN_TITULO untouched. The posting comes after
// it: when that fails Erro is set and the title stays inserted as far as this method goes.
// Fornecedor must not be 0; GeraTitulosGuia filters that out.
void TdmIntegracaoFinanceiraServer::GeraTituloGuia(const MembroGuia& Membro, int Empresa, int Revenda, int FatOperacao,
                                                   const std::string& /*BancoDados*/, transport::Callback* cbPfMensagem,
                                                   double Valor, long long Fornecedor, char Lado,
                                                   const std::string& Coluna) {
    CopiaMemoria& fonte = this->*Membro.copia;
    const CopiaMemoria& nota = cdsInformacaoNota;
    const db::Value numeroNota = CampoDe(nota, "NUMERO_NOTA_FISCAL");

    // Duplicate guard (DIFAL): nothing is written when the operation's DIFAL
    // titles to this supplier (not cancelled) already add up to what its
    // rows owe the supplier. Compared per supplier, so two equal shares are
    // both written, and a repeated integration writes only what is missing.
    if (Membro.guardaDuplicidade) {
        // Each amount is rounded before it is added, as each title stores a rounded value;
        // rounding the total could differ by a cent. With shares of 40.00 and 60.00 to one
        // supplier devido is 100.00: with 0 written the first goes in, with 40.00 the second, and
        // with 100.00 a repeated run writes none.
        double devido = 0;
        // GeraTitulosGuia is in the middle of its own loop over the same dataset, and the steps
        // below read the current row, so the position has to be put back.
        const std::size_t atual = fonte.RecNo();
        for (fonte.First(); !fonte.Eof(); fonte.Next())
            for (const ValorGuia& v : Membro.valores)
                if (fonte.Valor(v.coluna) > 0 && FornecedorDe(fonte, DaRevenda(v, Lado)) == Fornecedor)
                    devido += Arredonda2(fonte.Valor(v.coluna));
        fonte.Posiciona(atual);
        // A sum that cannot be read differs from any amount: the title is written.
        double lancado = -1;
        try {
            // The pattern is contained in both DIFAL prefixes, exit and entry; changing those
            // texts would make the sum miss titles already written. A null STATUS counts as not
            // cancelled.
            lancado = Db().Query(
                              "select coalesce(sum(VAL_TITULO), 0) from FIN_TITULO where EMPRESA = :Empresa and "
                              "REVENDA = :Revenda and FATOPERACAO = :FatOperacao and CLIENTE = :Cliente and "
                              "coalesce(STATUS, '') <> 'CA' and HISTORICO like :Historico",
                              {{"Empresa", Empresa},
                               {"Revenda", Revenda},
                               {"FatOperacao", FatOperacao},
                               {"Cliente", Fornecedor},
                               {"Historico", "%VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS)%"}})
                          .OptionalScalar<double>()
                          .value_or(0);
        } catch (const std::exception& e) {
            // The failure is recorded but Erro stays as it is, since a failing guard must not stop
            // the title.
            RegistraErro("", "udmIntegracaoFinanceiraServer", e.what(), "FIN_TITULO",
                         "Erro ao executar a rotina [GeraTituloDIFAL]");
        }
        // The tolerance is below one cent and absorbs the error of adding binary fractions such as
        // 0.10 and 0.20.
        if (std::fabs(devido - lancado) < 0.001) return;
    }

    // Installment: the counter, past the duplicates this invoice already has
    // for the supplier.
    int contador = ParcelasProcessadas;
    const db::Value fornecedor = db::Value::Int64(Fornecedor);
    auto existe = [&](int numero) {
        return caixa::ExistePagar(Db(), Empresa, Revenda, numeroNota, PreencheZerosEsquerda(numero, 2), &fornecedor);
    };
    // With 01 and 02 taken and the counter at 1, the search stops at 3. The value is kept in
    // ParcelasProcessadas, so the next title starts there. 255 is the largest value an unsigned
    // char holds; one more would wrap to 0.
    while (contador < 255 && existe(contador)) {
        ++contador;
        ParcelasProcessadas = static_cast<unsigned char>(contador);
    }

    // Origin, forecast letter and installment text.
    const db::Value origem = BuscaOrigemGuia(Membro);
    std::string previsao = "N";
    std::string duplicata;
    if (!DefinePrevisaoDuplicataGuia(Membro, Empresa, Revenda, Fornecedor, origem, contador, cbPfMensagem, previsao,
                                     duplicata))
        return;

    // Bank.
    const int banco = BuscaBancoCondicaoGuia(Membro);
    if (Membro.bancoObrigatorio && banco == 0) {
        Envia(cbPfMensagem, kSemBancoRetido);
        Erro = true;
        return;
    }

    // Cross reference of the payable: none, no title.
    int revendaRefCruzada = 0;
    // An origin that is null or no number goes in as -1. revendaRefCruzada is passed by reference
    // and stored with the title as the lookup leaves it.
    const int refCruzada = contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, banco,
                                                          contabilidade::OrigemNumero(origem), "CP", "LC", "S",
                                                          revendaRefCruzada, true, "P");
    // -1 comes back for a reference not found and for a session without the accounting module, so
    // neither case gets a title.
    if (refCruzada == -1) {
        Erro = true;
        return;
    }

    // Due date and history.
    const db::Value vencimento = CalculaVencimentoGuia(Membro, Empresa);
    // Coluna picks the amount's texts. For an invoice numbered 1234 of operation 567 the history
    // ends in "FISCAL(IS): 1234 OPERACAO: 567".
    const ValorGuia* valorGuia = &Membro.valores.front();
    for (const ValorGuia& v : Membro.valores)
        if (Coluna == v.coluna) valorGuia = &v;
    const std::string historico = std::string(Lado == 'S' ? valorGuia->prefixoSaida : valorGuia->prefixoEntrada) +
                                  regras::TextoInteiro(numeroNota) + " OPERACAO: " + std::to_string(FatOperacao);

    // The title.
    const db::Value entrada =
        nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(SoData(nota.Data("DTA_ENTRADA_SAIDA")));
    // The aliases for group and transaction exist in the row only with a suffix; without one both
    // are stored as null.
    const bool proprias = *Membro.sufixo != '\0';
    // Columns and parameter names are two lists in the same order; a new column needs its place in
    // both and an entry in p below.
    const std::string sql =
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, TIPO_COBRANCA, DEPARTAMENTO, "
        "BANCO, USUARIO, OPERACAO, GRUPO, TRANSACAO, ORIGEM, DTA_EMISSAO, DTA_CONTABIL, DTA_VENCIMENTO, HISTORICO, "
        "VAL_TITULO, PAGAR_RECEBER, AUTORIZACAO, REVENDA_REFCRUZADA, REFCRUZADA, PREVISAO, STATUS, "
        "DTA_ULTIMA_ALTERACAO, FATOPERACAO, EXCLUI_TITULO_NA_DEVOLUCAO, REVENDA_COMPROMISSO) values (:Empresa, "
        ":Revenda, :Titulo, :Duplicata, :Cliente, :Tipo, :TipoCobranca, :Departamento, :Banco, :Usuario, "
        ":Operacao, :Grupo, :Transacao, :Origem, :DtaEmissao, :DtaContabil, :DtaVencimento, :Historico, "
        ":ValTitulo, :PagarReceber, :Autorizacao, :RevendaRefCruzada, :RefCruzada, :Previsao, :Status, "
        ":DtaUltimaAlteracao, :FatOperacao, :ExcluiTituloNaDevolucao, :RevendaCompromisso)";
    // Titulo is the invoice number, so the titles of one invoice differ by duplicate or supplier.
    // ValTitulo is rounded as in the guard's sum, which keeps the two comparable.
    const db::Params p{{"Empresa", Empresa},
                       {"Revenda", Revenda},
                       {"Titulo", numeroNota},
                       {"Duplicata", duplicata},
                       {"Cliente", Fornecedor},
                       {"Tipo", "CP"},
                       {"TipoCobranca", "S"},
                       {"Departamento", CampoDe(nota, "DEPARTAMENTO")},
                       {"Banco", banco},
                       {"Usuario", CampoDe(nota, "USUARIO")},
                       {"Operacao", CampoDe(nota, "OPERACAO")},
                       {"Grupo", proprias ? CampoDe(fonte, "GRUPO_PROPRIO") : db::Value()},
                       {"Transacao", proprias ? CampoDe(fonte, "TRANSACAO_PROPRIA") : db::Value()},
                       {"Origem", origem},
                       {"DtaEmissao", entrada},
                       {"DtaContabil", entrada},
                       {"DtaVencimento", vencimento},
                       {"Historico", historico},
                       {"ValTitulo", Arredonda2(Valor)},
                       {"PagarReceber", "P"},
                       {"Autorizacao", "S"},
                       {"RevendaRefCruzada", revendaRefCruzada},
                       {"RefCruzada", refCruzada},
                       {"Previsao", previsao},
                       {"Status", "EM"},
                       {"DtaUltimaAlteracao", db::Value::Date(SoData(DataAtual))},
                       {"FatOperacao", FatOperacao},
                       {"ExcluiTituloNaDevolucao", "S"},
                       {"RevendaCompromisso", CampoDe(nota, "REVENDA_COMPROMISSO")}};
    // A failed insert is recorded and marks Erro instead of raising, and the return keeps a title
    // that was not written from being posted.
    try {
        Db().Execute(sql, p);
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro(std::string(Membro.nome) + ": " + e.what(), "udmIntegracaoFinanceiraServer", e.what(), sql,
                     "Erro ao gravar o título a pagar da guia de tributos.");
        return;
    }

    // Its posting, dated the invoice's entry or exit.
    if (!contabilidade::LancaTituloDaNota(cbPfMensagem, Empresa, Revenda, nota, duplicata,
                                          regras::TextoInteiro(numeroNota)))
        Erro = true;
}

}  // namespace dms
