// Vehicle-sale titles: the lines of a vehicle's costing formula marked to
// become a payable ("P") or a receivable ("R") when the vehicle is sold turn
// into finance titles, for the vehicles of an invoice (GeraTitulosFormulaVeiculo)
// or for the vehicle of a direct-sale proposal (PegaInformacaoFormulaVD). A
// bonus line may be split into one title per group of automaker bonus records.
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "../frame/contabilidade.h"
#include "../titulos/titulos_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/documentos.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

using titulos::Int;
using titulos::Num;
using titulos::Txt;
using titulos::ValorOuNulo;

namespace {

// The columns of a formula row: the vehicle and its tracking record, the
// line (FL) and the buyer's name and tax ids.
constexpr const char* kColunasVeiculo =
    "VI.VEICULO, VI.CHASSI, FS.MODELO, FS.EDICAO, FS.PACOTE, FS.ANO_FABRICACAO, FS.ANO_MODELO, FS.PORTAS, "
    "VI.DTA_FAT_FABRICA, VI.DTA_VENDA, VI.EMPRESA, FL.GRUPO_BONUS";
// The name and tax id columns come from CL, PF and PJ, so a query that uses this list must also
// append kComprador, while FL must be the alias of VEI_FORMULA_LINHA.
constexpr const char* kColunasLinha =
    "FL.GERAR_TITULO, FL.PREVISAO, FL.TIPO_VECTO, FL.DIAS_VECTO, FL.CLIENTE, FL.ORIGEM, FL.TIPO_VALOR, "
    "FL.INCIDENCIA, FL.TITULO_INDIVIDUAL_BONUS, FL.EXCLUI_TITULO_NA_DEVOLUCAO, FL.FORMULA, FL.LINHA_FORMULA, "
    "FL.REFERENCIA, CL.NOME, PF.CPF, PJ.CGC";

// The invoice's vehicles joined to their normal transaction type, vehicle
// and tracking record ({0}: the formula line's join).
constexpr const char* kOrigemNota =
    " from FAT_MOVIMENTO_CAPA MC"
    " inner join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = MC.EMPRESA and MV.REVENDA = MC.REVENDA and"
    " MV.NUMERO_NOTA_FISCAL = MC.NUMERO_NOTA_FISCAL and MV.SERIE_NOTA_FISCAL = MC.SERIE_NOTA_FISCAL and"
    " MV.TIPO_TRANSACAO = MC.TIPO_TRANSACAO and MV.CONTADOR = MC.CONTADOR"
    " inner join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = MC.EMPRESA and TT.TIPO_TRANSACAO = MC.TIPO_TRANSACAO and"
    " TT.SUBTIPO_TRANSACAO = 'N'"
    " inner join VEI_VEICULO VI on VI.EMPRESA = MV.EMPRESA and VI.VEICULO = MV.VEICULO"
    " left join OFI_FICHA_SEGUIMENTO FS on FS.EMPRESA = VI.EMPRESA and FS.CHASSI = VI.CHASSI";
// {0} is the SQL expression for the buyer's code: MC.CLIENTE for an invoice, CC.CLIENTE for a
// proposal. The joins are left joins because a buyer may be in one of the two person tables and
// not in the other; an inner join to both would drop such a vehicle line and its title.
constexpr const char* kComprador =
    " left join FAT_CLIENTE CL on CL.CLIENTE = {0}"
    " left join FAT_PESSOA_FISICA PF on PF.CLIENTE = {0}"
    " left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = {0}";
// FL.TIPO_TRANSACAO = TT.TIPO keeps the formula lines meant for the invoice's own type of
// transaction. The text ends in an open condition: both halves of SelecaoNota append " and" with
// their test of the value's sign.
constexpr const char* kFiltroNota =
    " where MC.EMPRESA = :Empresa and MC.REVENDA = :Revenda and MC.FATOPERACAO = :FatOperacao and"
    " FL.TIPO_TRANSACAO = TT.TIPO and FL.GERAR_TITULO in ('P', 'R')";

// Builds the invoice query from two selects that share the same heading columns. The columns added
// after the heading must keep the same order and number in both halves, or the union fails; the
// casts give the values and the party one type on both sides. The reserve-fund half puts the same
// amount in VAL_HISTORICO and VAL_PRESENTE, so the line yields that amount whichever of the two
// its TIPO_VALOR picks.
std::string SelecaoNota() {
    const std::string comprador = fmt::format(kComprador, "MC.CLIENTE");
    const std::string cabeca = fmt::format(
        "{}, MC.OPERACAO, MC.DEPARTAMENTO, MC.USUARIO, MC.NUMERO_NOTA_FISCAL, MC.CONTATO, MC.DTA_ENTRADA_SAIDA, "
        "{}, MC.CLIENTE as CLIENTE_PROPOSTA",
        kColunasVeiculo, kColunasLinha);
    // 1. The costing lines whose chosen value is positive, or negative on a
    //    line that makes titles of negative values.
    const std::string custeio = fmt::format(
        "select {0}, cast(VC.CLIENTE_FI as numeric(15,0)) as CLIENTE_FI, "
        "cast(VC.VAL_HISTORICO as numeric(15,2)) as VAL_HISTORICO, "
        "cast(VC.VAL_PRESENTE as numeric(15,2)) as VAL_PRESENTE, FL.GERAR_TITULO_VALOR_NEGATIVO, "
        "MC.REVENDA_COMPROMISSO{1}"
        " inner join VEI_VEICULO_CUSTEIO VC on VC.EMPRESA = MV.EMPRESA and VC.VEICULO = MV.VEICULO"
        " inner join VEI_FORMULA_LINHA FL on FL.EMPRESA = VC.EMPRESA and FL.FORMULA = VC.FORMULA and"
        " FL.LINHA_FORMULA = VC.LINHA_FORMULA{2}{3} and"
        " ((FL.TIPO_VALOR = 'H' and VC.VAL_HISTORICO > 0) or (FL.TIPO_VALOR = 'P' and VC.VAL_PRESENTE > 0) or"
        " (FL.GERAR_TITULO_VALOR_NEGATIVO = 'S' and ((FL.TIPO_VALOR = 'H' and VC.VAL_HISTORICO < 0) or"
        " (FL.TIPO_VALOR = 'P' and VC.VAL_PRESENTE < 0))))",
        cabeca, kOrigemNota, comprador, kFiltroNota);
    // 2. The reserve-fund line of the vehicle's formula, valued by the invoice.
    const std::string fundo = fmt::format(
        "select {0}, cast(FL.CLIENTE as numeric(15,0)) as CLIENTE_FI, "
        "cast(MC.VAL_FUNDO_RESERVA as numeric(15,2)) as VAL_HISTORICO, "
        "cast(MC.VAL_FUNDO_RESERVA as numeric(15,2)) as VAL_PRESENTE, FL.GERAR_TITULO_VALOR_NEGATIVO, "
        "MC.REVENDA_COMPROMISSO{1}"
        " inner join VEI_FORMULA_LINHA FL on FL.EMPRESA = VI.EMPRESA and FL.FORMULA = VI.FORMULA and"
        " FL.INCIDENCIA = '(' and FL.TIPO = 'B' and FL.STATUS = 'A'{2}{3} and"
        " (MC.VAL_FUNDO_RESERVA > 0 or (FL.GERAR_TITULO_VALOR_NEGATIVO = 'S' and MC.VAL_FUNDO_RESERVA < 0))",
        cabeca, kOrigemNota, comprador, kFiltroNota);
    // "union all" keeps rows that happen to be equal, which a plain union would merge into one
    // title. The order matters beyond display: titles are numbered by a running counter as the
    // rows are read, so it decides which line gets which duplicate number.
    return "select * from (" + custeio + " union all " + fundo + ") X order by X.VEICULO, X.FORMULA, X.LINHA_FORMULA";
}

// The proposal's vehicle with its costing lines whose chosen value is positive.
std::string SelecaoVendaDireta() {
    // Gives the rows the column names that GeraTituloFormula reads from an invoice, so one routine
    // serves both origins. What a proposal lacks is a typed null: with OPERACAO null, the posting
    // falls back to the title operation. GERAR_TITULO_VALOR_NEGATIVO is not selected, since
    // negative values are filtered out here; code that reads that column must first check that it
    // is handling an invoice.
    return fmt::format(
        "select {0}, cast(null as integer) as OPERACAO, VI.DEPARTAMENTO, cast(:Usuario as integer) as USUARIO, "
        "VI.NUMERO_NOTA_VENDA_DIRETA as NUMERO_NOTA_FISCAL, VP.CONTATO, VI.DTA_VENDA as DTA_ENTRADA_SAIDA, {1}, "
        "CC.CLIENTE as CLIENTE_PROPOSTA, VC.CLIENTE_FI, VC.VAL_HISTORICO, VC.VAL_PRESENTE, "
        "cast(null as integer) as REVENDA_COMPROMISSO"
        " from VEI_PROPOSTA VP"
        " inner join CAC_CONTATO CC on CC.EMPRESA = VP.EMPRESA and CC.REVENDA = VP.REVENDA and"
        " CC.CONTATO = VP.CONTATO"
        " inner join VEI_VEICULO VI on VI.EMPRESA = VP.EMPRESA and VI.VEICULO = VP.VEICULO"
        " inner join VEI_VEICULO_CUSTEIO VC on VC.EMPRESA = VP.EMPRESA and VC.VEICULO = VP.VEICULO"
        " left join OFI_FICHA_SEGUIMENTO FS on FS.EMPRESA = VI.EMPRESA and FS.CHASSI = VI.CHASSI"
        " inner join VEI_FORMULA_LINHA FL on FL.EMPRESA = VC.EMPRESA and FL.FORMULA = VC.FORMULA and"
        " FL.LINHA_FORMULA = VC.LINHA_FORMULA{2}"
        " where VP.EMPRESA = :Empresa and VP.REVENDA = :Revenda and VP.PROPOSTA = :Proposta and"
        " FL.GERAR_TITULO in ('P', 'R') and"
        " ((FL.TIPO_VALOR = 'H' and VC.VAL_HISTORICO > 0) or (FL.TIPO_VALOR = 'P' and VC.VAL_PRESENTE > 0))"
        " order by VC.FORMULA, VC.LINHA_FORMULA",
        kColunasVeiculo, kColunasLinha, fmt::format(kComprador, "CC.CLIENTE"));
}

// A whole number's digits ("" when null or 0); a text as it stands, trimmed.
std::string Digitos(const CopiaMemoria& c, std::string_view coluna) {
    // A column absent from the current selection counts as empty instead of being read, so the
    // history text can be built from either query.
    if (!c.Tem(coluna) || c.Nulo(coluna)) return {};
    const db::Value& v = c.Campo(coluna);
    if (v.Kind() == db::ValueKind::String) return kdt::Trim(v.AsString());
    // Numeric tax ids pass through a double, which holds a whole number of 14 digits exactly;
    // rounding removes any fractional residue before the digits are written. A numeric column
    // loses leading zeros here, whereas a text column returned above keeps them, and a text "0"
    // also stays "0" while a numeric 0 becomes empty.
    const long long n = std::llround(v.AsFloat());
    return n == 0 ? std::string() : std::to_string(n);
}

// The bonus search takes its dates as text, so a missing or null date goes to it as an empty
// string and not as day zero.
std::string DataTexto(const CopiaMemoria& c, std::string_view coluna) {
    if (!c.Tem(coluna) || c.Nulo(coluna)) return {};
    return kdt::FormatDateTime("dd/mm/yyyy", c.Data(coluna));
}

// Turns whatever error the conversion raises into one invalid_argument that quotes the text
// received, so the caller sees which date was refused.
double DataDoTexto(const std::string& texto) {
    try {
        return kdt::StrToDateTime(kdt::Trim(texto));
    } catch (const std::exception&) {
        throw std::invalid_argument(fmt::format("Data de processamento inválida: \"{}\".", texto));
    }
}

// The day of the month, or its last day when the month is shorter.
double DiaDoMes(int ano, int mes, int dia) {
    // The last day is found by decoding the end of the month that starts on day 1, which covers
    // leap years: day 31 in February 2026 gives 28, and in February 2028 gives 29. Only the upper
    // end is limited, so the day passed in must be at least 1.
    int ua = 0, um = 0, ud = 0;
    kdt::DecodeDate(kdt::UltimoDia(kdt::EncodeDate(ano, mes, 1)), ua, um, ud);
    return kdt::EncodeDate(ano, mes, dia > ud ? ud : dia);
}

}  // namespace

