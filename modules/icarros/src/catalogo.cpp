// The catalogue services: the site's colours, accessories, fuels, makes,
// models, transmissions and versions copied into the ICA_ tables (the
// site's id is the key; nothing is deleted, no transaction is opened: each
// statement takes effect at once), the advertising providers and the
// reference prices of a version, year and mileage.
#include <set>
#include <stdexcept>

#include "kdt/strings.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// Raised by service 8 when ICA_MARCA is empty: the versions are asked for make by make, so service
// 5 must have filled that table first.
const std::string kSemMarcas =
    "É necessário realizar primeiro a carga das Marcas do iCarros. Faça isso no cadastro de Famílias.";
const std::string kFalhaVersoes = "Falha ao buscar versões de veículos.";

// The segment of a stored make, from its name ("... - MOTO").
std::string SegmentoDaMarca(const std::string& nome) {
    // The search looks anywhere in the name and minds upper and lower case. MOTO is tested first
    // and so wins over CARRO; a name with neither, an empty one included, falls to CAMINHAO.
    if (nome.find("MOTO") != std::string::npos) return "MOTO";
    if (nome.find("CARRO") != std::string::npos) return "CARRO";
    return "CAMINHAO";
}

// Gives the column values for the tables whose only column besides the id is NOME. The vector must
// match the column list handed to CarregaLista in number and order.
template <class E>
std::vector<db::Value> SoNome(const E& e) {
    return {db::Value::String(e.nome)};
}

}  // namespace

// The empty text stands where other lists pass their segment: colours are asked for without one,
// as are fuels and transmissions.
void TICarrosMetodosClass::ICarrosServico2(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    CarregaLista<TEnvioServico2Class, TRetornoServico2Class, TCoresClass>(
        pSQLConnection, pEmpresa, pRevenda, 2, "Obtém Cores", "", &TRetornoServico2Class::Cores, "ICA_COR", {"NOME"},
        SoNome<TCoresClass>);
}

void TICarrosMetodosClass::ICarrosServico3(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                           const std::string& pSegmento) {
    CarregaLista<TEnvioServico3Class, TRetornoServico3Class, TAcessoriosClass>(
        pSQLConnection, pEmpresa, pRevenda, 3, "Obtém Acessórios", pSegmento, &TRetornoServico3Class::Acessorios,
        "ICA_ACESSORIO", {"NOME", "DISPONIVEL_CATALOGO"}, [](const TAcessoriosClass& e) {
            // The two values follow the order of the column list above, NOME and then
            // DISPONIVEL_CATALOGO; the flag is stored as "S" or "N".
            return std::vector<db::Value>{db::Value::String(e.nome),
                                          db::Value::String(e.disponivelCatalogo ? "S" : "N")};
        });
}

void TICarrosMetodosClass::ICarrosServico4(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    CarregaLista<TEnvioServico4Class, TRetornoServico4Class, TCombustiveisClass>(
        pSQLConnection, pEmpresa, pRevenda, 4, "Obtém Combustíveis", "", &TRetornoServico4Class::Combustiveis,
        "ICA_COMBUSTIVEL", {"NOME"}, SoNome<TCombustiveisClass>);
}

void TICarrosMetodosClass::ICarrosServico5(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                           const std::string& pSegmento) {
    // The segment is added to the stored name, so a make "X" loaded for "MOTO" becomes "X - MOTO".
    // Service 8 reads the segment back from this suffix through SegmentoDaMarca, so the two must
    // change together.
    CarregaLista<TEnvioServico5Class, TRetornoServico5Class, TMarcasClass>(
        pSQLConnection, pEmpresa, pRevenda, 5, "Obtém Marcas", pSegmento, &TRetornoServico5Class::Marcas, "ICA_MARCA",
        {"NOME"},
        [&pSegmento](const TMarcasClass& e) { return std::vector<db::Value>{db::Value::String(e.nome + " - " + pSegmento)}; });
}

