/*
 * Turns the JSON description of a simulated world into checked BoardSetup records, and later picks
 * from such a record the errors that apply to one configuration byte. LoadScenario reads the file
 * and hands its text to ParseScenario, which refuses text nested too deeply, builds a Json
 * document through DocumentBuilder and passes it to Check, which calls ParseBoard on the entries
 * of "boards". The checks report a problem by throwing Invalid through Fail; ParseScenario catches
 * it, so callers get a ScenarioResult holding either a scenario or one error text. DefaultScenario
 * gives a world without a file, and ErrorsOf serves the scans.
 */
#include "device/sim/Scenario.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "device/Orvex.h"
#include "files/JsonNesting.h"
#include "files/SmallFiles.h"

namespace orvexsim {
namespace {

using Json = nlohmann::json;

constexpr std::size_t MaxScenarioBytes = 1 << 20;
// Counted in bytes of the decoded string, not in characters, so a name with non-ASCII letters
// reaches the limit sooner.
constexpr std::size_t MaxNameBytes = 4096;
// Wide enough for any board worth simulating, narrow enough that the
// reading arithmetic stays free of infinities and NaNs.
constexpr double MaxGain = 1e6;
constexpr double MaxOffsetCounts = 1e12;
constexpr double MaxNoiseCounts = 1e12;
// The largest value the 32-bit fields hold, so the casts after the UnsignedIn checks lose nothing.
constexpr std::uint64_t MaxStatus = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t MaxProductId = std::numeric_limits<std::uint32_t>::max();
// Also the bound for the seed and for config_fail_from. As it is the whole 64-bit range,
// UnsignedIn then rejects by type alone: a negative number, a fraction or a non-number.
constexpr std::uint64_t MaxScanCount = std::numeric_limits<std::uint64_t>::max();
// A minute: slower than any board, short enough that a test never hangs.
constexpr std::uint64_t MaxLatencyMs = 60000;
constexpr char AutoReserved[] = "auto";

// A key missing from these lists is refused by CheckKeys before its value is looked at, so a new
// setting needs an entry here as well as code that reads it.
constexpr std::array<std::string_view, 3> TopKeys = {"boards", "seed", "reserved_index"};
constexpr std::array<std::string_view, 18> BoardKeys = {"index",           "product_id",       "name",
                                                        "hardware_table",  "offset_counts",    "gain",
                                                        "noise_counts",    "query_status",     "scan_status",
                                                        "fail_every",      "fail_from",        "cal_status",
                                                        "config_status",   "config_fail_from", "scan_latency_ms",
                                                        "call_latency_ms", "range_errors",     "inl_counts"};
constexpr std::array<std::string_view, 4> RangeErrorKeys = {"range", "differential", "offset_counts", "gain"};
// Eight ranges, each single-ended and differential.
constexpr std::size_t MaxRangeErrors = 16;
// A bow of the whole scale at most.
constexpr double MaxInlCounts = 65536;

// Thrown while checking; its text is the whole error line.
struct Invalid {
  std::string message;
};

// An empty where stands for the document as a whole and leaves out the prefix. Otherwise the text
// reads like "boards[0].gain: must be a number above 0 and at most 1000000".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw Invalid{where.empty() ? what : where + ": " + what};
}

// A key as JSON text, so odd characters cannot break the error line.
std::string Quoted(std::string_view text) {
  // The replace handler matters: by default dump throws on invalid UTF-8, which would put the
  // library's message in place of ours.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Throws at the first key that is not in known, so a misspelt optional setting is an error and
// does not silently leave the default in force.
template <std::size_t N>
void CheckKeys(const Json& object, const std::array<std::string_view, N>& known, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (std::string_view name : known) found = found || key == name;
    if (!found) Fail(where, "unknown key " + Quoted(key));
  }
}

// Fixed notation keeps limits readable in messages: 1e12 is written as 1000000000000, and whole
// numbers get no decimal point.
std::string FormatNumber(double value) {
  char buffer[512];  // room for any double in fixed notation
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// A number written with a fraction or an exponent, such as 3.0 or 1e3, is stored as floating point
// and is refused here even though its value is whole.
std::uint64_t UnsignedIn(const Json& value, std::uint64_t max, const std::string& where) {
  // JSON integers that are not negative are stored as unsigned.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
    Fail(where, "must be an integer from 0 to " + std::to_string(max));
  }
  return value.get<std::uint64_t>();
}

// Accepts integers as well as fractions, up to and including max. minAllowed says whether min
// itself is valid: a gain must be above 0, while noise_counts may be exactly 0.
double NumberIn(const Json& value, double min, bool minAllowed, double max, const std::string& where) {
  const bool ok = value.is_number() && std::isfinite(value.get<double>()) &&
                  (minAllowed ? value.get<double>() >= min : value.get<double>() > min) && value.get<double>() <= max;
  if (!ok) {
    const std::string low = (minAllowed ? "from " : "above ") + FormatNumber(min);
    Fail(where, "must be a number " + low + (minAllowed ? " to " : " and at most ") + FormatNumber(max));
  }
  return value.get<double>();
}

std::uint32_t ProductId(const Json& value, const std::string& where) {
  const std::string problem = "must be an integer from 0 to 4294967295 or a hex string \"0x...\" of 1 to 8 digits";
  if (value.is_number()) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > MaxProductId) Fail(where, problem);
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (!value.is_string()) Fail(where, problem);
  const std::string& text = value.get_ref<const std::string&>();
  // The length covers the prefix: 3 characters is "0x" with one digit, 10 is "0x" with eight.
  // Eight hex digits fill 32 bits exactly, so the conversion below cannot overflow.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    Fail(where, problem);
  }
  std::uint32_t id = 0;
  const char* end = text.data() + text.size();
  // from_chars does not take a "0x" prefix in base 16, so it starts after it. It stops at the
  // first character that is not a digit, so "0x80G0" leaves stop short of end and is refused.
  const auto [stop, error] = std::from_chars(text.data() + 2, end, id, 16);
  if (error != std::errc() || stop != end) Fail(where, problem);
  return id;
}

