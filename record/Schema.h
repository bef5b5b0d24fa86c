#pragma once

// The published JSON Schema of the record (share/record.schema.json, carried
// by the program), checked by a JSON Schema validator: whatever the schema
// refuses, the reader refuses too.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace record {

// The first thing about json that the schema refuses, e.g.
// "temperature_c: below the minimum -273.15"; nothing when it holds.
std::optional<std::string> SchemaViolation(const nlohmann::ordered_json& json);

}  // namespace record