// Tipo selects the rule: "S" is a day of the month after the base date, "C" a day of the base
// date's own month, and other values add Dias to the base date. Type "R" is not handled here;
// GeraTituloFormula resolves it through the facade before it would reach this method.
double TdmIntegracaoFinanceiraServer::CalculaVencimentoFormula(const std::string& Tipo, int Dias, double DataBase) {
    const std::string tipo = kdt::Trim(Tipo);
    // The floor drops the time of day, so a base of 46000.75 with 30 days falls due on 46030, a
    // whole date.
    if (tipo != "S" && tipo != "C") return std::floor(DataBase) + Dias;
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(DataBase, ano, mes, dia);
    if (tipo == "S") {
        // December rolls into January of the next year: base 20/12/2026, type "S" and 0 days gives
        // 20/01/2027.
        if (++mes > 12) {
            mes = 1;
            ++ano;
        }
    }
    // For "S" and "C", Dias is a day of the month and not an interval; zero or less keeps the base
    // date's day. Base 15/01/2026, type "S" and 31 asks for 31 February and gets 28/02/2026.
    return DiaDoMes(ano, mes, Dias > 0 ? Dias : dia);
}

namespace {

// The session's vehicle-sale facade as the vehicle-sale titles call it.
class FachadaDaSessao final : public TdmIntegracaoFinanceiraServer::FachadaVendaVeiculos {
public:
    // Keeps a reference and does not own the facade, so the session's object must outlive this
    // adapter.
    explicit FachadaDaSessao(TdmVeiculoCompartilhadoServer& fachada) : fachada_(fachada) {}
    bool LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool pfUtilizaFindKey) override {
        return fachada_.LerVeiculo(pfEmpresa, pfVeiculo, pfUtilizaFindKey);
    }
    double BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa, int pfLinha,
                           double pfDataProcessamento) override {
        // The date goes in wrapped in the facade's own argument type and the result is unwrapped
        // through its value member, which lets the titles work with plain doubles.
        return fachada_.BuscaReferencia(pfVeiculo, pfFormula, pfEmpresa, pfLinha, {pfDataProcessamento}).value;
    }
    std::string BuscaDadosBonus(const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo,
                                const std::string& pfEdicao, const std::string& pfPacote,
                                const std::string& pfDataCompra, const std::string& pfDataVenda, int pfEmpresa,
                                int pfAnoFab, int pfAnoMod, int pfPortas, const std::string& pfBonus,
                                int pfTipo) override {
        return fachada_.BuscaDadosBonus(pfVeiculo, pfChassi, pfModelo, pfEdicao, pfPacote, pfDataCompra, pfDataVenda,
                                        pfEmpresa, pfAnoFab, pfAnoMod, pfPortas, pfBonus, pfTipo);
    }