void TICarrosMetodosClass::ICarrosServico6(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                           const std::string& pSegmento) {
    CarregaLista<TEnvioServico6Class, TRetornoServico6Class, TModelosClass>(
        pSQLConnection, pEmpresa, pRevenda, 6, "Obtém Modelos", pSegmento, &TRetornoServico6Class::Modelos,
        "ICA_MODELO", {"NOME", "ID_MARCA"}, [](const TModelosClass& e) {
            // The name is cut to 30 first and trimmed afterwards, so a space left at the cut does
            // not reach the table.
            return std::vector<db::Value>{db::Value::String(kdt::Trim(kdt::Copy(e.nome, 1, 30))),
                                          db::Value::Integer(e.marcaId)};
        });
}

void TICarrosMetodosClass::ICarrosServico7(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    CarregaLista<TEnvioServico7Class, TRetornoServico7Class, TTransmissoesClass>(
        pSQLConnection, pEmpresa, pRevenda, 7, "Obtém Transmissões (Câmbio)", "",
        &TRetornoServico7Class::Transmissoes, "ICA_TRANSMISSAO", {"NOME"}, SoNome<TTransmissoesClass>);
}

// Loads the versions with one request for each stored make, which is why it does not go through
// CarregaLista. Each reply is written to ICA_VERSAO before the next make is asked for, so a
// failure halfway leaves the makes already done in place and the load can be run again.
void TICarrosMetodosClass::ICarrosServico8(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    const char* legenda = "Obtém Versões";
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaICarros()) return;
    std::string comando;  // the last statement prepared, for the error text
    try {
        TEnvioServico8Class envio;
        TRetornoServico8Class retorno;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        // The statement is put in comando before it runs, so the error text can show it. A failure
        // of the site's call shows the statement prepared last, for the first make this select.
        comando = "select ID, NOME from ICA_MARCA";
        const std::vector<db::Row> marcas = Conexao().Query(comando).Rows();
        if (marcas.empty()) throw std::runtime_error(kSemMarcas);
        for (const db::Row& marca : marcas) {
            // The request object is shared by the loop: the make and its segment are replaced on
            // each turn, while the CNPJ set above stays.
            envio.MarcaID = static_cast<std::int32_t>(marca["ID"].AsInt64());
            envio.Segmento = SegmentoDaMarca(marca["NOME"].IsNull() ? std::string() : marca["NOME"].AsString());
            sPvEnvio = envio.AsJSON(false, false);
            std::string resposta;
            // A failed fetch for one make ends the whole load; the makes after it are not tried.
            if (!zuredaduvoz::DLL_Versoes_iCarros(resposta, sPvEnvio)) throw std::runtime_error(kFalhaVersoes);
            sPvRetorno = resposta;
            retorno.AssignFromJSON(sPvRetorno);

            // The ids are read again for each make, so a version written under an earlier make is
            // found and updated instead of inserted a second time.
            comando = "select ID from ICA_VERSAO";
            std::set<std::int64_t> existentes;
            for (const auto& linha : Conexao().Query(comando).Rows()) existentes.insert(linha[0].AsInt64());
            for (const auto& versao : retorno.Versoes) {
                // Works on a copy of the name, in which apostrophes become spaces: "D'X" is stored
                // as "D X". The cut to 50 and the trim come later, when the parameters are built.
                std::string nome = versao->Nome;
                for (char& c : nome)
                    if (c == '\'') c = ' ';
                const db::Params params{{"Id", versao->Id},
                                        {"IdMarca", versao->MarcaId},
                                        {"IdModelo", versao->ModeloId},
                                        {"Nome", kdt::Trim(kdt::Copy(nome, 1, 50))},
                                        {"AnoInicial", versao->AnoInicial},
                                        {"AnoFinal", versao->AnoFinal}};
                // An id the load has written already is updated like one that was there.
                comando = existentes.contains(versao->Id)
                              ? "update ICA_VERSAO set ID_MARCA = :IdMarca, ID_MODELO = :IdModelo, NOME = :Nome, "
                                "ANO_INICIAL = :AnoInicial, ANO_FINAL = :AnoFinal where ID = :Id"
                              : "insert into ICA_VERSAO (ID, ID_MARCA, ID_MODELO, NOME, ANO_INICIAL, ANO_FINAL) "
                                "values (:Id, :IdMarca, :IdModelo, :Nome, :AnoInicial, :AnoFinal)";
                Conexao().Execute(comando, params);
                // The id is noted only after the statement has succeeded, so that a repeat in the
                // same reply takes the update.
                existentes.insert(versao->Id);
            }
        }
    } catch (const std::exception& e) {
        Falha(legenda, std::string(e.what()) + " - " + comando);
    }
}

