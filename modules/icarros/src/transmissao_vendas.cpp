// The sale notices to the bank's financing side: each vehicle sale invoiced
// at a branch that uses the bank's financing (service 80) and the
// cancellation of such a sale (service 81), and the pending transmission
// that sends the sales of the last month and the cancellations not sent yet.
// The marks on the invoice's vehicle row (FAT_MOVIMENTO_VEICULO) take a sale
// or a cancellation out of the pending selection:
//   ID_REQUISICAO_VENDA  the operation id of a sent sale, -2 when the bank
//                        gave none; null while not sent;
//   PENDENTE_ICA         "N" for an accepted cancellation, "S" for a refused
//                        one; null while not sent.
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// Being non-null, this mark takes the sale out of the pending selection and also lets a later
// cancellation find it as sent.
constexpr int kSemOperacao = -2;
// These are the longest texts put in the request: 50 for the names of the customer and the
// financing company, 20 for the brand, model and version. Longer texts are cut, not refused.
constexpr std::size_t kTamanhoNome = 50;
constexpr std::size_t kTamanhoVeiculo = 20;

// A null column reads as empty text, so the columns of a left join without a match can be copied
// straight into the request.
std::string Texto(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? std::string() : v.AsString();
}
// Null counts as zero, which lets an invoice without a discount go through the same subtraction as
// one with a discount.
double Numero(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? 0.0 : v.AsFloat();
}
// A value with cents sent as a whole number: rounded to the nearest.
std::int32_t Inteiro(double valor) { return static_cast<std::int32_t>(std::llround(valor)); }

// The invoice key of the marks' updates.
db::Params ChaveNota(int empresa, int revenda, int numeroNota, const std::string& serieNota,
                     const std::string& transacao, int contador) {
    // The names here must match the placeholders of kOndeNota. The two services add their own
    // parameter, Id or Pendente, to the returned set before updating the vehicle row.
    return {{"Empresa", empresa},       {"Revenda", revenda},     {"NumeroNota", numeroNota},
            {"SerieNota", serieNota},   {"Transacao", transacao}, {"Contador", contador}};
}

// The proposal of the sale (alias PRO).
const std::string kOndeProposta =
    " where PRO.EMPRESA = :Empresa and PRO.REVENDA = :Revenda and PRO.PROPOSTA = :Proposta";
// The columns carry no alias, so the same condition serves the select on FAT_MOVIMENTO_CAPA and
// the updates of FAT_MOVIMENTO_VEICULO. It is a plain character pointer, so a caller has to put a
// std::string on the left before joining it to a literal.
constexpr const char* kOndeNota =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NumeroNota and "
    "SERIE_NOTA_FISCAL = :SerieNota and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador";

}  // namespace

// Shared frame of services 80 and 81. A null connection means the one already set on the object is
// kept, as the pending transmission does. Unlike ExecutaCom, it tests no switch: the pending
// selections filter on USA_INTEGRACAO_FINAN_ITAU themselves. SetaConexao sits inside the try, so
// its failure is reported under the same legend as a failure of the sending.
void TICarrosMetodosClass::NotificaVenda(db::Connection* conexao, int empresa, int revenda, const char* legenda,
                                         const std::function<void()>& envia) {
    try {
        if (conexao) SetaConexao(*conexao, empresa, revenda);
        envia();
    } catch (const std::exception& e) {
        Falha(legenda, e.what());
    }
}

