// The dealer's publishing plans and its ads on the site: plans loaded, ads
// published, updated, listed and deleted, pictures sent, deleted and
// ordered. The local copy of each ad lives in ICA_ANUNCIO (TIPO "ICA") with
// its pictures in ICA_ANUNCIO_FOTO; each plan row of ICA_PLANO_REVENDA
// counts the ads in use per priority and those using the first feature.
// The plan of an ad is not stored on it, so a deletion lowers every plan of
// the ad's new/used kind; a recount from the site's list repairs counters.
// No transaction is opened: each statement takes effect at once, and the
// counter moves are relative updates made by the database.
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

#include "dms/db/transaction.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// The order matters: positions 0 to 4 are priorities 1 to 5 and position 5 is the first feature.
// ContadorDaPrioridade and the arrays in RecontaPlanos rely on it. The names are joined into SQL
// text, so they must stay fixed column names.
const std::array<const char*, 6> kContadores{"PRIORIDADE1_UTILIZADA", "PRIORIDADE2_UTILIZADA", "PRIORIDADE3_UTILIZADA",
                                             "PRIORIDADE4_UTILIZADA", "PRIORIDADE5_UTILIZADA", "RECURSO1_UTILIZADO"};

// The counter of a priority 1 to 5; none for any other.
const char* ContadorDaPrioridade(int prioridade) {
    // Priority 3 gives position 2, PRIORIDADE3_UTILIZADA; 0 or 6 gives a null pointer, which
    // callers test in order to leave the priority counters alone.
    return prioridade >= 1 && prioridade <= 5 ? kContadores[static_cast<std::size_t>(prioridade - 1)] : nullptr;
}

// The tables keep flags as this text, and service 16 compares its result with the stored RECURSO1.
const char* SimNao(bool v) { return v ? "S" : "N"; }

// The ad as the site receives it for services 13 and 16.
std::unique_ptr<TAnuncioClass> AnuncioDoSite(int id, int dealer, int cor, int porta, int combustivel, int km,
                                             int anoModelo, int anoProd, int versao, const std::string& placa,
                                             const std::string& texto, double preco, double precoRevenda,
                                             const std::string& opcionais, int plano, int prioridade, bool recurso1) {
    auto a = std::make_unique<TAnuncioClass>();
    // Service 13 passes 0 because the site has yet to assign an id; service 16 passes the id of
    // the ad to change.
    a->id = id;
    a->dealerId = dealer;
    a->colorId = cor;
    a->doors = porta;
    a->fuelId = combustivel;
    a->km = km;
    a->modelYear = anoModelo;
    a->productionYear = anoProd;
    a->trimId = versao;
    a->plate = placa;
    a->text = texto;
    a->price = preco;
    a->priceResale = precoRevenda;
    a->equipmentsIds = ListaDeOpcionais(opcionais);
    // An ad is sent with exactly one publication, which carries the plan, the priority and the
    // first feature. It is moved into the list because a unique_ptr cannot be copied.
    auto publicacao = std::make_unique<TPublishesClass>();
    publicacao->planId = plano;
    publicacao->priority = prioridade;
    publicacao->feature1 = recurso1;
    a->publishes.push_back(std::move(publicacao));
    return a;
}

}  // namespace

namespace icarros {

// Turns a comma-separated text into numbers in the same order, keeping duplicates: "3,17,3" gives
// 3, 17, 3. An empty text gives an empty list; without that early return the loop would hand an
// empty piece to StrToInt.
std::vector<std::int32_t> ListaDeOpcionais(const std::string& opcionais) {
    std::vector<std::int32_t> lista;
    if (opcionais.empty()) return lista;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t virgula = opcionais.find(',', inicio);
        // For "3,17" the first comma is at 1, so substr(0, 1) gives "3" and the search goes on
        // from 2. No comma is then found, npos minus 2 is a huge length, and substr cuts it at the
        // end of the text, giving "17".
        lista.push_back(kdt::StrToInt(opcionais.substr(inicio, virgula - inicio)));
        if (virgula == std::string::npos) break;
        inicio = virgula + 1;
    }
    return lista;
}

}  // namespace icarros