// Fields whose key is absent keep the defaults of BoardSetup. The first problem found throws, so a
// half-filled setup does not reach the caller.
BoardSetup ParseBoard(const Json& board, const std::string& where) {
  if (!board.is_object()) Fail(where, "must be an object");
  CheckKeys(board, BoardKeys, where);
  for (std::string_view required : {"index", "product_id"}) {
    if (!board.contains(required)) Fail(where, "missing " + Quoted(required));
  }
  BoardSetup setup;
  // The bound is what lets Check and the world use the index directly as an array subscript.
  setup.index = static_cast<std::uint32_t>(UnsignedIn(board.at("index"), MaxBoards - 1, where + ".index"));
  setup.productId = ProductId(board.at("product_id"), where + ".product_id");
  if (board.contains("name")) {
    const Json& name = board.at("name");
    if (!name.is_string() || name.get_ref<const std::string&>().size() > MaxNameBytes) {
      Fail(where + ".name", "must be a string of at most " + std::to_string(MaxNameBytes) + " bytes");
    }
    setup.name = name.get<std::string>();
  }
  if (board.contains("hardware_table")) {
    if (!board.at("hardware_table").is_boolean()) Fail(where + ".hardware_table", "must be true or false");
    setup.hardwareTable = board.at("hardware_table").get<bool>();
  }
  if (board.contains("offset_counts")) {
    setup.offsetCounts =
        NumberIn(board.at("offset_counts"), -MaxOffsetCounts, true, MaxOffsetCounts, where + ".offset_counts");
  }
  if (board.contains("gain")) setup.gain = NumberIn(board.at("gain"), 0, false, MaxGain, where + ".gain");
  if (board.contains("noise_counts")) {
    setup.noiseCounts = NumberIn(board.at("noise_counts"), 0, true, MaxNoiseCounts, where + ".noise_counts");
  }
  if (board.contains("inl_counts")) {
    setup.inlCounts = NumberIn(board.at("inl_counts"), -MaxInlCounts, true, MaxInlCounts, where + ".inl_counts");
  }
  // Must come after the board's own offset_counts and gain are read, because entries inherit them.
  // With a board gain of 0.9975, an entry giving just a range and "offset_counts": 5 gets offset 5
  // and gain 0.9975.
  if (board.contains("range_errors")) {
    const Json& list = board.at("range_errors");
    if (!list.is_array() || list.size() > MaxRangeErrors)
      Fail(where + ".range_errors", "must be an array of at most " + std::to_string(MaxRangeErrors) + " objects");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".range_errors[" + std::to_string(i) + "]";
      const Json& entry = list[i];
      if (!entry.is_object()) Fail(at, "must be an object");
      CheckKeys(entry, RangeErrorKeys, at);
      if (!entry.contains("range")) Fail(at, "missing \"range\"");
      RangeErrors errors;
      // 7 is the highest value of the three range bits of the configuration byte that ErrorsOf
      // compares with.
      errors.range = static_cast<std::uint8_t>(UnsignedIn(entry.at("range"), 7, at + ".range"));
      if (entry.contains("differential")) {
        if (!entry.at("differential").is_boolean()) Fail(at + ".differential", "must be true or false");
        errors.differential = entry.at("differential").get<bool>();
      }
      // What an entry leaves out is the board's.
      errors.offsetCounts = entry.contains("offset_counts") ? NumberIn(entry.at("offset_counts"), -MaxOffsetCounts,
                                                                       true, MaxOffsetCounts, at + ".offset_counts")
                                                            : setup.offsetCounts;
      errors.gain = entry.contains("gain") ? NumberIn(entry.at("gain"), 0, false, MaxGain, at + ".gain") : setup.gain;
      // Keeps each pair of range and differential unique, so ErrorsOf finds at most one match and
      // the order of the entries does not matter.
      for (std::size_t j = 0; j < setup.rangeErrors.size(); ++j)
        if (setup.rangeErrors[j].range == errors.range && setup.rangeErrors[j].differential == errors.differential)
          Fail(at, "range " + std::to_string(errors.range) + (errors.differential ? " differential" : " single-ended") +
                       " is also given by range_errors[" + std::to_string(j) + "]");
      setup.rangeErrors.push_back(errors);
    }
  }
  auto status = [&](const char* key, std::uint32_t& field) {
    if (board.contains(key)) {
      field = static_cast<std::uint32_t>(UnsignedIn(board.at(key), MaxStatus, where + "." + key));
    }
  };
  // A non-zero query_status or cal_status needs no count beside it: it fails such calls from the
  // first one that reaches the board.
  status("query_status", setup.queryStatus);
  status("scan_status", setup.scanStatus);
  status("cal_status", setup.calStatus);
  status("config_status", setup.configStatus);
  // Scans are counted from 1, failed ones included. fail_every 3 fails scans 3, 6, 9 and so on;
  // fail_from 5 fails scan 5 and all later ones; with both set, either is enough. 0 switches the
  // setting off.
  if (board.contains("fail_every")) {
    setup.failEvery = UnsignedIn(board.at("fail_every"), MaxScanCount, where + ".fail_every");
  }
  if (board.contains("fail_from")) {
    setup.failFrom = UnsignedIn(board.at("fail_from"), MaxScanCount, where + ".fail_from");
  }
  // Counts ADC_SetConfig calls that reach the board, even those with bad arguments, so 1 makes
  // them all fail and 0 none.
  if (board.contains("config_fail_from")) {
    setup.configFailFrom = UnsignedIn(board.at("config_fail_from"), MaxScanCount, where + ".config_fail_from");
  }
  auto latency = [&](const char* key, std::uint32_t& field) {
    if (board.contains(key)) {
      field = static_cast<std::uint32_t>(UnsignedIn(board.at(key), MaxLatencyMs, where + "." + key));
    }
  };
  latency("scan_latency_ms", setup.scanLatencyMs);
  latency("call_latency_ms", setup.callLatencyMs);
  // Half a fault description is almost certainly a mistake in the file.
  const bool scansFail = setup.failEvery != 0 || setup.failFrom != 0;
  // A scan chosen to fail returns scan_status as it is. With 0 the caller would see success
  // although no counts had been written.
  if (scansFail && setup.scanStatus == 0) {
    Fail(where, "\"fail_every\" and \"fail_from\" need a non-zero \"scan_status\"");
  }
  if (!scansFail && setup.scanStatus != 0) {
    Fail(where, "\"scan_status\" needs a non-zero \"fail_every\" or \"fail_from\"");
  }
  // The same pairing as for scans: a failing ADC_SetConfig returns config_status, and 0 would
  // report a block as accepted that the board had not stored.
  if (setup.configFailFrom != 0 && setup.configStatus == 0) {
    Fail(where, "\"config_fail_from\" needs a non-zero \"config_status\"");
  }
  if (setup.configFailFrom == 0 && setup.configStatus != 0) {
    Fail(where, "\"config_status\" needs a non-zero \"config_fail_from\"");
  }
  return setup;
}

