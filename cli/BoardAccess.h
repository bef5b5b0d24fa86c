#pragma once

// Access to the board, through device::Board: every status is examined, and a non-zero
// one ends the run with the board's exit status.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/Board.h"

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

// A product ID as the messages and lists show it: upper-case hex, no 0x.
QString ProductIdHex(std::uint32_t productId);

// Every board in the GetDevices mask, indices 0-31.
std::vector<BoardInfo> ListBoards();

// The board to work with: --device N, or the board that answers at the
// reserved index. Throws Failure when there is none or it is not a supported
// model; without --device the message lists the present boards.
BoardInfo ChooseBoard(std::optional<std::uint32_t> device);

// Throws Failure(CallFailed) for a non-zero status.
void CheckStatus(const char* call, std::uint32_t status);

// Loads a table into the board: a table file's name, or
// orvex::OneToOneSource. Throws Failure(CallFailed) when the board refuses it.
void LoadTable(const device::Board& board, const char* source);
// Puts the board on a range 0-7, single-ended or differential. Throws
// Failure(CallFailed) when the board refuses it; the board then keeps the
// block it last accepted.
void Configure(device::Board& board, int range, bool differential);

// Scans of one board. A failed scan is tried again, up to MaxScanAttempts
// times in a row; then the run ends with the board's exit status.
inline constexpr unsigned MaxScanAttempts = 10;
inline constexpr unsigned ScanRetryDelayMs = 20;

class Scanner {
 public:
  // progress(done, total) after every scan.
  using Progress = device::Board::Progress;
  explicit Scanner(std::uint32_t device) : board_(device) {}
  explicit Scanner(const device::Board& board) : board_(board) {}
  std::vector<std::uint16_t> Scan(std::size_t count, const Progress& progress = {}) const;

 private:
  device::Board board_;
};

}  // namespace cli
