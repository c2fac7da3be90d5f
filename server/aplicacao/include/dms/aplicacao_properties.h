// The run-time table of the session parameters (one row per line of
// aplicacao_properties.def): every parameter by name, its type, its default
// and its reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <kdt/dates.h>

namespace dms {

class TAplicacao;

enum class PropertyType { Integer, Double, Text, Boolean, DateTime, Int64 };

// A property's value: Integer -> int32_t, Double and DateTime -> double,
// Text -> std::string, Boolean -> bool, Int64 (customer codes) -> int64_t.
using PropertyValue = std::variant<std::int32_t, double, std::string, bool, std::int64_t>;

// One row of the run-time property table.
struct PropertyInfo {
    std::string_view name;
    PropertyType type;
    PropertyValue (*defaultValue)();
    PropertyValue (*get)(const TAplicacao&);
    void (*set)(TAplicacao&, const PropertyValue&);  // through the writer
};

// The C++ type of each PropertyType, for the expansions of the .def file.
#define DMS_CPPTYPE_Integer std::int32_t
#define DMS_CPPTYPE_Double double
#define DMS_CPPTYPE_Text std::string
#define DMS_CPPTYPE_Boolean bool
#define DMS_CPPTYPE_DateTime kdt::TDateTime
#define DMS_CPPTYPE_Int64 std::int64_t

// Every session parameter, in the order of the .def file.
const std::vector<PropertyInfo>& AplicacaoProperties();
// Case-insensitive; nullptr when the name is unknown.
const PropertyInfo* FindAplicacaoProperty(std::string_view name);
// Throw std::out_of_range for an unknown name; SetAplicacaoProperty throws
// std::invalid_argument when the value's kind does not fit the type.
PropertyValue GetAplicacaoProperty(const TAplicacao& aplicacao, std::string_view name);
void SetAplicacaoProperty(TAplicacao& aplicacao, std::string_view name, const PropertyValue& value);

}  // namespace dms
