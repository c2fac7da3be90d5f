// The fixed-layout text writer of the utility package (unit Ufiletext): a
// layout holds registers by code; a register holds its fields in position
// order and gives its line, each field's text followed by the separator.
//
//   TLCampoList campos;
//   campos.Add("REG", 1, "A", 0, "", "", "I200");
//   campos.Add("NUM_LCTO", 2, "N", 0, "", "", "");
//   campos.Add("DT_LCTO", 3, "D", 0, "", "ddmmyyyy", "");
//   campos.Add("VL_LCTO", 4, "N", 2, ",", "", "");
//   campos.Add("IND_LCTO", 5, "A", 0, "", "", "N");
//   TLayout layout;
//   layout.Add(TRegistro("I200", "|", campos));
//   TRegistro& r = layout.RegistroByName("I200");
//   r.FieldByName("NUM_LCTO").AsInteger(1);
//   r.FieldByName("DT_LCTO").AsDate(EncodeDate(2026, 1, 5));
//   r.FieldByName("VL_LCTO").AsFloat(150);
//   r.GetLinha();  // "I200|1|05012026|150,00|N|"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kdt {

// One field of a register's definition: name, position, kind ("A" text, "N"
// number, "D" date), decimals of a number, the one-character decimal
// separator of a number ("," when empty), the date format ("ddmmyyyy" when
// empty) and the text a field without a value gives.
struct TLCampo {
    std::string nome;
    int posicao = 0;
    std::string tipo;
    int decimais = 0;
    std::string caractere;
    std::string formato;
    std::string padrao;
};

class TLCampoList {
public:
    void Add(std::string_view nome, int posicao, std::string_view tipo, int decimais, std::string_view caractere,
             std::string_view formato, std::string_view padrao);
    const std::vector<TLCampo>& Itens() const { return itens_; }

private:
    std::vector<TLCampo> itens_;
};

// A field's value: none, text, number or date.
class TCampo {
public:
    explicit TCampo(TLCampo definicao) : definicao_(std::move(definicao)) {}
    const TLCampo& Definicao() const { return definicao_; }

    void AsString(std::string_view v) { valor_ = std::string(v); }
    void AsInteger(std::int64_t v) { valor_ = static_cast<double>(v); }
    void AsFloat(double v) { valor_ = v; }
    void AsDate(double v) { valor_ = Data{v}; }
    void Clear() { valor_ = std::monostate{}; }

    // The field's text: a number with its decimals and decimal separator and
    // no thousands mark, a date by its format, a text as it stands; a field
    // without a value gives its default (empty stays empty).
    std::string Texto() const;

private:
    struct Data {
        double valor;
    };
    TLCampo definicao_;
    std::variant<std::monostate, std::string, double, Data> valor_;
};

class TRegistro {
public:
    // The fields in position order; a field name given twice raises
    // ConvertError.
    TRegistro(std::string_view nome, std::string_view separador, const TLCampoList& campos);
    const std::string& Nome() const { return nome_; }
    const std::string& Separador() const { return separador_; }
    const std::vector<TCampo>& Campos() const { return campos_; }
    // The field of that name (any case); ConvertError when there is none.
    TCampo& FieldByName(std::string_view nome);
    // Each field's text followed by the separator, in position order.
    std::string GetLinha() const;
    // Every field back to no value.
    void Limpa();

private:
    std::string nome_;
    std::string separador_;
    std::vector<TCampo> campos_;
};

// Registers by code.
class TLayout {
public:
    void Add(TRegistro registro);
    // The register of that code (any case); ConvertError when there is none.
    TRegistro& RegistroByName(std::string_view nome);
    const std::vector<TRegistro>& Registros() const { return registros_; }

private:
    std::vector<TRegistro> registros_;
};

// Layouts; Add keeps its own copy, so the one given may change afterwards.
class TLLayoutList {
public:
    void Add(const TLayout& layout) { itens_.push_back(layout); }
    std::size_t Count() const { return itens_.size(); }
    TLayout& Items(std::size_t i) { return itens_.at(i); }

private:
    std::vector<TLayout> itens_;
};

}  // namespace kdt
