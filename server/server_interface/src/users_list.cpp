/*
 * Holds rows of connected users in a vector ordered by ID, with text fields cut to fixed widths.
 * Insert and Post both cut the row they are given; a row edited through the pointer from Find
 * keeps overlong text until it goes through Post.
 */
#include "dms/users_list.h"

#include <algorithm>

#include "kdt/strings.h"

namespace dms {

namespace {

void Cut(std::string& text, int size) {
    if (static_cast<long>(kdt::Length(text)) > size) text = kdt::Copy(text, 1, size);
}

void CutAll(TUsuarioConectado& r) {
    Cut(r.USER_NAME, 100);
    Cut(r.COMPUTER_NAME, 100);
    Cut(r.COMPUTER_IP, 20);
    Cut(r.HORA_CONEXAO, 20);
    Cut(r.ULTIMA_REQUISICAO, 20);
    Cut(r.DATA_COMPILA, 30);
    Cut(r.ID_BD, 12);
    Cut(r.UTIL_REDIRECIONA, 5);
}

}  // namespace

const std::vector<TUsersTable::FieldDef>& TUsersTable::Fields() {
    // These widths repeat the limits in CutAll, so change both together.
    static const std::vector<FieldDef> fields{
        {"ID", 0},           {"USER_NAME", 100},         {"COMPUTER_NAME", 100},
        {"COMPUTER_IP", 20}, {"HORA_CONEXAO", 20},       {"ULTIMA_REQUISICAO", 20},
        {"DATA_COMPILA", 30}, {"ID_BD", 12},             {"UTIL_REDIRECIONA", 5},
    };
    return fields;
}

void TUsersTable::Insert(TUsuarioConectado row) {
    CutAll(row);
    // The binary search relies on rows_ being sorted by ID. A duplicate ID is not rejected: the
    // new row goes in front of the old one.
    auto at = std::lower_bound(rows_.begin(), rows_.end(), row.ID,
                               [](const TUsuarioConectado& r, int id) { return r.ID < id; });
    rows_.insert(at, std::move(row));
}

bool TUsersTable::Delete(int id) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const TUsuarioConectado& r) { return r.ID == id; });
    if (it == rows_.end()) return false;
    rows_.erase(it);
    return true;
}

TUsuarioConectado* TUsersTable::Find(int id) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const TUsuarioConectado& r) { return r.ID == id; });
    // The pointer leads into the vector, so a later Insert, Delete or CopyFrom can leave it
    // dangling.
    return it == rows_.end() ? nullptr : &*it;
}

const TUsuarioConectado* TUsersTable::Find(int id) const { return const_cast<TUsersTable*>(this)->Find(id); }

void TUsersTable::Post(TUsuarioConectado& row) { CutAll(row); }

void TUsersTable::CopyFrom(const TUsersTable& source) {
    const int keep = selected_;
    rows_.clear();
    for (const auto& r : source.rows_) {
        if (!filter_ || filter_(r)) rows_.push_back(r);
    }
    // The selection survives only if its row passed this table's filter.
    selected_ = Find(keep) ? keep : 0;
}

}  // namespace dms
