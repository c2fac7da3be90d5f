// Stand-in of the maker's classified-ads service library: every numbered
// service is an HTTP(S) POST of the request's JSON to
// <address>/servico/<number>, and the versions of one make a POST to
// <address>/versoes, with the dealer's credentials (HTTP Basic) on every
// request. Settings (file or environment): icarros_url, icarros_user,
// icarros_password, icarros_connect_timeout_ms, icarros_timeout_ms
// (docs/classified-ads-client.md).
//
// Initialisation and finalisation are counted: the library serves calls
// while any client object holds it initialised, so one object's
// finalisation never disturbs another's call in flight. No lock is taken
// around the calls.
#pragma once

#include <string>

namespace zuredaduvoz {

// Takes the library for one client object (the argument is always 0).
void DLL_Inicializa_iCarros(int reservado);

// Runs one numbered service on the request's JSON text and answers the
// reply text. Raises std::runtime_error naming the service number (and the
// HTTP status when there was one) when the library is not initialised, the
// address is not configured, the service is unreachable, times out or
// answers other than 2xx. No message carries a credential.
std::string DLL_Integra_iCarros(int servico, const std::string& envio);

// The versions of one make: true with the reply text in `retorno`; false
// (retorno untouched) on any failure.
bool DLL_Versoes_iCarros(std::string& retorno, const std::string& envio);

// Releases what DLL_Inicializa_iCarros took (never below zero).
void DLL_Finaliza_iCarros();

// How many client objects hold the library initialised now.
int Inicializacoes();

}  // namespace zuredaduvoz
