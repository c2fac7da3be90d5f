// The special-customer classification (TdmIntegracaoVeskDMSFuncoesGerais).
#include "dms/integracao_vesk_dms_funcoes_gerais.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/integracao_vesk_dms_geral.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The date months earlier (the day kept, or the month's last day).
kdt::TDateTime MesesAntes(kdt::TDateTime data, int meses) {
    // Works on a running month number, so that going back over a year's end needs no case of its
    // own. One month before 31/03/2024: 2024 * 12 + 2 - 1 = 24289, which gives year 2024 and
    // remainder 1, February; the day becomes min(31, 29) = 29.
    int ano = 0;
    int mes = 0;
    int dia = 0;
    kdt::DecodeDate(data, ano, mes, dia);
    int total = ano * 12 + (mes - 1) - meses;
    ano = total / 12;
    mes = total % 12 + 1;
    // The month's length is the distance from its first to its last day plus one: 28 + 1 = 29 for
    // February 2024. Without this limit EncodeDate would be handed days such as 31 February.
    const int ultimo =
        static_cast<int>(kdt::UltimoDia(kdt::EncodeDate(ano, mes, 1)) - kdt::EncodeDate(ano, mes, 1)) + 1;
    return kdt::EncodeDate(ano, mes, std::min(dia, ultimo));
}

// The limit of nine characters keeps the std::stoi calls in MontaCondicaoLocal within a 32-bit
// int: 999999999 still fits, ten digits might not.
bool Numero(const std::string& texto) { return !texto.empty() && texto.size() <= 9 && kdt::IsNumber(texto); }

// The cycle items a vehicle matches: its model and family with a brand, a
// cycle of that brand and model, a model-year row of the cycle over its model
// year and sale date, and the items of that row's periodic table of its
// maintenance group (2 when empty).
constexpr const char* kItensDoCiclo =
    "from OFI_FICHA_SEGUIMENTO s "
    "join VEI_MODELO m on m.EMPRESA = s.EMPRESA and m.MODELO = s.MODELO "
    "join VEI_FAMILIA f on f.EMPRESA = m.EMPRESA and f.FAMILIA = m.FAMILIA and f.MARCA is not null "
    "join OFI_CICLO_MODELO c on c.MARCA = f.MARCA and c.MODELO = m.MODELO "
    "join OFI_CICLO_MODELO_ANO y on y.ID_CICLO_MODELO = c.ID and s.ANO_MODELO between y.ANO_INI and y.ANO_FIM "
    "and coalesce(s.DTA_PRIMEIRA_VENDA, s.DTA_VENDA) between coalesce(y.DTA_VENDA_INI, :DataMinima) and "
    "coalesce(y.DTA_VENDA_FIM, :DataMaxima) "
    "join OFI_CICLO_TAB_PERIODICOS_ITENS i on i.ID_CICLO_TAB_PERIODICO = y.ID_PERIODICO and "
    "i.GRUPO_MANUTENCAO = coalesce(s.GRUPO_MANUTENCAO, 2) ";

}  // namespace

// Adapts a statement to the database named in sPbBanco. The three entry points below therefore
// assign sPbBanco, and conexao_ with it, before their first statement.
std::string TdmIntegracaoVeskDMSFuncoesGerais::sdsPadraoBeforeOpen(std::string_view sql) const {
    return kdt::CompatBanco(sql, sPbBanco, 1);
}

// Runs a query on the connection the entry point stored. The text has already been through
// sdsPadraoBeforeOpen, so it goes out by QueryRaw. A null connection throws here, before anything
// is read.
db::QueryResult TdmIntegracaoVeskDMSFuncoesGerais::sdsAux(std::string_view sql, const db::Params& params) {
    if (!conexao_) throw std::invalid_argument("Conexão não informada para a classificação de clientes.");
    return conexao_->QueryRaw(sdsPadraoBeforeOpen(sql), params);
}