Scenario Check(const Json& root) {
  if (!root.is_object()) Fail("", "the top level must be a JSON object");
  CheckKeys(root, TopKeys, "");
  if (!root.contains("boards")) Fail("", "missing \"boards\"");
  const Json& boards = root.at("boards");
  if (!boards.is_array()) Fail("\"boards\"", "must be an array");

  Scenario scenario;
  // Maps a board index to its position in the "boards" array, with -1 for an index not yet used,
  // so a duplicate can name the earlier entry. An empty array passes and gives a world with no
  // boards.
  std::array<int, MaxBoards> entryOfIndex;
  entryOfIndex.fill(-1);
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string where = "boards[" + std::to_string(i) + "]";
    BoardSetup setup = ParseBoard(boards[i], where);
    if (entryOfIndex[setup.index] >= 0) {
      Fail(where + ".index", std::to_string(setup.index) + " is also the index of boards[" +
                                 std::to_string(entryOfIndex[setup.index]) + "]");
    }
    entryOfIndex[setup.index] = static_cast<int>(i);
    scenario.boards.push_back(std::move(setup));
  }
  if (root.contains("seed")) scenario.seed = UnsignedIn(root.at("seed"), MaxScanCount, "\"seed\"");
  if (root.contains("reserved_index")) {
    const Json& reserved = root.at("reserved_index");
    // No value means that the board is worked out at each call: the reserved device index then
    // addresses the one board present, and fails when there are none or several.
    if (reserved.is_string() && reserved.get_ref<const std::string&>() == AutoReserved) {
      scenario.reservedIndex.reset();
    } else if (reserved.is_number_unsigned() && reserved.get<std::uint64_t>() < MaxBoards) {
      // The number is not compared with the boards listed; if no board has that index, calls
      // through the reserved device index get StatusNoSuchDevice.
      scenario.reservedIndex = static_cast<std::uint32_t>(reserved.get<std::uint64_t>());
    } else {
      Fail("\"reserved_index\"", "must be \"auto\" or an integer from 0 to " + std::to_string(MaxBoards - 1));
    }
  }
  return scenario;
}

