#pragma once

// The record as JSON, its keys in the documented order (the README's record,
// share/record.schema.json), and its text.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "record/Record.h"

namespace record {

nlohmann::ordered_json RecordJson(const Record& record);

// The JSON text of a record or list: indented, C-locale numbers that read
// back to the same double, UTF-8, a newline at the end.
std::string JsonText(const nlohmann::ordered_json& json);

}  // namespace record
