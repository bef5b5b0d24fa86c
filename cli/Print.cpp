#include "cli/Print.h"

#include <unistd.h>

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

TerminalLine::TerminalLine(std::FILE* err) : err_(err), enabled_(::isatty(::fileno(err)) == 1) {}

bool TerminalLine::Due(std::size_t done, std::size_t total) const {
  return done >= total || std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(100);
}

void TerminalLine::Show(const QString& text) {
  if (!enabled_) return;
  last_ = std::chrono::steady_clock::now();
  std::fprintf(err_, "\r%s\033[K", text.toUtf8().constData());
  std::fflush(err_);
  shown_ = true;
}

void TerminalLine::Clear() {
  if (!shown_) return;
  std::fputs(WipeLine, err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace cli
