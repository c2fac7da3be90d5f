// Statements a test runs through its client session at the end of a scope,
// however the test ends: the removal or restore of the shared rows it wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"

namespace dms::testing {

class RestauraLinhas {
public:
    explicit RestauraLinhas(client::Client& c, std::vector<std::string> sql = {}) : c_(c), sql_(std::move(sql)) {}
    ~RestauraLinhas() {
        for (const std::string& s : sql_) {
            try {
                c_.Call("TdmConexaoServer", "ExecutaDML", nlohmann::json::array({s, false}));
            } catch (...) {
                // The remaining statements still run.
            }
        }
    }
    RestauraLinhas(const RestauraLinhas&) = delete;
    RestauraLinhas& operator=(const RestauraLinhas&) = delete;

    void Adiciona(std::string sql) { sql_.push_back(std::move(sql)); }

    // A literal of a column's text as read by ExecutaSQLString: the text
    // quoted, or null for an empty one.
    static std::string Literal(const nlohmann::json& valor) {
        return valor.is_string() && !valor.get<std::string>().empty() ? "'" + valor.get<std::string>() + "'"
                                                                      : std::string("null");
    }

private:
    client::Client& c_;
    std::vector<std::string> sql_;
};

}  // namespace dms::testing