private:
    TdmVeiculoCompartilhadoServer& fachada_;
};

}  // namespace

// May return null when the session has no such facade; Fachada turns that into an exception.
TdmVeiculoCompartilhadoServer* TdmIntegracaoFinanceiraServer::RetornadmVeiculoCompartilhadoServer() {
    return RetornaDoRegistro(&TListaUnitDatasnap::ListofdmVeiculoCompartilhadoServer);
}

// Asked for only by lines that need it, that is, split bonuses and due dates by reference, so the
// other titles can be made in a session without the facade.
TdmIntegracaoFinanceiraServer::FachadaVendaVeiculos& TdmIntegracaoFinanceiraServer::Fachada() {
    TdmVeiculoCompartilhadoServer* fachada = RetornadmVeiculoCompartilhadoServer();
    if (!fachada)
        throw std::runtime_error(
            "A fachada de vendas de veículos não está disponível nesta sessão: os títulos de bônus e de "
            "vencimento por referência do veículo não podem ser gerados.");
    // The adapter is rebuilt on each call and held by the module. A reference returned earlier
    // must not be used after another call, because the adapter it pointed to has been replaced.
    fachadaDaSessao_ = std::make_unique<FachadaDaSessao>(*fachada);
    return *fachadaDaSessao_;
}

