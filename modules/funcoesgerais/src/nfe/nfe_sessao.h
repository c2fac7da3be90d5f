// What the NF-e methods of the general-functions module share: the session's
// settings handed to an operation object, the NFC-e and SAT routing by the
// access key's model, the status as a number and the gateway's dummy key.
#pragma once

#include <string>
#include <string_view>

namespace dms {

class TAplicacao;
class TNfeObjeto;

namespace nfe {

// The maker's test-company CNPJ root (setting raiz_cnpj_empresa_teste,
// environment DMS_RAIZ_CNPJ_EMPRESA_TESTE; empty by default): its branches
// always use the homologation addresses.
std::string RaizCnpjEmpresaTeste();

// Environment, state, integration address, CNPJ, certificate, usage type and
// layout version of the session.
void ConfiguraSessao(TNfeObjeto& objeto, const TAplicacao& aplicacao);

// The document model of an access key (characters 21-22).
std::string ModeloChave(std::string_view chave);

// How an NFC-e or SAT document reaches the fiscal gateway (only when the
// branch uses NFC-e):
//   A: model "65" as "MD", "59" as "SS", both at the gateway's address;
//   B: any model but "55" at the gateway's address, then "65" "MD", "59" "SS";
//   C: model "65" only, as in A.
enum class Rota { A, B, C };
void AplicaRota(TNfeObjeto& objeto, Rota rota, std::string_view modelo, const TAplicacao& aplicacao);

// The status as an integer; 99 when it is not a number.
int StatusInteiro(const std::string& status);

// The dummy NFC-e access key of the gateway's status query: state code,
// "yymm", the CNPJ filled with "0" to 14 characters, a fixed middle and the
// modulo-11 check digit.
std::string ChaveFicticiaNFCe(int codigoUf, std::string_view aamm, std::string_view cnpj);

// Date and time as the client reads them ("dd/mm/yyyy hh:nn:ss"; the date
// alone at midnight).
std::string DataHoraTexto(double dataHora);

}  // namespace nfe
}  // namespace dms
