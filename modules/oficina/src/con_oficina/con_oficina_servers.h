// The three workshop query modules. Their frame is consulta_oficina.h; each
// catalogue lives in the file named after its class.
#pragma once

#include "consulta_oficina.h"

namespace dms {

// Service orders, the vehicle's record and history, the time clock, pending
// repairs and visit reports.
class TdmConOficinaServer : public con_oficina::TConsultaOficina<TdmConOficinaServer, false> {
public:
    TdmConOficinaServer();
    static const ModuleDescription& Description();
};

// Receptions, budgets, payments, the mechanics' schedule and order sums.
class TdmConOficina2Server : public con_oficina::TConsultaOficina<TdmConOficina2Server, true> {
public:
    TdmConOficina2Server();
    static const ModuleDescription& Description();
};

// Service lines by state, the time clock, the agenda, kits, contracts and
// recall campaigns.
class TdmConOficina3Server : public con_oficina::TConsultaOficina<TdmConOficina3Server, true> {
public:
    TdmConOficina3Server();
    static const ModuleDescription& Description();
};

}  // namespace dms
