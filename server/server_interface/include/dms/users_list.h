// The connected-users list: an in-memory table of one row per session, kept
// in order of its ID (index IDX_ID). The owner guards it with its lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dms {

struct TUsuarioConectado {
    int ID = 0;                     // the session id
    std::string USER_NAME;          // 100
    std::string COMPUTER_NAME;      // 100
    std::string COMPUTER_IP;        // 20
    std::string HORA_CONEXAO;       // 20
    std::string ULTIMA_REQUISICAO;  // 20: date and time of the last request
    std::string DATA_COMPILA;       // 30: the client's build date
    std::string ID_BD;              // 12: the database server's session id
    std::string UTIL_REDIRECIONA;   // 5
};

class TUsersTable {
public:
    struct FieldDef {
        const char* name;
        int size;  // characters; 0 for the integer ID
    };
    // The fields in order.
    static const std::vector<FieldDef>& Fields();

    // Text fields are cut to their sizes.
    void Insert(TUsuarioConectado row);
    bool Delete(int id);
    TUsuarioConectado* Find(int id);
    const TUsuarioConectado* Find(int id) const;
    // Writes a row back after an edit (cutting its texts).
    void Post(TUsuarioConectado& row);
    void Clear() { rows_.clear(); }
    std::size_t RecordCount() const { return rows_.size(); }
    const std::vector<TUsuarioConectado>& Rows() const { return rows_; }

    // Only rows passing the filter are kept by CopyFrom.
    void SetFilter(std::function<bool(const TUsuarioConectado&)> filter) { filter_ = std::move(filter); }
    // Empties this table and copies every row of source, field by field,
    // keeping the selected ID where it still exists.
    void CopyFrom(const TUsersTable& source);
    int SelectedId() const { return selected_; }
    void Select(int id) { selected_ = id; }

private:
    std::vector<TUsuarioConectado> rows_;
    std::function<bool(const TUsuarioConectado&)> filter_;
    int selected_ = 0;
};

}  // namespace dms
