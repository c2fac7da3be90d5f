// The driver side of a connection: one implementation per client library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dms/db/dataset.h"
#include "dms/db/value.h"

namespace dms::db::detail {

struct Column {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;
    bool required = false;
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

enum class RunMode { Execute, Fetch, Describe };

class Backend {
public:
    virtual ~Backend() = default;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Runs a statement whose parameters are '?' markers, bound in order.
    // Fetch fills out (columns and every row); Describe fills the columns
    // only, running nothing where the driver allows. Without an open
    // transaction the statement commits on its own. Answers rows affected.
    virtual std::int64_t Run(const std::string& text, const std::vector<Value>& params,
                             RunMode mode, ResultSet* out) = 0;
};

}  // namespace dms::db::detail
