// Automatic devolution of receivable titles: the value of a term return
// condition is spread over the open receivables of the returned sale, title
// by title, the trade-in advance settling what it can first. Only records are
// prepared here (the return driver writes them); the payments of the sale's
// aggregated-discount titles are reversed at once, with their cross
// reference, and posted.
#include <cmath>
#include <string>
#include <vector>

#include "../cancelamento/cancelamento_comum.h"
#include "../devolucao/devolucao_comum.h"
#include "../frame/contabilidade.h"
#include "../titulos/titulos_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_devolucao.h"
#include "kdt/strings.h"

namespace dms {

namespace {

constexpr double kTolerancia = 0.001;
// The amount to spread once it is used up.
constexpr double kUsado = 9999;

bool Maior(double a, double b) { return a - b > kTolerancia; }
bool Menor(double a, double b) { return b - a > kTolerancia; }
bool Igual(double a, double b) { return std::fabs(a - b) <= kTolerancia; }

// The returned sale C (issued), its conditions OC/CP other than those of
// operation type "S", and its invoice number as its vehicle lines, or else
// its item lines, give it.
constexpr const char* kVenda =
    " from FAT_MOVIMENTO_CAPA C"
    " join FAT_OPERACAO_CONDICAO OC on OC.EMPRESA = C.EMPRESA and OC.REVENDA = C.REVENDA and"
    " OC.OPERACAO = C.FATOPERACAO and (OC.TIPO_OPERACAO is null or OC.TIPO_OPERACAO <> 'S')"
    " join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = OC.EMPRESA and CP.CONDICAO = OC.CONDICAO";
constexpr const char* kNumeroNota =
    "coalesce((select max(V.NUMERO_NOTA_FISCAL) from FAT_MOVIMENTO_VEICULO V where V.EMPRESA = C.EMPRESA and"
    " V.REVENDA = C.REVENDA and V.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and"
    " V.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and V.TIPO_TRANSACAO = C.TIPO_TRANSACAO and"
    " V.CONTADOR = C.CONTADOR),"
    " (select max(I.NUMERO_NOTA_FISCAL) from FAT_MOVIMENTO_ITEM I where I.EMPRESA = C.EMPRESA and"
    " I.REVENDA = C.REVENDA and I.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and"
    " I.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and I.TIPO_TRANSACAO = C.TIPO_TRANSACAO and"
    " I.CONTADOR = C.CONTADOR))";
constexpr const char* kFiltroVenda =
    " where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao and C.STATUS = 'F'";

std::string Colunas(const std::string& t) {
    const std::string saldo = devolucao::SaldoAberto(t, true);
    return "select " + t + ".EMPRESA, " + t + ".REVENDA, " + t + ".TITULO, " + t + ".DUPLICATA, " + t + ".CLIENTE, " +
           t + ".TIPO, " + t + ".DEPARTAMENTO, " + t +
           ".TIPO_COBRANCA, OC.CONDICAO, CP.DES_CONDICAO, OC.VAL_OPERACAO_CONDICAO as VALOR_CONDICAO, " + saldo +
           " as VALOR_DEVOLVER, " + t + ".STATUS, " + t + ".CAIXA, " + t + ".BANCO, " + t + ".ORIGEM, " + t +
           ".OPERACAO";
}

// The candidates: the sale's titles whose own condition is a term condition
// of the sale ("F", "N"), and the receivables that replaced an advance of
// the sale's finance operation when the sale has an advance condition "B".
std::string Candidatos(bool decrescente) {
    return Colunas("T") + kVenda +
           " join FIN_TITULO T on T.EMPRESA = C.EMPRESA and T.REVENDA = C.REVENDA and T.OPERACAO = C.OPERACAO and"
           " T.CONDICAO = OC.CONDICAO" +
           kFiltroVenda +
           " and CP.TIPO_PAGTO in ('F', 'N') and coalesce(T.STATUS, '') <> 'CA' and"
           " T.ORIGEM_FORMULA_CUSTEIO is null and T.TITULO = " +
           kNumeroNota + " union " + Colunas("R") + kVenda +
           " join FIN_TITULO A on A.EMPRESA = C.EMPRESA and A.REVENDA = C.REVENDA and A.OPERACAO = C.OPERACAO and"
           " A.TIPO = 'AD' and coalesce(A.STATUS, '') <> 'CA'"
           " join FIN_TITULO R on R.EMPRESA = A.EMPRESA and R.REVENDA = A.REVENDA and R.CLIENTE = A.CLIENTE and"
           " R.PROPOSTA = A.PROPOSTA and R.TIPO = 'CR' and coalesce(R.STATUS, '') <> 'CA'" +
           kFiltroVenda + " and CP.TIPO_PAGTO = 'B' and R.TITULO = " + kNumeroNota +
           (decrescente ? " order by 6, 3, 4 desc" : " order by 6, 3, 4");
}

template <class A, class B>
bool MesmoTitulo(const A& a, const B& b) {
    return a.Empresa == b.Empresa && a.Revenda == b.Revenda && a.Titulo == b.Titulo && a.Duplicata == b.Duplicata &&
           a.Cliente == b.Cliente && a.Tipo == b.Tipo;
}

// The key of the title of a candidate row.
void ChaveDaLinha(TTituloOrigem& t, const db::Row& r) {
    t.Empresa = r["EMPRESA"].AsInteger();
    t.Revenda = r["REVENDA"].AsInteger();
    t.Titulo = static_cast<int>(r["TITULO"].AsInt64());
    t.Duplicata = r["DUPLICATA"].AsString();
    t.Cliente = r["CLIENTE"].AsInt64();
    t.Tipo = kdt::Trim(r["TIPO"].AsString());
}

db::Params ChaveTitulo(int empresa, int revenda, const std::string& tipo, const std::string& titulo, long long cliente,
                       const std::string& duplicata) {
    return {{"Empresa", empresa},
            {"Revenda", revenda},
            {"Titulo", static_cast<long long>(kdt::StrToInt64Def(kdt::Trim(titulo), 0))},
            {"Duplicata", titulos::Duplicata(kdt::Trim(duplicata))},
            {"Cliente", cliente},
            {"Tipo", tipo}};
}

constexpr const char* kHistorico = "Devolução efetuada no processo de devolução automática.";

}  // namespace

void TNotaFiscalDevolucao::DistribuiDevolucaoTitulos(int FatOperacaoOrigem, transport::Callback* cbPfMensagem) {
    TdmIntegracaoFinanceiraServer& m = modulo_;
    db::Connection& conexao = m.Db();
    const int empresa = devolucao::EmpresaSessao(m);
    const int revenda = devolucao::RevendaSessao(m);
    CopiaMemoria& condicao = m.cdsCondicoesNota;
    CopiaMemoria& nota = m.cdsInformacaoNota;

    // The branch's switches and the aggregated-discount conditions.
    bool abertos = false;
    int modo = 0;
    if (auto pa = conexao
                      .Query("select DEVOLUCAO_AUTOMATICA_ABERTOS, TIPO_DEVOLUCAO_AUTOMATICA from FIN_PARAMETRO"
                             " where EMPRESA = :Empresa and REVENDA = :Revenda",
                             {{"Empresa", empresa}, {"Revenda", revenda}})
                      .FirstRow()) {
        abertos = kdt::Trim((*pa)[0].AsString()) == "S";
        modo = (*pa)[1].IsNull() ? 1 : (*pa)[1].AsInteger();
    }
    std::string agregadoNovos, agregadoUsados;
    if (auto vp = conexao
                      .Query("select DESC_AGREGADO_CON_PAG_NOVOS, DESC_AGREGADO_CON_PAG_USADOS from VEI_PARAMETRO"
                             " where EMPRESA = :Empresa and REVENDA = :Revenda",
                             {{"Empresa", empresa}, {"Revenda", revenda}})
                      .FirstRow()) {
        agregadoNovos = kdt::Trim((*vp)[0].AsString());
        agregadoUsados = kdt::Trim((*vp)[1].AsString());
    }

    // The candidates in the order the return note's customer chooses.
    nota.First();
    std::string ordem = "C";
    if (auto cl = conexao
                      .Query("select COMO_ABATER_TITULOS_DEVOLUCAO from FAT_CLIENTE where CLIENTE = :Cliente",
                             {{"Cliente", nota.Campo("CLIENTE")}})
                      .FirstRow();
        cl && !(*cl)[0].IsNull())
        ordem = kdt::Trim((*cl)[0].AsString());
    if (ordem != "C" && ordem != "D") return;
    const std::vector<db::Row> candidatos =
        conexao
            .Query(Candidatos(ordem == "D"),
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"FatOperacao", FatOperacaoOrigem}})
            .Rows();

    // What the return condition gives back.
    const double valorCondicao = condicao.Valor("VAL_OPERACAO_CONDICAO");
    double valor = valorCondicao;
    const bool integraPeloTitulo =
        condicao.Tem("INT_CONTABIL_DEV") && kdt::Trim(condicao.Texto("INT_CONTABIL_DEV")) == "T";
    const int condicaoDevolucao = condicao.Inteiro("CONDICAO");
    const std::string descricaoDevolucao = condicao.Tem("DES_CONDICAO") ? condicao.Texto("DES_CONDICAO") : "";
    const bool devolucaoAutomatica =
        condicao.Tem("DEVOLUCAO_AUTOMATICA") && condicao.Texto("DEVOLUCAO_AUTOMATICA") == "S";

    TTituloOrigem registro;
    auto comum = [&](const db::Row& r) {
        registro.Departamento = r["DEPARTAMENTO"].AsInteger();
        registro.Condicao = condicaoDevolucao;
        registro.DescricaoCondicao = descricaoDevolucao;
        registro.Caixa = r["CAIXA"].AsString();
        registro.Banco = r["BANCO"].AsString();
        registro.Origem = r["ORIGEM"].AsString();
        registro.TipoCobranca = r["TIPO_COBRANCA"].AsString();
        registro.Operacao = r["OPERACAO"].AsInteger();
        registro.DevolucaoAutomatica = true;
        registro.IntegraPeloTitulo = integraPeloTitulo;
    };
    auto agregado = [&](const db::Row& r) {
        const std::string c = kdt::Trim(r["CONDICAO"].AsString());
        return (!agregadoNovos.empty() && c == agregadoNovos) || (!agregadoUsados.empty() && c == agregadoUsados);
    };

    // Aggregated-discount titles: their payments are undone and their
    // condition's value devolved.
    bool temRegistro = false;
    for (const db::Row& r : candidatos) {
        if (!agregado(r)) continue;
        EstornaPagamentosTitulo(r["EMPRESA"].AsInteger(), r["REVENDA"].AsInteger(), kdt::Trim(r["TIPO"].AsString()),
                                r["TITULO"].AsString(), r["CLIENTE"].AsInt64(), r["DUPLICATA"].AsString(), valor,
                                cbPfMensagem);
        ChaveDaLinha(registro, r);
        comum(r);
        registro.Status = "EM";
        registro.StatusDevolucao = "DE";
        registro.ValorDevolucao = r["VALOR_CONDICAO"].AsFloat();
        registro.ValorPagamento = 0;
        TitulosFatDupFinanADCR.Add(registro);
        temRegistro = true;
    }

    // The other titles, one after the other.
    for (const db::Row& r : candidatos) {
        if (agregado(r)) continue;
        // A title the work record already holds.
        TTituloOrigem candidato;
        ChaveDaLinha(candidato, r);
        if (temRegistro && MesmoTitulo(registro, candidato)) continue;
        const double saldo = r["VALOR_DEVOLVER"].AsFloat();

        // What earlier conditions of this return assigned to it.
        double livre = 0;
        bool atribuido = false;
        bool completo = false;
        for (int i = 0; i < TitulosPagoOuDevolvido.Count(); ++i) {
            TTituloPagoOuDevolvido& e = TitulosPagoOuDevolvido.Items(i);
            if (!MesmoTitulo(candidato, e)) continue;
            const double soma = e.ValorDevolvido + e.ValorPago;
            if (Igual(saldo, soma)) {
                completo = true;
                break;
            }
            atribuido = true;
            livre = saldo - soma;
            e.ValorDevolvido = soma + livre;
        }
        if (completo) continue;

        // The record takes the title as it stands.
        ChaveDaLinha(registro, r);
        comum(r);
        registro.Status = r["STATUS"].AsString();
        registro.ValorDevolucao = saldo;
        temRegistro = true;

        double devolucao = 0;
        double pagamento = 0;
        double& adiantamento = m.ValorAdTroco;
        auto registraAtribuicao = [&] {
            TTituloPagoOuDevolvido a;
            a.Empresa = registro.Empresa;
            a.Revenda = registro.Revenda;
            a.Tipo = registro.Tipo;
            a.Titulo = registro.Titulo;
            a.Duplicata = registro.Duplicata;
            a.Cliente = registro.Cliente;
            a.ValorDevolvido = devolucao;
            a.ValorPago = pagamento;
            TitulosPagoOuDevolvido.Add(a);
        };
        if (valor == kUsado || !Maior(saldo, 0) || (modo == 2 && abertos && registro.Tipo == "CR") || Menor(valor, 0)) {
            // Nothing for this title; nor when the reversed payments of
            // aggregated-discount titles took more than the condition's
            // value (a negative amount would pay and devolve negative sums).
        } else if (Menor(valor, saldo)) {
            // Part of the title. What an earlier condition left open is
            // taken only up to the amount still to spread: more would
            // devolve beyond the condition's value.
            const bool limitado = Maior(livre, 0) && Maior(livre, valor);
            const bool peloLivre = Maior(livre, 0) && !limitado;
            if (limitado) atribuido = false;
            // What this condition may still settle on the title.
            const double aberto = Maior(livre, 0) ? livre : saldo;
            const double base = peloLivre ? livre : valor;
            if (Maior(adiantamento, base)) {
                devolucao = 0;
                pagamento = base;
            } else {
                pagamento = adiantamento;
                devolucao = peloLivre ? livre - adiantamento : valor;
                // The advance and the amount together never settle more
                // than is open on the title: what passes it stays in the
                // amount for the next titles.
                if (Maior(devolucao + pagamento, aberto)) devolucao = aberto - pagamento;
            }
            adiantamento -= pagamento;
            if (atribuido || Igual(devolucao + pagamento, aberto))
                registro.StatusDevolucao = "DE";
            else if (Maior(pagamento, 0))
                registro.StatusDevolucao = "PP";
            else
                registro.StatusDevolucao =
                    Igual(devolucao, SaldoTitulo(registro.Empresa, registro.Revenda, registro.Tipo,
                                                 std::to_string(registro.Titulo), registro.Cliente, registro.Duplicata))
                        ? "EM"
                        : "PP";
            registro.HistoricoDevolucao = kHistorico;
            if (Igual(valor, 0)) valor = kUsado;
            registraAtribuicao();
            valor -= devolucao;
        } else {
            // The whole title.
            const double base = Maior(livre, 0) ? livre : saldo;
            if (Maior(adiantamento, base)) {
                devolucao = 0;
                pagamento = base;
            } else {
                devolucao = base - adiantamento;
                pagamento = adiantamento;
            }
            adiantamento -= pagamento;
            registro.HistoricoDevolucao = kHistorico;
            if (Maior(devolucao, 0) && Maior(pagamento, 0))
                registro.StatusDevolucao = "DE";
            else if (Maior(pagamento, 0))
                registro.StatusDevolucao = "PT";
            else
                registro.StatusDevolucao = "DE";
            registraAtribuicao();
            valor -= devolucao;
            if (Igual(valor, 0)) valor = kUsado;
        }

        // A return condition of value 0 devolves every open title whole.
        if (valorCondicao == 0 && modo == 1 && devolucaoAutomatica) {
            const std::string status = kdt::Trim(registro.Status);
            devolucao = (status == "EM" || status == "PP") ? saldo + adiantamento : 0;
            if (devolucao > 0) {
                // Devolved whole, whatever the steps above left in the record.
                registro.StatusDevolucao = "DE";
                registro.HistoricoDevolucao = kHistorico;
            }
            pagamento = 0;
            adiantamento = 0;
        }

        // The record goes to the list, whatever it received.
        registro.ValorDevolucao = devolucao;
        registro.ValorPagamento = pagamento;
        TitulosFatDupFinanADCR.Add(registro);
    }

    // What no title took becomes a new title.
    if (valor != kUsado && Maior(valor, 0)) {
        TTituloDiferenca diferenca;
        PreencheTituloDiferenca(diferenca, TOrigemDiferenca::Receber, valor, nullptr, cbPfMensagem);
        TitulosDiferenca.Add(diferenca);
    }
}