// Repairs a quoted list that was cut off in the middle of an item, so that ItensLista sees closed
// items. Example: 'A','B','C has five quotes; the text is cut back to its last quote, that opening
// quote goes too, and a second cut leaves 'A','B'.
std::string TdmIntegracaoVeskDMSFuncoesGerais::AjustaListaAspas(const std::string& lista) {
    if (lista.empty()) return lista;
    std::string ajustada = lista;
    const auto aspas = std::count(ajustada.begin(), ajustada.end(), '\'');
    // A list without quotes has nothing to end on; it stays as it is.
    if (aspas == 0) return ajustada;
    // The test for empty matters for a list with a single quote: once that quote is removed, the
    // second cut finds no other and runs down to an empty text.
    auto cortaAteAspa = [&] {
        while (!ajustada.empty() && ajustada.back() != '\'') ajustada.pop_back();
    };
    cortaAteAspa();
    // An odd count means that the last quote opened an item that was not closed. The count taken
    // before the first cut still holds, since that cut removes no quote.
    if (aspas % 2 != 0) {
        ajustada.pop_back();
        cortaAteAspa();
    }
    return ajustada;
}

// Reads two forms of list. Without any quote the text is split at the commas, the items are
// trimmed and blank ones dropped. With quotes the items are the texts between pairs of quotes,
// taken as they stand, and what lies between the pairs is ignored.
std::vector<std::string> TdmIntegracaoVeskDMSFuncoesGerais::ItensLista(const std::string& lista) {
    std::vector<std::string> itens;
    if (lista.find('\'') == std::string::npos) {
        std::size_t inicio = 0;
        // The start may equal the size after a trailing comma, as in "A,": substr then gives an
        // empty text, which is dropped, and the missing comma ends the loop.
        while (inicio <= lista.size()) {
            const std::size_t virgula = lista.find(',', inicio);
            const std::string item =
                kdt::Trim(lista.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio));
            if (!item.empty()) itens.push_back(item);
            if (virgula == std::string::npos) break;
            inicio = virgula + 1;
        }
        return itens;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t abre = lista.find('\'', pos);
        if (abre == std::string::npos) break;
        const std::size_t fecha = lista.find('\'', abre + 1);
        if (fecha == std::string::npos) break;
        itens.push_back(lista.substr(abre + 1, fecha - abre - 1));
        // Goes past the closing quote, which would otherwise be taken as the opening quote of the
        // next item.
        pos = fecha + 1;
    }
    return itens;
}

// Turns a list of company.branch pairs into a condition and adds its values to params. With prefix
// Local, "1.2,3.4" gives ((EMPRESA = :LocalE1 and REVENDA = :LocalR1) or (EMPRESA = :LocalE2 and
// REVENDA = :LocalR2)), under the column names passed in, with 1, 2, 3 and 4 bound. The list's own
// text does not enter the SQL. The prefix must not clash with names already in params.
std::string TdmIntegracaoVeskDMSFuncoesGerais::MontaCondicaoLocal(const std::string& pares,
                                                                  const std::string& campoEmpresa,
                                                                  const std::string& campoRevenda,
                                                                  const std::string& prefixo, db::Params& params) {
    std::string condicao;
    int n = 0;
    // With the quotes removed, quoted and plain lists both take the comma branch of ItensLista and
    // come back trimmed.
    for (const std::string& entrada : ItensLista(kdt::SubstituiStr(pares, "'", ""))) {
        const auto ponto = entrada.find('.');
        if (ponto == std::string::npos) continue;
        const std::string empresa = kdt::Trim(entrada.substr(0, ponto));
        const std::string revenda = kdt::Trim(entrada.substr(ponto + 1));
        // Entries that are not two short numbers are skipped before std::stoi could throw on them.
        // The counter moves on accepted pairs, so the parameter names run without gaps.
        if (!Numero(empresa) || !Numero(revenda)) continue;
        ++n;
        const std::string e = fmt::format("{}E{}", prefixo, n);
        const std::string r = fmt::format("{}R{}", prefixo, n);
        params.Add(e, std::stoi(empresa)).Add(r, std::stoi(revenda));
        if (!condicao.empty()) condicao += " or ";
        condicao += fmt::format("({} = :{} and {} = :{})", campoEmpresa, e, campoRevenda, r);
    }
    // When no pair is usable the condition matches nothing; an empty text would break the caller's
    // "and". The outer parentheses keep the "or" parts together when the caller joins them to
    // other conditions.
    return condicao.empty() ? "1 = 0" : "(" + condicao + ")";
}

