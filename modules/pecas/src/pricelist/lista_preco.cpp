/*
 * Loads a distributor's price list into the parts tables. ImportaListaPreco writes the received
 * text to a work file and passes it line by line to ProcessaLinha, which inserts an unknown part
 * or reprices a known one. Pairs of part and alternative are queued on the way and handled by
 * VinculaAlternativos after the last line. The defaults and coefficients from CarregaParametros
 * must be in the members before any of this, since VerificaPadroes checks them and InserePeca
 * writes them. A part the database refuses is noted in recusas_ and the run goes on; other errors
 * end it, and the returned text says why.
 */
#include "lista_preco.h"

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/transport/callback.h"
#include "kdt/rounding.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"

namespace fs = std::filesystem;

namespace dms::listapreco {

namespace {

// The one rounding for computed prices. The list price itself is stored unrounded as
// INDICE_DE_PRECO.
double Arredonda(double valor) { return kdt::RoundToKDT(valor, -2); }

constexpr const char* kBuscaPeca =
    "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE_PUB = :ItemPublico";

// Closes and removes the run's work file on every way out.
struct ArquivoTrabalho {
    fs::path caminho;
    std::ifstream entrada;
    ~ArquivoTrabalho() {
        // The stream has to be closed first, because Windows refuses to delete a file that is
        // still open.
        if (entrada.is_open()) entrada.close();
        // The error_code overload keeps remove from throwing inside a destructor, which would end
        // the program. An empty path means the run left before it had a work file.
        std::error_code ec;
        if (!caminho.empty()) fs::remove(caminho, ec);
    }
};

}  // namespace

// Joins the items with commas and quotes an item that is empty or holds a space, comma, quote or
// tab; a quote inside is doubled. The items A, B C and x"y give A,"B C","x""y".
std::string TextoVirgulas(const std::vector<std::string>& itens) {
    std::string r;
    for (const std::string& item : itens) {
        // Testing the result instead of an index works even when the first item is empty, because
        // that item has already been written as a pair of quotes.
        if (!r.empty()) r += ",";
        const bool aspas = item.empty() || item.find_first_of(" ,\"\t") != std::string::npos;
        if (aspas) {
            r += '"';
            for (char c : item) {
                if (c == '"') r += '"';
                r += c;
            }
            r += '"';
        } else {
            r += item;
        }
    }
    return r;
}

// Returns false when the company has no row for the brand, and then leaves the members as they
// were.
bool TListaPreco::CarregaParametros() {
    auto linha = FConexao
                     ->Query("select * from MIT_PARAMETRO_PRECO where EMPRESA = :Empresa and MARCA_CHAVE = :Marca",
                             {{"Empresa", iEmpresa}, {"Marca", std::string(ChaveMarca(marca_))}})
                     .FirstRow();
    if (!linha) return false;
    const db::Row& r = *linha;
    // A null number becomes -1, so that VerificaPadroes can tell it from a stored 0, which counts
    // as filled in.
    auto inteiro = [&](const char* coluna) { return r[coluna].IsNull() ? -1 : r[coluna].AsInteger(); };
    sItemSimilarComoAlternativo = r["ITEM_SIMILAR_COMO_ALTERNATIVO"].AsString();
    sAtuaDescricao = r["ATUA_DESCRICAO"].AsString();
    // These two columns are read for Mits alone. ProcessaLinha applies the PIS/COFINS rule to Suzu
    // without looking at sImpPisCofins.
    if (marca_ == Marca::Mits) {
        sImpPisCofins = r["IMP_PIS_COFINS"].AsString();
        sAtuCoefICMS = r["ATU_COEF_ICMS"].AsString();
    }
    sAtuaCoefGarantia = r["ATU_COEF_GARANTIA"].AsString();
    dCoefICMS = r["COEF_ICMS"].AsFloat();
    dCoefGarantia = r["COEF_GARANTIA"].AsFloat();
    sMarca = r["MARCA"].AsString();
    iGrupo = inteiro("GRUPO");
    sUnidadeMedida = r["UNIDADE_MEDIDA"].AsString();
    iCategoria = inteiro("CATEGORIA");
    sGrupoDesconto = r["GRUPO_DESCONTO"].AsString();
    iCodTributacaoE = inteiro("CODIGO_TRIBUTACAO_E");
    iCodTributacaoS = inteiro("CODIGO_TRIBUTACAO_S");
    return true;
}

// Returns the message for the first default that is missing, or an empty text when all are there.
// The defaults serve new parts only, yet the check comes before the first line is read, so even a
// list of known parts is stopped when one is missing.
std::string TListaPreco::VerificaPadroes() const {
    const char* palavra = nullptr;
    if (sMarca.empty())
        palavra = "a Marca padrão";
    else if (iGrupo < 0)
        palavra = "o Grupo padrão";
    else if (sUnidadeMedida.empty())
        palavra = "a Unidade de Medida padrão";
    else if (iCategoria < 0)
        palavra = "a Categoria padrão";
    else if (sGrupoDesconto.empty())
        palavra = "o Grupo de Desconto padrão";
    else if (iCodTributacaoE < 0)
        palavra = "a Transação de Entrada padrão";
    else if (iCodTributacaoS < 0)
        palavra = "a Transação de Saida padrão";
    if (palavra)
        return fmt::format("[Erro 2088] Necessário informar {} para inclusão de itens não existentes.", palavra);
    // Looks at the coefficient as stored, before ImportaListaPreco turns values below 0.01 into 1.
    // A 0 is therefore reported here, while 0.005 passes and is later used as 1.
    if (marca_ == Marca::Suzu && sAtuaCoefGarantia == "S" && dCoefGarantia < 0.0001)
        return fmt::format("[Erro 2981] Necessário informar o {} para cálculo do preço.",
                           "Coeficiente de Preço de Garantia");
    return {};
}

// Sends the percentage as one text, such as pBar#$#35 for 35 percent. Without a status bar or a
// callback nothing is sent.
void TListaPreco::Progresso(transport::Callback* cb, int percentual) {
    if (!FBarraStatus || !cb) return;
    FProcessando = transport::IsYes(cb->Execute(nlohmann::json("pBar#$#" + std::to_string(percentual))));
}

// Gives the internal number and current public price, or nullopt for an unknown code. Nothing is
// cached, so a code repeated in the list is found the second time and updated instead of inserted
// again.
std::optional<TListaPreco::Peca> TListaPreco::BuscaPeca(const std::string& codigo) {
    auto r = FConexao->Query(kBuscaPeca, {{"Empresa", iEmpresa}, {"ItemPublico", codigo}}).FirstRow();
    if (!r) return std::nullopt;
    return Peca{(*r)["ITEM_ESTOQUE"].AsInteger(), (*r)["PRECO_PUBLICO_ATUAL"].AsFloat()};
}

// Runs one statement on a part and returns false if the database refuses it; the code and reason
// then go to recusas_ for the final message and to the log. A lost connection is thrown on
// instead, as every later statement would fail too.
bool TListaPreco::Posta(const std::string& codigo, const std::string& sql, const db::Params& params) {
    try {
        FConexao->Execute(sql, params);
        return true;
    } catch (const db::DbError& e) {
        // The database refused the part: it stays as it was, the run goes on.
        if (e.IsConnectionLost()) throw;
        recusas_.emplace_back(codigo, e.what());
        GravaLog("Item [" + codigo + "] recusado pelo banco de dados: " + e.what());
        return false;
    }
}

// Relates a new part to itself: its own number goes into both columns. This does not pass through
// Posta, so a database error here ends the whole run.
void TListaPreco::GravaRelacao(int itemEstoque) {
    FConexao->Execute(
        "insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (:Empresa, :ItemPublico, "
        ":ItemEstoque)",
        {{"Empresa", iEmpresa}, {"ItemPublico", itemEstoque}, {"ItemEstoque", itemEstoque}});
}

// Returns the new part's number, or 0 if the insert was refused; callers must test for 0 before
// storing the number in another table. A null linha means that only the code is known, as with an
// alternative, and the part gets zero prices and a fixed description.
int TListaPreco::InserePeca(const std::string& codigo, const LinhaListaPreco* linha, const PisCofins* pisCofins,
                            transport::Callback* cb) {
    const int numero = ProximoNumero(iEmpresa, 1, "PEC_ITEM_ESTOQUE", "ITEM_ESTOQUE", cb, 1);
    TEditado editado;
    editado.SetaMascara(sPvMascaraEdicao + ";0;");
    editado.SetaTexto(codigo);
    const std::string formatado = editado.FormataCodigo(sPvMascaraClassificacao);
    // The formatted code holds two texts split by an exclamation mark: the edited code before it,
    // the inverted code after it. Without the mark find returns npos, npos + 1 wraps to 0, and
    // both columns receive the whole text.
    const auto exclamacao = formatado.find('!');
    kdt::TInsert ins("PEC_ITEM_ESTOQUE", sBancoDados);
    ins.AddCampo("EMPRESA", iEmpresa);
    ins.AddCampo("MARCA", sMarca);
    ins.AddCampo("GRUPO", iGrupo);
    ins.AddCampo("GRUPO_DESCONTO", sGrupoDesconto);
    ins.AddCampo("ITEM_ESTOQUE", numero);
    ins.AddCampo("ITEM_ESTOQUE_PUB", codigo);
    ins.AddCampo("CODIGO_INVERTIDO", kdt::Copy(formatado.substr(exclamacao + 1), 1, 40));
    ins.AddCampo("ITEM_EDICAO", formatado.substr(0, exclamacao));
    if (linha) {
        // With a list price of 100.00, dCoefICMS 1.2 and dCoefGarantia 0.8, the public price is
        // 120.00 and the guarantee price 96.00. The guarantee price starts from the public price
        // already rounded, as it does when a known part is updated.
        const double publico = Arredonda(linha->precoLista * dCoefICMS);
        ins.AddCampo("DES_ITEM_ESTOQUE", linha->descricao);
        ins.AddCampo("INDICE_DE_PRECO", linha->precoLista);
        ins.AddCampo("PRECO_PUBLICO_ATUAL", publico);
        ins.AddCampo("PRECO_A_VISTA", publico);
        ins.AddCampo("PRECO_PUBLICO_ANTER", 0.0);
        ins.AddCampo("PRECO_GARANTIA", sAtuaCoefGarantia == "S" ? Arredonda(publico * dCoefGarantia) : 0.0);
        ins.AddCampo("DTA_PRECO_ATUAL", kdt::DataSQL{linha->dtaPreco});
        ins.AddCampo("ALIQUOTA_IPI", linha->aliquotaIpi);
        ins.AddCampo("PRECO_ALTERNATIVO", Arredonda(linha->precoAlternativo));
        ins.AddCampo("PRECO_CUSTO", Arredonda(linha->precoAlternativo * dCoefICMS));
        ins.AddCampo("POSICAO_FISCAL", linha->ncm);
    } else {
        // A placeholder part. If a later line brings this code, ProcessaLinha finds the part and
        // fills in its prices, but replaces this description only when sAtuaDescricao is "S".
        ins.AddCampo("DES_ITEM_ESTOQUE", "DESCRIÇÃO NÃO CADASTRADA");
        ins.AddCampo("INDICE_DE_PRECO", 0.0);
        ins.AddCampo("PRECO_PUBLICO_ATUAL", 0.0);
        ins.AddCampo("PRECO_A_VISTA", 0.0);
        ins.AddCampo("PRECO_PUBLICO_ANTER", 0.0);
        ins.AddCampo("PRECO_GARANTIA", 0.0);
        ins.AddCampo("DTA_PRECO_ATUAL", kdt::DataSQL{tDataProcessamento});
        ins.AddCampo("ALIQUOTA_IPI", 0.0);
        ins.AddCampo("PRECO_ALTERNATIVO", 0.0);
        ins.AddCampo("PRECO_CUSTO", 0.0);
        // The bases are set here because the PIS/COFINS block further down needs a linha. The two
        // places exclude each other, so neither column is added twice.
        ins.AddCampo("BASE_PIS", 100.0);
        ins.AddCampo("BASE_COFINS", 100.0);
    }
    ins.AddCampo("QTD_EMBALAGEM", 1.0);
    ins.AddCampo("PESO_ITEM", 1.0);
    ins.AddCampo("CODIGO_TRIBUTACAO_E", iCodTributacaoE);
    ins.AddCampo("CODIGO_TRIBUTACAO_S", iCodTributacaoS);
    ins.AddCampo("UNIDADE_MEDIDA", sUnidadeMedida);
    ins.AddCampo("CATEGORIA", iCategoria);
    ins.AddCampo("DTA_DO_CADASTRO", kdt::DataSQL{tDataProcessamento});
    ins.AddCampo("SITUACAO", "A");
    ins.AddCampo("ACRESCIMO_DESCONTO", "S");
    ins.AddCampo("ITEM_DE_FABRICA", "S");
    if (linha && pisCofins) {
        ins.AddCampo("BASE_PIS", pisCofins->basePis);
        ins.AddCampo("BASE_COFINS", pisCofins->baseCofins);
        // A percentage without a value is left out of the insert rather than written as zero.
        if (pisCofins->pctPis) ins.AddCampo("PCT_PIS_IMPORTA", *pisCofins->pctPis);
        if (pisCofins->pctCofins) ins.AddCampo("PCT_COFINS_IMPORTA", *pisCofins->pctCofins);
    }
    const kdt::ComandoSQL comando = kdt::MontaSQLInsert(ins);
    const db::Params params = ParametrosInsert(comando);
    return Posta(codigo, comando.sql, params) ? numero : 0;
}

// Returns false only when the price history could not be written, with the reason in resultado,
// and the caller then stops the run. A blank line, or a part refused in Posta, still returns true.
bool TListaPreco::ProcessaLinha(const std::string& texto, transport::Callback* cb, std::string& resultado) {
    if (LinhaEmBranco(texto)) return true;
    const bool suzu = marca_ == Marca::Suzu;
    const LinhaListaPreco l = LeLinha(texto, marca_, iAtualizaNCMItem, hifen_);

    // The NCM's tax data (an NCM beyond the table's key range has no row).
    const std::int64_t classificacao = NcmNumerico(l.ncm);
    bool monofasica = false;
    if (classificacao >= INT32_MIN && classificacao <= INT32_MAX) {
        auto linha = FConexao
                         ->Query("select MONOFASICA from PEC_CLASS_FISCAL where CLASSIFICACAO = :Classificacao",
                                 {{"Classificacao", static_cast<int>(classificacao)}})
                         .FirstRow();
        // No row means not monofasica. With a row, any text other than "N" counts as yes.
        monofasica = linha && (*linha)["MONOFASICA"].AsString() != "N";
    }
    std::optional<PisCofins> pisCofins;
    // When this stays empty, an update leaves the part's PIS/COFINS columns untouched.
    if (suzu || sImpPisCofins == "S") pisCofins = RegraPisCofins(marca_, l.tributacao, monofasica);

    // Blank lines are counted too, so the number in the log matches the line in the received file.
    const std::string n = std::to_string(linhas_);
    const auto peca = BuscaPeca(l.codigo);
    const bool nova = !peca;
    if (nova) {
        GravaLog("[" + n + "] Inclusão  - Item [" + l.codigo + "]");
        const int numero = InserePeca(l.codigo, &l, pisCofins ? &*pisCofins : nullptr, cb);
        if (numero != 0) GravaRelacao(numero);
    } else {
        GravaLog("[" + n + "] Alteração - Item [" + l.codigo + "]");
        // The public price being replaced goes to the history of the day.
        try {
            const db::Params chave{{"Empresa", iEmpresa},
                                   {"ItemEstoque", peca->itemEstoque},
                                   {"DtaPreco", db::Value::Date(tDataProcessamento)},
                                   {"Preco", peca->precoPublico}};
            // No row updated means that the part has no entry for this day yet, and the insert
            // follows. A second load on the same day thus replaces the day's price instead of
            // adding another row.
            if (FConexao->Execute("update PEC_PRECO_HISTORICO set PRECO_PUBLICO = :Preco where EMPRESA = :Empresa "
                                  "and ITEM_ESTOQUE = :ItemEstoque and DTA_PRECO = :DtaPreco",
                                  chave) == 0) {
                FConexao->Execute(
                    "insert into PEC_PRECO_HISTORICO (EMPRESA, ITEM_ESTOQUE, DTA_PRECO, PRECO_PUBLICO) values "
                    "(:Empresa, :ItemEstoque, :DtaPreco, :Preco)",
                    chave);
            }
        } catch (const db::DbError& e) {
            resultado = e.what();
            return false;
        }
        const double publico = Arredonda(l.precoLista * dCoefICMS);
        // The statement and its parameters grow side by side: each optional column added to the
        // text needs its value added to p under the same name. Only fixed text is joined to the
        // SQL; values are always bound.
        std::string sql =
            "update PEC_ITEM_ESTOQUE set PRECO_PUBLICO_ANTER = :Anterior, INDICE_DE_PRECO = :Indice, "
            "PRECO_PUBLICO_ATUAL = :Publico";
        // The previous price is the one BuscaPeca has just read. If a code appears twice in the
        // list, the second line puts the price set by the first one here.
        db::Params p{{"Anterior", peca->precoPublico}, {"Indice", l.precoLista}, {"Publico", publico}};
        if (sAtuaCoefGarantia == "S") {
            sql += ", PRECO_GARANTIA = :Garantia";
            p.Add("Garantia", Arredonda(publico * dCoefGarantia));
        }
        sql += ", DTA_PRECO_ATUAL = :DtaPreco, PRECO_A_VISTA = :AVista";
        p.Add("DtaPreco", db::Value::Date(l.dtaPreco));
        p.Add("AVista", publico);
        if (sAtuaDescricao == "S") {
            sql += ", DES_ITEM_ESTOQUE = :Descricao";
            p.Add("Descricao", l.descricao);
        }
        sql += ", ALIQUOTA_IPI = :Ipi, PRECO_ALTERNATIVO = :Alternativo, PRECO_CUSTO = :Custo, POSICAO_FISCAL = :Ncm";
        p.Add("Ipi", l.aliquotaIpi);
        // The IPI is a percentage: an alternative price of 50.00 with 10 percent gives 55.00. The
        // cost starts from the price without IPI, so with dCoefICMS 1.2 it is 60.00.
        p.Add("Alternativo", Arredonda(l.precoAlternativo + l.precoAlternativo * l.aliquotaIpi / 100));
        p.Add("Custo", Arredonda(l.precoAlternativo * dCoefICMS));
        p.Add("Ncm", l.ncm);
        if (pisCofins) {
            sql += ", BASE_PIS = :BasePis, BASE_COFINS = :BaseCofins";
            p.Add("BasePis", pisCofins->basePis);
            p.Add("BaseCofins", pisCofins->baseCofins);
            if (pisCofins->pctPis) {
                sql += ", PCT_PIS_IMPORTA = :PctPis";
                p.Add("PctPis", *pisCofins->pctPis);
            }
            if (pisCofins->pctCofins) {
                sql += ", PCT_COFINS_IMPORTA = :PctCofins";
                p.Add("PctCofins", *pisCofins->pctCofins);
            }
        }
        sql += ", ITEM_DE_FABRICA = 'S' where EMPRESA = :Empresa and ITEM_ESTOQUE = :ItemEstoque";
        p.Add("Empresa", iEmpresa);
        p.Add("ItemEstoque", peca->itemEstoque);
        // The result can be ignored: Posta has already noted a refusal, and the line's alternative
        // is still handled.
        Posta(l.codigo, sql, p);
    }

    if (sItemSimilarComoAlternativo == "S" && !l.alternativo.empty()) {
        const auto alternativa = BuscaPeca(l.alternativo);
        if (!alternativa) {
            GravaLog("[" + n + "] Inclusão Alternativo  - Item [" + l.alternativo + "]");
            const int numero = InserePeca(l.alternativo, nullptr, nullptr, cb);
            if (numero != 0 && nova) GravaRelacao(numero);
        } else {
            GravaLog("[" + n + "] Alteração Alternativo - Item [" + l.alternativo + "]");
            Posta(l.alternativo,
                  "update PEC_ITEM_ESTOQUE set ITEM_DE_FABRICA = 'S' where EMPRESA = :Empresa and ITEM_ESTOQUE = "
                  ":ItemEstoque",
                  {{"Empresa", iEmpresa}, {"ItemEstoque", alternativa->itemEstoque}});
        }
        // Queued even if one of the two parts was refused, since VinculaAlternativos looks both
        // codes up again.
        alternativos_.push_back({l.codigo, l.alternativo});
    }
    if (suzu && !l.alerta.empty()) alertas_.push_back(l.alerta);
    return true;
}

// Turns each queued pair of codes into internal numbers, which are certain only once the whole
// list has been read. A pair whose main part is not in the table is skipped. Links run one way,
// from the part to its alternative.
void TListaPreco::VinculaAlternativos(transport::Callback* cb) {
    auto existeVinculo = [&](int item, int referenciado) {
        return FConexao
                   ->Query(
                       "select count(*) from PEC_ITEM_ALTERNATIVO where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item "
                       "and "
                       "ITEM_ESTOQUE_REFERENCIADO = :Referenciado",
                       {{"Empresa", iEmpresa}, {"Item", item}, {"Referenciado", referenciado}})
                   .Scalar<int>() > 0;
    };
    auto insereVinculo = [&](int item, int referenciado) {
        FConexao->Execute(
            "insert into PEC_ITEM_ALTERNATIVO (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_REFERENCIADO, ITEM_SIMILAR) values "
            "(:Empresa, :Item, :Referenciado, 'S')",
            {{"Empresa", iEmpresa}, {"Item", item}, {"Referenciado", referenciado}});
    };
    for (const TItemAlternativo& par : alternativos_) {
        const auto peca = BuscaPeca(par.ItemEstoque);
        if (!peca) continue;
        const auto alternativa = BuscaPeca(par.ItemEstoqueAlternativo);
        if (marca_ == Marca::Mits) {
            // The check keeps a pair that is repeated in the list, or linked by an earlier load,
            // from being inserted twice.
            if (alternativa && !existeVinculo(peca->itemEstoque, alternativa->itemEstoque))
                insereVinculo(peca->itemEstoque, alternativa->itemEstoque);
        } else if (alternativa) {
            FConexao->Execute(
                "update PEC_ITEM_ALTERNATIVO set ITEM_SIMILAR = 'S' where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item "
                "and ITEM_ESTOQUE_REFERENCIADO = :Referenciado",
                {{"Empresa", iEmpresa}, {"Item", peca->itemEstoque}, {"Referenciado", alternativa->itemEstoque}});
        } else {
            // An alternative refused while the list was read gets a second attempt here. If it is
            // refused again, the pair stays without a link and recusas_ gains another entry.
            const int numero = InserePeca(par.ItemEstoqueAlternativo, nullptr, nullptr, cb);
            if (numero != 0 && !existeVinculo(peca->itemEstoque, numero)) insereVinculo(peca->itemEstoque, numero);
        }
    }
}

// Returns an empty text when there is nothing to report, otherwise the error, the refused parts or
// the alerts. It takes the list from FArqPrecos and leaves that member empty once the text is in
// the work file.
std::string TListaPreco::ImportaListaPreco(transport::Callback* cbPfMensagem) {
    rzgeral01::DLL_InicializaGeral01("3.01", iSessao);
    std::string resultado;
    // A call made while a load is under way returns an empty text, and does so before the lists
    // below are cleared.
    if (FProcessando) return resultado;
    const bool suzu = marca_ == Marca::Suzu;
    recusas_.clear();
    alertas_.clear();
    alternativos_.clear();
    GravaLog(suzu ? "Lista Preço Suzuki - Início" : "Lista Preço Mitsubishi - Início");
    ArquivoTrabalho trabalho;
    try {
        // With the status bar on, the parameters are not read here, so the caller must have run
        // CarregaParametros beforehand.
        if (!FBarraStatus && !CarregaParametros()) {
            // Swapping with a temporary gives the memory of a large list back at once, whereas
            // clear() may keep the buffer.
            std::string().swap(FArqPrecos);
            return suzu ? "Erro ao carregar parâmetros da tabela de parâmetros."
                        : "Erro ao carregar parâmetros da tabela MIT_PARAMETRO_PRECO.";
        }
        // The client's stream becomes this run's own work file.
        trabalho.caminho =
            GravaArquivoTrabalho(pastaTrabalho.empty() ? PastaLog() : pastaTrabalho, marca_, iSessao, FArqPrecos);
        std::string().swap(FArqPrecos);
        trabalho.entrada.open(trabalho.caminho, std::ios::binary);
        if (!trabalho.entrada)
            throw std::runtime_error("Não foi possível abrir o arquivo " + trabalho.caminho.string());

        if (std::string erro = VerificaPadroes(); !erro.empty()) return erro;

        std::error_code ec;
        // An estimate of the number of lines at 128 bytes each, used for the progress only:
        // 1,280,000 bytes give 10,000 lines. A file under 128 bytes gives 0, and the loop then
        // skips the percentage instead of dividing by zero.
        base_ = static_cast<long>(fs::file_size(trabalho.caminho, ec) / 128);
        linhas_ = 0;
        ultimoPercentual_ = 0;
        // A coefficient below 0.01 counts as not set, and 1 leaves the price unchanged. This has
        // to stand after VerificaPadroes, which judges the stored value, and before the first line
        // is priced.
        if (dCoefICMS < 0.01) dCoefICMS = 1;
        if (dCoefGarantia < 0.01) dCoefGarantia = 1;
        hifen_ = false;
        if (suzu) {
            auto r = FConexao
                         ->Query(
                             "select HIFEN_CODIGO_BARRAS from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                             ":Revenda",
                             {{"Empresa", iEmpresa}, {"Revenda", iRevenda}})
                         .FirstRow();
            hifen_ = r && (*r)["HIFEN_CODIGO_BARRAS"].AsString() == "S";
        }
        // Set only after the checks above, so their early returns need not reset it. Every way out
        // from here on must, or the next call would return at once.
        FProcessando = true;
        auto mascaras = FConexao
                            ->Query(
                                "select MASCARA_EDICAO, MASCARA_CLASSIFICACAO from PEC_GRUPO where MARCA = :Marca "
                                "and GRUPO = :Grupo",
                                {{"Marca", sMarca}, {"Grupo", iGrupo}})
                            .FirstRow();
        // New parts all take the default brand and group, so one read of the masks serves the
        // whole run. Without a group row both masks are empty.
        sPvMascaraEdicao = mascaras ? (*mascaras)["MASCARA_EDICAO"].AsString() : std::string{};
        sPvMascaraClassificacao = mascaras ? (*mascaras)["MASCARA_CLASSIFICACAO"].AsString() : std::string{};

        std::string bruta;
        while (std::getline(trabalho.entrada, bruta)) {
            // The file is opened in binary mode, so a Windows line end leaves its carriage return
            // on the line.
            if (!bruta.empty() && bruta.back() == '\r') bruta.pop_back();
            ++linhas_;
            if (FBarraStatus && base_ > 0) {
                const int percentual = static_cast<int>(linhas_ * 100 / base_);
                if (percentual > ultimoPercentual_ && percentual % 5 == 0) {
                    ultimoPercentual_ = percentual;
                    Progresso(cbPfMensagem, percentual);
                }
            }
            if (!ProcessaLinha(LinhaUtf8(bruta), cbPfMensagem, resultado)) {
                FProcessando = false;
                return resultado;
            }
        }
        VinculaAlternativos(cbPfMensagem);
        // An empty file is not recorded as a finished load. Refused parts do not prevent the
        // record.
        if (linhas_ > 0) {
            GravaCargaArquivo(suzu ? "U" : "P", ChaveMarca(marca_));
            Progresso(cbPfMensagem, 100);
        }
        trabalho.entrada.close();

        std::vector<std::string> itens;
        if (!recusas_.empty()) {
            std::string texto = fmt::format(
                "Erro ao importar lista de preços de peças [{}] - {} item(ns) recusado(s) "
                "pelo banco de dados:",
                sPvNomeArquivo, recusas_.size());
            // The message gives the full count but spells out only the first ten: with 12 refusals
            // it says 12, lists ten and ends in "; ...".
            constexpr std::size_t kListados = 10;
            for (std::size_t i = 0; i < recusas_.size() && i < kListados; ++i)
                texto += fmt::format("{} [{}] {}", i ? ";" : "", recusas_[i].first, recusas_[i].second);
            if (recusas_.size() > kListados) texto += "; ...";
            itens.push_back(texto);
        }
        if (suzu) itens.insert(itens.end(), alertas_.begin(), alertas_.end());
        // With alerts, the refusal text, if there is one, becomes the first item of the comma
        // list. Without alerts it is returned plain, with no quotes around it.
        if (suzu && !alertas_.empty())
            resultado = TextoVirgulas(itens);
        else if (!itens.empty())
            resultado = itens.front();
        GravaLog(suzu ? "Lista Preço Suzuki - Fim" : "Lista Preço Mitsubishi - Fim");
        FProcessando = false;
    } catch (const std::exception& e) {
        // Reset here as well, so that a failed run does not block the next one.
        FProcessando = false;
        resultado = "Erro ao importar lista de preços de peças [" + sPvNomeArquivo + "] - " + e.what();
    }
    return resultado;
}

}  // namespace dms::listapreco
