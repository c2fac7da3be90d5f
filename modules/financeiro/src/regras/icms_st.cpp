// ICMS-ST guide payables of an invoice: the difference of ICMS-ST that the
// sender of an entry invoice did not highlight, or the ICMS-ST withheld on an
// outgoing (or transfer) invoice, becomes a payable ("CP") to the supplier the
// state's registry names for its guide titles.
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "../caixa/caixa_comum.h"
#include "../frame/contabilidade.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"
#include "regras_comum.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::SoData;
using caixa::TextoDe;

namespace {

// The guide rows of a kind: the invoices of the operation with the kind's
// amount, condition and origin, the suppliers of the branch's and of the
// customer's state, the condition's due-date base and the branch's forecast
// duplicate. The kind only chooses among constant column names: the entry
// invoice's ICMS-ST not highlighted by its sender, or the outgoing invoice's
// withheld ICMS-ST.
std::string GuiaSql(char tipoGuia) {
    // Only 'E' picks the entry columns; any other kind falls to the outgoing ones, so callers must
    // settle the kind first. The names are formatted into the text because a column cannot be a
    // bound parameter, while the values stay bound.
    const bool entrada = tipoGuia == 'E';
    const char* condicao = entrada ? "COND_PAGTO_ICMSST_DF_GNRE" : "COND_PAGTO_ICMSST_ND_GNRE";
    const char* origem = entrada ? "ORIGEM_ICMSST_DF_GNRE" : "ORIGEM_PAGTO_ICMSST_ND_GNRE";
    const char* valor = entrada ? "VALORST_NAO_DESTACADO" : "VAL_ICMS_RETIDO";
    // The aliases CONDICAO, ORIGEM and VAL_ICMSST give both kinds the same row shape, so the title
    // code reads them without knowing the kind. The inner join on the condition drops the row when
    // the branch has no registered condition for the kind, and then no title comes out. The states
    // are left joined: an unregistered state keeps the row, with a null CLIENTE_REVENDA or a
    // CLIENTE of 0.
    return fmt::format(R"(select C.DTA_ENTRADA_SAIDA, C.USUARIO, C.OPERACAO, C.NUMERO_NOTA_FISCAL,
 C.DEPARTAMENTO, FIN.{0} as CONDICAO, FIN.{1} as ORIGEM,
 coalesce(C.{2}, 0) as VAL_ICMSST, ER.FORNEC_TIT_ICMSST_NAO_DECLAR as CLIENTE_REVENDA,
 coalesce(EC.FORNEC_TIT_ICMSST_NAO_DECLAR, 0) as CLIENTE, CP.DTA_BASE_PAGAMENTO, FIN.DUPLICATA_PREVISAO
from FIN_PARAMETRO FIN
 inner join FAT_MOVIMENTO_CAPA C on C.EMPRESA = FIN.EMPRESA and C.REVENDA = FIN.REVENDA
 inner join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = C.EMPRESA and CP.CONDICAO = FIN.{0}
 left join GER_ESTADO ER on ER.UF = :UFRevenda
 left join GER_ESTADO EC on EC.UF = C.UF_CLIENTE
where FIN.EMPRESA = :Empresa and FIN.REVENDA = :Revenda and FIN.CALCGERA_TIT_ICMSST_NAO_DESTAC = 'S'
 and C.FATOPERACAO = :FatOperacao and coalesce(C.{2}, 0) > 0
order by C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR)",
                       condicao, origem, valor);
}

constexpr const char* kMensagemSemOrigem =
    "É necessário informar uma origem no campo [Origem ICMS ST / NF Saída], da aba [Geração de Títulos de ICMS ST] "
    "nos parâmetros do Financeiro";

}  // namespace