// Stores the ad under the id the site gave it. Empresa and Revenda come from this object and not
// from the ad, so they must already be those of the dealer being served. DTA_CRIACAO gets the
// current time and DTA_ALTERACAO is left out.
void TICarrosMetodosClass::InsereAnuncio(const std::string& id, const AnuncioLocal& a, const char* tipo) {
    Conexao().Execute(
        "insert into ICA_ANUNCIO (ID, ID_VERSAO, ANO_FABRICACAO, ANO_MODELO, PORTAS, ID_COR, KILOMETRAGEM, PRECO, "
        "PRECO_REVENDA, ID_COMBUSTIVEL, PLACA, DESCRICAO, DTA_CRIACAO, EMPRESA, REVENDA, VEICULO, PRIORIDADE, "
        "RECURSO1, TIPO) values (:Id, :Versao, :AnoProd, :AnoModelo, :Portas, :Cor, :Km, :Preco, :PrecoRevenda, "
        ":Combustivel, :Placa, :Descricao, :Agora, :Empresa, :Revenda, :Veiculo, :Prioridade, :Recurso1, :Tipo)",
        {{"Id", id},
         {"Versao", a.versao},
         {"AnoProd", a.anoProd},
         {"AnoModelo", a.anoModelo},
         {"Portas", a.porta},
         {"Cor", a.cor},
         {"Km", a.km},
         {"Preco", a.preco},
         {"PrecoRevenda", a.precoRevenda},
         {"Combustivel", a.combustivel},
         {"Placa", a.placa},
         {"Descricao", a.texto},
         {"Agora", db::Value::DateTime(kdt::Now())},
         {"Empresa", Empresa},
         {"Revenda", Revenda},
         {"Veiculo", a.veiculo},
         {"Prioridade", a.prioridade},
         {"Recurso1", SimNao(a.recurso1)},
         {"Tipo", tipo}});
}

// Rewrites the ad's data and sets DTA_ALTERACAO, but leaves DTA_CRIACAO and TIPO as they were.
// When no row has this id the statement changes nothing; it does not insert one. A column added to
// InsereAnuncio usually needs adding here as well.
void TICarrosMetodosClass::AtualizaAnuncio(const std::string& id, const AnuncioLocal& a) {
    Conexao().Execute(
        "update ICA_ANUNCIO set ID_VERSAO = :Versao, ANO_FABRICACAO = :AnoProd, ANO_MODELO = :AnoModelo, "
        "PORTAS = :Portas, ID_COR = :Cor, KILOMETRAGEM = :Km, PRECO = :Preco, PRECO_REVENDA = :PrecoRevenda, "
        "ID_COMBUSTIVEL = :Combustivel, PLACA = :Placa, DESCRICAO = :Descricao, EMPRESA = :Empresa, "
        "REVENDA = :Revenda, VEICULO = :Veiculo, PRIORIDADE = :Prioridade, RECURSO1 = :Recurso1, "
        "DTA_ALTERACAO = :Agora where ID = :Id",
        {{"Versao", a.versao},
         {"AnoProd", a.anoProd},
         {"AnoModelo", a.anoModelo},
         {"Portas", a.porta},
         {"Cor", a.cor},
         {"Km", a.km},
         {"Preco", a.preco},
         {"PrecoRevenda", a.precoRevenda},
         {"Combustivel", a.combustivel},
         {"Placa", a.placa},
         {"Descricao", a.texto},
         {"Empresa", Empresa},
         {"Revenda", Revenda},
         {"Veiculo", a.veiculo},
         {"Prioridade", a.prioridade},
         {"Recurso1", SimNao(a.recurso1)},
         {"Agora", db::Value::DateTime(kdt::Now())},
         {"Id", id}});
}

// Pictures go first because they point to the ad through ID_ANUNCIO. If the second delete fails,
// the ad is still there without pictures and the same call can be repeated, whereas the reverse
// order could leave pictures of no ad. The plan counters are not touched here.
void TICarrosMetodosClass::ExcluiFotosEAnuncio(const std::string& id) {
    Conexao().Execute("delete from ICA_ANUNCIO_FOTO where ID_ANUNCIO = :Id", {{"Id", id}});
    Conexao().Execute("delete from ICA_ANUNCIO where ID = :Id", {{"Id", id}});
}

