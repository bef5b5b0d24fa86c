#include "cli/Print.h"

#include "cli/Bytes.h"
#include "record/Writer.h"

namespace cli {

void Print(std::FILE* out, const QString& text) { std::fputs(BytesOf(text).c_str(), out); }

void PrintJson(std::FILE* out, const nlohmann::ordered_json& json) { std::fputs(record::JsonText(json).c_str(), out); }

}  // namespace cli