// Settles the kind of guide from the invoice's type and subtype, loads the guide rows into
// cdsInformacaoSTDif and lets GeraTituloICMSST write a title from each current row.
// cdsInformacaoNota must already hold the invoice. The work runs on Db(), not on the connection
// passed in. An invoice that calls for no guide returns quietly, with Erro untouched.
void TdmIntegracaoFinanceiraServer::GeraTitulosICMSST(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                                      db::Connection* /*Conexao*/, const std::string& BancoDados,
                                                      int FatOperacao) {
    cdsInformacaoNota.First();
    const std::string tipo = kdt::Trim(TextoDe(cdsInformacaoNota, "TIPO"));
    const std::string subtipo = kdt::Trim(TextoDe(cdsInformacaoNota, "SUBTIPO_TRANSACAO"));

    // 1. The kind.
    char tipoGuia = '\0';
    if (tipo == "E" && subtipo == "N") {
        tipoGuia = 'E';
    } else {
        // The branch parameter decides only for outgoing transfers, and no value counts as "N".
        // Type "S" with subtype "T" gives a guide when the parameter is "S" and none when it is
        // "N"; type "E" with any subtype but "N" also ends here without a kind.
        const std::string transferencia =
            kdt::Trim(Db().Query("select GERA_TITULO_TRANSF_ICMS_ST from FIN_PARAMETRO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}})
                          .OptionalScalar<std::string>()
                          .value_or("N"));
        if (tipo == "S" && (subtipo == "N" || (subtipo == "T" && transferencia == "S"))) tipoGuia = 'S';
    }
    if (tipoGuia == '\0') return;

    // 2. The guide rows.
    const std::string ufRevenda = Aplicacao ? kdt::Trim(Aplicacao->UFRevenda()) : std::string();
    // The rows go into a member because GeraTituloICMSST reads supplier, condition and origin from
    // its current row; only the amount is passed along. Moving or reopening this copy inside that
    // method would break the loop below.
    cdsInformacaoSTDif.Abre(
        Db(), GuiaSql(tipoGuia),
        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}, {"UFRevenda", ufRevenda}});

    // 3. One title per row, whatever became of the previous one.
    for (cdsInformacaoSTDif.First(); !cdsInformacaoSTDif.Eof(); cdsInformacaoSTDif.Next()) {
        const double valor = cdsInformacaoSTDif.Valor("VAL_ICMSST");
        if (valor > 0) GeraTituloICMSST(Empresa, Revenda, tipoGuia, cbPfMensagem, valor, BancoDados, FatOperacao);
    }
}

// Replaces whatever cdsCondicaoDias held. The rows come sorted by days, which is what lets the
// caller take the first one as the shortest term.
void TdmIntegracaoFinanceiraServer::CarregaDiasCondicaoICMSST(int Empresa, const db::Value& Condicao) {
    regras::AbreDiasCondicao(cdsCondicaoDias, Db(), Empresa, Condicao);
}

