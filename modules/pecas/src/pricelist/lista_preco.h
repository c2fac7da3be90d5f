// The importers of the distributor's price lists, one per brand: they walk
// the work file line by line, create the parts the company lacks, update
// prices, cost, tax and date data of those it has, keep the previous public
// price in the price history, create and link the alternative parts and
// record the load.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dms/db/query.h"
#include "importa_padrao.h"
#include "lista_preco_arquivo.h"

namespace dms::listapreco {

// A line's part and the alternative part it names, in file order.
struct TItemAlternativo {
    std::string ItemEstoque;
    std::string ItemEstoqueAlternativo;
};

class TListaPreco : public TImportaPadrao {
public:
    explicit TListaPreco(Marca marca) : marca_(marca) {}

    // The run; its result is the text the server method answers.
    std::string ImportaListaPreco(transport::Callback* cbPfMensagem);

    // Options of the run (from the call, or from the brand's price
    // parameters in a non-interactive run).
    std::string sItemSimilarComoAlternativo;
    std::string sAtuaDescricao;
    std::string sImpPisCofins;  // first brand
    std::string sAtuCoefICMS;   // first brand: kept, no effect on the run
    std::string sAtuaCoefGarantia;
    double dCoefICMS = 0;
    double dCoefGarantia = 0;
    std::string sMarca;
    int iGrupo = -1;
    std::string sUnidadeMedida;
    int iCategoria = -1;
    std::string sGrupoDesconto;
    int iCodTributacaoE = -1;
    int iCodTributacaoS = -1;
    int iAtualizaNCMItem = 0;

    double tDataProcessamento = 0;
    std::string FArqPrecos;  // the client's stream; freed once copied
    // Where the run's work file is kept (default: the server's home folder).
    std::filesystem::path pastaTrabalho;

    // Posts the database refused in the last run (code and message).
    const std::vector<std::pair<std::string, std::string>>& Recusas() const { return recusas_; }

private:
    bool CarregaParametros();
    std::string VerificaPadroes() const;
    // False when the run stops (the result then holds why).
    bool ProcessaLinha(const std::string& linha, transport::Callback* cb, std::string& resultado);
    void VinculaAlternativos(transport::Callback* cb);

    struct Peca {
        int itemEstoque = 0;
        double precoPublico = 0;
    };
    std::optional<Peca> BuscaPeca(const std::string& codigo);
    // Creates a part (the line's or a placeholder); answers its number when
    // the database took it, 0 when it refused it.
    int InserePeca(const std::string& codigo, const LinhaListaPreco* linha, const PisCofins* pisCofins,
                   transport::Callback* cb);
    bool Posta(const std::string& codigo, const std::string& sql, const db::Params& params);
    void GravaRelacao(int itemEstoque);
    void Progresso(transport::Callback* cb, int percentual);

    Marca marca_;
    bool FProcessando = false;
    bool hifen_ = false;
    std::string sPvMascaraEdicao;
    std::string sPvMascaraClassificacao;
    long linhas_ = 0;
    int ultimoPercentual_ = 0;
    long base_ = 0;
    std::vector<TItemAlternativo> alternativos_;
    std::vector<std::string> alertas_;
    std::vector<std::pair<std::string, std::string>> recusas_;
};

class TListaPrecoMit : public TListaPreco {
public:
    TListaPrecoMit() : TListaPreco(Marca::Mits) {}
};

class TListaPrecoSuz : public TListaPreco {
public:
    TListaPrecoSuz() : TListaPreco(Marca::Suzu) {}
};

// Items as one comma text: an item holding blanks, commas or quotes goes in
// double quotes (its quotes doubled).
std::string TextoVirgulas(const std::vector<std::string>& itens);

}  // namespace dms::listapreco
