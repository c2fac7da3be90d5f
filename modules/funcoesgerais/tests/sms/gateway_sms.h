// The SMS gateway of the tests: a local HTTP server that answers with a
// message id until told otherwise.
#pragma once

#include "dms/testing/servidor_http_local.h"

class GatewaySMS : public dms::testing::ServidorHttpLocal {
public:
    GatewaySMS() : ServidorHttpLocal(R"({"id":"MSG-1"})") {}
};