// Of several banks tied to the condition the lowest code wins, so the choice is stable between
// runs. Company and branch come from the session, not from the title's arguments. A result of 0
// means no bank: the caller turns it into -1 for the cross reference and into null in the title.
int TdmIntegracaoFinanceiraServer::BuscaBancoCondicaoICMSST(const db::Value& Condicao) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    return Db()
        .Query(
            "select min(BANCO) from FAT_REF_CONDICAO_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CONDICAO = :Condicao",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Condicao", Condicao}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Writes one payable from the current row of cdsInformacaoSTDif and the invoice in
// cdsInformacaoNota, so both must be open and positioned. Everything that can refuse the title
// comes before the insert, and the posting comes after it. Nothing is returned: the caller learns
// of a failure through Erro.
void TdmIntegracaoFinanceiraServer::GeraTituloICMSST(int Empresa, int Revenda, char Tipo,
                                                     transport::Callback* cbPfMensagem, double Valor,
                                                     const std::string& /*BancoDados*/, int FatOperacao) {
    db::Connection& conexao = Db();
    const CopiaMemoria& guia = cdsInformacaoSTDif;
    const CopiaMemoria& nota = cdsInformacaoNota;
    const db::Value numeroNota = CampoDe(nota, "NUMERO_NOTA_FISCAL");

    // 1. The accounting goes through the session's accounting-integration
    //    module (steps 10 and 12).

    // 2. The supplier.
    db::Value fornecedor = CampoDe(guia, "CLIENTE_REVENDA");
    if (Tipo == 'S' && caixa::Positivo(guia, "CLIENTE")) fornecedor = guia.Campo("CLIENTE");

    // 3. The duplicate counter, past the duplicates this invoice already has
    //    for the supplier.
    auto existe = [&](const std::string& duplicata, const db::Value* cliente) {
        return caixa::ExistePagar(conexao, Empresa, Revenda, numeroNota, duplicata, cliente);
    };
    // ParcelasProcessadas is a member and is not reset here, so the search starts where earlier
    // work left it. Starting at 1, with duplicates 1 and 2 already there for this supplier, it
    // stops at 3. A second guide row of the same invoice and supplier thus steps past a number the
    // first one took. The limit of 255 keeps the loop finite.
    while (ParcelasProcessadas < 255 && existe(PreencheZerosEsquerda(ParcelasProcessadas, 2), &fornecedor))
        ++ParcelasProcessadas;
    const std::string contador = PreencheZerosEsquerda(ParcelasProcessadas, 2);

    // 4. The origin: the kind's, else the invoice's.
    db::Value origem = CampoDe(guia, "ORIGEM");
    // This fallback must precede the forecast test and the cross reference, which both depend on
    // the final origin.
    if (origem.IsNull()) origem = CampoDe(nota, "ORIGEM");

    // 5. Forecast.
    bool previsao = true;
    // Without any origin the title stays a forecast. With one, both the supplier and the origin
    // must answer "S"; a single other answer makes it a firm title with letter "N" and the counter
    // as duplicate.
    if (!origem.IsNull())
        previsao = BuscaTituloPrevisaoCliente(regras::TextoInteiro(fornecedor)) == "S" &&
                   BuscaGerarPrevisaoOrigem(Empresa, Revenda, origem.AsString()) == "S";

    // 6./7. Forecast letter and duplicate.
    std::string letra = "N";
    std::string duplicata = contador;
    if (previsao) {
        const std::string duplicataPrevisao = kdt::Trim(TextoDe(guia, "DUPLICATA_PREVISAO"));
        const std::string previsaoNota = kdt::Trim(TextoDe(nota, "PREVISAO"));
        // A forecast title takes its letter from the invoice, so without one it is refused before
        // anything is written.
        if (previsaoNota.empty()) {
            caixa::EnviaErro(cbPfMensagem, kMensagemSemOrigem);
            Erro = true;
            return;
        }
        letra = previsaoNota.substr(0, 1);
        // The forecast duplicate as stored ("PV"), unless a payable of the
        // invoice already has it.
        if (ParcelasProcessadas < 2 && !duplicataPrevisao.empty() && kdt::UpperCase(duplicataPrevisao) != "NN" &&
            !existe(duplicataPrevisao, nullptr))
            duplicata = duplicataPrevisao;
    }

    // 8. Due date: the condition's first day count after its base date.
    const db::Value condicao = CampoDe(guia, "CONDICAO");
    CarregaDiasCondicaoICMSST(Empresa, condicao);
    cdsCondicaoDias.First();
    // With terms of 10, 20 and 30 days only the 10 counts, as the guide is a single title. A
    // condition without days falls due on the base date itself.
    const int dias = cdsCondicaoDias.IsEmpty() ? 0 : cdsCondicaoDias.Inteiro("QUANTIDADE_DIAS");
    const std::string base = kdt::Trim(TextoDe(guia, "DTA_BASE_PAGAMENTO"));
    double dataBase = 0;
    // "P" counts from the processing date, "E" from the invoice's entry or exit, and any other
    // code from the document date.
    if (base == "P")
        dataBase = Aplicacao ? Aplicacao->DataProcessamento() : DataAtual;
    else if (base == "E")
        dataBase = nota.Nulo("DTA_ENTRADA_SAIDA") ? 0 : nota.Data("DTA_ENTRADA_SAIDA");
    else
        dataBase = nota.Nulo("DTA_DOCUMENTO") ? 0 : nota.Data("DTA_DOCUMENTO");
    // Dates are day numbers, so a base of 45000 with 10 days gives 45010.
    const double vencimento = SoData(dataBase) + dias;

    // 9. History and bank.
    std::string historico = Tipo == 'E' ? "LANCAMENTO REF. A DIF. DE VALOR DE ICMS ST DA(S) NOTA(S) FISCAL(IS) : "
                                        : "LANCAMENTO REF. AO VALOR DE ICMS ST DA(S) NOTA(S) FISCAL(IS) : ";
    historico += regras::TextoInteiro(numeroNota) + " OPERACAO: " + std::to_string(FatOperacao);
    const int banco = BuscaBancoCondicaoICMSST(condicao);

    // 10. Cross reference of the payable: none, no title.
    int revendaRefCruzada = 0;
    // The call also fills revendaRefCruzada, and the title stores both values as a pair. Looking
    // it up before the insert ensures that no title is written without its cross reference.
    const int refCruzada =
        contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, banco != 0 ? banco : -1,
                                       contabilidade::OrigemNumero(origem), "CP", "LC", "S", revendaRefCruzada, true,
                                       "P");
    if (refCruzada == -1) {
        Erro = true;
        return;
    }

    // 11. The title.
    const db::Value entrada =
        nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(nota.Data("DTA_ENTRADA_SAIDA"));
    const std::string sql =
        "insert into FIN_TITULO (EMPRESA, REVENDA, FATOPERACAO, TIPO, TIPO_COBRANCA, AUTORIZACAO, STATUS, "
        "REVENDA_COMPROMISSO, TITULO, DUPLICATA, CLIENTE, OPERACAO, DEPARTAMENTO, USUARIO, DTA_EMISSAO, "
        "DTA_CONTABIL, DTA_VENCIMENTO, PAGAR_RECEBER, HISTORICO, VAL_TITULO, BANCO, PREVISAO, ORIGEM, "
        "DTA_ULTIMA_ALTERACAO, REVENDA_REFCRUZADA, REFCRUZADA) values (:Empresa, :Revenda, :FatOperacao, 'CP', 'S', "
        "'S', 'EM', :RevendaCompromisso, :Titulo, :Duplicata, :Cliente, :Operacao, :Departamento, :Usuario, "
        ":DtaEmissao, :DtaContabil, :DtaVencimento, 'P', :Historico, :ValTitulo, :Banco, :Previsao, :Origem, "
        ":DtaUltimaAlteracao, :RevendaRefCruzada, :RefCruzada)";
    // Emission and accounting dates share the invoice's entry or exit date and are both null when
    // it has none. The bank is null rather than 0 when none was found.
    const db::Params p{{"Empresa", Empresa},
                       {"Revenda", Revenda},
                       {"FatOperacao", FatOperacao},
                       {"RevendaCompromisso", CampoDe(nota, "REVENDA_COMPROMISSO")},
                       {"Titulo", numeroNota},
                       {"Duplicata", duplicata},
                       {"Cliente", fornecedor},
                       {"Operacao", CampoDe(nota, "OPERACAO")},
                       {"Departamento", CampoDe(nota, "DEPARTAMENTO")},
                       {"Usuario", CampoDe(nota, "USUARIO")},
                       {"DtaEmissao", entrada},
                       {"DtaContabil", entrada},
                       {"DtaVencimento", db::Value::Date(vencimento)},
                       {"Historico", historico},
                       {"ValTitulo", Arredonda2(Valor)},
                       {"Banco", banco != 0 ? db::Value::Integer(banco) : db::Value()},
                       {"Previsao", letra},
                       {"Origem", origem},
                       {"DtaUltimaAlteracao", db::Value::DateTime(DataAtual)},
                       {"RevendaRefCruzada", revendaRefCruzada},
                       {"RefCruzada", refCruzada}};
    try {
        conexao.Execute(sql, p);
    } catch (const std::exception& e) {
        // The exception ends here, so the caller's loop goes on to the next guide row. Returning
        // also skips the posting, which needs a stored title.
        Erro = true;
        RegistraErro("GeraTituloICMSST: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), sql,
                     "Erro ao gravar o título de ICMS ST.");
        return;
    }

    // 12. Its posting, dated the invoice's entry or exit.
    if (!contabilidade::LancaTituloDaNota(cbPfMensagem, Empresa, Revenda, nota, duplicata,
                                          regras::TextoInteiro(numeroNota)))
        Erro = true;
}

}  // namespace dms
