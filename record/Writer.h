#pragma once

// The record as JSON, its keys in the documented order (the README's record,
// share/record.schema.json), and its text. A record read from schema 2 is
// written back in schema 2's layout, byte for byte what earlier versions
// wrote: the key order, coverage_factor a whole number, null for what is not
// given, and as_found, as_left, correction and table present even when null.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "record/Record.h"

namespace record {

nlohmann::ordered_json RecordJson(const Record& record);

// The JSON text of a record or list: indented, C-locale numbers that read
// back to the same double, UTF-8, a newline at the end.
std::string JsonText(const nlohmann::ordered_json& json);

}  // namespace record