// Builds the document from the parser's events, in time linear in the text,
// and notes the first key given twice in one object: the parser itself
// would silently keep the last, and a repeated key is most likely a slip.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Json& root) : root_(root) {}

  // Returning true tells the parser to go on. Add returns the address of a stored value, so these
  // handlers do not stop the parse.
  bool null() { return Add(nullptr) != nullptr; }
  bool boolean(bool value) { return Add(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return Add(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return Add(value) != nullptr; }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) { return Add(value) != nullptr; }
  bool string(Json::string_t& value) { return Add(std::move(value)) != nullptr; }
  // Part of the interface sax_parse requires; JSON text itself has no binary values.
  bool binary(Json::binary_t& value) { return Add(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t /*size*/) {
    // The container is stored in its place while still empty and then filled through the pointer
    // kept here, so closing it merely pops that pointer.
    open_.push_back(Add(Json::object()));
    return true;
  }
  bool key(Json::string_t& name) {
    Json& object = *open_.back();
    // The look-up has to come before object[name], which creates the key. The parse continues
    // after a repeat, so a later syntax error is reported in preference to it.
    if (!repeatedKey_ && object.contains(name)) repeatedKey_ = name;
    pendingValue_ = &object[name];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    open_.push_back(Add(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  // Returning false makes sax_parse return false, and ParseScenario then reads the text through
  // Error().
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& Error() const { return error_; }
  const std::optional<std::string>& RepeatedKey() const { return repeatedKey_; }

 private:
  // Places a value where the text puts it. Only the innermost open
  // container changes, so the pointers to the outer ones stay valid.
  Json* Add(Json value) {
    // No open container means that this is the top-level value, which may also be a plain number
    // or string; Check refuses those later.
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *pendingValue_ = std::move(value);
    return pendingValue_;
  }

  // Refers to the caller's document, which must outlive the builder.
  Json& root_;
  // Containers begun but not yet ended, the innermost last.
  std::vector<Json*> open_;
  // The slot made by the latest key. It may be out of date once a nested object ends, but another
  // key event sets it again before the next member's value arrives.
  Json* pendingValue_ = nullptr;
  std::optional<std::string> repeatedKey_;
  std::string error_;
};

}  // namespace

Scenario DefaultScenario() {
  BoardSetup board;
  board.index = 0;
  board.productId = 0x8040;
  board.name = "VR-3040";
  board.hardwareTable = true;
  // With the gain below, 5 V on the 10 V single-polarity range is ideally 32768 counts and reads
  // 0.9975 * 32768 + 23 = 32709.08, so about 32709 before noise.
  board.offsetCounts = 23;
  board.gain = 0.9975;
  board.noiseCounts = 0.6;
  Scenario scenario;
  scenario.boards.push_back(board);
  return scenario;
}

ScenarioResult ParseScenario(std::string_view text) {
  ScenarioResult result;
  try {
    // Works on the raw text before anything is built, so text it refuses does not reach the
    // parser.
    if (const std::optional<std::string> tooDeep = files::JsonNestingError(text)) {
      result.error = "not valid JSON: " + *tooDeep;
      return result;
    }
    Json root;
    DocumentBuilder builder(root);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed) {
      // A syntax error or a number too large. Drop the library's
      // "[json.exception.parse_error.101] " tag.
      std::string_view message = builder.Error();
      // The search stops at the first "] ", and the 2 added below skips the bracket and the space.
      // A message without the tag is kept whole.
      if (const auto tagEnd = message.find("] "); message.starts_with("[json.") && tagEnd != message.npos) {
        message.remove_prefix(tagEnd + 2);
      }
      result.error = "not valid JSON: " + std::string(message);
      return result;
    }
    // Comes before Check, since the document now holds just the last value of the repeated key and
    // could pass as valid.
    if (const std::optional<std::string>& repeated = builder.RepeatedKey()) {
      Fail("", "key " + Quoted(*repeated) + " appears twice in one object");
    }
    // Assigned after Check has returned, so when it throws the scenario stays empty and the error
    // text alone is set.
    result.scenario = Check(root);
  } catch (const Invalid& invalid) {
    result.error = invalid.message;
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

// The texts carry no path, because the caller puts it in front of them.
ScenarioResult LoadScenario(const std::string& path) {
  const files::FileContents file = files::ReadSmallFile(path, MaxScenarioBytes);
  if (file.outcome == files::FileContents::Outcome::Missing) return {std::nullopt, "no such file"};
  if (file.outcome != files::FileContents::Outcome::Read) return {std::nullopt, "cannot read it: " + file.error};
  return ParseScenario(file.bytes);
}

// The flag minus 1 masks the bits below it: byte 0x0B is range 3 with the differential bit set. A
// scan calls this with the byte now in force, so a new configuration changes the errors from the
// next scan on.
BoardErrors ErrorsOf(const BoardSetup& board, std::uint8_t rangeByte) {
  const std::uint8_t range = rangeByte & (orvex::ConfigDifferentialFlag - 1);
  const bool differential = (rangeByte & orvex::ConfigDifferentialFlag) != 0;
  // Starts from the board's own figures, which stand when no entry matches. The bow is the board's
  // on all ranges, as entries have no inl_counts.
  BoardErrors errors{board.gain, board.offsetCounts, board.inlCounts};
  for (const RangeErrors& e : board.rangeErrors)
    if (e.range == range && e.differential == differential) {
      // Both are copied without a test because ParseBoard has already filled in what the entry
      // left out.
      errors.gain = e.gain;
      errors.offsetCounts = e.offsetCounts;
    }
  return errors;
}

}  // namespace orvexsim
