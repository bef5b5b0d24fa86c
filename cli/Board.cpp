/*
 * Finds boards through the acquisition library's own calls and reads scans from one of them.
 * QueryBoard is the base: ListBoards runs it for the bits set in the device mask, and ChooseBoard
 * runs it for the index asked for or for the reserved one. A failed query is kept as a status in
 * BoardInfo, so that a list can still show a board that does not answer. ChooseBoard, CheckStatus
 * and Scanner::Scan turn such a status into a thrown Failure.
 */
#include "cli/Board.h"

#include <QThread>
#include <array>

#include "cli/Failure.h"
#include "device/Orvex.h"

namespace cli {

namespace {

// GetDevices reports boards at bits 0-31.
constexpr std::uint32_t MaskBits = 32;

QString Hex(std::uint32_t value) { return QString::number(value, 16).toUpper(); }

// Queries the boards afresh for use inside a failure message. A board that does not answer stays
// in the text with its status, so the user sees that it is there.
QString PresentBoards() {
  QStringList items;
  for (const BoardInfo& board : ListBoards()) {
    if (board.status != 0) {
      items << QStringLiteral("%1 (no answer, status %2)").arg(board.index).arg(board.status);
    } else {
      items << QStringLiteral("%1 %2 (0x%3)")
                   .arg(board.index)
                   .arg(QString::fromLatin1(board.name))
                   .arg(Hex(board.productId));
    }
  }
  return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(", "));
}

}  // namespace

BoardInfo QueryBoard(std::uint32_t index) {
  BoardInfo info;
  info.index = index;
  std::array<char, orvex::DeviceNameCapacity> name{};
  std::uint32_t length = orvex::DeviceNameCapacity;
  info.status = QueryDeviceInfo(index, &info.productId, &length, name.data(), nullptr, nullptr);
  // The early return leaves the name empty and both flags false, so a caller must look at status
  // before the rest.
  if (info.status != 0) return info;
  info.name = orvex::DeviceNameIn(name, length);
  info.supported = orvex::DialogAccepts(info.productId);
  // ADC_QueryCal's status is its answer: 0 when the board takes a table.
  info.hardwareTable = ADC_QueryCal(index) == 0;
  return info;
}

std::vector<BoardInfo> ListBoards() {
  // Bit n stands for index n: a mask of 0x5 queries boards 0 and 2, in that order.
  const std::uint32_t mask = GetDevices();
  std::vector<BoardInfo> boards;
  for (std::uint32_t index = 0; index < MaskBits; ++index)
    if (mask & (std::uint32_t{1} << index)) boards.push_back(QueryBoard(index));
  return boards;
}

BoardInfo ChooseBoard(std::optional<std::uint32_t> device) {
  if (device) {
    BoardInfo board = QueryBoard(*device);
    if (board.status != 0) throw Failure(Problem::NoBoard, {QString::number(*device), QString::number(board.status)});
    if (!board.supported) throw Failure(Problem::Unsupported, {QString::number(*device), Hex(board.productId)});
    return board;
  }
  // With no index given, the board has to pass AutoChoiceAccepts; the supported flag is not
  // consulted on this path.
  BoardInfo board = QueryBoard(orvex::ReservedDeviceIndex);
  if (board.status != 0)
    throw Failure(Problem::NoReservedBoard,
                  {QStringLiteral("QueryDeviceInfo status %1").arg(board.status), PresentBoards()});
  // The wizard's automatic choice takes only these product IDs.
  if (!orvex::AutoChoiceAccepts(board.productId))
    throw Failure(
        Problem::NoReservedBoard,
        {QStringLiteral("the board that answers has product ID 0x%1").arg(Hex(board.productId)), PresentBoards()});
  return board;
}

void CheckStatus(const char* call, std::uint32_t status) {
  if (status != 0) throw Failure(Problem::CallFailed, {QString::fromLatin1(call), QString::number(status)});
}

std::vector<std::uint16_t> Scanner::Scan(std::size_t count, const Progress& progress) const {
  std::vector<std::uint16_t> counts;
  counts.reserve(count);
  std::array<std::uint16_t, orvex::ScanCounts> buffer{};
  while (counts.size() < count) {
    std::uint32_t status = 0;
    // The count of attempts starts again for each scan. Ten failures in a row throw after nine
    // waits of 20 ms, as the limit is tested before the sleep.
    for (unsigned attempt = 1;; ++attempt) {
      status = ADC_GetScan(device_, buffer.data());
      if (status == 0) break;
      if (attempt == MaxScanAttempts)
        throw Failure(Problem::ScansFailed, {QString::number(MaxScanAttempts), QString::number(status)});
      QThread::msleep(ScanRetryDelayMs);
    }
    // One scan fills the whole buffer, but its first value alone is kept.
    counts.push_back(buffer[0]);
    if (progress) progress(counts.size(), count);
  }
  return counts;
}

}  // namespace cli
