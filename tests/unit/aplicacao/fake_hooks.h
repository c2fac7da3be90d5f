/*
 * Answers the AplicacaoHooks queries from plain fields that a test sets, and records the calls
 * that would act on the server in portZeroed, acertaPorta and activeUsers. Nothing here clears the
 * records, so they add up over the life of the object.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dms/aplicacao_hooks.h"

namespace dms {

// Records what the session parameters ask of the server interface.
struct FakeHooks : AplicacaoHooks {
    bool serverStarted = false;
    bool hasServerInterface = false;
    bool portRecorded = false;
    int transportPort = 0;
    std::int64_t sessionId = 0;

    int portZeroed = 0;
    std::vector<int> acertaPorta;
    struct ActiveUser {
        std::int64_t sessionId;
        std::string acao;
        double ultimoAcesso;
        std::string nome;
    };
    std::vector<ActiveUser> activeUsers;

    bool ServerStarted() override { return serverStarted; }
    bool HasServerInterface() override { return hasServerInterface; }
    bool PortRecorded() override { return portRecorded; }
    void AcertaPorta(int porta) override { acertaPorta.push_back(porta); }
    int CurrentTransportPort() override { return transportPort; }
    // Leaves transportPort alone, so CurrentTransportPort still answers the value the test chose.
    void SetTransportPortZero() override { ++portZeroed; }
    std::int64_t CurrentSessionId() override { return sessionId; }
    void ActiveUsersRes(std::int64_t id, const std::string& acao, double ultimoAcesso,
                        const std::string& nome) override {
        activeUsers.push_back({id, acao, ultimoAcesso, nome});
    }
};

}  // namespace dms
