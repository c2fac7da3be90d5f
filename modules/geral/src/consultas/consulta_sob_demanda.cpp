// The batched query of the second general module: a client's statement is
// opened once on a private clone of the session's connection and its rows
// are delivered pMaxReg at a time, in data packets of their own.
#include <exception>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/geral1_server.h"

namespace dms {

namespace {

using Json = nlohmann::json;

}  // namespace

void TdmGeral1Server::FechaConsultaSobDemanda() noexcept {
    try {
        if (sdsConsultaSobDemanda && sdsConsultaSobDemanda->Active()) sdsConsultaSobDemanda->Close();
    } catch (...) {
    }
    sdsConsultaSobDemanda.reset();
    if (SQLConnAux) SQLConnAux->Close();
    SQLConnAux.reset();
}

bool TdmGeral1Server::ConsultaSobDemanda(const std::string& pSQL, int pMaxReg, bool pContinuacao,
                                         transport::Packet& pcds) {
    if (pMaxReg <= 0)
        throw std::invalid_argument(fmt::format("Quantidade de registros por lote inválida: {}.", pMaxReg));

    if (!pContinuacao) {
        // A new query: whatever the previous one left open goes first. An
        // error of these steps reaches the client.
        FechaConsultaSobDemanda();
        try {
            db::Connection& sessao = Db();
            SQLConnAux = sessao.Clone();
            db::DriverSettings driver = SQLConnAux->Driver();
            driver.params.push_back("FetchAll=False");
            SQLConnAux->SetDriver(std::move(driver));
            SQLConnAux->SetBranch(sessao.Branch());
            SQLConnAux->SetName("SQLConnAux");
            SQLConnAux->Open();
            if (SQLConnAux->Kind() == "SQLSERVER") SQLConnAux->ExecuteDirect("SET LANGUAGE 'Brazilian'");
            sdsConsultaSobDemanda = std::make_unique<db::SQLDataSet>("sdsConsultaSobDemanda", SQLConnAux.get());
            // The client's statement runs as it wrote it, adapted to the
            // database kind like every statement of the module.
            sdsConsultaSobDemanda->SetCommandText(SQLConnAux->Adapt(pSQL));
            sdsConsultaSobDemanda->Open();
        } catch (...) {
            FechaConsultaSobDemanda();
            throw;
        }
    }

    Json pacote{{"fields", Json::array()}, {"rows", Json::array()}};
    if (!sdsConsultaSobDemanda || !sdsConsultaSobDemanda->Active()) {
        // Nothing open (every row was delivered before): no more rows.
        pcds.value = std::move(pacote);
        FechaConsultaSobDemanda();
        return true;
    }

    bool fim = false;
    try {
        db::SQLDataSet& sds = *sdsConsultaSobDemanda;
        pacote["fields"] = db::PacketFields(sds);
        Json& linhas = pacote["rows"];
        // A full batch answers "more rows" even when it took the last one:
        // the next call then answers an empty batch and the end.
        fim = true;
        while (!sds.Eof()) {
            Json linha = Json::array();
            for (std::size_t i = 0; i < sds.FieldCount(); ++i)
                linha.push_back(db::PacketValue(sds.CurrentValue(static_cast<int>(i))));
            linhas.push_back(std::move(linha));
            sds.Next();
            if (linhas.size() == static_cast<std::size_t>(pMaxReg)) {
                fim = false;
                break;
            }
        }
    } catch (...) {
        // The batch cannot be built: the error reaches the client, and the
        // query and its connection do not stay behind.
        FechaConsultaSobDemanda();
        throw;
    }
    if (fim) FechaConsultaSobDemanda();
    pcds.value = std::move(pacote);
    return fim;
}

}  // namespace dms