// Applies all the moves in one update, to the rows of the current dealer that filtro selects. The
// filter is joined in as SQL text, so it must be fixed text, with its values in params under names
// other than Dealer, M0, M1 and so on. The parameters are taken by value, so the additions made
// here do not reach the caller. A move of 1 on PRIORIDADE2_UTILIZADA becomes
// "PRIORIDADE2_UTILIZADA = coalesce(PRIORIDADE2_UTILIZADA, 0) + :M0", with M0 = 1.
void TICarrosMetodosClass::MoveContadores(const std::string& filtro, db::Params params, const Movimentos& movimentos) {
    // With no moves the set list would be empty and the SQL invalid.
    if (movimentos.empty()) return;
    std::string sql = "update ICA_PLANO_REVENDA set ";
    for (std::size_t i = 0; i < movimentos.size(); ++i) {
        const std::string& coluna = movimentos[i].first;
        const std::string marcador = "M" + std::to_string(i);
        // Adding to null gives null in SQL, so coalesce makes a counter that was never filled
        // start from 0.
        sql += (i ? ", " : "") + coluna + " = coalesce(" + coluna + ", 0) + :" + marcador;
        params.Add(marcador, movimentos[i].second);
    }
    sql += " where ID_DEALER = :Dealer and " + filtro;
    params.Add("Dealer", iPvDealerID);
    // A relative update made by the database: a concurrent session that
    // moved the same row makes it run again, so no change is lost.
    db::RunInTransaction(Conexao(), [&] { Conexao().Execute(sql, params); },
                         {.retryConflictsFor = std::chrono::seconds(30), .retryInCallersTransaction = true});
}

// Counts one new ad on the plan it was published in. Priority 2 with the first feature adds 1 to
// PRIORIDADE2_UTILIZADA and to RECURSO1_UTILIZADO; a priority outside 1 to 5 without the feature
// moves nothing.
void TICarrosMetodosClass::ContaAnuncioNovo(int plano, int prioridade, bool recurso1) {
    Movimentos movimentos;
    if (const char* contador = ContadorDaPrioridade(prioridade)) movimentos.emplace_back(contador, 1);
    if (recurso1) movimentos.emplace_back(kContadores[5], 1);
    MoveContadores("ID_PLANO = :Plano", {{"Plano", plano}}, movimentos);
}

// Removes the local copy of an ad and gives back what it used in the counters. Call it only once
// the site has confirmed the deletion. The row must be read before it is deleted, as the priority
// and the feature are known only from it.
void TICarrosMetodosClass::ExcluiAnuncioConfirmado(const std::string& id) {
    // The left join keeps the ad in the result even when its vehicle is not found. NOVO_USADO is
    // then null, which equals nothing in SQL, so no plan is changed but the ad is still deleted.
    const auto anuncio = Conexao()
                             .Query(
                                 "select A.PRIORIDADE, A.RECURSO1, V.NOVO_USADO from ICA_ANUNCIO A "
                                 "left join VEI_VEICULO V on V.EMPRESA = A.EMPRESA and V.VEICULO = A.VEICULO "
                                 "where A.ID = :Id",
                                 {{"Id", id}})
                             .FirstRow();
    // An ad with no local row moves no counter; the deletes below then run for whatever pictures
    // may remain, so repeating a deletion does not lower the counters twice.
    if (anuncio) {
        Movimentos movimentos;
        if (const char* contador = ContadorDaPrioridade((*anuncio)["PRIORIDADE"].AsInteger()))
            movimentos.emplace_back(contador, -1);
        if (kdt::Trim((*anuncio)["RECURSO1"].AsString()) == "S") movimentos.emplace_back(kContadores[5], -1);
        const db::Value& novoUsado = (*anuncio)["NOVO_USADO"];
        // An ad with priority 1 on a used vehicle takes 1 from PRIORIDADE1_UTILIZADA in each plan
        // of this dealer marked as used.
        MoveContadores("NOVO_USADO = :NovoUsado", {{"NovoUsado", novoUsado}}, movimentos);
    }
    ExcluiFotosEAnuncio(id);
}