// Gives two counts for one chassis: TotalRevisoes receives the cycle items due by the processing
// date, by distance or by age, and the result is the number of matches between cycle items and
// workshop contacts. TestaParametroClassificacao compares the two. A chassis without a follow-up
// record gives 0 for both, as both queries start from that table.
int TdmIntegracaoVeskDMSFuncoesGerais::BuscaNroRevisoes(db::Connection* Conexao, const std::string& Chassi,
                                                        const std::string& BancoDados, int,
                                                        const std::string& DataProcessamento, int& TotalRevisoes) {
    TotalRevisoes = 0;
    sPbBanco = BancoDados;
    conexao_ = Conexao;
    const kdt::TDateTime referencia = std::trunc(kdt::StrToDateTime(DataProcessamento));

    auto ficha = sdsAux(
                     "select KM_MEDIA, coalesce(DTA_PRIMEIRA_VENDA, DTA_VENDA) as DTA_VENDA "
                     "from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi",
                     {{"Chassi", Chassi}})
                     .FirstRow();
    int meses = 0;
    long long kmMedia = 0;
    if (ficha) {
        kmMedia = (*ficha)["KM_MEDIA"].AsInteger();
        if (!(*ficha)["DTA_VENDA"].IsNull()) {
            const double venda = std::floor((*ficha)["DTA_VENDA"].AsDateTime());
            // Whole months of average length, 365.25 / 12 = 30.4375 days, with the fraction
            // dropped: 365 days give 11 and 366 days give 12.
            meses = static_cast<int>(std::trunc(std::fabs(referencia - venda) / 30.4375));
        }
    }
    // KM_MEDIA is used as a distance per month: 1000 over 14 months gives a limit of 14000.
    // kmMedia is a long long, so the product is computed in 64 bits.
    const long long kmLimite = kmMedia * meses;

    // Parameters that both counts need. The two dates stand in for an open start or end of a
    // model-year row's sale range, so that a null limit does not exclude the vehicle.
    db::Params params{{"Chassi", Chassi},
                      {"DataMinima", db::Value::Date(kdt::EncodeDate(1900, 1, 1))},
                      {"DataMaxima", db::Value::Date(kdt::EncodeDate(2999, 12, 31))}};
    // A copy takes the two limits, because the second count has no :KmLimite or :Meses in its
    // text.
    db::Params devidas = params;
    devidas.Add("KmLimite", kmLimite).Add("Meses", meses);
    TotalRevisoes = sdsAux(std::string("select count(*) ") + kItensDoCiclo +
                               "where s.CHASSI = :Chassi and (i.KM <= :KmLimite or i.QTD_MESES <= :Meses)",
                           devidas)
                        .Scalar<int>();
    // Pairs of a matched item and a contact of the chassis of its revision
    // type whose services include the item's labour.
    return sdsAux(std::string("select count(*) ") + kItensDoCiclo +
                      "join CAC_CONTATO cc on cc.CHASSI = s.CHASSI and "
                      "cc.TIPO_REVISAO_SERVICO = i.TIPO_REVISAO_SERVICO "
                      "where s.CHASSI = :Chassi and exists (select 1 from OFI_SERVICO_OS so join OFI_SERVICO sv on "
                      "sv.EMPRESA = so.EMPRESA and sv.SERVICO = so.SERVICO where so.EMPRESA = cc.EMPRESA and "
                      "so.REVENDA = cc.REVENDA and so.CONTATO = cc.CONTATO and so.SITUACAO = 'N' and "
                      "sv.MAODEOBRA = i.MAODEOBRA)",
                  params)
        .Scalar<int>();
}

