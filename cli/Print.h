#pragma once

// What a command prints on standard output or error: text with file names
// byte for byte (cli/Bytes.h), and JSON as the record writer writes it.

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace cli {

void Print(std::FILE* out, const QString& text);
void PrintJson(std::FILE* out, const nlohmann::ordered_json& json);

// What wipes a line being rewritten on a terminal, so that the next text
// starts on a clean line.
inline constexpr char WipeLine[] = "\r\033[K";

// A progress line on err while it is a terminal: each text replaces the one
// before, at most ten times a second, and Clear (or the end of its life)
// wipes it. Nothing is written where err is no terminal.
class TerminalLine {
 public:
  explicit TerminalLine(std::FILE* err);
  ~TerminalLine() { Clear(); }
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;
  bool Enabled() const { return enabled_; }
  // Whether done of total is to be shown now: the last always, the others
  // a tenth of a second after the line was last written.
  bool Due(std::size_t done, std::size_t total) const;
  void Show(const QString& text);
  void Clear();

 private:
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace cli
