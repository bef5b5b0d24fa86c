#pragma once

// What a command prints on standard output or error: text with file names
// byte for byte (cli/Bytes.h), and JSON as the record writer writes it.

#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace cli {

void Print(std::FILE* out, const QString& text);
void PrintJson(std::FILE* out, const nlohmann::ordered_json& json);

}  // namespace cli
