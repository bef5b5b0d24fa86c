#include "cli/Print.h"

#include <string>
#include <string_view>

#include "cli/Bytes.h"
#include "model/ShownText.h"
#include "record/Writer.h"

namespace cli {

void Print(std::FILE* out, const QString& text) {
  // Each line through the one rule, so that whatever text from outside a
  // caller put in it, nothing but the line breaks themselves reaches the
  // terminal as a control.
  const std::string bytes = BytesOf(text);
  std::string shown;
  std::size_t from = 0;
  for (std::size_t end = bytes.find('\n'); from < bytes.size(); end = bytes.find('\n', from)) {
    if (end == std::string::npos) end = bytes.size();
    shown += model::ShownText(std::string_view(bytes).substr(from, end - from));
    if (end < bytes.size()) shown += '\n';
    from = end + 1;
  }
  std::fputs(shown.c_str(), out);
}

void PrintJson(std::FILE* out, const nlohmann::ordered_json& json) { std::fputs(record::JsonText(json).c_str(), out); }

}  // namespace cli