// Gathers the sale with four queries (customer, vehicle, invoice, financing), sends it and then
// marks the vehicle row. A query that finds no row leaves its part of the request as constructed
// and the sale is still sent. The mark is the last step, so an exception in a query, in the call
// or in reading the reply leaves ID_REQUISICAO_VENDA null and the sale stays selectable for the
// next transmission.
void TICarrosMetodosClass::ICarrosServico80(db::Connection* pSQLConnection, int Empresa, int Revenda, int Proposta,
                                            int NumeroNota, const std::string& SerieNota, const std::string& Transacao,
                                            int Contador) {
    NotificaVenda(pSQLConnection, Empresa, Revenda, "Envio de dados da venda (80)", [&] {
        // Venda and its parts are dereferenced below without being created here, so this code
        // relies on TOperacaoVenda constructing them.
        TOperacaoVenda venda;
        venda.CNPJ = RetornaCNPJRevenda(Empresa, Revenda);
        const db::Params proposta{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Proposta", Proposta}};

        auto& cliente = *venda.Venda->Cliente;
        if (const auto r = Conexao()
                               .Query("select CLI.FISJUR, CLI.NOME, FPF.CPF, FPJ.CGC from VEI_PROPOSTA PRO "
                                      "join CAC_CONTATO CON on CON.EMPRESA = PRO.EMPRESA and "
                                      "CON.REVENDA = PRO.REVENDA and CON.CONTATO = PRO.CONTATO "
                                      "join FAT_CLIENTE CLI on CLI.CLIENTE = CON.CLIENTE "
                                      "left join FAT_PESSOA_FISICA FPF on FPF.CLIENTE = CLI.CLIENTE "
                                      "left join FAT_PESSOA_JURIDICA FPJ on FPJ.CLIENTE = CLI.CLIENTE "
                                      + kOndeProposta,
                                      proposta)
                               .FirstRow()) {
            // The person type has to be set first because the next line chooses the document
            // column by it. "F" takes CPF; any other value, an empty one included, takes CGC. Both
            // tables are left joined, so a missing document goes out as empty text.
            cliente.TipoPessoa = kdt::Trim(Texto(*r, "FISJUR"));
            cliente.CPFCNPJ = Texto(*r, cliente.TipoPessoa == "F" ? "CPF" : "CGC");
            cliente.Nome = kdt::Copy(Texto(*r, "NOME"), 1, kTamanhoNome);
        }

        auto& veiculo = *venda.Venda->Veiculo;
        // The brand is reached through the model and its family. Both are left joins, so a vehicle
        // without a model still gives its chassis and version, with brand and model empty.
        if (const auto r = Conexao()
                               .Query("select VEI.CHASSI, VEI.VERSAO_VEICULO, VEI.NOVO_USADO, MDL.DES_MODELO, "
                                      "FAM.MARCA from VEI_PROPOSTA PRO "
                                      "join VEI_VEICULO VEI on VEI.EMPRESA = PRO.EMPRESA and VEI.VEICULO = PRO.VEICULO "
                                      "left join VEI_MODELO MDL on MDL.EMPRESA = VEI.EMPRESA and "
                                      "MDL.MODELO = VEI.MODELO "
                                      "left join VEI_FAMILIA FAM on FAM.EMPRESA = MDL.EMPRESA and "
                                      "FAM.FAMILIA = MDL.FAMILIA "
                                      + kOndeProposta,
                                      proposta)
                               .FirstRow()) {
            veiculo.Chassi = Texto(*r, "CHASSI");
            veiculo.Marca = kdt::Copy(Texto(*r, "MARCA"), 1, kTamanhoVeiculo);
            veiculo.Modelo = kdt::Copy(Texto(*r, "DES_MODELO"), 1, kTamanhoVeiculo);
            veiculo.Versao = kdt::Copy(Texto(*r, "VERSAO_VEICULO"), 1, kTamanhoVeiculo);
            // Just "N" after trimming counts as new; a null or another code gives false.
            veiculo.ZeroKm = kdt::Trim(Texto(*r, "NOVO_USADO")) == "N";
        }

        auto& negociacao = *venda.Venda->Negociacao;
        // The number comes from the argument, so it is sent even when the invoice header isn't
        // found.
        negociacao.NumeroNota = NumeroNota;
        if (const auto r = Conexao()
                               .Query(std::string("select DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL, VALDESCONTO from "
                                                  "FAT_MOVIMENTO_CAPA") +
                                          kOndeNota,
                                      ChaveNota(Empresa, Revenda, NumeroNota, SerieNota, Transacao, Contador))
                               .FirstRow()) {
            const db::Value& data = (*r)["DTA_ENTRADA_SAIDA"];
            // A null date leaves DataVenda as constructed instead of converting a null.
            if (!data.IsNull()) negociacao.DataVenda = kdt::FormatDateTime("yyyy-mm-dd", data.AsDateTime());
            // The discount is subtracted before rounding, so cents are rounded once: 50000.60 less
            // 100.40 is 49900.20 and is sent as 49900, whereas rounding each amount first would
            // give 50001 - 100 = 49901.
            negociacao.ValorVenda = Inteiro(Numero(*r, "TOT_NOTA_FISCAL") - Numero(*r, "VALDESCONTO"));
        }

        // The proposal is joined to its final negotiation, so without one there is no row and the
        // financed value and financing company stay as constructed. The company is left joined, so
        // a negotiation that names none still gives its financed value. The min() subquery yields
        // a single CGC however many rows the company has, and null, sent as empty text, when it
        // has none.
        if (const auto r = Conexao()
                               .Query("select NEG.VAL_FINANCIADO, FIN.NOME, (select min(FPJ.CGC) from "
                                      "FAT_PESSOA_JURIDICA FPJ where FPJ.CLIENTE = NEG.FINANCEIRA) as CGC "
                                      "from VEI_PROPOSTA PRO "
                                      "join VEI_NEGOCIACAO NEG on NEG.EMPRESA = PRO.EMPRESA and "
                                      "NEG.REVENDA = PRO.REVENDA and NEG.PROPOSTA = PRO.PROPOSTA and "
                                      "NEG.NEGOCIACAO = PRO.NEGOCIACAO_FINAL "
                                      "left join FAT_CLIENTE FIN on FIN.CLIENTE = NEG.FINANCEIRA "
                                      + kOndeProposta,
                                      proposta)
                               .FirstRow()) {
            negociacao.ValorFinanciado = Inteiro(Numero(*r, "VAL_FINANCIADO"));
            venda.Venda->Financeira->CNPJ = Texto(*r, "CGC");
            venda.Venda->Financeira->Nome = kdt::Copy(Texto(*r, "NOME"), 1, kTamanhoNome);
        }

        // The request is kept in a local variable, so sPvEnvio and sPvRetorno, which ExecutaCom
        // fills for the other services, are not changed by this method.
        const std::string envio = venda.AsJSON(false, false);
        TOperacaoVendaRetorno retorno;
        retorno.AssignFromJSON(zuredaduvoz::DLL_Integra_iCarros(80, envio));
        db::Params params = ChaveNota(Empresa, Revenda, NumeroNota, SerieNota, Transacao, Contador);
        // A positive operation id is rounded to a whole number before it is stored, so 12345.0 is
        // kept as 12345. Zero or a negative id is stored as -2.
        params.Add("Id", retorno.OperacaoId > 0 ? std::llround(retorno.OperacaoId) : kSemOperacao);
        ExecutaSQL(std::string("update FAT_MOVIMENTO_VEICULO set ID_REQUISICAO_VENDA = :Id") + kOndeNota, params);
    });
}

// Sends the operation id that service 80 stored for the sale and writes the outcome to
// PENDENTE_ICA. As in service 80 the update comes last, so a call that throws leaves the mark
// null.
void TICarrosMetodosClass::ICarrosServico81(db::Connection* pSQLConnection, int Empresa, int Revenda,
                                            double IdOperacao, int NumeroNota, const std::string& SerieNota,
                                            const std::string& Transacao, int Contador) {
    NotificaVenda(pSQLConnection, Empresa, Revenda, "Cancelamento de Venda (81)", [&] {
        TCancelamentoVenda cancelamento;
        cancelamento.CNPJ = RetornaCNPJRevenda(Empresa, Revenda);
        cancelamento.OperacaoId = IdOperacao;
        TCancelamentoVendaRetorno retorno;
        retorno.AssignFromJSON(zuredaduvoz::DLL_Integra_iCarros(81, cancelamento.AsJSON(false, false)));
        // A reply without a status fails the call: the cancellation stays
        // pending and is sent again.
        const bool aceito = StatusDa(retorno).Descricao == "Ok";
        db::Params params = ChaveNota(Empresa, Revenda, NumeroNota, SerieNota, Transacao, Contador);
        // The status text must be exactly "Ok"; "OK" would be stored as "S". Either letter makes
        // the column non-null, so a refused cancellation isn't picked up again by the pending
        // transmission.
        params.Add("Pendente", aceito ? "N" : "S");
        ExecutaSQL(std::string("update FAT_MOVIMENTO_VEICULO set PENDENTE_ICA = :Pendente") + kOndeNota, params);
    });
}

// Runs two passes on the connection already set on the object, which must therefore be set before
// the call. The order matters: the first selection doesn't look at the invoice status, so a
// cancelled sale not sent yet is sent first and gets its operation id. The second query runs after
// that loop, finds the id and cancels the sale in the same run. The cancellations have no date
// limit, unlike the sales.
void TICarrosMetodosClass::BuscaNotasPendentesTransmissaoVendas() {
    // Dropping the time makes the window start at midnight one month back. The end is hoje + 1 so
    // that invoices with a time later today are included: on 15 March it goes from 15 February
    // 00:00 to 16 March 00:00.
    const kdt::TDateTime hoje = std::floor(Agora());
    // A sale is sent once, with the customer's proposal of the invoice's
    // vehicle, else with the customer's first proposal.
    const auto vendas =
        Conexao()
            .Query("select CAP.EMPRESA, CAP.REVENDA, CAP.NUMERO_NOTA_FISCAL, CAP.SERIE_NOTA_FISCAL, "
                   "CAP.TIPO_TRANSACAO, CAP.CONTADOR, "
                   "coalesce((select min(PRO.PROPOSTA) from VEI_PROPOSTA PRO where PRO.EMPRESA = CAP.EMPRESA and "
                   "PRO.REVENDA = CAP.REVENDA and PRO.CONTATO = CAP.CONTATO and PRO.VEICULO = MOV.VEICULO), "
                   "(select min(PRO.PROPOSTA) from VEI_PROPOSTA PRO where PRO.EMPRESA = CAP.EMPRESA and "
                   "PRO.REVENDA = CAP.REVENDA and PRO.CONTATO = CAP.CONTATO)) as PROPOSTA "
                   "from FAT_MOVIMENTO_CAPA CAP "
                   "join FAT_MOVIMENTO_VEICULO MOV on MOV.EMPRESA = CAP.EMPRESA and MOV.REVENDA = CAP.REVENDA and "
                   "MOV.NUMERO_NOTA_FISCAL = CAP.NUMERO_NOTA_FISCAL and "
                   "MOV.SERIE_NOTA_FISCAL = CAP.SERIE_NOTA_FISCAL and MOV.TIPO_TRANSACAO = CAP.TIPO_TRANSACAO and "
                   "MOV.CONTADOR = CAP.CONTADOR "
                   "join GER_REVENDA REV on REV.EMPRESA = CAP.EMPRESA and REV.REVENDA = CAP.REVENDA "
                   "join GER_DEPARTAMENTO DEP on DEP.EMPRESA = CAP.EMPRESA and DEP.REVENDA = CAP.REVENDA and "
                   "DEP.DEPARTAMENTO = CAP.DEPARTAMENTO "
                   "join FAT_TIPO_TRANSACAO TTR on TTR.EMPRESA = CAP.EMPRESA and "
                   "TTR.TIPO_TRANSACAO = CAP.TIPO_TRANSACAO "
                   "where MOV.ID_REQUISICAO_VENDA is null and CAP.DTA_ENTRADA_SAIDA >= :Inicio and "
                   "CAP.DTA_ENTRADA_SAIDA <= :Fim and REV.USA_INTEGRACAO_FINAN_ITAU = 'S' and "
                   "DEP.IDENTIFICACAO = 'V' and TTR.TIPO = 'S' and TTR.SUBTIPO_TRANSACAO = 'N' and "
                   "TTR.UTILIZA_VEICULOS = 'S' and exists (select 1 from VEI_PROPOSTA PRO where "
                   "PRO.EMPRESA = CAP.EMPRESA and PRO.REVENDA = CAP.REVENDA and PRO.CONTATO = CAP.CONTATO) "
                   "order by CAP.EMPRESA, CAP.REVENDA, CAP.NUMERO_NOTA_FISCAL",
                   {{"Inicio", db::Value::Date(kdt::SomaMes(hoje, -1))}, {"Fim", db::Value::Date(hoje + 1)}})
            .Rows();
    // Reads the columns without a null test. The invoice key can't be null because the joins
    // compare it for equality, and PROPOSTA can't because the exists condition demands a proposal
    // matching the second choice of the coalesce.
    const auto inteiro = [](const db::Row& r, const char* coluna) { return static_cast<int>(r[coluna].AsInt64()); };
    // Each sale has its own try inside NotificaVenda, and the null connection keeps the one in
    // use. The company and branch travel as arguments, so the CNPJ is looked up for the branch of
    // the row.
    for (const auto& r : vendas)
        ICarrosServico80(nullptr, inteiro(r, "EMPRESA"), inteiro(r, "REVENDA"), inteiro(r, "PROPOSTA"),
                         inteiro(r, "NUMERO_NOTA_FISCAL"), r["SERIE_NOTA_FISCAL"].AsString(),
                         r["TIPO_TRANSACAO"].AsString(), inteiro(r, "CONTADOR"));

    // Every sale that was sent is cancelled there, one marked -2 (sent
    // without an operation id) with operation id -2.
    const auto cancelamentos =
        Conexao()
            .Query("select CAP.EMPRESA, CAP.REVENDA, CAP.NUMERO_NOTA_FISCAL, CAP.SERIE_NOTA_FISCAL, "
                   "CAP.TIPO_TRANSACAO, CAP.CONTADOR, MOV.ID_REQUISICAO_VENDA "
                   "from FAT_MOVIMENTO_CAPA CAP "
                   "join FAT_MOVIMENTO_VEICULO MOV on MOV.EMPRESA = CAP.EMPRESA and MOV.REVENDA = CAP.REVENDA and "
                   "MOV.NUMERO_NOTA_FISCAL = CAP.NUMERO_NOTA_FISCAL and "
                   "MOV.SERIE_NOTA_FISCAL = CAP.SERIE_NOTA_FISCAL and MOV.TIPO_TRANSACAO = CAP.TIPO_TRANSACAO and "
                   "MOV.CONTADOR = CAP.CONTADOR "
                   "join GER_REVENDA REV on REV.EMPRESA = CAP.EMPRESA and REV.REVENDA = CAP.REVENDA "
                   "where CAP.STATUS = 'C' and MOV.ID_REQUISICAO_VENDA is not null and MOV.PENDENTE_ICA is null and "
                   "REV.USA_INTEGRACAO_FINAN_ITAU = 'S' order by CAP.EMPRESA, CAP.REVENDA, CAP.NUMERO_NOTA_FISCAL")
            .Rows();
    // The id is read as a floating value to match the parameter of service 81, and the selection
    // has already excluded nulls. A cancellation whose call throws keeps PENDENTE_ICA null and is
    // selected again by the next run.
    for (const auto& r : cancelamentos)
        ICarrosServico81(nullptr, inteiro(r, "EMPRESA"), inteiro(r, "REVENDA"), r["ID_REQUISICAO_VENDA"].AsFloat(),
                         inteiro(r, "NUMERO_NOTA_FISCAL"), r["SERIE_NOTA_FISCAL"].AsString(),
                         r["TIPO_TRANSACAO"].AsString(), inteiro(r, "CONTADOR"));
}

}  // namespace dms
