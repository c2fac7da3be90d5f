// The utility package's message object of the process, created by the first
// module of a session that needs it: where the cross-reference lookup expects
// a client callback, its messages go to the server log.
#pragma once

#include "dms/transport/callback.h"
#include "kdt/callback_mensagem.h"

namespace dms::financeiro2 {

void CriaCallbackMensagem();
// nullptr until a module created it.
transport::Callback* CallbackMensagem();

}  // namespace dms::financeiro2