// Tests one class's parameters against the customer's current vehicles. The filters that are
// filled in narrow the vehicle query, the rows found are counted against NroVeiculos, and
// BuscaNroRevisoes is then run per chassis. Condicao decides how the two results combine.
bool TdmIntegracaoVeskDMSFuncoesGerais::TestaParametroClassificacao(
    db::Connection* Conexao, int, std::int64_t Cliente, int NroVeiculos, int Aquisicao, int Condicao, const std::string& Marca,
    const std::string& Modelo, const std::string& Local, const std::string& NovoUsado, const std::string& BancoDados,
    const std::string& DataProcessamento) {
    sPbBanco = BancoDados;
    conexao_ = Conexao;
    const std::vector<std::string> marcas = ItensLista(AjustaListaAspas(Marca));
    const std::vector<std::string> modelos = ItensLista(AjustaListaAspas(Modelo));
    const kdt::TDateTime dataProcessamento = std::trunc(kdt::StrToDateTime(DataProcessamento));

    // The join on the latest DTA_VENDA makes NOVO_USADO come from the chassis's most recent sale
    // and not from an earlier one.
    std::string sql =
        "select s.CHASSI from OFI_FICHA_PROPRIETARIO p "
        "join OFI_FICHA_SEGUIMENTO s on s.CHASSI = p.CHASSI "
        "join VEI_MODELO m on m.EMPRESA = s.EMPRESA and m.MODELO = s.MODELO "
        "join VEI_FAMILIA f on f.EMPRESA = m.EMPRESA and f.FAMILIA = m.FAMILIA "
        "join VEI_VEICULO v on v.CHASSI = s.CHASSI and "
        "v.DTA_VENDA = (select max(v2.DTA_VENDA) from VEI_VEICULO v2 where v2.CHASSI = s.CHASSI) "
        "where p.CLIENTE = :Cliente and p.PROPRIETARIO_ATUAL = 'S'";
    db::Params params{{"Cliente", Cliente}};
    // Appends an "in" filter with one bound parameter per item. Two brands give " and f.MARCA in
    // (:Marca1, :Marca2)". The list must not be empty, since "in ()" is not valid SQL; the callers
    // below return first.
    auto lista = [&](const std::vector<std::string>& itens, const char* campo, const char* prefixo) {
        std::string marcadores;
        for (std::size_t i = 0; i < itens.size(); ++i) {
            const std::string nome = fmt::format("{}{}", prefixo, i + 1);
            params.Add(nome, itens[i]);
            marcadores += (i ? ", :" : ":") + nome;
        }
        sql += fmt::format(" and {} in ({})", campo, marcadores);
    };
    if (!kdt::Trim(Marca).empty()) {
        // A filter that was filled in but yields no item fails the test; leaving it out would let
        // vehicles of any brand count.
        if (marcas.empty()) return false;
        lista(marcas, "f.MARCA", "Marca");
    }
    if (!kdt::Trim(Modelo).empty()) {
        if (modelos.empty()) return false;
        lista(modelos, "s.MODELO", "Modelo");
    }
    if (!kdt::Trim(Local).empty())
        sql += " and " + MontaCondicaoLocal(Local, "s.EMPRESA", "s.REVENDA", "Local", params);
    // The first letter decides, so "novo" works as "N". Any other letter, or a blank, leaves new
    // and used vehicles alike in the count.
    const std::string tipo = kdt::UpperCase(kdt::Trim(NovoUsado)).substr(0, 1);
    if (tipo == "N" || tipo == "U") {
        sql += " and v.NOVO_USADO = :NovoUsado";
        params.Add("NovoUsado", tipo);
    }
    // Zero or less means no limit on the purchase date. With 12 and a processing date of
    // 15/06/2024, sales from 15/06/2023 on count.
    if (Aquisicao > 0) {
        sql += " and s.DTA_VENDA >= :DataInicial";
        params.Add("DataInicial", db::Value::Date(MesesAntes(dataProcessamento, Aquisicao)));
    }
    sql += " order by s.CHASSI";

    const std::vector<db::Row> veiculos = sdsAux(sql, params).Rows();
    const bool quantidade = static_cast<int>(veiculos.size()) >= NroVeiculos;
    bool revisoes = false;
    if (quantidade) {
        revisoes = true;
        for (const db::Row& veiculo : veiculos) {
            int devidas = 0;
            const int feitas =
                BuscaNroRevisoes(Conexao, veiculo["CHASSI"].AsString(), BancoDados, 0, DataProcessamento, devidas);
            // One vehicle whose counts differ settles the answer, so the remaining chassis are not
            // queried.
            if (feitas != devidas) {
                revisoes = false;
                break;
            }
        }
    }
    // Condition 1 asks for both results and condition 2 for either; any other number fails the
    // class.
    if (Condicao == 1) return quantidade && revisoes;
    if (Condicao == 2) return quantidade || revisoes;
    return false;
}

