// The library's own implementation (the stand-in of VeskDmsNfeCon).
#pragma once

#include <memory>

#include "dms/vesk_dms_nfe_con.h"

namespace dms {

std::unique_ptr<VeskDmsNfeCon> CriaNfeConLocal();

}  // namespace dms
