// Data packet values as JSON: dates, times and blobs in their wire forms.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "dms/db/dataset.h"

namespace dms::db::detail {

// "2026-12-16", "08:01:22.000", "2026-12-16T08:01:22.000".
std::string IsoDate(double v);
std::string IsoTime(double v);
std::string IsoDateTime(double v);
// Reads the forms above (a datetime also with a blank instead of "T").
bool ParseIsoTime(std::string_view s, double& out);

// Appends a value as JSON text.
void AppendJson(std::string& out, const Value& v);
void AppendJsonString(std::string& out, std::string_view s);

// The data packet of an open dataset.
nlohmann::json PacketJson(const SQLDataSet& ds);
std::string PacketText(const SQLDataSet& ds, std::string_view prefix = {});
// The packet's text in parts: what comes before the rows, each row (the
// rows separated by commas), and what follows them.
std::string PacketHead(const SQLDataSet& ds, std::string_view prefix = {});
void AppendRow(std::string& out, const std::vector<Value>& row);
inline constexpr std::string_view kPacketTail = "]}";

}  // namespace dms::db::detail
