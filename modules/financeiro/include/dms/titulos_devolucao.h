// The records an invoice return prepares on the finance side: the origin
// titles it devolves or pays, the new titles the difference calls for and
// what the return already assigned to each title, with their owning lists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dms {

// An origin title of the returned sale with the amounts to devolve and to pay.
class TTituloOrigem {
public:
    TTituloOrigem() = default;  // numbers 0, texts empty, flags false
    // Every field from the other record.
    void Copia(const TTituloOrigem& Origem) { *this = Origem; }

    int Empresa = 0;
    int Revenda = 0;
    int Operacao = 0;  // FIN_TITULO.OPERACAO; 0 for trade-in advances
    int Titulo = 0;
    std::string Duplicata;
    std::int64_t Cliente = 0;
    std::string Tipo;    // "CR", "CP", "CT", "CH", "AD"...
    std::string Status;  // when loaded: "EM", "PP", "PT", "DE", "CA"
    int Condicao = 0;
    std::string DescricaoCondicao;
    std::string TipoCobranca;
    std::string Autorizacao;
    int Departamento = 0;
    std::string Banco;  // empty when none
    std::string Caixa;  // empty when none
    std::string Previsao;
    std::string Origem;  // empty when none
    double BasePCC = 0;
    bool DevolucaoAutomatica = false;
    bool Devolver = false;
    double ValorDevolucao = 0;
    double ValorPagamento = 0;
    std::string StatusDevolucao;
    std::string HistoricoDevolucao;
    bool IntegraPeloTitulo = false;  // the return condition posts per title
};

// A new title the return calls for.
class TTituloDiferenca {
public:
    TTituloDiferenca() = default;
    void Copia(const TTituloDiferenca& Origem) { *this = Origem; }

    int Empresa = 0;
    int Revenda = 0;
    int FatOperacao = 0;
    std::string Tipo;          // "CP", "AD" or "CR"
    std::string PagarReceber;  // "P" or "R"
    int Titulo = 0;
    std::string Duplicata;
    double ValorTitulo = 0;
    std::string TipoCobranca;
    std::string Autorizacao;
    std::string Status;
    std::int64_t Cliente = 0;
    int Operacao = 0;
    int Departamento = 0;
    int Usuario = 0;
    double DataEmissao = 0;  // TDateTime
    double DataContabil = 0;
    double DataVencimento = 0;
    std::string Historico;
    std::string Banco;  // number as text, or "null"
    std::string Caixa;  // number as text, or "null"
    std::string Previsao;
    std::string Origem;  // number as text, or "null"
    double BasePCC = 0;
    double DataUltimaAtualizacao = 0;
    std::string Condicao;    // number as text, or "null"
    std::string RefCruzada;  // number as text, or "null" when none
    int RevendaRefCruzada = 0;
    bool IntegraPeloTitulo = false;
};

// What the current return already assigned to a title.
class TTituloPagoOuDevolvido {
public:
    TTituloPagoOuDevolvido() = default;
    void Copia(const TTituloPagoOuDevolvido& Origem) { *this = Origem; }

    int Empresa = 0;
    int Revenda = 0;
    std::string Tipo;
    int Titulo = 0;
    std::string Duplicata;
    double ValorDevolvido = 0;
    double ValorPago = 0;
    std::int64_t Cliente = 0;
};

// A list that owns its records: Add keeps a copy of the given record (the
// caller keeps its own) and answers the copy's index.
template <class T>
class TListaRegistros {
public:
    int Add(const T& Registro) {
        auto copia = std::make_unique<T>();
        copia->Copia(Registro);
        itens_.push_back(std::move(copia));
        return static_cast<int>(itens_.size()) - 1;
    }
    int Count() const { return static_cast<int>(itens_.size()); }
    void Clear() { itens_.clear(); }
    // The item at Index (std::out_of_range outside the list).
    T& Items(int Index) { return *itens_.at(static_cast<std::size_t>(Index)); }
    const T& Items(int Index) const { return *itens_.at(static_cast<std::size_t>(Index)); }
    // Replaces the item at Index with a copy of the record (the old one is freed).
    void SetItem(int Index, const T& Registro) {
        auto copia = std::make_unique<T>();
        copia->Copia(Registro);
        itens_.at(static_cast<std::size_t>(Index)) = std::move(copia);
    }

private:
    std::vector<std::unique_ptr<T>> itens_;
};

class TListaTitulosOrigem : public TListaRegistros<TTituloOrigem> {
public:
    TTituloOrigem& GetTituloOrigem(int Index) { return Items(Index); }
    void SetTituloOrigem(int Index, const TTituloOrigem& Registro) { SetItem(Index, Registro); }
};

class TListaTitulosDiferenca : public TListaRegistros<TTituloDiferenca> {
public:
    TTituloDiferenca& GetTituloDiferenca(int Index) { return Items(Index); }
    void SetTituloDiferenca(int Index, const TTituloDiferenca& Registro) { SetItem(Index, Registro); }
};

class TListaTitulosPagoOuDevolvido : public TListaRegistros<TTituloPagoOuDevolvido> {
public:
    TTituloPagoOuDevolvido& GetTituloPagoOuDevolvido(int Index) { return Items(Index); }
    void SetTituloPagoOuDevolvido(int Index, const TTituloPagoOuDevolvido& Registro) { SetItem(Index, Registro); }
};

}  // namespace dms