// Replaces the six counters of each plan of the dealer with fresh totals, where MoveContadores
// adds to the stored ones. The caller passes a function that receives an adder and calls it once
// per publication. The adder holds a reference to the local map, so it must not be kept after that
// function returns.
void TICarrosMetodosClass::RecontaPlanos(
    const std::function<void(const std::function<void(const std::string&, int, bool)>&)>& conta) {
    // Plan id as text -> the six counters, all from 0.
    std::map<std::string, std::array<int, 6>> planos;
    // All the dealer's plans enter the map before counting, so a plan that no ad uses is written
    // back with six zeros instead of keeping an old count.
    for (const auto& linha :
         Conexao()
             .Query("select ID_PLANO from ICA_PLANO_REVENDA where ID_DEALER = :Dealer", {{"Dealer", iPvDealerID}})
             .Rows())
        planos[linha[0].AsString()] = {};
    // Plans are matched by their id as text, so the adder must get plain decimal text such as
    // "12". A plan the dealer does not have in the table is ignored, not created.
    conta([&planos](const std::string& plano, int prioridade, bool recurso1) {
        const auto it = planos.find(plano);
        if (it == planos.end()) return;
        // A priority outside the range adds to no priority counter, yet the feature on the next
        // line is still counted.
        if (prioridade >= 1 && prioridade <= 5) ++it->second[static_cast<std::size_t>(prioridade - 1)];
        if (recurso1) ++it->second[5];
    });
    std::string sql = "update ICA_PLANO_REVENDA set ";
    // Builds the assignments from kContadores with parameters C0 to C5. The loop below fills them
    // by the same positions, so the text is built once and serves every plan.
    for (std::size_t i = 0; i < kContadores.size(); ++i)
        sql += std::string(i ? ", " : "") + kContadores[i] + " = :C" + std::to_string(i);
    sql += " where ID_DEALER = :Dealer and ID_PLANO = :Plano";
    for (const auto& [plano, contadores] : planos) {
        db::Params params{{"Dealer", iPvDealerID}, {"Plano", kdt::StrToInt(plano)}};
        for (std::size_t i = 0; i < contadores.size(); ++i) params.Add("C" + std::to_string(i), contadores[i]);
        Conexao().Execute(sql, params);
    }
}

// Loads the plans and their limits from the site, updating known ones and inserting new ones. The
// used counters are not in either statement, so a reload keeps them. Plans absent from the answer
// stay in the table.
void TICarrosMetodosClass::ICarrosServico11(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico11Class, TRetornoServico11Class>(
        pSQLConnection, pEmpresa, pRevenda, 11, "Obtém Dealers", {}, [&](TRetornoServico11Class& retorno) {
            const auto& status = StatusDa(retorno);
            // A code other than 0 stops here, before any plan is written.
            if (status.Codigo != 0)
                throw std::runtime_error("Código=" + std::to_string(status.Codigo) + " Descrição=" + status.Descricao);
            // The pairs of all dealers are loaded, not just those of the current one, because each
            // plan in the answer brings its own dealerId. One query then replaces a lookup per
            // plan.
            std::set<std::pair<std::int64_t, std::int64_t>> existentes;
            for (const auto& linha : Conexao().Query("select ID_DEALER, ID_PLANO from ICA_PLANO_REVENDA").Rows())
                existentes.emplace(linha[0].AsInt64(), linha[1].AsInt64());
            for (const auto& dealer : retorno.Dealers) {
                for (const auto& plano : dealer->dealerPublishPlans) {
                    // One set of parameters serves both statements, so their placeholders must
                    // stay the same. The "N" or "U" written here is what ExcluiAnuncioConfirmado
                    // compares with the vehicle's NOVO_USADO when an ad is deleted.
                    const db::Params params{{"Dealer", plano->dealerId},
                                            {"Plano", plano->id},
                                            {"Provedor", plano->publishProviderId},
                                            {"NovoUsado", plano->zeroKm ? "N" : "U"},
                                            {"P1", plano->priority1Qty},
                                            {"P2", plano->priority2Qty},
                                            {"P3", plano->priority3Qty},
                                            {"P4", plano->priority4Qty},
                                            {"P5", plano->priority5Qty},
                                            {"R1", plano->feature1Qty},
                                            {"R2", plano->feature2Qty},
                                            {"R3", plano->feature3Qty}};
                    if (existentes.contains({plano->dealerId, plano->id}))
                        Conexao().Execute(
                            "update ICA_PLANO_REVENDA set ID_PROVEDOR = :Provedor, NOVO_USADO = :NovoUsado, "
                            "PRIORIDADE1 = :P1, PRIORIDADE2 = :P2, PRIORIDADE3 = :P3, PRIORIDADE4 = :P4, "
                            "PRIORIDADE5 = :P5, RECURSO1 = :R1, RECURSO2 = :R2, RECURSO3 = :R3 "
                            "where ID_DEALER = :Dealer and ID_PLANO = :Plano",
                            params);
                    else
                        Conexao().Execute(
                            "insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, ID_PROVEDOR, NOVO_USADO, "
                            "PRIORIDADE1, PRIORIDADE2, PRIORIDADE3, PRIORIDADE4, PRIORIDADE5, RECURSO1, RECURSO2, "
                            "RECURSO3) values (:Dealer, :Plano, :Provedor, :NovoUsado, :P1, :P2, :P3, :P4, :P5, "
                            ":R1, :R2, :R3)",
                            params);
                    // The pair is remembered at once, so a plan repeated in the same answer
                    // becomes an update and not a second insert.
                    existentes.emplace(plano->dealerId, plano->id);
                }
            }
        });
}

