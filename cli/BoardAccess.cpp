/*
 * Finds and describes boards through device::Board, tells which acquisition library the process
 * has loaded, and supplies the retry rule for scans. QueryBoard keeps a failed status in its
 * result, which ListBoards passes on and ChooseBoard turns into a Failure. ScanRetry and
 * CheckScans belong together: the first decides whether a failed scan is repeated, the second
 * reports the status left when the scans ended.
 */
#include "cli/BoardAccess.h"

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <QThread>
#include <utility>

#include "cli/Failure.h"
#include "device/Orvex.h"

namespace cli {

// No leading zeros are added: 26 gives "1A". Callers that want the 0x prefix write it themselves.
QString ProductIdHex(std::uint32_t productId) { return QString::number(productId, 16).toUpper(); }

namespace {

QString PresentBoards() {
  QStringList items;
  for (const BoardInfo& board : ListBoards()) {
    if (board.status != 0) {
      items << QStringLiteral("%1 (no answer, status %2)").arg(board.index).arg(board.status);
    } else {
      items << QStringLiteral("%1 %2 (0x%3)")
                   .arg(board.index)
                   .arg(QString::fromLatin1(board.name))
                   .arg(ProductIdHex(board.productId));
    }
  }
  return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(", "));
}

}  // namespace

BoardInfo QueryBoard(std::uint32_t index) {
  BoardInfo info;
  info.index = index;
  device::Identity identity;
  info.status = device::Board::QueryIdentity(index, identity);
  // Nothing but index and status is filled in for a board that does not answer, and QueryCal is
  // not called on it.
  if (info.status != 0) return info;
  info.productId = identity.productId;
  info.name = std::move(identity.name);
  info.supported = orvex::DialogAccepts(info.productId);
  // ADC_QueryCal's status is its answer: 0 when the board takes a table.
  info.hardwareTable = device::Board(index).QueryCal() == 0;
  return info;
}

std::vector<BoardInfo> ListBoards() {
  std::vector<BoardInfo> boards;
  for (const std::uint32_t index : device::Board::List()) boards.push_back(QueryBoard(index));
  return boards;
}

BoardInfo ChooseBoard(std::optional<std::uint32_t> device) {
  if (device) {
    BoardInfo board = QueryBoard(*device);
    if (board.status != 0) throw Failure(Problem::NoBoard, {QString::number(*device), QString::number(board.status)});
    if (!board.supported)
      throw Failure(Problem::Unsupported, {QString::number(*device), ProductIdHex(board.productId)});
    return board;
  }
  BoardInfo board = QueryBoard(orvex::ReservedDeviceIndex);
  if (board.status != 0)
    throw Failure(Problem::NoReservedBoard,
                  {QStringLiteral("QueryDeviceInfo status %1").arg(board.status), PresentBoards()});
  // The wizard's automatic choice takes only these product IDs.
  if (!orvex::AutoChoiceAccepts(board.productId))
    throw Failure(Problem::NoReservedBoard,
                  {QStringLiteral("the board that answers has product ID 0x%1").arg(ProductIdHex(board.productId)),
                   PresentBoards()});
  return board;
}

// Meant for calls where 0 is success. QueryCal does not fit, since its non-zero status is an
// answer and not an error.
void CheckStatus(const char* call, std::uint32_t status) {
  if (status != 0) throw Failure(Problem::CallFailed, {QString::fromLatin1(call), QString::number(status)});
}

namespace {

// The DT_SONAME of the loaded object that holds address; empty for none.
std::string SonameOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  // The link map leads to the object's dynamic section through l_ld. dladdr1 returns 0 when no
  // loaded object holds the address.
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr ||
      map->l_ld == nullptr)
    return {};
  const char* strings = nullptr;
  // DT_SONAME holds an offset into the string table, not a pointer, and the entries may come in
  // either order. Both are therefore collected first and added together after the loop.
  std::optional<ElfW(Xword)> soname;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    // The loader has relocated DT_STRTAB to its address in memory, which the
    // dynamic section can only hold as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (d->d_tag == DT_SONAME) soname = d->d_un.d_val;
  }
  return strings && soname ? std::string(strings + *soname) : std::string();
}

}  // namespace

LoadedLibrary AcquisitionLibrary() {
  // Looked up by name, as the loader resolved it for device::Board: the
  // address alone is taken here, never a call.
  const void* symbol = ::dlsym(RTLD_DEFAULT, "ADC_GetScan");
  LoadedLibrary library;
  if (symbol == nullptr) return library;
  Dl_info info{};
  if (::dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
    library.path = info.dli_fname;
    // realpath writes up to PATH_MAX bytes into a buffer the caller supplies. If it fails, the
    // path as the loader gave it stays in place.
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real) != nullptr) library.path = real;
  }
  // An object without a SONAME gives an empty string, which does not equal the name sought, so it
  // counts as not simulated.
  library.simulated = SonameOf(symbol) == SimulatedBoardSoname;
  return library;
}

// The callback keeps no count of its own and relies on the one it is given. For 1 to 9 failures it
// sleeps 20 ms and returns true; from 10 on it returns false at once.
device::Board::ScanFailed ScanRetry() {
  return [](std::uint32_t, unsigned failuresInARow) {
    if (failuresInARow >= MaxScanAttempts) return false;
    QThread::msleep(ScanRetryDelayMs);
    return true;
  };
}

// The message names MaxScanAttempts, so the status should come from scans that ran under
// ScanRetry.
void CheckScans(std::uint32_t status) {
  if (status != 0) throw Failure(Problem::ScansFailed, {QString::number(MaxScanAttempts), QString::number(status)});
}

}  // namespace cli
