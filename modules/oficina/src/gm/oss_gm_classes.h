// The two JSON records the OSS service for GM takes: a scheduling action on a
// customer contact and the conversion of a contact into a service order.
// Their JSON has one member per field, named after the field with a
// lower-case first letter, in the fields' order: numbers as JSON numbers,
// texts as JSON strings.
#pragma once

#include <memory>
#include <string>

namespace dms::oficina::gm {

class TDadosAgendamentoClass {
public:
    double Contato = 0;
    double Empresa = 0;
    double Revenda = 0;
    std::string Acao;

    std::string ToJsonString() const;
    // Raises std::runtime_error when the text is not such an object.
    static std::unique_ptr<TDadosAgendamentoClass> FromJsonString(const std::string& AJsonString);
};

class TDadosConversaoOSClass {
public:
    double NumeroOS = 0;
    double Contato = 0;
    double Empresa = 0;
    double Revenda = 0;
    std::string DataEmissao;

    std::string ToJsonString() const;
    static std::unique_ptr<TDadosConversaoOSClass> FromJsonString(const std::string& AJsonString);
};

}  // namespace dms::oficina::gm