// Makes the titles of a direct-sale proposal. The date is converted first, so a bad one throws
// before anything is read or written, and DataAtual is then used for the operation, the due dates
// by reference and the titles' last change. The return value is true both with and without lines;
// failures while making a title are signalled in Erro.
bool TdmIntegracaoFinanceiraServer::PegaInformacaoFormulaVD(int Empresa, int Revenda, int Proposta, int Usuario,
                                                            const std::string& DataProcessamento,
                                                            const std::string& BancoDados, const Componente&,
                                                            transport::Callback* cbPfMensagem) {
    DataAtual = DataDoTexto(DataProcessamento);
    cdsInformacaoFormula.Abre(
        Db(), SelecaoVendaDireta(),
        {{"Usuario", Usuario}, {"Empresa", Empresa}, {"Revenda", Revenda}, {"Proposta", Proposta}});
    // Leaving here avoids recording a finance operation for a proposal that has no line to turn
    // into a title.
    if (cdsInformacaoFormula.IsEmpty()) return true;
    const int operacao = GravaOperacaoFinanceira(Empresa, Revenda, BancoDados, Usuario, DataAtual, cbPfMensagem);
    GeraTitulosLinhasFormula(Empresa, Revenda, 'D', cbPfMensagem, BancoDados, operacao);
    return true;
}

// Makes the titles of an invoice under its existing operation, FatOperacao, so no new one is
// recorded. Unlike the direct-sale entry it does not set DataAtual, which the due date by
// reference and the last-change column read: the caller must have set it beforehand. The
// connection argument is unused; the work goes through Db().
void TdmIntegracaoFinanceiraServer::GeraTitulosFormulaVeiculo(int Empresa, int Revenda,
                                                              transport::Callback* cbPfMensagem, db::Connection*,
                                                              const std::string& BancoDados, int FatOperacao) {
    cdsInformacaoFormula.Abre(Db(), SelecaoNota(),
                              {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}});
    GeraTitulosLinhasFormula(Empresa, Revenda, 'V', cbPfMensagem, BancoDados, FatOperacao);
}

