// Moving a contact's budget or service order to another parts price policy:
// every requested part of the contact's requests of one order type and every
// part already on its service order for that type is repriced under the new
// policy (a promotion in force wins) with its discount cleared, and the
// requests record the policy. Runs in whatever transaction the session holds.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// The optional filters of the three statements, as text of the server's
// own and values bound.
struct Filtros {
    std::vector<int> fechamento;  // requests being closed (empty: all)
    bool restringeFechamento = false;
    int individual = 0;  // the single request of an MBB branch (0: all)
    bool semKits = false;

    // "and <coluna> in (:Fechamento0, ...)"
    void Fechamento(const std::string& coluna, std::string& sql, db::Params& params) const {
        if (!restringeFechamento) return;
        sql += " and " + coluna + " in (";
        for (std::size_t i = 0; i < fechamento.size(); ++i) {
            const std::string nome = "Fechamento" + std::to_string(i);
            sql += (i ? ", :" : ":") + nome;
            params.Add(nome, fechamento[i]);
        }
        sql += ")";
    }
    void Individual(const std::string& coluna, std::string& sql, db::Params& params) const {
        if (individual == 0) return;
        sql += " and " + coluna + " = :Individual";
        params.Add("Individual", individual);
    }
    void Kits(const std::string& coluna, std::string& sql) const {
        if (semKits) sql += " and (" + coluna + " is null or " + coluna + " = 0)";
    }
};

// The request numbers of a comma list; a list without any number restricts
// to no request at all.
std::vector<int> NumerosDaLista(const std::string& lista) {
    std::vector<int> numeros;
    for (const std::string& item : kdt::StringToStringList(lista, ",", ""))
        if (std::optional<int> n = kdt::TryStrToInt(item)) numeros.push_back(*n);
    if (numeros.empty()) numeros.push_back(-1);
    return numeros;
}

}  // namespace