// Finds the customer's class, 1 to 3, or 0 for none, and stores it. The early returns leave
// FAT_CLIENTE as it was, whereas a customer who was tested and met no class is written back as "N"
// without a date.
int TdmIntegracaoVeskDMSFuncoesGerais::ClassificaCliente(db::Connection* Conexao, int Empresa, int Revenda, std::int64_t Cliente,
                                                         const std::string& BancoDados,
                                                         const std::string& DataProcessamento, int) {
    sPbBanco = BancoDados;
    conexao_ = Conexao;
    auto parametros =
        sdsAux(
            "select CLASSIFICA_CLIENTE_ESPECIAL, NRO_VEICULO_C1, NRO_VEICULO_C2, NRO_VEICULO_C3, "
            "PERIODO_AQUISICAO_C1, PERIODO_AQUISICAO_C2, PERIODO_AQUISICAO_C3, CONDICAO_C1, CONDICAO_C2, "
            "CONDICAO_C3, MARCA_C1, MARCA_C2, MARCA_C3, MODELO_C1, MODELO_C2, MODELO_C3, LOCAL_COMPRA_C1, "
            "LOCAL_COMPRA_C2, LOCAL_COMPRA_C3, TIPO_VEICULO_C1, TIPO_VEICULO_C2, TIPO_VEICULO_C3, REVISAO_C1, "
            "REVISAO_C2, REVISAO_C3 from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
            {{"Empresa", Empresa}, {"Revenda", Revenda}})
            .FirstRow();
    if (!parametros || kdt::Trim((*parametros)["CLASSIFICA_CLIENTE_ESPECIAL"].AsString()) != "S") return 0;
    const db::Row& par = *parametros;

    {
        // The block ends the helper's life before the class tests start. A positive code from it
        // ends the call with 0 and nothing written.
        TdmIntegracaoVeskDMSGeral credito;
        const int codigo = credito.VerificaCreditoClienteA(Conexao, Empresa, Revenda, 0, 0, 0, Cliente, 1, "",
                                                           DataProcessamento, BancoDados, "");
        if (codigo > 0) return 0;
    }

    int classe = 0;
    // The classes are tried in rising order and the first one met ends the loop, so a customer who
    // meets 1 and 3 gets 1.
    for (int n = 1; n <= 3 && classe == 0; ++n) {
        // Builds the column name from the class number: "NRO_VEICULO" with n = 2 reads
        // NRO_VEICULO_C2. A name used here has to be in the select above for all three classes.
        auto coluna = [&](const char* nome) { return par[fmt::format("{}_C{}", nome, n)]; };
        const int nroVeiculos = coluna("NRO_VEICULO").AsInteger();
        const bool revisao = kdt::Trim(coluna("REVISAO").AsString()) == "S";
        // A class with neither a vehicle count nor the revision flag is taken as not configured
        // and passed over.
        if (nroVeiculos <= 0 && !revisao) continue;
        if (TestaParametroClassificacao(Conexao, Empresa, Cliente, nroVeiculos, coluna("PERIODO_AQUISICAO").AsInteger(),
                                        coluna("CONDICAO").AsInteger(), coluna("MARCA").AsString(),
                                        coluna("MODELO").AsString(), coluna("LOCAL_COMPRA").AsString(),
                                        coluna("TIPO_VEICULO").AsString(), BancoDados, DataProcessamento))
            classe = n;
    }

    // The class is stored as text, "1" to "3", with the processing date without its time. The
    // other branch binds null, which clears a date left by an earlier classification.
    db::Params escrita{{"Cliente", Cliente}};
    if (classe > 0) {
        escrita.Add("Tipo", std::to_string(classe))
            .Add("Data", db::Value::Date(std::trunc(kdt::StrToDateTime(DataProcessamento))));
    } else {
        escrita.Add("Tipo", "N").Add("Data", nullptr);
    }
    // All the reading is done by now, so the transaction spans just the update.
    db::RunInTransaction(*Conexao, [&] {
        (void)Conexao->ExecuteRaw(sdsPadraoBeforeOpen("update FAT_CLIENTE set TIPOCLI = :Tipo, "
                                                      "DTA_INCLUSAO_ESPECIAL = :Data where CLIENTE = :Cliente"),
                                  escrita);
    });
    return classe;
}

}  // namespace dms
