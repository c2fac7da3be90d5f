// Cash conditions: one paid cash title ("CX") per condition, after the
// checks that the cash register is active and its day open; later daily
// balances follow a posting into a closed day.
#include <exception>
#include <string>

#include "../frame/contabilidade.h"
#include "../titulos/titulos_comum.h"
#include "caixa_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::TextoDe;
using caixa::ValorDe;

namespace {

// The condition's cash register as a number (-1 when none or not a number).
int NumeroCaixa(const CopiaMemoria& condicao) { return kdt::StrToIntDef(kdt::Trim(TextoDe(condicao, "CAIXA")), -1); }

}  // namespace

// A register with no row, or with a null flag, answers false here; LancaTituloCaixa relies on the
// day check to refuse a register that does not exist.
bool TdmIntegracaoFinanceiraServer::VerificaCaixaInativo(int Empresa, int Revenda, char /*Origem*/,
                                                         char /*TipoIntegracao*/) {
    auto inativo = Db().Query(
                           "select CAIXA_INATIVO from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda "
                           "and CAIXA = :Caixa",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Caixa", NumeroCaixa(cdsCondicoesNota)}})
                       .OptionalScalar<std::string>();
    return inativo && kdt::Trim(*inativo) == "S";
}

// Picks the day to test and passes it to VerificaDiaCaixa. A cancellation ('C') uses the current
// day, other integrations the first invoice's entry or exit date. DataLancamento and AtualizaSaldo
// are outputs that the caller goes on to use for the title and the balances.
bool TdmIntegracaoFinanceiraServer::VerificaCaixaAbertoOperacao(int Empresa, int Revenda, double& DataLancamento,
                                                                bool& AtualizaSaldo, char /*Origem*/,
                                                                char TipoIntegracao, const std::string& BancoDados) {
    DataLancamento = caixa::SoData(DataAtual);
    AtualizaSaldo = false;
    // With no register on the condition the answer is false, and DataLancamento already holds the
    // current day.
    if (!caixa::Preenchido(cdsCondicoesNota, "CAIXA")) return false;
    double data = DataLancamento;
    if (TipoIntegracao != 'C') {
        // The date is read from the first row, then the cursor goes back, because the caller may
        // be standing on another invoice.
        const std::size_t atual = cdsInformacaoNota.RecNo();
        cdsInformacaoNota.First();
        data = cdsInformacaoNota.Nulo("DTA_ENTRADA_SAIDA") ? 0
                                                           : caixa::SoData(cdsInformacaoNota.Data("DTA_ENTRADA_SAIDA"));
        cdsInformacaoNota.Posiciona(atual);
    }
    // Set before the day check, so the caller gets the tested date even when the answer is false.
    DataLancamento = data;
    return VerificaDiaCaixa(Empresa, Revenda, AtualizaSaldo, data, BancoDados, NumeroCaixa(cdsCondicoesNota));
}

// Answers whether a posting may go into the register's day. A day without a balance row counts as
// not open. AtualizaSaldo becomes true in one case, a closed day that is accepted by permission,
// and tells the caller to correct the later balances.
bool TdmIntegracaoFinanceiraServer::VerificaDiaCaixa(int Empresa, int Revenda, bool& AtualizaSaldo, double Data,
                                                     const std::string& /*BancoDados*/, int Caixa) {
    AtualizaSaldo = false;
    auto dia = Db().Query(
                       "select S.DIA_ENCERRADO, C.OPERACIONAL from FIN_SALDO_CAIXA S "
                       "join FIN_CAIXA C on C.EMPRESA = S.EMPRESA and C.REVENDA = S.REVENDA and C.CAIXA = S.CAIXA "
                       "where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CAIXA = :Caixa and "
                       "S.DTA_SALDO = :Data",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Caixa", Caixa}, {"Data", db::Value::Date(Data)}})
                   .FirstRow();
    if (!dia) return false;
    // Just "S" marks the day as closed; any other text leaves it open.
    const bool aberto = kdt::Trim((*dia)[0].AsString()) != "S";
    // A closed day can still be used when the register has OPERACIONAL "N" and the user holds
    // function 270. Without an application the user is -1, and without a general server the day
    // stays closed.
    if (!aberto && kdt::Trim((*dia)[1].AsString()) == "N") {
        TdmGeralServer* geral = dmGeralServer ? dmGeralServer : RetornadmGeralServer();
        const int usuario = Aplicacao ? Aplicacao->Usuario() : -1;
        if (geral && geral->PermissaoFuncao(usuario, 270)) {
            AtualizaSaldo = true;
            return true;
        }
    }
    return aberto;
}

// Adds Valor to the register's balances dated after Data; the row of Data itself is not touched.
// The sign comes from the caller: LancaTituloCaixa passes a payable of 150.00 as -150.00, so a
// posting on the 10th lowers the rows from the 11th onward by 150.00.
bool TdmIntegracaoFinanceiraServer::AtualizaSaldoCaixa(int Empresa, int Revenda, double Valor, double Data, int Caixa) {
    try {
        Db().Execute(
            "update FIN_SALDO_CAIXA set VAL_SALDO = coalesce(VAL_SALDO, 0) + :Valor where EMPRESA = :Empresa "
            "and REVENDA = :Revenda and CAIXA = :Caixa and DTA_SALDO > :Data",
            {{"Valor", Arredonda2(Valor)},
             {"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Caixa", Caixa},
             {"Data", db::Value::Date(Data)}});
        // Also reached when no later balance row exists, since an update of zero rows is not an
        // error.
        return true;
    } catch (const std::exception& e) {
        RegistraErro("AtualizaSaldoCaixa: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), "",
                     "Erro ao atualizar o saldo do caixa.");
        return false;
    }
}

int TdmIntegracaoFinanceiraServer::BuscaTipoDevolucaoAutomatica(int Empresa, int Revenda) {
    auto row = Db().Query(
                       "select TIPO_DEVOLUCAO_AUTOMATICA from FIN_PARAMETRO where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}})
                   .FirstRow();
    // A missing parameter row or a null column gives 1, which LancaTituloCaixa treats as an
    // ordinary posting because it compares with 2.
    if (!row || (*row)[0].IsNull()) return 1;
    return (*row)[0].AsInteger();
}

// Writes the paid cash title of the current condition and then its gate record, posting and
// balance correction. The outcome is left in Erro, which is not cleared here. The steps after the
// insert run with Erro clear, so a title on an inactive register is written but gets none of them.
void TdmIntegracaoFinanceiraServer::LancaTituloCaixa(int Empresa, int Revenda, int FatOperacao,
                                                     const std::string& BancoDados, char TipoIntegracao, char Origem,
                                                     transport::Callback* cbPfMensagem, int /*NumeroCheque*/,
                                                     bool ContabilizaTitulo, const std::string& TestaCaixaAberto) {
    db::Connection& conexao = Db();
    const CopiaMemoria& condicao = cdsCondicoesNota;
    sPvHold_back = "S";
    sPvFloor_Plan = "S";
    sPvContribuicao = "S";
    const std::string caixaTexto = kdt::Trim(TextoDe(condicao, "CAIXA"));

    // The first invoice of the operation gives the title its data; every
    // invoice gives the history its contact.
    const std::size_t linhaNota = cdsInformacaoNota.RecNo();
    cdsInformacaoNota.First();
    std::string contatos;
    for (; !cdsInformacaoNota.Eof(); cdsInformacaoNota.Next()) contatos += TextoDe(cdsInformacaoNota, "CONTATO") + " ";
    // The loop ends past the last row, where TextoDe answers an empty text, so the cursor must
    // return to the first invoice before nota is read.
    cdsInformacaoNota.First();
    // The destructor puts the caller's row back on each way out, including the early returns and
    // an exception.
    struct Reposiciona {
        CopiaMemoria& c;
        std::size_t linha;
        ~Reposiciona() { c.Posiciona(linha); }
    } reposiciona{cdsInformacaoNota, linhaNota};
    const CopiaMemoria& nota = cdsInformacaoNota;

    // 2. An inactive register is an error, but an open day still takes the title.
    if (VerificaCaixaInativo(Empresa, Revenda, Origem, TipoIntegracao)) {
        Erro = true;
        caixa::EnviaErro(cbPfMensagem, "[Erro 2638] Caixa [" + caixaTexto + "] está desativado.");
    }

    // 3. The register's day must be open.
    const bool cancelamento = TipoIntegracao == 'C';
    double dataLancamento = caixa::SoData(DataAtual);
    // This date stands when the open-day check below is skipped. With TestaCaixaAberto "N", or on
    // a cancellation, it stays the current day; otherwise it is the first invoice's date, or 0
    // when that is null.
    if (!cancelamento && kdt::Trim(TestaCaixaAberto) != "N")
        dataLancamento = nota.Nulo("DTA_ENTRADA_SAIDA") ? 0 : caixa::SoData(nota.Data("DTA_ENTRADA_SAIDA"));
    bool atualizaSaldo = false;
    std::string modalidadeOperacao;
    if (auto r = conexao
                     .Query("select MODALIDADE from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and FATOPERACAO = :FatOperacao",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}})
                     .FirstRow())
        modalidadeOperacao = kdt::Trim((*r)[0].AsString());
    // Modality "U" or TestaCaixaAberto "N" skips the check, and atualizaSaldo then stays false, so
    // step 10 has nothing to do. An operation without a header row has an empty modality and is
    // checked.
    if (modalidadeOperacao != "U" && kdt::Trim(TestaCaixaAberto) != "N") {
        double data = 0;
        if (!VerificaCaixaAbertoOperacao(Empresa, Revenda, data, atualizaSaldo, Origem, TipoIntegracao, BancoDados)) {
            Erro = true;
            caixa::EnviaErro(cbPfMensagem, "[Erro 2069] Operação que envolve Caixa. Caixa [" + caixaTexto +
                                               "] tem que estar aberto.");
            // Leaving here, before the numbering, means a closed register uses up no title number.
            return;
        }
        dataLancamento = data;
    }

    // 4.-5. Number, side, value, history and withholding base of the title.
    int titulo = 0;
    try {
        titulo = titulos::ModuloGeral(*this).BuscaProximoNumeroTran(&conexao, Empresa, Revenda, "FIN_TITULO",
                                                                    "LANCA_CAIXA", 1);
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("LancaTituloCaixa: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), "",
                     "Erro ao numerar o título de caixa.");
        return;
    }
    const int numeroCaixa = NumeroCaixa(condicao);
    std::string pagarReceber;
    double valor = 0;
    std::string historico;
    if (cancelamento) {
        // A cancellation reverses the launched title: a receivable "R" produces a payable "P", and
        // any other side produces "R".
        pagarReceber = TextoDe(cdsTitulosLancados, "PAGAR_RECEBER") != "R" ? "R" : "P";
        valor = ValorDe(cdsTitulosLancados, "VAL_TITULO");
        historico = "Ref. Cancelamento Nota(s) Fiscal(is): ";
    } else {
        pagarReceber = TextoDe(nota, "TIPO") == "E" ? "P" : "R";
        valor = ValorDe(condicao, "VAL_OPERACAO_CONDICAO");
        historico = "Ref. Nota(s) Fiscal(is): ";
    }
    // Rounded once, before the base, the title, the gate record and the balances use it, so they
    // agree to the cent.
    valor = Arredonda2(valor);
    // Each contact was added with a trailing space, which separates the last one from "Cliente: ".
    historico += contatos + "Cliente: " + TextoDe(nota, "NOME");
    // Turns the text "null" or a blank into a database null, so the column does not receive the
    // word itself.
    const db::Value origem = caixa::OrigemValor(ValidaOrigem(Empresa, Revenda, TextoDe(condicao, "ORIGEM")));

    titulos::BasePCC(*this, incide_pis_st == "S" || incide_cofins_st == "S" || incide_csll == "S", valor);

    // 6. With accounting per title, the title's cross reference: none, no title.
    int revendaRefCruzada = 0;
    int refCruzada = 0;
    if (ContabilizaTitulo) {
        // Looked up before the insert, so that a title which cannot be posted is not written. The
        // branch found along with it goes into REVENDA_REFCRUZADA.
        refCruzada = contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, numeroCaixa, -1,
                                                    contabilidade::OrigemNumero(origem), "CX", "LC", "C",
                                                    revendaRefCruzada, true, pagarReceber);
        if (refCruzada == -1) {
            Erro = true;
            return;
        }
    }

    // 7. The title.
    const std::string sql =
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, TIPO, TIPO_COBRANCA, AUTORIZACAO, STATUS, "
        "CLIENTE, OPERACAO, DEPARTAMENTO, USUARIO, CAIXA, DTA_EMISSAO, DTA_VENCIMENTO, DTA_CONTABIL, PAGAR_RECEBER, "
        "HISTORICO, VAL_TITULO, ORIGEM, BASE_PCC, DTA_ULTIMA_ALTERACAO, CONDICAO, REVENDA_REFCRUZADA, REFCRUZADA) "
        "values "
        "(:Empresa, :Revenda, :Titulo, '00', 'CX', 'C', 'S', 'PT', :Cliente, :Operacao, :Departamento, :Usuario, "
        ":Caixa, :Data, :Data, :Data, :PagarReceber, :Historico, :Valor, :Origem, :BasePcc, :DtaUltimaAlteracao, "
        ":Condicao, :RevendaRefCruzada, :RefCruzada)";
    try {
        // The title is created as paid, status "PT", and one date serves as issue, due and
        // accounting date. Without accounting per title both cross-reference columns are null
        // instead of 0.
        conexao.Execute(sql,
                        {{"Empresa", Empresa},
                         {"Revenda", Revenda},
                         {"Titulo", titulo},
                         {"Cliente", CampoDe(nota, "CLIENTE")},
                         {"Operacao", CampoDe(nota, "OPERACAO")},
                         {"Departamento", CampoDe(nota, "DEPARTAMENTO")},
                         {"Usuario", CampoDe(nota, "USUARIO")},
                         {"Caixa", CampoDe(condicao, "CAIXA")},
                         {"Data", db::Value::Date(dataLancamento)},
                         {"PagarReceber", pagarReceber},
                         {"Historico", historico},
                         {"Valor", valor},
                         {"Origem", origem},
                         {"BasePcc", Base_PCC_Titulo},
                         {"DtaUltimaAlteracao", db::Value::DateTime(DataAtual)},
                         {"Condicao", CampoDe(condicao, "CONDICAO")},
                         {"RevendaRefCruzada", ContabilizaTitulo ? db::Value::Integer(revendaRefCruzada) : db::Value()},
                         {"RefCruzada", ContabilizaTitulo ? db::Value::Integer(refCruzada) : db::Value()}});
    } catch (const std::exception& e) {
        // There is no return here: the remaining steps test Erro and skip themselves.
        Erro = true;
        RegistraErro("LancaTituloCaixa: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), sql,
                     "Erro ao gravar o título de caixa.");
    }

    // 8. An outgoing invoice's cash is recorded at the gate.
    if (!Erro && TextoDe(nota, "TIPO") == "S") {
        try {
            // The title number and the rounded value tie the gate record to the title just
            // written. A failure sets Erro, which holds back the posting and the balances; the
            // title is not deleted here.
            GravaPortaria(Empresa, Revenda, titulo, FatOperacao, CampoDe(nota, "CLIENTE").AsInt64(),
                          static_cast<int>(ValorDe(nota, "DEPARTAMENTO")), "00", "", "CX", "N", valor, 0);
        } catch (const std::exception& e) {
            Erro = true;
            RegistraErro("LancaTituloCaixa: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), "",
                         "Erro ao gravar a portaria do título de caixa.");
        }
    }

    // 9. Its posting, as a return when the branch returns automatically by kind 2.
    if (ContabilizaTitulo && !Erro) {
        // The same operation is passed twice, since a cash title is posted under the operation
        // that created it. Kind 2 posts as "AD", while 1 and the other kinds post as "L".
        const int operacao = caixa::CampoDe(nota, "OPERACAO").AsInteger();
        if (!contabilidade::LancaContabilidade(
                cbPfMensagem, BuscaTipoDevolucaoAutomatica(Empresa, Revenda) == 2 ? "AD" : "L", Empresa, Revenda,
                operacao, operacao, caixa::CampoDe(nota, "USUARIO").AsInteger(), "0", "", 0, ""))
            Erro = true;
    }

    // 10. A posting into a closed day moves the later daily balances.
    if (atualizaSaldo && !Erro &&
        !AtualizaSaldoCaixa(Empresa, Revenda, pagarReceber == "P" ? -valor : valor, dataLancamento, numeroCaixa))
        Erro = true;
}

}  // namespace dms
