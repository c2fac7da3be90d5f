#include "dms/db/error_codes.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <ibase.h>

namespace dms::db {

const char* DbErrorKindName(DbErrorKind kind) noexcept {
    switch (kind) {
        case DbErrorKind::Conflict:
            return "Conflict";
        case DbErrorKind::UniqueViolation:
            return "UniqueViolation";
        case DbErrorKind::ConnectionLost:
            return "ConnectionLost";
        case DbErrorKind::Other:
            break;
    }
    return "Other";
}

namespace {

DbErrorKind FirebirdCodeKind(long long code) {
    switch (code) {
        case isc_deadlock:
        case isc_update_conflict:
        case isc_lock_conflict:
        case isc_lock_timeout:
        // A row another transaction created, waited for and then withdrew
        // (a concurrent first insert rolled back): the statement meets no
        // current record. Running it again sees the committed state.
        case isc_no_cur_rec:
            return DbErrorKind::Conflict;
        case isc_unique_key_violation:
        case isc_no_dup:
            return DbErrorKind::UniqueViolation;
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_net_lookup_err:
        case isc_net_event_connect_err:
        case isc_net_event_connect_timeout:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_shutdown:
        case isc_shutinprog:
        case isc_att_shutdown:
            return DbErrorKind::ConnectionLost;
        default:
            return DbErrorKind::Other;
    }
}

bool In(long long n, std::initializer_list<long long> list) {
    return std::find(list.begin(), list.end(), n) != list.end();
}

}  // namespace

DbErrorKind FirebirdErrorKind(const std::vector<long long>& codes) {
    DbErrorKind first = DbErrorKind::Other;
    for (long long c : codes) {
        const DbErrorKind k = FirebirdCodeKind(c);
        if (k == DbErrorKind::ConnectionLost) return k;
        if (first == DbErrorKind::Other) first = k;
    }
    return first;
}

DbErrorKind OdbcErrorKind(std::string_view databaseKind, std::string_view sqlState, long long nativeError) {
    std::string state(sqlState);
    for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string kind(databaseKind);
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    if (state.rfind("08", 0) == 0) return DbErrorKind::ConnectionLost;
    if (kind == "ORACLE") {
        // ORA-03113 end-of-file on channel, 03114 not connected, 03135 lost
        // contact, 12541 no listener, 12170 connect timeout, 12537/12547/12571
        // connection closed or lost, 01012 not logged on, 00028 session
        // killed, 01033/01034/01089 instance starting, down or shutting down.
        if (In(nativeError, {3113, 3114, 3135, 12541, 12170, 12537, 12547, 12571, 1012, 28, 1033, 1034, 1089}))
            return DbErrorKind::ConnectionLost;
        // ORA-00060 deadlock, 08177 cannot serialize, 00054/30006 resource busy.
        if (In(nativeError, {60, 8177, 54, 30006})) return DbErrorKind::Conflict;
        if (nativeError == 1) return DbErrorKind::UniqueViolation;  // ORA-00001
    } else {
        // SQL Server: 1205 deadlock victim, 1222 lock request time-out.
        if (In(nativeError, {1205, 1222})) return DbErrorKind::Conflict;
        if ((state == "23000" || state == "23505") && In(nativeError, {2627, 2601}))
            return DbErrorKind::UniqueViolation;
    }
    if (state == "40001" || state == "40P01" || state == "HYT00") return DbErrorKind::Conflict;
    if (state == "23505") return DbErrorKind::UniqueViolation;
    return DbErrorKind::Other;
}

}  // namespace dms::db
