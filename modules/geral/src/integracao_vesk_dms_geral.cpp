// The rule-based credit analysis of a customer for one operation. Every rule
// below adds to the same code in the order of precedence: the last rule that
// applies wins.
#include "dms/integracao_vesk_dms_geral.h"

#include <cmath>
#include <optional>
#include <vector>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "parcelas.h"

namespace dms {

namespace {

// Kinds left out when no kind switch is set.
constexpr const char* kTiposExcluidos = "('CR', 'CT', 'CH', 'AD', 'BC', 'CX', 'CP')";

// The customers in scope: the group's when group mode is on, otherwise the
// customer alone.
struct Escopo {
    bool grupo = false;
    int grupoCliente = 0;
    std::int64_t cliente = 0;

    // The text here and the bindings of Liga hang on the same flag, so both belong on one
    // statement: a scope changed between them would leave :Grupo or :Cliente without a value.
    // Group mode takes in every customer whose GRUPO_CLIENTE matches, the analysed one among them.
    std::string Filtro(const std::string& alias) const {
        return grupo ? alias + ".CLIENTE in (select G.CLIENTE from FAT_CLIENTE G where G.GRUPO_CLIENTE = :Grupo)"
                     : alias + ".CLIENTE = :Cliente";
    }
    void Liga(db::Params& p) const {
        if (grupo)
            p.Add("Grupo", grupoCliente);
        else
            p.Add("Cliente", cliente);
    }
};

// A kind list: the kinds taken, each bound under its own name; the empty
// list stands for every kind except the excluded ones.
struct ListaTipos {
    std::string prefixo;  // parameter names of this list
    std::vector<std::string> tipos;

