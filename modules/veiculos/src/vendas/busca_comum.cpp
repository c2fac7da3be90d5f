/*
 * Shared helpers for the vehicle searches: they split typed option lists, filter vehicles by
 * optional items and packages, read the module parameters and look up the names shown for a
 * reservation. The option filters work on the five-line list that CincoLinhas produces, and an
 * entirely blank list means no filter. Database access goes through the connection passed in,
 * except for the parameters, which come from the shared vehicle module.
 */
#include "busca_comum.h"

#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/veiculo_compartilhado_server.h"
#include "kdt/strings.h"

namespace dms::veiculos {

// Returns exactly five trimmed lines, padding with empty ones and dropping any beyond the fifth.
// "A\r\n\r\nB" gives "A", "", "B", "", "": blank lines in the middle keep their place.
std::vector<std::string> CincoLinhas(const std::string& lista) {
    std::vector<std::string> linhas;
    std::string atual;
    for (char c : lista) {
        if (c == '\r') continue;
        if (c == '\n') {
            linhas.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) linhas.push_back(atual);
    linhas.resize(5);
    for (std::string& l : linhas) l = kdt::Trim(l);
    return linhas;
}

bool TodasVazias(const std::vector<std::string>& linhas) {
    for (const std::string& l : linhas)
        if (!l.empty()) return false;
    return true;
}

// True when at least one chosen option matches, not necessarily all of them. deOpcoes must bring
// its own "where" and the alias M, because an "and" condition is appended to it; linhas needs at
// least five entries.
bool TemOpcional(db::Connection& db, const std::vector<std::string>& linhas, const std::string& deOpcoes,
                 const db::Params& params) {
    if (TodasVazias(linhas)) return true;
    db::Params p = params;
    // Blank lines are bound as NULL, which matches nothing in an SQL "in" list, so the statement
    // keeps the same five parameters however many were filled in.
    for (std::size_t i = 0; i < 5; ++i)
        p.Add("Opc" + std::to_string(i + 1), linhas[i].empty() ? db::ParamValue(nullptr) : db::ParamValue(linhas[i]));
    return db.Query("select count(*) " + deOpcoes +
                        " and M.OPCIONAL_PUB in (:Opc1, :Opc2, :Opc3, :Opc4, :Opc5, '000000')",
                    p)
               .Scalar<int>() > 0;
}

bool FiltraOpcionaisFicha(db::Connection& db, const std::vector<std::string>& opcionais, const db::Row& linha,
                          const std::vector<std::string>* pacotes) {
    const bool passa = TemOpcional(
        db, opcionais,
        "from OFI_FICHA_OPCIONAL O join OFI_FICHA_SEGUIMENTO F on F.EMPRESA = O.EMPRESA and F.CHASSI = O.CHASSI "
        "join VEI_OPCIONAL_MODELO M on M.EMPRESA = O.EMPRESA and M.MODELO = O.MODELO and M.OPCIONAL = O.OPCIONAL "
        "where O.CHASSI = :Chassi and O.MODELO = :Modelo",
        {{"Chassi", Coluna(linha, "CHASSI")}, {"Modelo", Coluna(linha, "MODELO")}});
    // The package is tested only after the optional items pass; a null pointer or a blank package
    // list leaves the result to them alone.
    if (!passa || !pacotes || TodasVazias(*pacotes)) return passa;
    const std::string pacote = kdt::Trim(Coluna(linha, "PACOTE").AsString());
    // Once a package is asked for, a vehicle without one is out.
    if (pacote.empty()) return false;
    for (const std::string& p : *pacotes)
        if (!p.empty() && p == pacote) return true;
    return false;
}

ParametrosVeiculo LeParametrosVeiculo(TdmVeiculoCompartilhadoServer& fachada, int empresa, int revenda) {
    transport::Packet parametro, revendaPacote;
    int ub = 0, uf = 0;
    double pisCofins = 0;
    fachada.LerParametroServer(empresa, revenda, parametro, revendaPacote, ub, uf, pisCofins);
    ParametrosVeiculo p;
    const transport::Json& pacote = parametro.value;
    // No parameter row leaves the fields at the defaults of ParametrosVeiculo.
    if (!pacote.is_object() || !pacote.contains("rows") || pacote["rows"].empty()) return p;
    const transport::Json& linha = pacote["rows"][0];
    std::size_t i = 0;
    // Field descriptions and row values are matched by position, so the index must advance on
    // every field, including those not used here. Names are compared in upper case, and non-text
    // values are turned into their JSON text, with null becoming empty.
    for (const transport::Json& f : pacote["fields"]) {
        const std::string nome = kdt::UpperCase(f.value("name", std::string()));
        const transport::Json& v = linha.at(i++);
        const std::string texto = v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump();
        if (nome == "IMPRIME_VALOR_OPCIONAIS_REL") p.imprimeValorOpcionais = texto;
        else if (nome == "VAL_VEICULO_C_R") p.valVeiculoCR = texto;
        else if (nome == "CONCEDER_DESC_BONUS") p.concederDescBonus = texto == "S";
    }
    return p;
}

// Lookups run in a chain: the seller's row supplies USUARIO, which then finds the user's name. A
// name whose key is null or whose row is not found is left as it was initialised.
NomesReserva BuscaNomesReserva(db::Connection& db, const db::Value& cliente, const db::Value& empresaVendedor,
                               const db::Value& revendaVendedor, const db::Value& vendedor,
                               const char* colunaUsuario) {
    NomesReserva n;
    if (!cliente.IsNull() && !cliente.AsString().empty())
        if (auto v = db.Query("select NOME from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", cliente}})
                         .FirstRow())
            n.cliente = (*v)["NOME"];
    if (!vendedor.IsNull() && !empresaVendedor.IsNull() && !revendaVendedor.IsNull()) {
        if (auto v = db.Query("select NOME, USUARIO from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda "
                              "and VENDEDOR = :Vendedor",
                              {{"Empresa", empresaVendedor}, {"Revenda", revendaVendedor}, {"Vendedor", vendedor}})
                         .FirstRow()) {
            n.vendedor = (*v)["NOME"];
            n.usuario = (*v)["USUARIO"];
        }
    }
    // colunaUsuario becomes part of the statement, since a column name cannot be a bound
    // parameter; it must name a column of GER_USUARIO.
    if (!n.usuario.IsNull())
        if (auto u = db.Query(std::string("select ") + colunaUsuario + " as NOME from GER_USUARIO where USUARIO = :Usuario",
                              {{"Usuario", n.usuario}})
                         .FirstRow())
            n.nomeUsuario = (*u)["NOME"];
    return n;
}

// Throws instead of returning null, so callers can use the reference without a check.
TdmVeiculoCompartilhadoServer& FachadaDaSessao() {
    TdmVeiculoCompartilhadoServer* f = RetornadmVeiculoCompartilhadoServer();
    if (!f)
        throw std::runtime_error(
            "O módulo de vendas de veículos (TdmVeiculoCompartilhadoServer) não foi criado nesta sessão.");
    return *f;
}

// A column absent from the row reads as a default Value, which lets the same code serve rows from
// queries with different columns.
db::Value Coluna(const db::Row& linha, const char* nome) {
    const db::Value* v = linha.Find(nome);
    return v ? *v : db::Value();
}

}  // namespace dms::veiculos