// Walks the rows loaded by one of the two entry methods and asks for one title per row, or several
// for a split bonus line. Tipo is 'V' for an invoice and 'D' for a direct sale. A title that fails
// sets Erro and returns normally, so the following rows are still processed.
void TdmIntegracaoFinanceiraServer::GeraTitulosLinhasFormula(int Empresa, int Revenda, char Tipo,
                                                             transport::Callback* cbPfMensagem,
                                                             const std::string& BancoDados, int OperacaoTitulo) {
    CopiaMemoria& f = cdsInformacaoFormula;
    // Chooses the side from the row under the cursor, and GeraTituloFormula reads its other data
    // from that same row. It must therefore be called before the cursor moves on, and nothing
    // below it may reposition cdsInformacaoFormula.
    auto gera = [&](const std::string& comunicados, double valor) {
        const std::string gerar = Txt(f, "GERAR_TITULO");
        if (gerar == "P")
            GeraTituloPagarFormula(Empresa, Revenda, comunicados, Tipo, cbPfMensagem, valor, BancoDados,
                                   OperacaoTitulo);
        else if (gerar == "R")
            GeraTituloReceberFormula(Empresa, Revenda, comunicados, Tipo, cbPfMensagem, valor, BancoDados,
                                     OperacaoTitulo);
    };

    for (f.First(); !f.Eof(); f.Next()) {
        // For such a line the amounts come from the bonus records and the costing value of the row
        // is not used. Records are separated by "§" and their fields by ";": field 2 is the
        // grouping key, field 3 the notice number and field 4 the amount.
        if (Txt(f, "INCIDENCIA") == "U" && Txt(f, "TITULO_INDIVIDUAL_BONUS") == "S") {
            // One title per group of consecutive bonus records of one key.
            const std::string registros = Fachada().BuscaDadosBonus(
                Txt(f, "VEICULO"), Txt(f, "CHASSI"), Txt(f, "MODELO"), Txt(f, "EDICAO"), Txt(f, "PACOTE"),
                DataTexto(f, "DTA_FAT_FABRICA"), DataTexto(f, "DTA_VENDA"), Int(f, "EMPRESA"), Int(f, "ANO_FABRICACAO"),
                Int(f, "ANO_MODELO"), Int(f, "PORTAS"), Txt(f, "GRUPO_BONUS"), 4);
            const std::string marca = "§";
            auto campo = [&](const std::string& registro, int n) {
                return kdt::Trim(kdt::SeparaCampos(registro, n, ";"));
            };
            // Starting from the first record's key makes the first comparison match, so no title
            // is made before anything has been added up.
            std::string anterior = campo(kdt::Trim(kdt::SeparaCampos(registros, 1, marca)), 2);
            if (anterior.empty()) anterior = "1" + marca;
            std::string lista;
            double soma = 0;
            for (int n = 1;; ++n) {
                const std::string registro = kdt::Trim(kdt::SeparaCampos(registros, n, marca));
                // The first empty record ends the list, so records after an empty one would not be
                // read.
                if (registro.empty()) break;
                std::string chave = campo(registro, 2);
                // A record without a key gets one made of its position, such as "3§", and so
                // stands in a group of its own. The separator cannot occur inside a real key,
                // since the text was split on it, so the made-up key cannot match one. Line "1§"
                // above follows the same pattern for the first record.
                if (chave.empty()) chave = std::to_string(n) + marca;
                const double valor = kdt::StrToFloatDef(campo(registro, 4), 0);
                const std::string comunicado = campo(registro, 3);
                // Only neighbours are grouped. Keys A, A, B with amounts 100, 50, 70 and notices
                // 10, 11, 12 give one title of 150 with "10, 11" and, after the loop, one of 70
                // with "12". Keys A, B, A would give three titles.
                if (chave != anterior) {
                    gera(lista, soma);
                    soma = valor;
                    lista = comunicado;
                    anterior = chave;
                } else {
                    soma += valor;
                    lista = lista.empty() ? comunicado : lista + ", " + comunicado;
                }
            }
            // The last group has no following key to close it, so it is issued here. With no
            // records at all the sum is still 0 and no title is made.
            if (soma != 0) gera(lista, soma);
            continue;
        }
        double valor = Txt(f, "TIPO_VALOR") == "H" ? Num(f, "VAL_HISTORICO") : Num(f, "VAL_PRESENTE");
        // Turns a negative amount into a positive title value. Tipo is tested first because the
        // direct-sale selection has no GERAR_TITULO_VALOR_NEGATIVO column. A line of -120.00
        // marked 'S' becomes a title of 120.00 on the side given by GERAR_TITULO.
        if (Tipo == 'V' && valor < 0 && Txt(f, "GERAR_TITULO_VALOR_NEGATIVO") == "S") valor = -valor;
        gera(std::string(), valor);
    }
}