// Gets the dealer's ads from the site and recounts the plans from them; the rows of ICA_ANUNCIO
// are not changed. Counting goes by publication, so an ad published in two plans counts in both.
void TICarrosMetodosClass::ICarrosServico12(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico12Class, TRetornoServico12Class>(
        pSQLConnection, pEmpresa, pRevenda, 12, "Obtém Anúncios", {}, [&](TRetornoServico12Class& retorno) {
            RecontaPlanos([&retorno](const auto& soma) {
                for (const auto& anuncio : retorno.Anuncios) {
                    for (const auto& publicacao : anuncio->Publishes) {
                        // The priority counts only when it is exactly a whole 1 to 5.
                        int prioridade = 0;
                        // The priority arrives as a floating-point number. Comparing it with each
                        // whole value turns 3.0 into 3 and leaves 2.5 at 0, where a plain
                        // conversion would count 2.5 as priority 2.
                        for (int n = 1; n <= 5; ++n)
                            if (publicacao->priority == static_cast<Extended>(n)) prioridade = n;
                        soma(std::to_string(publicacao->planId), prioridade, publicacao->feature1);
                    }
                }
            });
        });
}

// Publishes a new ad and stores its local copy only after the site has returned an id. The return
// value is the site's answer as it came, where empty or "0" means that nothing was published and
// nothing stored.
std::string TICarrosMetodosClass::ICarrosServico13(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pVeiculo, int pCor, int pPorta, int pCombustivel,
                                                   int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pPlanID,
                                                   int pPrioridade, double pPreco, double pPrecoRevenda,
                                                   const std::string& pPlaca, const std::string& pTexto,
                                                   const std::string& pOpcionais, bool pRecurso1) {
    std::string resultado;
    // The values are matched to the fields by position. Many neighbours are plain ints, so a
    // swapped pair would compile and store wrong data; a change in the order of AnuncioLocal must
    // be repeated here and in service 16.
    const AnuncioLocal local{pVeiculo, pCor,        pPorta, pCombustivel,  pKm,    PAnoModelo, pAnoProd,
                             pVersao,  pPrioridade, pPreco, pPrecoRevenda, pPlaca, pTexto,     pRecurso1};
    Executa<TEnvioServico13Class, TRetornoServico13Class>(
        pSQLConnection, pEmpresa, pRevenda, 13, "Envia Anúncio",
        [&](TEnvioServico13Class& envio) {
            envio.Anuncio =
                AnuncioDoSite(0, iPvDealerID, pCor, pPorta, pCombustivel, pKm, PAnoModelo, pAnoProd, pVersao, pPlaca,
                              pTexto, pPreco, pPrecoRevenda, pOpcionais, pPlanID, pPrioridade, pRecurso1);
        },
        [&](TRetornoServico13Class& retorno) {
            // Set before the early return below, so the caller also sees a refusal.
            resultado = retorno.Retorno;
            if (retorno.Retorno.empty() || retorno.Retorno == "0") return;
            // Going through a number leaves the id as plain decimal text, the form the other
            // services build with std::to_string when they look for the ad.
            InsereAnuncio(std::to_string(kdt::StrToInt(retorno.Retorno)), local, "ICA");
            // The plan is known only in this call, since the ad's row does not hold it, so the
            // counter has to move here. Coming after the insert, it is not reached when the insert
            // throws.
            ContaAnuncioNovo(pPlanID, pPrioridade, pRecurso1);
        });
    return resultado;
}

