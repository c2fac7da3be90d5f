// The second finance module's frame: its providers (registries, the origin
// lists per title type, title lookups and the client's own statements), the
// utility package's message object it hands to the cross-reference lookup,
// and FechaSds.
#include "dms/financeiro2_server.h"

#include <memory>
#include <mutex>
#include <vector>

#include "callback_mensagem.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/dataset.h"

namespace dms {

namespace financeiro2 {

namespace {

// The static is built on the first call, so it does not depend on the order in which globals are
// initialised. It is returned by reference because CriaCallbackMensagem both tests and fills it.
// Hold Trava() around every use.
std::unique_ptr<kdt::TMessageCallback>& Objeto() {
    static std::unique_ptr<kdt::TMessageCallback> objeto;
    return objeto;
}

std::mutex& Trava() {
    static std::mutex trava;
    return trava;
}

}  // namespace

// OnBound calls this for each module that is bound, and only a call that finds the holder empty
// creates the object. Test and assignment share one lock: otherwise two sessions binding together
// could both create one, and the second would destroy an object whose pointer was already handed
// out.
void CriaCallbackMensagem() {
    std::lock_guard<std::mutex> lock(Trava());
    // The hooks are looked up again for each line logged, not captured here. If creation throws,
    // the holder stays empty and the next bind tries again.
    if (!Objeto())
        Objeto() = kdt::TMessageCallback::CreateCallback(
            [](const std::string& linha) { GetAplicacaoHooks().WriteLogLine(linha); });
}

// The pointer is borrowed and the process-wide holder keeps ownership, so callers must not delete
// it. The lock covers reading the pointer only; calls made through it afterwards are not
// serialised here.
transport::Callback* CallbackMensagem() {
    std::lock_guard<std::mutex> lock(Trava());
    return Objeto().get();
}

}  // namespace financeiro2

namespace {

// The columns every origin list answers.
constexpr const char* kColunasOrigem = "O.origem, O.des_origem, O.tipo_origem, O.solicita_aprovacao_origem";

// Opens the where clause, so it must follow the last join, and whatever is appended after it must
// start with " and". The null test is needed because = 'N' alone would drop origins whose flag was
// never filled.
constexpr const char* kDaRevenda =
    " where O.EMPRESA = :EMPRESA and O.REVENDA = :REVENDA and (O.inativo_consultas is null or "
    "O.inativo_consultas = 'N')";
// Only branches that keep accounting.
constexpr const char* kComContabilidade =
    " and exists (select 1 from GER_REVENDA V where V.EMPRESA = O.EMPRESA and V.REVENDA = O.REVENDA and "
    "(V.NAO_USA_CONTABILIDADE is null or V.NAO_USA_CONTABILIDADE = 'N'))";

// A: origins with a cross reference of the type.
std::string FonteA(const std::string& tipo, const std::string& colunas, bool soContabil) {
    // tipo is pasted in as an SQL expression, so the caller passes either a parameter (:TIPO) or a
    // literal with its own quotes ('BC'). The distinct folds an origin with three cross references
    // of the type into one row.
    return "select distinct " + colunas +
           " from FIN_ORIGEM O join FIN_REFCRUZADA R on R.EMPRESA = O.EMPRESA and R.REVENDA = O.REVENDA and "
           "R.ORIGEM = O.ORIGEM" +
           kDaRevenda + " and R.tipo = " + tipo + (soContabil ? kComContabilidade : "");
}

// B: origins with an accounting reference, by title type (or the condition given).
std::string FonteB(const std::string& condicao, const std::string& colunas, bool soContabil,
                   const std::string& extra = {}) {
    // condicao is a whole predicate, which lets the ND list filter on F.operacao instead of the
    // title type. extra goes at the very end and must bring its own leading " and".
    return "select distinct " + colunas +
           " from FIN_ORIGEM O join GER_REFERENCIA_FATOS F on F.EMPRESA = O.EMPRESA and F.REVENDA = O.REVENDA and "
           "F.ORIGEM = O.ORIGEM" +
           kDaRevenda + " and " + condicao + (soContabil ? kComContabilidade : "") + extra;
}

// C: a branch without accounting lists the origins of the usage.
std::string FonteC(const std::string& utilizacao, const std::string& colunas) {
    // Unlike tipo in FonteA, utilizacao comes bare and is quoted here: P becomes U.UTILIZACAO =
    // 'P'. The test for 'S' excludes the branches kComContabilidade accepts (null or 'N'), so for
    // one branch this source and the accounting ones never both give rows.
    return "select distinct " + colunas +
           " from FIN_ORIGEM O join FIN_UTILIZACAO_ORIGEM U on U.EMPRESA = O.EMPRESA and U.REVENDA = O.REVENDA and "
           "U.ORIGEM = O.ORIGEM" +
           kDaRevenda + " and U.UTILIZACAO = '" + utilizacao +
           "' and exists (select 1 from GER_REVENDA V where V.EMPRESA = O.EMPRESA and V.REVENDA = O.REVENDA and "
           "V.NAO_USA_CONTABILIDADE = 'S')";
}

// Sources A and B of a type, ordered by the description.
std::string OrigensAB(const std::string& tipo) {
    // Both halves select the same columns, so union shows an origin found by both only once. The
    // order is by position, 2 being des_origem, since the alias O is not visible outside the
    // halves.
    return FonteA(tipo, kColunasOrigem, false) + " union " +
           FonteB("F.tipo_titulo = " + tipo, kColunasOrigem, false) + " order by 2";
}

// Sources A', C and B' of a type, with the extra column and B's own condition.
std::string OrigensACB(const std::string& tipo, const std::string& utilizacao, const std::string& extra = {},
                       const std::string& condicaoB = {}) {
    // extra is a column name without alias: gerar_pedido_empenho adds ", O.gerar_pedido_empenho".
    // It goes last so that des_origem stays at position 2, and all three sources get the same list
    // because union needs matching columns.
    const std::string colunas = std::string(kColunasOrigem) + (extra.empty() ? "" : ", O." + extra);
    // condicaoB narrows the last source only; an origin that A' or C yields is listed whatever
    // that condition says.
    return FonteA(tipo, colunas, true) + " union " + FonteC(utilizacao, colunas) + " union " +
           FonteB("F.tipo_titulo = " + tipo, colunas, true, condicaoB) + " order by 2";
}

std::string DaEmpresaRevenda(const std::string& tabela, const std::string& resto = {}) {
    // resto is appended as it stands, so it must start with a space and carry any further
    // condition before its order by.
    return "select * from " + tabela + " where EMPRESA = :EMPRESA and REVENDA = :REVENDA" + resto;
}

std::vector<ProviderRow> Provedores() {
    const std::string caixas = DaEmpresaRevenda("FIN_CAIXA", " order by CAIXA");
    const std::string origens = DaEmpresaRevenda("FIN_ORIGEM", " order by ORIGEM");
    const std::string lctoCaixa =
        DaEmpresaRevenda("FIN_TITULO", " and DTA_CONTABIL = :DTCONTABIL and TIPO = 'CX' order by DTA_CONTABIL, TITULO");
    const std::string contaValor =
        "O.origem, O.conta_valor, O.des_origem, O.tipo_origem, O.solicita_aprovacao_origem";
    // The CX list takes the account from the reference here and from the origin in contaValor,
    // under the same column name. The account sits second, which moves des_origem to third, hence
    // that list's order by 3. Union compares whole rows: an origin with account 100 of its own and
    // 200 in its reference appears twice, with 100 in both once.
    const std::string contaReferencia =
        "O.origem, F.conta as conta_valor, O.des_origem, O.tipo_origem, O.solicita_aprovacao_origem";
    // Among the dspOrigemRef lists, only dspOrigemRef itself binds the type, so it needs TIPO
    // besides EMPRESA and REVENDA; the others have theirs fixed in the text.
    std::vector<ProviderRow> p{
        {"dspRefCruzada", "",
         "select * from FIN_REFCRUZADA where EMPRESA = :Empresa and REVENDA = :Revenda order by EMPRESA, REVENDA, "
         "REFCRUZADA",
         kClientStatement},
        {"dspCaixa", "", "select * from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspBanco", "", "select * from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspSaldoCaixaDia", "", DaEmpresaRevenda("FIN_SALDO_CAIXA", " and CAIXA = :CAIXA and DTA_SALDO = :DTASALDO"),
         kClientStatement},
        {"dspLctoCaixa", "", lctoCaixa, kClientStatement},
        {"dspLctoCaixa1", "", lctoCaixa, kClientStatement},
        {"dspFechCaixa", "", caixas, kClientStatement},
        {"dspConCaixa", "", caixas},
        {"dspConTitulo", "",
         DaEmpresaRevenda("FIN_TITULO", " and TITULO = :TITULO and DUPLICATA = :DUPLICATA and TIPO = :TIPO"),
         kClientStatement},
        {"dspConTituloFabrica", "",
         DaEmpresaRevenda("FIN_TITULO",
                          " and TITULO = :TITULO and DUPLICATA = :DUPLICATA and TIPO = :TIPO and CLIENTE = :CLIENTE"),
         kClientStatement},
        {"dspConsulta", "", "select EMPRESA from GER_EMPRESA where EMPRESA = -1", kClientStatement},
        {"dspNotasFA3", "", "select EMPRESA from VWB_NOTAS_FA3 where EMPRESA = -1",
         kClientStatement | kQuotedNames | kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"}},
        {"dspOrigemPagamento", "", origens},
        {"dspOrigemPagamento2", "", origens},
        {"dspGrupo", "", DaEmpresaRevenda("FIN_GRUPO", " order by GRUPO")},
        {"dspTransacao", "", DaEmpresaRevenda("FIN_TRANSACAO", " order by TRANSACAO")},
        {"dspNomeCliente", "", "select NOME from FAT_CLIENTE where CLIENTE = :Cliente"},
        {"dspMotivo", "",
         "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO_MOTIVO = 'F' order by "
         "MOTIVO"},
        {"dspRefAltCli", "", "select * from FIN_REF_ALT_CLIENTE where EMPRESA = :Empresa and REVENDA = :Revenda",
         kClientStatement},
        {"dspOrigemRef", "", OrigensAB(":TIPO")},
        {"dspOrigemRefBC", "", OrigensAB("'BC'")},
        {"dspOrigemRefAD", "", OrigensAB("'AD'")},
        {"dspOrigemRefND", "",
         FonteA("'ND'", kColunasOrigem, false) + " union " + FonteB("F.operacao = 'DESPESA'", kColunasOrigem, false) +
             " order by 2"},
        {"dspOrigemRefCX", "",
         FonteA("'CX'", contaValor, false) + " union " + FonteB("F.tipo_titulo = 'CX'", contaReferencia, false) +
             " order by 3"},
        {"dspOrigemRefCP", "", OrigensACB("'CP'", "P")},
        {"dspOrigemRefCR", "", OrigensACB("'CR'", "R")},
        {"dspOrigemRefCT", "", OrigensACB("'CT'", "D")},
        {"dspOrigemRefCH", "", OrigensACB("'CH'", "H", "utiliza_analise_credital")},
        {"dspOrigemRefCPInsert", "",
         OrigensACB("'CP'", "P", "gerar_pedido_empenho", " and O.permite_inclusao_manual = 'S'")},
        {"dspOrigemRefCRInsert", "", OrigensACB("'CR'", "R", "", " and O.permite_inclusao_manual = 'S'")},
        // The boletim's second list keeps the provider name the client opens.
        {"dpsBoletimDiarioB", "sdsBoletimDiarioB", "", kClientStatement},
    };
    // These providers have no statement of their own and depend on the one the client sends. A
    // name added here must not also stand in the list above, or it would be registered twice.
    for (const char* provider :
         {"dspAux", "dspPagamento", "dspAplicacao", "dspRelato", "dspAuxiliar", "dspHistoricoTitulo",
          "dspBoletimDiario", "dspAuxCH", "dspTransfereTituloCH", "dspTransfereTituloSTP", "dspTransfereTituloAD",
          "dspAuxAD", "dspAuxiliarAD", "dspAuxCT", "dspAuxCP", "dspCategoriaCP", "dspCategoriaCR", "dspAuxCR",
          "dspReintegraFin"})
        p.push_back({provider, "", "", kClientStatement});
    return p;
}

}  // namespace

const ModuleDescription& TdmFinanceiro2Server::Description() {
    // Built once, on the first call, and shared by all instances of the module, so nothing
    // belonging to a single session may go in here.
    static const ModuleDescription description{
        .moduleClass = "TdmFinanceiro2Server",
        .serverClass = "DSServerClassDMFinanceiro2",
        .beforeOpen = BeforeOpenForm::B,
        .providers = Provedores(),
        .dataSets = {{"sdsBuscaTitulosCliente", ""}, {"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}},
    };
    return description;
}

// Once this has run, CallbackMensagem() no longer returns nullptr. Binding further modules leaves
// the existing object in place.
void TdmFinanceiro2Server::OnBound() { financeiro2::CriaCallbackMensagem(); }

void TdmFinanceiro2Server::FechaSds(const std::string& pNomeSds) {
    // The pointer is tested before Active(), so a name that finds no dataset ends here quietly. A
    // dataset already closed is skipped too, which makes repeated calls harmless.
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

}  // namespace dms
