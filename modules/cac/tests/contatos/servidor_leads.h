// The VW leads service of the tests: a local HTTP server that accepts every
// lead update until told otherwise.
#pragma once

#include "dms/testing/servidor_http_local.h"

class ServidorLeads : public dms::testing::ServidorHttpLocal {
public:
    ServidorLeads() : ServidorHttpLocal(R"({"Codigo":"0","Descricao":""})") {}
};
