// The rule-based credit analysis of a customer for one operation (a counter
// attendance or a service order about to be closed on credit). A plain data
// module, not a server module: the caller creates one instance for one
// analysis, hands it the connection to read through and frees it afterwards;
// no instance is kept or shared between sessions. It reads and never writes.
#pragma once

#include <string>
#include <string_view>

namespace dms {

namespace db {
class Connection;
class Params;
class QueryResult;
}  // namespace db

class TdmIntegracaoVeskDMSGeral {
public:
    // Database kind of the connection in use and branch of the operation,
    // set at each call.
    std::string sPbBanco;
    int iPbRevenda = 0;

    // The status code of the customer for the operation:
    //   0 released (or the operation's latest approval is granted),
    //   10..13 block flag beginning with "2".."5",
    //   1 credit situation "0" and paid on credit,
    //   2 situation "1", paid on credit, block flag other than "0"/"1",
    //   3 the open balance with the operation exceeds the limit,
    //   4 a title overdue for the allowed days or more,
    //   8 titles in status "CD",
    //   9 workshop customer without a visit for longer than allowed.
    // Status is the moment of the check (1 to 4); DataProcessamento the
    // processing date ("dd/mm/yyyy"); pParcelas one instalment per line,
    // "<days>||<value>". Database errors, a date that does not read and an
    // instalment whose days or value is not a number raise.
    int VerificaCreditoClienteA(db::Connection* Conexao, int Empresa, int Revenda, int Contato, int Contador,
                                int Nro_OS, std::int64_t Cliente, int Status, const std::string& Tipo_Servico_OS,
                                const std::string& DataProcessamento, const std::string& BancoDados,
                                const std::string& pParcelas);

    // The statement in the dialect of sPbBanco for branch iPbRevenda (the
    // before-open rule of sdsAux).
    std::string sdsPadraoBeforeOpen(std::string_view sql) const;

private:
    // sdsAux: runs an adapted statement on the bound connection, every value
    // bound as a parameter.
    db::QueryResult sdsAux(std::string_view sql, const db::Params& params);

    db::Connection* conexao_ = nullptr;
};

}  // namespace dms
