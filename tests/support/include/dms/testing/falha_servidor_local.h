// A failure on the own thread of a test's local server (a stand-in of an
// outside party) is a failure of the running test, never the end of the
// test program.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace dms::testing {

inline void FalhaServidorLocal(const std::string& servidor, const std::string& motivo) {
    ADD_FAILURE() << servidor << " falhou ao atender: " << motivo;
}

}  // namespace dms::testing
