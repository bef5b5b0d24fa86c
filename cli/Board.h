#pragma once

// The board, through the acquisition library: every status is examined, and
// a non-zero one ends the run with the board's exit status.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct BoardInfo {
  std::uint32_t index = 0;
  std::uint32_t status = 0;  // of QueryDeviceInfo; the rest is valid only when 0
  std::uint32_t productId = 0;
  std::string name;  // single-byte text as the library gives it
  bool supported = false;
  bool hardwareTable = false;
};

// Product ID and name of one board, and whether it takes a hardware table.
BoardInfo QueryBoard(std::uint32_t index);

// Every board in the GetDevices mask, indices 0-31.
std::vector<BoardInfo> ListBoards();

// The board to work with: --device N, or the board that answers at the
// reserved index. Throws Failure when there is none or it is not a supported
// model; without --device the message lists the present boards.
BoardInfo ChooseBoard(std::optional<std::uint32_t> device);

// Throws Failure(CallFailed) for a non-zero status.
void CheckStatus(const char* call, std::uint32_t status);

// Scans of one board. A failed scan is tried again, up to MaxScanAttempts
// times in a row; then the run ends with the board's exit status.
inline constexpr unsigned MaxScanAttempts = 10;
inline constexpr unsigned ScanRetryDelayMs = 20;

class Scanner {
 public:
  // progress(done, total) after every scan.
  using Progress = std::function<void(std::size_t, std::size_t)>;
  explicit Scanner(std::uint32_t device) : device_(device) {}
  std::vector<std::uint16_t> Scan(std::size_t count, const Progress& progress = {}) const;

 private:
  std::uint32_t device_;
};

}  // namespace cli