void TdmIntegracaoFinanceiraServer::GeraTituloPagarFormula(int Empresa, int Revenda, const std::string& Comunicados,
                                                           char Tipo, transport::Callback* cbPfMensagem, double Valor,
                                                           const std::string& BancoDados, int OperacaoTitulo) {
    GeraTituloFormula('P', Empresa, Revenda, Comunicados, Tipo, cbPfMensagem, Valor, BancoDados, OperacaoTitulo);
}

void TdmIntegracaoFinanceiraServer::GeraTituloReceberFormula(int Empresa, int Revenda, const std::string& Comunicados,
                                                             char Tipo, transport::Callback* cbPfMensagem, double Valor,
                                                             const std::string& BancoDados, int OperacaoTitulo) {
    GeraTituloFormula('R', Empresa, Revenda, Comunicados, Tipo, cbPfMensagem, Valor, BancoDados, OperacaoTitulo);
}

// Makes one title from the current formula row: party, duplicate number, title number, due date,
// history and cross reference are settled first, then the row is inserted and finally posted. The
// order matters, as the posting uses the same duplicate number as the inserted title.
// ParcelasProcessadas and sPvFatura carry over from one title to the next.
void TdmIntegracaoFinanceiraServer::GeraTituloFormula(char PagarReceber, int Empresa, int Revenda,
                                                      const std::string& Comunicados, char Tipo,
                                                      transport::Callback* cbPfMensagem, double Valor, const std::string&, int OperacaoTitulo) {
    db::Connection& conexao = Db();
    const CopiaMemoria& f = cdsInformacaoFormula;
    const bool pagar = PagarReceber == 'P';
    const std::string tipoTitulo = pagar ? "CP" : "CR";
    ++ParcelasProcessadas;

    // The title's party: the costing line's own, the formula line's, or the buyer.
    db::Value parte;
    // A zero CLIENTE_FI counts as not informed and passes to the formula line's party, while for
    // CLIENTE only a null passes to the buyer.
    if (Num(f, "CLIENTE_FI") != 0)
        parte = f.Campo("CLIENTE_FI");
    else if (!f.Nulo("CLIENTE"))
        parte = f.Campo("CLIENTE");
    else
        parte = ValorOuNulo(f, "CLIENTE_PROPOSTA");

    // The duplicate: the counter, moved past those this invoice number
    // already has for the party.
    const db::Value numeroNota = ValorOuNulo(f, "NUMERO_NOTA_FISCAL");
    // Reads the counter at each call, so the search below, the inserted title and the posting
    // follow its current value. The counter must not change between the insert and the posting.
    auto duplicata = [this] { return PreencheZerosEsquerda(ParcelasProcessadas, 2); };
    auto existe = [&] {
        return conexao
                   .Query(
                       "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = :Tipo and CLIENTE = :Cliente",
                       {{"Empresa", Empresa},
                        {"Revenda", Revenda},
                        {"Titulo", numeroNota},
                        {"Duplicata", titulos::Duplicata(duplicata())},
                        {"Tipo", tipoTitulo},
                        {"Cliente", parte}})
                   .Scalar<int>() > 0;
    };
    while (ParcelasProcessadas < 255 && existe()) ++ParcelasProcessadas;

    // The operation's header again; an invoice with vehicles marks the
    // title as a vehicle's, with the first vehicle's category.
    db::Value tipoItem;
    db::Value categoria;
    if (CarregaInformacaoNota(Empresa, Revenda, OperacaoTitulo, std::string(1, Tipo))) {
        cdsInformacaoNota.First();
        if (Txt(cdsInformacaoNota, "NOTA_VEICULO") == "S") {
            auto veiculo = conexao
                               .Query(
                                   "select VI.CATEGORIA_VEICULO from FAT_MOVIMENTO_CAPA MC"
                                   " inner join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = MC.EMPRESA and"
                                   " MV.REVENDA = MC.REVENDA and MV.NUMERO_NOTA_FISCAL = MC.NUMERO_NOTA_FISCAL and"
                                   " MV.SERIE_NOTA_FISCAL = MC.SERIE_NOTA_FISCAL and"
                                   " MV.TIPO_TRANSACAO = MC.TIPO_TRANSACAO and MV.CONTADOR = MC.CONTADOR"
                                   " inner join VEI_VEICULO VI on VI.EMPRESA = MV.EMPRESA and VI.VEICULO = MV.VEICULO"
                                   " where MC.EMPRESA = :Empresa and MC.REVENDA = :Revenda and"
                                   " MC.FATOPERACAO = :Operacao"
                                   " order by MC.NUMERO_NOTA_FISCAL, MV.ORDEM",
                                   {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", OperacaoTitulo}})
                               .FirstRow();
            // The category is kept as text: a number must be at least 1, and a non-numeric value
            // must not be empty. So "3" and "A" are stored, while "0" and "" leave the column
            // null.
            if (veiculo) {
                tipoItem = db::Value::String("V");
                const std::string texto = kdt::Trim((*veiculo)[0].AsString());
                const auto numero = kdt::TryStrToInt(texto);
                if (numero ? *numero >= 1 : !texto.empty()) categoria = db::Value::String(texto);
            }
        }
    } else {
        cdsInformacaoNota.First();
    }

    // The number: receivables of an invoice numbered by bill carry the bill
    // number of the operation's first receivable. A bill number is drawn at
    // the first instalment, and also when the one kept is not this
    // operation's (kept from an earlier operation of the session, or none
    // yet): a receivable never carries another operation's bill number.
    db::Value titulo = numeroNota;
    if (!pagar && Tipo == 'V' && NotaFiscalFatura != 'S') {
        const bool faturaDaOperacao =
            !sPvFatura.empty() &&
            conexao.Query(
                       "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "TIPO = 'CR' and TITULO = :Titulo and FATOPERACAO = :Operacao",
                       {{"Empresa", Empresa},
                        {"Revenda", Revenda},
                        {"Titulo", db::Value::Int64(std::strtoll(sPvFatura.c_str(), nullptr, 10))},
                        {"Operacao", OperacaoTitulo}})
                    .Scalar<int>() > 0;
        // If the first line of an operation is a payable, its first receivable arrives with the
        // counter at 2 and this operation has no receivable under the kept number, so a new one is
        // drawn. The next receivable then finds that title in FIN_TITULO and reuses the number,
        // which depends on each title being inserted before the next is prepared.
        if (ParcelasProcessadas == 1 || !faturaDaOperacao) {
            sPvFatura = std::to_string(titulos::ModuloGeral(*this).BuscaProximoNumeroTran(&conexao, Empresa, Revenda,
                                                                                          "FIN_TITULO", "FATURA", 1));
        }
        titulo = db::Value::Int64(std::strtoll(sPvFatura.c_str(), nullptr, 10));
    }

    // The due date.
    const std::string tipoVencimento = Txt(f, "TIPO_VECTO");
    const double entrada = f.Nulo("DTA_ENTRADA_SAIDA") ? 0 : f.Data("DTA_ENTRADA_SAIDA");
    double vencimento = 0;
    // The reference date comes from the facade as of DataAtual, and DIAS_VECTO plays no part.
    // Without a facade this throws, before the title is inserted.
    if (tipoVencimento == "R") {
        FachadaVendaVeiculos& fachada = Fachada();
        fachada.LerVeiculo(Empresa, Txt(f, "VEICULO"), false);
        vencimento =
            fachada.BuscaReferencia(Txt(f, "VEICULO"), Txt(f, "FORMULA"), Empresa, Int(f, "LINHA_FORMULA"), DataAtual);
    } else {
        vencimento = CalculaVencimentoFormula(tipoVencimento, Int(f, "DIAS_VECTO"), entrada);
    }

    // The history.
    std::string documento = Digitos(f, "CPF");
    // The personal id has precedence, and the company id is looked up only when it is empty. With
    // neither, the history simply shows nothing before the dash and the name.
    if (!documento.empty())
        documento = kdt::FormataCPF(documento);
    else if (!(documento = Digitos(f, "CGC")).empty())
        documento = kdt::FormataCGC(documento);
    std::string historico = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : " + Digitos(f, "NUMERO_NOTA_FISCAL") + " " +
                            "OPERACAO: " + std::to_string(OperacaoTitulo) + "  CLIENTE: " + documento + "-" +
                            Txt(f, "NOME") + "  VEICULO: " + Txt(f, "VEICULO") + "  CHASSI: " + Txt(f, "CHASSI");
    if (!Comunicados.empty()) historico += " NR. COMUNICADO(S) DA FÁBRICA: " + Comunicados;

    ValorTotal = Valor;

    // The cross reference of the title's kind and validated origin: none,
    // no title.
    const db::Value origem = titulos::Origem(ValidaOrigem(Empresa, Revenda, Txt(f, "ORIGEM")));
    int revendaRefCruzada = 0;
    const int refCruzada =
        contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, -1, contabilidade::OrigemNumero(origem),
                                       tipoTitulo, "LC", "S", revendaRefCruzada, true, pagar ? "" : "R");
    // Nothing has been inserted yet, so leaving here makes neither title nor posting. The counter
    // stays advanced, and the next line takes a later duplicate number.
    if (refCruzada == -1) {
        Erro = true;
        return;
    }

    // Tests the column again because entrada has already turned a missing date into 0, which would
    // be stored as a real day.
    const db::Value dataEntrada = f.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(entrada);
    const std::string previsao = Txt(f, "PREVISAO");
    // An invoice's title stores the title operation in FATOPERACAO and the row's own operation in
    // OPERACAO. A direct sale has no invoice operation, so FATOPERACAO stays null and the recorded
    // finance operation goes to OPERACAO.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"TIPO", db::Value::String(tipoTitulo)},
        {"TIPO_COBRANCA", db::Value::String("S")},
        {"AUTORIZACAO", db::Value::String("S")},
        {"STATUS", db::Value::String("EM")},
        {"FATOPERACAO", Tipo == 'V' ? db::Value::Integer(OperacaoTitulo) : db::Value()},
        {"REVENDA_COMPROMISSO", ValorOuNulo(f, "REVENDA_COMPROMISSO")},
        {"TITULO", titulo},
        {"DUPLICATA", titulos::Duplicata(duplicata())},
        {"CLIENTE", parte},
        {"OPERACAO", Tipo == 'V' ? ValorOuNulo(f, "OPERACAO") : db::Value::Integer(OperacaoTitulo)},
    };
    if (!pagar) colunas.emplace_back("IMPRESSAO", db::Value::String("N"));
    // The temporary list lives until the loop ends, so its entries can be moved out safely by
    // reference.
    for (auto& coluna : titulos::Colunas{
             {"DEPARTAMENTO", ValorOuNulo(f, "DEPARTAMENTO")},
             {"USUARIO", ValorOuNulo(f, "USUARIO")},
             {"DTA_EMISSAO", dataEntrada},
             {"DTA_CONTABIL", dataEntrada},
             {"DTA_VENCIMENTO", db::Value::Date(vencimento)},
             {"PAGAR_RECEBER", db::Value::String(pagar ? "P" : "R")},
             {"HISTORICO", db::Value::String(historico)},
             {"VAL_TITULO", titulos::Dinheiro(Valor)},
             {"BANCO", db::Value()},
         })
        colunas.push_back(std::move(coluna));
    // Only payables carry the forecast flag; it is cut to one character, and an empty one is
    // stored as "N".
    if (pagar)
        colunas.emplace_back("PREVISAO",
                             db::Value::String(previsao.empty() ? std::string("N") : previsao.substr(0, 1)));
    for (auto& coluna : titulos::Colunas{
             {"ORIGEM", origem},
             {"REVENDA_REFCRUZADA", db::Value::Integer(revendaRefCruzada)},
             {"REFCRUZADA", db::Value::Integer(refCruzada)},
             {"EXCLUI_TITULO_NA_DEVOLUCAO", ValorOuNulo(f, "EXCLUI_TITULO_NA_DEVOLUCAO")},
             {"ORIGEM_FORMULA_CUSTEIO", ValorOuNulo(f, "INCIDENCIA")},
             {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(DataAtual)},
             {"TIPO_ITEM", tipoItem},
             {"CATEGORIA", categoria},
         })
        colunas.push_back(std::move(coluna));
    try {
        titulos::Insere(conexao, "FIN_TITULO", colunas);
    } catch (const std::exception& e) {
        // The error is recorded and not thrown on, so the remaining lines go ahead. Returning here
        // also keeps a posting from being made for a title that was not stored.
        Erro = true;
        RegistraErro("GeraTituloFormula: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                     "insert into FIN_TITULO", "Erro ao gravar o título da fórmula do veículo.");
        return;
    }

    // Its posting under the line's operation (the title operation when the
    // line has none), dated the invoice's entry or exit.
    const int operacaoLancamento = f.Nulo("OPERACAO") ? OperacaoTitulo : Int(f, "OPERACAO");
    // A failed posting is signalled through Erro; this method does not remove the title inserted
    // above, so the caller has to check Erro before keeping the work.
    if (!contabilidade::LancaContabilidade(cbPfMensagem, "L", Empresa, Revenda, operacaoLancamento, operacaoLancamento,
                                           Int(f, "USUARIO"), contabilidade::DataContabil(dataEntrada), duplicata(), 0,
                                           ""))
        Erro = true;
}

}  // namespace dms
