#pragma once

// A record of schema 2 read back, every key checked: what a certificate
// shows and an audit examines.

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "record/Record.h"

namespace record {

// From the record's JSON. Throws RecordError naming the key at fault.
Record ReadRecord(const nlohmann::ordered_json& json);
// From the record's text (UTF-8). Throws RecordError, also for text that is not JSON.
Record ReadRecord(std::string_view text);

}  // namespace record