bool TdmOficinaServer::AlterarPoliticaPrecoPeca(int Contato, int PoliticaPreco, const std::string& TipoServicoOS,
                                                const std::string& sPValorizacao, const std::string& sPPromocoes,
                                                double dPPctPolitica1Gar, double dPPctPolitica2Gar,
                                                double dPPctPolitica3Gar, double dPPctPolitica4Gar) {
    TdmGeralServer& geral = oficina::Geral(*this);
    db::Connection& db = Db();
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::string dataProcessamento = kdt::FormatDateTime("dd/mm/yyyy", Aplicacao->DataProcessamento());

    // 1. Kit lines follow the new policy unless the branch says otherwise.
    std::string kits = "S";
    if (std::optional<db::Row> p = db.Query("select CONSIDERAR_POLITICA_KITOS from OFI_PARAMETRO where EMPRESA = "
                                            ":Empresa and REVENDA = :Revenda",
                                            {{"Empresa", empresa}, {"Revenda", revenda}})
                                       .FirstRow())
        kits = (*p)["CONSIDERAR_POLITICA_KITOS"].AsString();

    Filtros filtros;
    filtros.semKits = kits != "S";
    // 2. Scania branches closing request by request reprice only those.
    if (geral.EncerrarOSPorSolicitacaoScania() && !sPvListSolicitacoesFechamento.empty()) {
        filtros.restringeFechamento = true;
        filtros.fechamento = NumerosDaLista(sPvListSolicitacoesFechamento);
    }
    Filtros doPedido = filtros;
    if (Aplicacao->Marca() == "MBB" && Aplicacao->TipoMarca() == "C" && !sPvNroSolicitacaoIndividual.empty())
        doPedido.individual = kdt::StrToIntDef(kdt::Trim(sPvNroSolicitacaoIndividual), -1);

    // The line's price under the new policy; a promotion in force wins.
    auto preco = [&](int item) {
        double p =
            BuscaPrecoPeca(empresa, revenda, item, TipoServicoOS, sPValorizacao, sPPromocoes, dPPctPolitica1Gar,
                           dPPctPolitica2Gar, dPPctPolitica3Gar, dPPctPolitica4Gar, PoliticaPreco, "", 0, "", 0, false);
        double promocao = 0;
        if (geral.ItemEmPromocao(empresa, revenda, item, promocao, dataProcessamento) > 0) p = promocao;
        return kdt::RoundToKDT(p, -2);
    };
    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}, {"Tipo", TipoServicoOS}};
    // Each line the selection finds gets its new price and loses its
    // discount; the line is found again by the selection's key columns.
    auto reprecifica = [&](const std::string& selecao, const db::Params& params, const std::string& tabela,
                           std::initializer_list<const char*> colunasChave) {
        for (const db::Row& r : db.Query(selecao, params).Rows()) {
            std::string sql = "update " + tabela +
                              " set VAL_UNITARIO = :Valor, PER_DESCONTO = 0, VAL_DESCONTO = 0 where "
                              "EMPRESA = :Empresa and REVENDA = :Revenda";
            db::Params valores{
                {"Valor", preco(r["ITEM_ESTOQUE"].AsInteger())}, {"Empresa", empresa}, {"Revenda", revenda}};
            for (const std::string coluna : colunasChave) {
                sql += " and " + coluna + " = :" + coluna;
                valores.Add(coluna, r[coluna].AsInteger());
            }
            db.Execute(sql, valores);
        }
    };

    // 3. The requested parts.
    {
        std::string sql =
            "select P.CONTATO, P.NRO_SOLICITACAO, P.NRO_LANCAMENTO, P.ITEM_ESTOQUE from OFI_PECA_SOLICITADA P join "
            "OFI_SOLICITACAO S on S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = P.CONTATO and "
            "S.NRO_SOLICITACAO = P.NRO_SOLICITACAO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
            "P.CONTATO = :Contato and S.TIPO_SERVICO_OS = :Tipo";
        db::Params params = chave;
        doPedido.Individual("P.NRO_SOLICITACAO", sql, params);
        doPedido.Fechamento("P.NRO_SOLICITACAO", sql, params);
        doPedido.Kits("P.KIT", sql);
        reprecifica(sql, params, "OFI_PECA_SOLICITADA", {"CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO"});
    }

    // 4. The parts already on the contact's service orders (every request
    // of the type, whatever single request is stored).
    {
        std::string sql =
            "select P.NRO_OS, P.NRO_LANCAMENTO, P.ITEM_ESTOQUE from OFI_PECA_OS P join OFI_ORDEM_SERVICO O on "
            "O.EMPRESA = P.EMPRESA and O.REVENDA = P.REVENDA and O.NRO_OS = P.NRO_OS join OFI_SOLICITACAO S on "
            "S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.CONTATO = O.CONTATO and "
            "S.NRO_SOLICITACAO = P.NRO_SOLICITACAO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
            "O.CONTATO = :Contato and S.TIPO_SERVICO_OS = :Tipo";
        db::Params params = chave;
        filtros.Fechamento("P.NRO_SOLICITACAO", sql, params);
        filtros.Kits("P.KIT", sql);
        reprecifica(sql, params, "OFI_PECA_OS", {"NRO_OS", "NRO_LANCAMENTO"});
    }

    // 5. The requests record the policy.
    std::string sql =
        "update OFI_SOLICITACAO set POLITICA_PRECO_PECA = :Politica where EMPRESA = :Empresa and "
        "REVENDA = :Revenda and CONTATO = :Contato and TIPO_SERVICO_OS = :Tipo";
    db::Params params = chave;
    params.Add("Politica", PoliticaPreco);
    doPedido.Individual("NRO_SOLICITACAO", sql, params);
    doPedido.Fechamento("NRO_SOLICITACAO", sql, params);
    db.Execute(sql, params);
    return true;
}

std::string TdmOficinaServer::AlteraPoliticaPrecoPecasMBBPorSolicitacao(const std::string& sPfNroSolicitacao) {
    sPvNroSolicitacaoIndividual = sPfNroSolicitacao;
    return "";
}

}  // namespace dms