// Deletes an ad on the site and, once confirmed, its local copy. The answer is returned unchanged
// for the caller to judge.
std::string TICarrosMetodosClass::ICarrosServico14(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   int pAnuncioID) {
    std::string resultado;
    Executa<TEnvioServico14Class, TRetornoServico14Class>(
        pSQLConnection, pEmpresa, pRevenda, 14, "Exclui Anúncio",
        [&](TEnvioServico14Class& envio) { envio.AnuncioID = pAnuncioID; },
        [&](TRetornoServico14Class& retorno) {
            resultado = retorno.Retorno;
            // Only the exact text "true" is a confirmation; after any other answer the row, the
            // pictures and the counters stay.
            if (retorno.Retorno == "true") ExcluiAnuncioConfirmado(std::to_string(pAnuncioID));
        });
    return resultado;
}

// Sends the request for one ad with no callback for the answer, so this method itself stores and
// returns nothing.
void TICarrosMetodosClass::ICarrosServico15(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            int pAnuncioID) {
    Executa<TEnvioServico15Class, TRetornoServico15Class>(
        pSQLConnection, pEmpresa, pRevenda, 15, "Informações Anúncio",
        [&](TEnvioServico15Class& envio) { envio.AnuncioID = pAnuncioID; }, {});
}

// Sends the changed ad and brings the local copy in line with the answer. An empty answer or "0"
// leaves the database alone, the same id updates the row, and another id replaces it. The caller
// gets the site's answer unchanged.
std::string TICarrosMetodosClass::ICarrosServico16(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pVeiculo, int pCor, int pPorta, int pCombustivel,
                                                   int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pAnuncio,
                                                   int pPlanID, int pPrioridade, double pPreco, double pPrecoRevenda,
                                                   const std::string& pPlaca, const std::string& pTexto,
                                                   const std::string& pOpcionais, bool pRecurso1) {
    std::string resultado;
    const AnuncioLocal local{pVeiculo, pCor,        pPorta, pCombustivel,  pKm,    PAnoModelo, pAnoProd,
                             pVersao,  pPrioridade, pPreco, pPrecoRevenda, pPlaca, pTexto,     pRecurso1};
    Executa<TEnvioServico16Class, TRetornoServico16Class>(
        pSQLConnection, pEmpresa, pRevenda, 16, "Atualiza Anúncio",
        [&](TEnvioServico16Class& envio) {
            envio.Anuncio =
                AnuncioDoSite(pAnuncio, iPvDealerID, pCor, pPorta, pCombustivel, pKm, PAnoModelo, pAnoProd, pVersao,
                              pPlaca, pTexto, pPreco, pPrecoRevenda, pOpcionais, pPlanID, pPrioridade, pRecurso1);
        },
        [&](TRetornoServico16Class& retorno) {
            resultado = retorno.Retorno;
            if (retorno.Retorno.empty() || retorno.Retorno == "0") return;
            const std::string id = std::to_string(kdt::StrToInt(retorno.Retorno));
            // The counter moves are the difference between the stored and the new values, so this
            // read has to come before AtualizaAnuncio overwrites them.
            const auto guardado =
                Conexao().Query("select PRIORIDADE, RECURSO1 from ICA_ANUNCIO where ID = :Id", {{"Id", id}}).FirstRow();
            const int prioridadeGuardada = guardado ? (*guardado)["PRIORIDADE"].AsInteger() : 0;
            const std::string recursoGuardado = guardado ? kdt::Trim((*guardado)["RECURSO1"].AsString()) : "";
            Movimentos movimentos;
            // Going from priority 2 to 4 adds 1 to PRIORIDADE4_UTILIZADA and takes 1 from
            // PRIORIDADE2_UTILIZADA. An unchanged priority moves nothing, and a side outside 1 to
            // 5 has no counter to move.
            if (prioridadeGuardada != pPrioridade) {
                if (const char* novo = ContadorDaPrioridade(pPrioridade)) movimentos.emplace_back(novo, 1);
                if (const char* antigo = ContadorDaPrioridade(prioridadeGuardada)) movimentos.emplace_back(antigo, -1);
            }
            // A stored "N" with the feature now on gives +1, a stored "S" with it now off gives
            // -1, and equal values give no move.
            if (recursoGuardado != SimNao(pRecurso1)) movimentos.emplace_back(kContadores[5], pRecurso1 ? 1 : -1);
            MoveContadores("ID_PLANO = :Plano", {{"Plano", pPlanID}}, movimentos);
            // The old copy goes together with its pictures, and the row inserted in its place
            // starts with none and with a new DTA_CRIACAO.
            if (retorno.Retorno != std::to_string(pAnuncio)) {
                // The site re-created the ad under another id.
                ExcluiFotosEAnuncio(std::to_string(pAnuncio));
                InsereAnuncio(id, local, "ICA");
            } else {
                AtualizaAnuncio(id, local);
            }
        });
    return resultado;
}

