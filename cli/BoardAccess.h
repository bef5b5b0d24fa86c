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

// The acquisition library this process actually loaded, as the record names
// it: the shared object that holds ADC_GetScan (dlsym, then dladdr),
// resolved to its file. The simulated board is known by its SONAME, liborvexsim.so, written
// into the library when it was linked (device/sim): a property of the file
// itself, not of the name it was installed or copied under, and one the
// maker's library never has. Empty and not simulated when the symbol is
// not found by name (a library linked statically).
struct LoadedLibrary {
  std::string path;  // bytes
  bool simulated = false;
};
LoadedLibrary AcquisitionLibrary();

// The simulated board's SONAME.
inline constexpr char SimulatedBoardSoname[] = "liborvexsim.so";

// Scans of one board (procedure::Procedure::Measure). A failed scan is tried
// again, up to MaxScanAttempts times in a row, ScanRetryDelayMs apart; then
// the run ends with the board's exit status.
inline constexpr unsigned MaxScanAttempts = 10;
inline constexpr unsigned ScanRetryDelayMs = 20;

// The retries as the procedure's Measure takes them.
device::Board::ScanFailed ScanRetry();
// Throws Failure(ScansFailed) for the non-zero status that ended the scans.
void CheckScans(std::uint32_t status);

}  // namespace cli
