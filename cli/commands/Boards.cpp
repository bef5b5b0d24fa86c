// syscal-cli boards: every board present, as a table or JSON.
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/BoardAccess.h"
#include "cli/Commands.h"
#include "cli/Print.h"
#include "model/CalFile.h"
#include "record/Keys.h"
#include "record/Writer.h"

namespace cli {

namespace {

// Filled from two places before Run reads it: Rows binds json to its switch, and Check copies
// device from the parsed line.
struct Args {
  std::optional<std::uint32_t> device;
  bool json = false;
};

options::Options Rows(Args& a) {
  return {{.name = "json", .help = QStringLiteral("Prints the list as JSON."), .read = options::Switch(a.json)}};
}

void Check(Args& a, const options::Line& line) { a.device = line.device; }

Exit Run(const Args& inv, std::FILE* out, std::FILE*) {
  std::vector<BoardInfo> boards = ListBoards();
  // --device N: that index alone, answering or not.
  if (inv.device) std::erase_if(boards, [&](const BoardInfo& b) { return b.index != *inv.device; });
  // The JSON branch returns before the empty-list message below, so with no boards it still prints
  // a valid empty array.
  if (inv.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BoardInfo& b : boards) {
      nlohmann::ordered_json item{{"index", b.index}};
      // A board with a non-zero status gets only index and status; one that answered has no status
      // key, so a reader can tell the two apart by that key's presence.
      if (b.status != 0) {
        item["status"] = b.status;
      } else {
        item["product_id"] = b.productId;
        item["product_id_hex"] = (QStringLiteral("0x") + ProductIdHex(b.productId)).toStdString();
        item["name"] = QString::fromLatin1(b.name).toStdString();
        item["supported"] = b.supported;
        item["hardware_table"] = b.hardwareTable;
      }
      list.push_back(std::move(item));
    }
    PrintJson(out, list);
    return Exit::Ok;
  }
  // An empty list is a result, not a failure: the exit status stays Ok, also when --device
  // filtered out every board.
  if (boards.empty()) {
    Print(out, inv.device ? QStringLiteral("no board at index %1\n").arg(*inv.device)
                          : QStringLiteral("no boards present\n"));
    return Exit::Ok;
  }
  // The heading sets the column widths 5, 7, 9 and 14, two spaces apart; the padding in both row
  // formats below must change with it.
  Print(out, QStringLiteral("index  product  supported  hardware table  name\n"));
  for (const BoardInfo& b : boards) {
    if (b.status != 0) {
      Print(out, QStringLiteral("%1  -        -          -               <no answer, status %2>\n")
                     .arg(b.index, 5)
                     .arg(b.status));
      continue;
    }
    const auto yes = [](bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); };
    // Negative widths pad on the right, so these columns align left under the heading. The name is
    // substituted last, so a %1 inside it is printed as it stands.
    Print(out, QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(b.index, 5)
                   .arg(QStringLiteral("0x") + ProductIdHex(b.productId), -7)
                   .arg(yes(b.supported), -9)
                   .arg(yes(b.hardwareTable), -14)
                   .arg(QString::fromLatin1(b.name)));
  }
  return Exit::Ok;
}

}  // namespace

const options::Command& BoardsCommand() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const options::Command Defined =
      options::Define<Args>({.name = "boards",
                             .summary = "list the boards present",
                             .synopsis = "boards [--json]",
                             .help = "Lists every board present at indices 0-31.",
                             .examples = {"syscal-cli boards", "syscal-cli boards --json"},
                             .onBoard = true},
                            Rows, Check, Run);
  return Defined;
}

}  // namespace cli
