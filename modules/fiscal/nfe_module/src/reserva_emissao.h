// The claim of one invoice's NF-e emission: one emission of an invoice at a
// time, across sessions and across server processes on one database. On
// Firebird the claim is a key taken in the database, in a transaction of a
// connection of its own that is never committed: a second claimant meets
// it at once (the connection does not wait on locks), and the database
// drops it when its holder ends, however it ends (a killed server process
// included). Other kinds of database keep the claim in this process.
#pragma once

#include <memory>
#include <string>

namespace dms::db {
class Connection;
}

namespace dms {

class ReservaEmissaoNfe {
public:
    // Takes the claim of the invoice (company, branch, number, series,
    // transaction type) on a connection opened from the session's settings.
    // Raises the database's error when the claim cannot be asked.
    ReservaEmissaoNfe(const db::Connection& sessao, int empresa, int revenda, int nota, const std::string& serie,
                      const std::string& tipoTransacao);
    ~ReservaEmissaoNfe();
    ReservaEmissaoNfe(const ReservaEmissaoNfe&) = delete;
    ReservaEmissaoNfe& operator=(const ReservaEmissaoNfe&) = delete;

    // Whether this call holds the claim (false: another one holds it).
    bool Tomada() const { return tomada_; }

private:
    std::unique_ptr<db::Connection> conexao_;
    std::string marcaLocal_;
    bool tomada_ = false;
};

}  // namespace dms
