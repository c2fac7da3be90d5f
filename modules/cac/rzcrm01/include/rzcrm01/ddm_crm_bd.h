// The CRM business object (TddmCRMBD) that the CRM module owns, one per
// session: bound once to the session's connection (InicializaDM) and
// released when the module ends (FinalizaDM).
#pragma once

namespace dms::db {
class Connection;
}

namespace rzcrm01 {

class TddmCRMBD {
public:
    TddmCRMBD() = default;
    TddmCRMBD(const TddmCRMBD&) = delete;
    TddmCRMBD& operator=(const TddmCRMBD&) = delete;

    // Binds the object to the session's connection. Raises
    // std::runtime_error when there is no connection or it is not open.
    void InicializaDM(dms::db::Connection* conexao);
    // Releases the connection; never raises.
    void FinalizaDM() noexcept;

    bool Inicializado() const { return conexao_ != nullptr; }
    dms::db::Connection* Conexao() const { return conexao_; }

private:
    dms::db::Connection* conexao_ = nullptr;
};

}  // namespace rzcrm01