double TNotaFiscalDevolucao::SaldoTitulo(int Empresa, int Revenda, const std::string& Tipo, const std::string& Titulo,
                                         long long Cliente, const std::string& Duplicata) {
    db::Connection& conexao = modulo_.Db();
    const std::string tipo = kdt::Trim(Tipo);
    if (tipo != "CR" && tipo != "CP" && tipo != "CH" && tipo != "AD" && tipo != "CT") return 0;
    const db::Params chave = ChaveTitulo(Empresa, Revenda, tipo, Titulo, Cliente, Duplicata);
    const std::string where = std::string(" where ") + cancelamento::kChaveTitulo;
    double saldo =
        conexao.Query("select VAL_TITULO from FIN_TITULO" + where, chave).OptionalScalar<double>().value_or(0);
    saldo -= conexao.Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + where, chave)
                 .OptionalScalar<double>()
                 .value_or(0);
    saldo -= conexao.Query("select sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO" + where, chave)
                 .OptionalScalar<double>()
                 .value_or(0);
    if (tipo == "CH")
        saldo += conexao.Query("select sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO_CHEQUE" + where, chave)
                     .OptionalScalar<double>()
                     .value_or(0);
    return saldo;
}

void TNotaFiscalDevolucao::EstornaPagamentosTitulo(int Empresa, int Revenda, const std::string& Tipo,
                                                   const std::string& Titulo, long long Cliente,
                                                   const std::string& Duplicata, double& Valor,
                                                   transport::Callback* cbPfMensagem) {
    TdmIntegracaoFinanceiraServer& m = modulo_;
    db::Connection& conexao = m.Db();
    const db::Params chave = ChaveTitulo(Empresa, Revenda, kdt::Trim(Tipo), Titulo, Cliente, Duplicata);
    const std::string where = std::string(" where ") + cancelamento::kChaveTitulo;

    // Only a paid or partly paid title.
    auto titulo = conexao.Query("select STATUS, OPERACAO, ORIGEM from FIN_TITULO" + where, chave).FirstRow();
    if (!titulo) return;
    const std::string status = kdt::Trim((*titulo)["STATUS"].AsString());
    if (status != "PT" && status != "PP") return;

    // What was paid, the next payment number and the department.
    auto pagos = conexao
                     .Query(
                         "select sum(VAL_PAGAMENTO), max(NRO_PAGAMENTO), max(DEPARTAMENTO)"
                         " from FIN_TITULO_PAGAMENTO" +
                             where,
                         chave)
                     .SingleRow();
    const double soma = pagos[0].IsNull() ? 0 : pagos[0].AsFloat();
    const int numero = (pagos[1].IsNull() ? 0 : pagos[1].AsInteger()) + 1;
    const db::Value departamento = pagos[2];

    // The reversal's cross reference: none, no reversal (the title stays
    // as it is paid).
    const db::Value origem = (*titulo)["ORIGEM"];
    int revendaRefCruzada = 0;
    const int refCruzada =
        contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, -1,
                                       origem.IsNull() ? 0 : contabilidade::OrigemNumero(origem), "CR", "ES", "P",
                                       revendaRefCruzada, true, "");
    if (refCruzada == -1) {
        m.Erro = true;
        return;
    }
    Valor -= soma;

    // A new finance operation.
    const int operacao = NovaOperacaoFinanceira(Empresa, Revenda, cbPfMensagem);
    const double processamento = devolucao::DataProcessamentoSessao(m);
    const int usuario = devolucao::UsuarioSessao(m);

    // The reversing payment.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"TITULO", *chave.Find("Titulo")},
        {"DUPLICATA", *chave.Find("Duplicata")},
        {"CLIENTE", db::Value::Int64(Cliente)},
        {"TIPO", db::Value::String(kdt::Trim(Tipo))},
        {"DEPARTAMENTO", departamento},
        {"USUARIO", db::Value::Integer(usuario)},
        {"NRO_PAGAMENTO", db::Value::Integer(numero)},
        {"TIPO_COBRANCA", db::Value::String("P")},
        {"DTA_PAGAMENTO", db::Value::Date(std::floor(processamento))},
        {"DTA_CONTABIL", db::Value::Date(std::floor(processamento))},
        {"VAL_PAGAMENTO", titulos::Dinheiro(-soma)},
        {"VAL_ACRESCIMO", titulos::Dinheiro(0)},
        {"VAL_DESCONTO", titulos::Dinheiro(0)},
        {"VAL_MULTA", titulos::Dinheiro(0)},
        {"VAL_CONTRIBUICAO", titulos::Dinheiro(0)},
        {"VAL_FLOOR_PLAN", titulos::Dinheiro(0)},
        {"VAL_HOLD_BACK", titulos::Dinheiro(0)},
        {"VAL_BONUS", titulos::Dinheiro(0)},
        {"REVENDA_PAGAMENTO", db::Value::Integer(Revenda)},
        {"TIPO_TRANSACAO", db::Value::String("EN")},
        {"OPERACAO", db::Value::Integer(operacao)},
        {"REVENDA_REFCRUZADA", db::Value::Integer(revendaRefCruzada)},
        {"REFCRUZADA", db::Value::Integer(refCruzada)},
        {"LCTO_ESTORNO", db::Value::Integer(1)},
    };
    titulos::Insere(conexao, "FIN_TITULO_PAGAMENTO", colunas);

    // The title is open again.
    conexao.Execute("update FIN_TITULO set STATUS = 'EM'" + where, chave);

    // The reversal's posting under the new operation.
    const db::Value operacaoTitulo = (*titulo)["OPERACAO"];
    if (!contabilidade::LancaContabilidade(cbPfMensagem, "EP", Empresa, Revenda, operacao,
                                           operacaoTitulo.IsNull() ? 0 : operacaoTitulo.AsInteger(), usuario, "0", "",
                                           0, ""))
        m.Erro = true;
}

}  // namespace dms