    // With prefix TipoS and the kinds CT and CH this gives 'X.TIPO in (:TipoS0, :TipoS1)', and
    // Liga fills the same names. An empty list binds nothing, because the excluded kinds are
    // written straight into the text.
    std::string Filtro(const std::string& alias) const {
        if (tipos.empty()) return alias + ".TIPO not in " + kTiposExcluidos;
        std::string s = alias + ".TIPO in (";
        for (std::size_t i = 0; i < tipos.size(); ++i) s += (i ? ", :" : ":") + prefixo + std::to_string(i);
        return s + ")";
    }
    void Liga(db::Params& p) const {
        for (std::size_t i = 0; i < tipos.size(); ++i) p.Add(prefixo + std::to_string(i), tipos[i]);
    }
};

// Whether the title of alias t came from a vehicle sale.
std::string TituloDeVeiculo(const std::string& t) {
    // M and C are taken inside the subquery, so t must be another alias or its columns would be
    // read from the inner tables.
    return "exists (select 1 from FAT_MOVIMENTO_CAPA M inner join CAC_CONTATO C on C.EMPRESA = M.EMPRESA "
           "and C.REVENDA = M.REVENDA and C.CONTATO = M.CONTATO where M.EMPRESA = " +
           t + ".EMPRESA and M.REVENDA = " + t + ".REVENDA and M.OPERACAO = " + t + ".OPERACAO and C.ORIGEM = 'V')";
}

// The six key columns of a title, equal between two aliases.
std::string MesmoTitulo(const std::string& a, const std::string& b) {
    std::string s;
    for (const char* c : {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"}) {
        if (!s.empty()) s += " and ";
        s += a + "." + c + " = " + b + "." + c;
    }
    return s;
}

// A payment, return or returned cheque (alias x) of a vehicle-sale title.
std::string MovimentoDeVeiculo(const std::string& x) {
    return "exists (select 1 from FIN_TITULO TV where " + MesmoTitulo("TV", x) + " and " + TituloDeVeiculo("TV") + ")";
}

// A payment, return or returned cheque (alias x) whose title is due within
// the window.
std::string MovimentoNaJanela(const std::string& x) {
    // Looks at the due date of the title and not at the date of the payment, so that a payment is
    // counted in the same window as the title it settles.
    return "exists (select 1 from FIN_TITULO TJ where " + MesmoTitulo("TJ", x) +
           " and TJ.DTA_VENCIMENTO between :Ini and :Fim)";
}

std::string Texto(const std::optional<db::Row>& r, const char* coluna) {
    // A missing row and a blank column both read as an empty text, which the switch tests below
    // take as off.
    return r ? kdt::Trim((*r)[coluna].AsString()) : std::string();
}

// The instalment lines of the sale: "<days>||<value>", one a line.
struct Parcela {
    int dias = 0;
    double valor = 0;
};

// One line; raises when it has no "||" or its days or value is not a number.
Parcela LeParcela(const std::string& linha) {
    const auto sep = linha.find("||");
    if (sep == std::string::npos) throw kdt::ConvertError("'" + linha + "' is not a valid instalment line");
    Parcela p;
    p.dias = kdt::StrToInt(kdt::Trim(linha.substr(0, sep)));
    p.valor = kdt::StrToFloat(kdt::Trim(linha.substr(sep + 2)));
    return p;
}

}  // namespace

// Uses sPbBanco and iPbRevenda, which VerificaCreditoClienteA sets before its first query; a
// statement adapted earlier would go by the values of the previous call.
std::string TdmIntegracaoVeskDMSGeral::sdsPadraoBeforeOpen(std::string_view sql) const {
    return kdt::CompatBanco(sql, sPbBanco, iPbRevenda);
}

db::QueryResult TdmIntegracaoVeskDMSGeral::sdsAux(std::string_view sql, const db::Params& params) {
    return conexao_->QueryRaw(sdsPadraoBeforeOpen(sql), params);
}

// Returns 0 when no rule applies, or the code of the last one that did. Precedence comes from the
// order of the steps, so moving one changes results; the one guarded case is 8, which does not
// replace 4. The call overwrites the database name, branch and connection held in the object, so
// two analyses must not run on one object at the same time. pParcelas matters only for the monthly
// limit.
int TdmIntegracaoVeskDMSGeral::VerificaCreditoClienteA(db::Connection* Conexao, int Empresa, int Revenda, int Contato,
                                                       int Contador, int Nro_OS, std::int64_t Cliente, int Status,
                                                       const std::string& Tipo_Servico_OS,
                                                       const std::string& DataProcessamento,
                                                       const std::string& BancoDados, const std::string& pParcelas) {
    // 1. Binding.
    sPbBanco = BancoDados;
    iPbRevenda = Revenda;
    if (!Conexao) throw std::invalid_argument("Conexão não informada para a análise de crédito.");
    conexao_ = Conexao;
    // Drops the time of day, so the day counts below come out whole: 45000.75 becomes 45000.
    const kdt::TDateTime dataProc = std::trunc(kdt::StrToDateTime(DataProcessamento));
    const db::Value dataProcBD = db::Value::Date(dataProc);

    // 2. Kind of the attendance's department.
    const std::string identificacao = Texto(
        sdsAux("select D.IDENTIFICACAO from OFI_ATENDIMENTO A inner join GER_DEPARTAMENTO D on D.EMPRESA = A.EMPRESA "
               "and D.REVENDA = A.REVENDA and D.DEPARTAMENTO = A.DEPARTAMENTO "
               "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato",
               {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
            .FirstRow(),
        "IDENTIFICACAO");
    const bool oficina = identificacao == "O";

    // 3. The operation's latest approval, at the moment of closing.
    if (Status == 3) {
        std::optional<db::Row> aprovacao;
        // Without an order number the approval is sought by attendance; otherwise the order leads
        // to its attendance first. Sorted from the highest APROVACAO down, the first row is the
        // latest, so a later refusal outweighs an earlier approval.
        if (Nro_OS < 1) {
            aprovacao = sdsAux(
                            "select A.APROVADO from GER_APROVACAO A where A.EMPRESA = :Empresa and "
                            "A.REVENDA = :Revenda and A.CONTATO = :Contato order by A.APROVACAO desc",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                            .FirstRow();
        } else {
            aprovacao = sdsAux(
                            "select A.APROVADO from OFI_ORDEM_SERVICO O inner join GER_APROVACAO A on "
                            "A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO "
                            "where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.NRO_OS = :Nro_OS "
                            "order by A.APROVACAO desc",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Nro_OS", Nro_OS}})
                            .FirstRow();
        }
        // Ends the analysis before customer data is read, so an approved operation skips even the
        // workshop visit rule of step 6. No approval row reads as empty and goes on.
        if (Texto(aprovacao, "APROVADO") == "S") return 0;
    }

    // 4. Switches, customer scope, kind lists and the credit row.
    const auto param = sdsAux(
                           "select P.UTILIZAR_LIMITE_GRUPO, P.LIMITE_CREDITO_MENSAL, P.CONS_LIMITECRED_CARTAO, "
                           "P.CONS_LIMITECRED_CHEQUE, P.CONS_LIMITECRED_CTARECEBER, P.DIAS_BLOQUEIO_CREDITO, "
                           "P.DIAS_BLOQUEIO_CREDITO_BALCAO, P.DIAS_BLOQUEIO_CREDITO_OFICINA from FIN_PARAMETRO P "
                           "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}})
                           .FirstRow();
    auto chave = [&](const char* coluna) { return Texto(param, coluna) == "S"; };

    Escopo escopo;
    escopo.cliente = Cliente;
    const auto cliente =
        sdsAux("select C.GRUPO_CLIENTE, C.FISJUR, C.DTA_ULTIMO_MOVIMENTO from FAT_CLIENTE C where C.CLIENTE = :Cliente",
               {{"Cliente", Cliente}})
            .FirstRow();
    const int grupo = cliente ? (*cliente)["GRUPO_CLIENTE"].AsInteger() : 0;
    // Group mode needs both the switch and a group number of at least 1; a customer without a
    // group, or not found, is judged alone.
    if (chave("UTILIZAR_LIMITE_GRUPO") && grupo >= 1) {
        escopo.grupo = true;
        escopo.grupoCliente = grupo;
    }

    ListaTipos saldo{"TipoS", {}};
    // The switches name the kinds that count as balance; cards enter here but not in the cheque
    // list below. With all three off, the list stays empty and the filter turns to its exclusions.
    if (chave("CONS_LIMITECRED_CARTAO")) saldo.tipos.push_back("CT");
    if (chave("CONS_LIMITECRED_CHEQUE")) saldo.tipos.push_back("CH");
    if (chave("CONS_LIMITECRED_CTARECEBER")) saldo.tipos.push_back("CR");
    ListaTipos cheque{"TipoC", {}};
    if (chave("CONS_LIMITECRED_CHEQUE")) cheque.tipos.push_back("CH");
    if (chave("CONS_LIMITECRED_CTARECEBER")) cheque.tipos.push_back("CR");

    // Limit and block code are read at the same level as the titles are summed, so a group's debt
    // is measured against the group's limit.
    std::optional<db::Row> credito;
    if (escopo.grupo)
        credito = sdsAux(
                      "select G.SITUACAO_CREDITO, G.BLOQUEIO_CREDITO, G.LIMITE_CREDITO from FAT_GRUPO_CLIENTE G "
                      "where G.GRUPO_CLIENTE = :Grupo",
                      {{"Grupo", escopo.grupoCliente}})
                      .FirstRow();
    else
        credito = sdsAux(
                      "select C.SITUACAO_CREDITO, C.BLOQUEIO_CREDITO, C.LIMITE_CREDITO from FAT_CLIENTE C "
                      "where C.CLIENTE = :Cliente",
                      {{"Cliente", Cliente}})
                      .FirstRow();
    const std::string situacao = Texto(credito, "SITUACAO_CREDITO");
    const std::string bloqueio = Texto(credito, "BLOQUEIO_CREDITO");
    // Without a credit row the limit is 0, but the block code is then empty too and step 5 is
    // skipped as a whole.
    const double limite = credito ? (*credito)["LIMITE_CREDITO"].AsFloat() : 0.0;

    int codigo = 0;

    // 5. Credit rules.
    if (!bloqueio.empty() && bloqueio != "0") {
        // 5.1 Block code.
        switch (bloqueio[0]) {
            // Block codes 2 to 5 map to 10 to 13, and these hold only if no later rule applies.
            // Others, 1 among them, set nothing here but still open the rules below.
            case '2':
                codigo = 10;
                break;
            case '3':
                codigo = 11;
                break;
            case '4':
                codigo = 12;
                break;
            case '5':
                codigo = 13;
                break;
            default:
                break;
        }

        // 5.2 Paid on credit: a form of the attendance or of the order under
        // a condition of type "P", "F" or "N".
        const bool aPrazo =
            sdsAux(
                "select count(*) from OFI_FORMA_PAGAMENTO F inner join FAT_CONDICAO_PAGAMENTO CP on "
                "CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO where F.EMPRESA = :Empresa and "
                "F.REVENDA = :Revenda and F.CONTATO = :Contato and F.CONTADOR = :Contador and "
                "CP.TIPO_PAGTO in ('P', 'F', 'N')",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Contador", Contador}})
                    .Scalar<int>() > 0 ||
            sdsAux(
                "select count(*) from OFI_FORMA_PAGAMENTO_OS F inner join FAT_CONDICAO_PAGAMENTO CP on "
                "CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO where F.EMPRESA = :Empresa and "
                "F.REVENDA = :Revenda and F.NRO_OS = :Nro_OS and F.TIPO_SERVICO_OS = :Tipo_Servico_OS and "
                "CP.TIPO_PAGTO in ('P', 'F', 'N')",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Nro_OS", Nro_OS}, {"Tipo_Servico_OS", Tipo_Servico_OS}})
                    .Scalar<int>() > 0;

        // 5.3 and 5.4 Credit situation.
        if (situacao == "0" && aPrazo) codigo = 1;
        // Situation 1 under block code 1 is let through here. Situations 0 and 1 exclude each
        // other, so the two lines do not compete, and cash operations pass both.
        if (situacao == "1" && aPrazo && bloqueio != "1") codigo = 2;

        // 5.5 Open balance against the limit.
        if (aPrazo) {
            // The sums of titles (T), payments (P), returns (R) and returned
            // cheques (C), optionally limited to titles due in a window.
            auto somas = [&](std::optional<std::pair<kdt::TDateTime, kdt::TDateTime>> janela) {
                // Builds and runs one sum. Filter text and bindings come from the same escopo and
                // tipos objects, and :Ini and :Fim are bound only when the window condition is
                // added, so that names and values agree. The 'and not' before an exists drops what
                // belongs to vehicle sales.
                auto soma = [&](const std::string& coluna, const std::string& tabela, const ListaTipos& tipos,
                                const std::string& extra, const std::string& naoVeiculo, const std::string& naJanela) {
                    std::string sql = "select coalesce(sum(X." + coluna + "), 0) from " + tabela + " X where " +
                                      escopo.Filtro("X") + " and " + tipos.Filtro("X") + extra + " and not " +
                                      naoVeiculo;
                    db::Params p;
                    escopo.Liga(p);
                    tipos.Liga(p);
                    if (janela) {
                        sql += " and " + naJanela;
                        p.Add("Ini", db::Value::Date(janela->first));
                        p.Add("Fim", db::Value::Date(janela->second));
                    }
                    return sdsAux(sql, p).Scalar<double>();
                };
                const double t = soma("VAL_TITULO", "FIN_TITULO", saldo, " and coalesce(X.STATUS, '') <> 'CA'",
                                      TituloDeVeiculo("X"), "X.DTA_VENCIMENTO between :Ini and :Fim");
                const double p = soma("VAL_PAGAMENTO", "FIN_TITULO_PAGAMENTO", saldo, "", MovimentoDeVeiculo("X"),
                                      MovimentoNaJanela("X"));
                const double r =
                    soma("VAL_DEVOLUCAO", "FIN_DEVOLUCAO", saldo, "", MovimentoDeVeiculo("X"), MovimentoNaJanela("X"));
                const double c = soma("VAL_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE", cheque, "", MovimentoDeVeiculo("X"),
                                      MovimentoNaJanela("X"));
                // Payments and returns lower the debt and returned cheques raise it again: titles
                // of 1000, payments of 300, returns of 100 and cheques of 50 leave 650.
                return t - (p + r) + c;
            };

            if (chave("LIMITE_CREDITO_MENSAL") && !kdt::Trim(pParcelas).empty()) {
                for (const std::string& linha : credito::LinhasDeParcelas(pParcelas)) {
                    const Parcela parcela = LeParcela(linha);
                    // A sale processed on 20 January with 30 days falls due on 19 February, so the
                    // titles due from the first to the last day of February are summed.
                    const kdt::TDateTime dia = dataProc + parcela.dias;
                    if (somas(std::make_pair(kdt::PrimeiroDia(dia), kdt::UltimoDia(dia))) > limite) {
                        codigo = 3;
                        break;
                    }
                }
            } else {
                double operacao = 0;
                // A sum over no rows is null, which leaves os empty and sends the search to the
                // attendance's forms. An order total of 0 is a value and is used as it is.
                const auto os = sdsAux(
                                    "select sum(F.VALOR) from OFI_FORMA_PAGAMENTO_OS F where F.EMPRESA = :Empresa "
                                    "and F.REVENDA = :Revenda and F.NRO_OS = :Nro_OS and "
                                    "F.TIPO_SERVICO_OS = :Tipo_Servico_OS and F.ORIGEM = 'G'",
                                    {{"Empresa", Empresa},
                                     {"Revenda", Revenda},
                                     {"Nro_OS", Nro_OS},
                                     {"Tipo_Servico_OS", Tipo_Servico_OS}})
                                    .OptionalScalar<double>();
                if (os) {
                    operacao = *os;
                } else {
                    operacao =
                        sdsAux(
                            "select coalesce(sum(F.VALOR), 0) from OFI_FORMA_PAGAMENTO F where "
                            "F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato and "
                            "F.CONTADOR = :Contador and F.ORIGEM = 'P'",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Contador", Contador}})
                            .Scalar<double>();
                }
                // Open balance and the operation count together: 800 open and 200 new pass a limit
                // of 1000, one cent more gives 3.
                if (somas(std::nullopt) + operacao > limite) codigo = 3;
            }
        }

        // 5.6 Overdue days.
        const bool verificaAtraso = Status == 1 || Status == 4 || ((Status == 2 || Status == 3) && aPrazo);
        // Status 1 and 4 are checked even for cash, 2 and 3 only on credit, and another status not
        // at all.
        if (verificaAtraso) {
            // Empty means the rule is off, which differs from 0 days, where any title already past
            // due blocks. It is filled only if the days are set and the switch of the workshop or
            // the counter, whichever applies, is on.
            std::optional<int> diasPermitidos;
            if (param && !(*param)["DIAS_BLOQUEIO_CREDITO"].IsNull()) {
                const bool vale =
                    oficina ? chave("DIAS_BLOQUEIO_CREDITO_OFICINA") : chave("DIAS_BLOQUEIO_CREDITO_BALCAO");
                if (vale) diasPermitidos = (*param)["DIAS_BLOQUEIO_CREDITO"].AsInteger();
            }
            if (diasPermitidos) {
                db::Params p;
                escopo.Liga(p);
                cheque.Liga(p);
                p.Add("DataProc", dataProcBD);
                const auto maisAntigo =
                    sdsAux("select min(X.DTA_VENCIMENTO) from FIN_TITULO X where " + escopo.Filtro("X") + " and " +
                               cheque.Filtro("X") +
                               " and X.STATUS in ('EM', 'PP', 'CD') and X.DTA_VENCIMENTO < :DataProc",
                           p)
                        .OptionalScalarValue();
                if (maisAntigo && !maisAntigo->IsNull()) {
                    const double dias = std::max(0.0, std::floor(dataProc - std::floor(maisAntigo->AsDateTime())));
                    // Reaching the allowance is enough: due day 44990 against 45000 is 10 days,
                    // which gives 4 with 10 allowed and nothing with 11.
                    if (dias >= *diasPermitidos) codigo = 4;
                }
            }

            // 5.7 Titles in status "CD".
            if (codigo != 4) {
                db::Params p;
                escopo.Liga(p);
                cheque.Liga(p);
                // Due dates play no part here: one title in 'CD' is enough. The count also runs
                // when the overdue rule is off, and 8 replaces any earlier code but 4.
                const int cd = sdsAux("select count(*) from FIN_TITULO X where " + escopo.Filtro("X") + " and " +
                                          cheque.Filtro("X") + " and X.STATUS = 'CD'",
                                      p)
                                   .Scalar<int>();
                if (cd > 0) codigo = 8;
            }
        }
    }

    // 6. Visits to the workshop.
    const auto ofi = sdsAux(
                         "select O.BLOQUEAR_CLIENTE_SEM_CREDITO, O.BLOQUEAR_SEM_ORCAMENTO, "
                         "O.BLOQUEAR_PF_SEM_PASSAGEM, O.BLOQUEAR_PJ_SEM_PASSAGEM from OFI_PARAMETRO O "
                         "where O.EMPRESA = :Empresa and O.REVENDA = :Revenda",
                         {{"Empresa", Empresa}, {"Revenda", Revenda}})
                         .FirstRow();
    // Stands outside step 5, so it reaches customers with an empty or 0 block code as well. It
    // needs one of the two switches, a workshop attendance and a customer row.
    if (ofi && (Texto(ofi, "BLOQUEAR_CLIENTE_SEM_CREDITO") == "S" || Texto(ofi, "BLOQUEAR_SEM_ORCAMENTO") == "S") &&
        oficina && cliente) {
        const int diasPF = (*ofi)["BLOQUEAR_PF_SEM_PASSAGEM"].AsInteger();
        const int diasPJ = (*ofi)["BLOQUEAR_PJ_SEM_PASSAGEM"].AsInteger();
        const std::string fisjur = Texto(cliente, "FISJUR");
        // A customer who never came counts from the platform's day zero, as
        // a null date reads.
        const double ultimo = std::floor((*cliente)["DTA_ULTIMO_MOVIMENTO"].AsDateTime());
        const double semPassagem = std::floor(dataProc - ultimo);
        // A limit of 0 turns the rule off. Last movement on day 44900 and processing on day 45000
        // make 100 days, which passes a limit of 100 and gives 9 with 90. Another FISJUR than F or
        // J is not checked, and 9 replaces whatever step 5 found.
        if (fisjur == "F" && diasPF > 0 && semPassagem > diasPF) codigo = 9;
        if (fisjur == "J" && diasPJ > 0 && semPassagem > diasPJ) codigo = 9;
    }

    // 7.
    return codigo;
}

}  // namespace dms
