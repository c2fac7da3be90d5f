// The finance integration's way to accounting: the cross reference of a
// title or payment and its posting, through the session's accounting-
// integration module. A session without that module gets the answers of a
// reference not found and of a failed posting, with a message naming the
// module.
#pragma once

#include <string>

#include "dms/copia_memoria.h"
#include "dms/db/value.h"
#include "dms/transport/callback.h"

namespace dms::contabilidade {

// BuscaRefCruzada of the session's module; -1 (and the message) without it.
int BuscaRefCruzada(transport::Callback* cb, int empresa, int revenda, int caixa, int banco, int origem,
                    const std::string& tipo, const std::string& operacao, const std::string& tipoCobranca,
                    int& revendaIntegracao, bool mostraErro, const std::string& pagarReceber);

// LancaContabilidade of the session's module with identifier "null" and
// first entry 0; false (and the message) without it, or when it raises.
bool LancaContabilidade(transport::Callback* cb, const std::string& tipo, int empresa, int revenda, int operacao,
                        int operacaoTitulo, int usuario, const std::string& dataContabil, const std::string& duplicata,
                        int refCruzada, const std::string& titulo);

// The posting ("L") of a payable of the loaded invoice (`nota`): its
// OPERACAO as operation and title operation, its USUARIO, dated its
// DTA_ENTRADA_SAIDA, with the payable's duplicate and the invoice number as
// title.
bool LancaTituloDaNota(transport::Callback* cb, int empresa, int revenda, const CopiaMemoria& nota,
                       const std::string& duplicata, const std::string& numeroNota);

// An origin as the cross reference takes it: the number, -1 when null or no number.
int OrigemNumero(const db::Value& origem);

// A date as the posting takes it: "dd/mm/yyyy", with " hh:nn:ss" when it has
// a time; "0" for null.
std::string DataContabil(const db::Value& data);

}  // namespace dms::contabilidade