// Both callables are left empty: this service adds nothing to the request and reads nothing from
// the reply here.
void TICarrosMetodosClass::ICarrosServico9(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico9Class, TRetornoServico9Class>(pSQLConnection, pEmpresa, pRevenda, 9,
                                                        "Obtém Provedores de Publicidade", {}, {});
}

// Hands back nine prices: one of the version itself, four for the whole country and four for the
// dealer's state. They are written only when the reply is worked on; until then the caller's
// variables keep what they held.
void TICarrosMetodosClass::ICarrosServico10(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAno,
                                            int pKm, double pVersaoID, double& pPrecoFipe, double& pPrecoFipeBrasil,
                                            double& pPrecoMaximoBrasil, double& pPrecoMinimoBrasil,
                                            double& pPrecoMedioBrasil, double& pPrecoFipeUF, double& pPrecoMaximoUF,
                                            double& pPrecoMinimoUF, double& pPrecoMedioUF) {
    const std::function<void(TEnvioServico10Class&)> preenche = [&](TEnvioServico10Class& envio) {
        envio.Ano = pAno;
        envio.Km = pKm;
        envio.VersaoID = pVersaoID;
        // The state is not a parameter: it comes from the object's sPvUF and decides which state
        // the second block of prices is for.
        envio.UF = sPvUF;
    };
    const std::function<void(TRetornoServico10Class&)> trabalha = [&](TRetornoServico10Class& retorno) {
        // A plain pointer into the reply, which keeps ownership; it is null when the reply has no
        // prices, and the three steps below then write zeros.
        const TPrecosClass* precos = retorno.Precos.get();
        // A block that is missing gives zeros for its four values.
        const auto bloco = [](const auto* cotacao, double& fipe, double& maximo, double& minimo, double& medio) {
            fipe = cotacao ? static_cast<double>(cotacao->precoFipe) : 0.0;
            maximo = cotacao ? static_cast<double>(cotacao->precoMaximo) : 0.0;
            minimo = cotacao ? static_cast<double>(cotacao->precoMinimo) : 0.0;
            medio = cotacao ? static_cast<double>(cotacao->precoMedio) : 0.0;
        };
        // This price sits beside the two blocks, not inside them. A reply with prices but no
        // cotacaoUF therefore fills this one and the four for the country, and sets the four for
        // the state to 0.
        pPrecoFipe = precos ? static_cast<double>(precos->precoFipe) : 0.0;
        bloco(precos ? precos->cotacaoBrasil.get() : nullptr, pPrecoFipeBrasil, pPrecoMaximoBrasil, pPrecoMinimoBrasil,
              pPrecoMedioBrasil);
        bloco(precos ? precos->cotacaoUF.get() : nullptr, pPrecoFipeUF, pPrecoMaximoUF, pPrecoMinimoUF,
              pPrecoMedioUF);
    };
    Executa<TEnvioServico10Class, TRetornoServico10Class>(pSQLConnection, pEmpresa, pRevenda, 10,
                                                          "Obtém Preços de um determinado modelo/ano/km", preenche,
                                                          trabalha);
}

}  // namespace dms