// Sends one picture and returns the site's number for the result. The content and its type go out
// exactly as given, so the caller must supply them in the form the site expects. No row of
// ICA_ANUNCIO_FOTO is written here.
int TICarrosMetodosClass::ICarrosServico17(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAnuncioID,
                                           const std::string& pFoto, const std::string& pTipoFoto) {
    // Stays -1 when the answer callback does not run, which tells that case apart from an answer
    // of 0.
    int resultado = -1;
    Executa<TEnvioServico17Class, TRetornoServico17Class>(
        pSQLConnection, pEmpresa, pRevenda, 17, "Envia Imagem Anúncio",
        [&](TEnvioServico17Class& envio) {
            envio.AnuncioID = pAnuncioID;
            envio.Imagem = std::make_unique<TImagemClass>();
            envio.Imagem->conteudo = pFoto;
            envio.Imagem->mimetype = pTipoFoto;
        },
        [&](TRetornoServico17Class& retorno) { resultado = retorno.Retorno; });
    return resultado;
}

// Deletes one picture on the site and then its local row, which stays unless the answer is exactly
// "true". The ad itself and the plan counters are not affected.
std::string TICarrosMetodosClass::ICarrosServico18(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   int pAnuncioID, int pImagemID) {
    std::string resultado;
    Executa<TEnvioServico18Class, TRetornoServico18Class>(
        pSQLConnection, pEmpresa, pRevenda, 18, "Exclui Imagem de Anúncio",
        [&](TEnvioServico18Class& envio) {
            envio.AnuncioID = pAnuncioID;
            envio.ImagemID = pImagemID;
        },
        [&](TRetornoServico18Class& retorno) {
            resultado = retorno.Retorno;
            if (retorno.Retorno == "true") ExcluiFoto(std::to_string(pAnuncioID), std::to_string(pImagemID));
        });
    return resultado;
}

// Passes the order text on unchanged and returns the site's answer. The order is not recorded in
// the local picture rows.
std::string TICarrosMetodosClass::ICarrosServico19(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pOrdem, int pAnuncioID) {
    std::string resultado;
    Executa<TEnvioServico19Class, TRetornoServico19Class>(
        pSQLConnection, pEmpresa, pRevenda, 19, "Ordena Imagens",
        [&](TEnvioServico19Class& envio) {
            envio.AnuncioID = pAnuncioID;
            envio.Ordem = pOrdem;
        },
        [&](TRetornoServico19Class& retorno) { resultado = retorno.Retorno; });
    return resultado;
}

// Both ids are in the filter, so a picture id paired with the wrong ad deletes nothing. Service 18
// calls this only after the site has confirmed the deletion.
void TICarrosMetodosClass::ExcluiFoto(const std::string& anuncio, const std::string& foto) {
    Conexao().Execute("delete from ICA_ANUNCIO_FOTO where ID_ANUNCIO = :Anuncio and ID_FOTO = :Foto",
                      {{"Anuncio", anuncio}, {"Foto", foto}});
}

}  // namespace dms
