// The parameter objects of the CRM business object's scheduled operations,
// serialised as compact JSON objects with the members in declaration order.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace rzcrm01 {

struct TParametrosReagendaContatos {
    int Empresa = 0;
    int Revenda = 0;
    int Usuario = 0;
    std::string ToJSON() const {
        nlohmann::ordered_json j{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Usuario", Usuario}};
        return j.dump();
    }
};

struct TParametrosVerificaTempoLimiteResgate {
    int Empresa = 0;
    int Revenda = 0;
    int Usuario = 0;
    std::string ToJSON() const {
        nlohmann::ordered_json j{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Usuario", Usuario}};
        return j.dump();
    }
};

struct TParametrosEnviaCorreioMKTPerseguicao {
    int Empresa = 0;
    int Revenda = 0;
    std::string ToJSON() const {
        nlohmann::ordered_json j{{"Empresa", Empresa}, {"Revenda", Revenda}};
        return j.dump();
    }
};

}  // namespace rzcrm01
