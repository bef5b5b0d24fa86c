// The simulated board's world: scenarios and their validation, device
// indices, fault injection, QueryDeviceInfo's buffer handling and the call log.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "SimTestSupport.h"

namespace {

using namespace simtest;
using orvexsim::StatusNoSuchDevice;
using orvexsim::StatusNullPointer;
using orvexsim::StatusOk;
using orvexsim::StatusReservedAmbiguous;
using Json = nlohmann::json;

// Not a position in the mask: it resolves to the lone board, or to the board the scenario's
// "reserved_index" names.
constexpr std::uint32_t Reserved = orvex::ReservedDeviceIndex;

// One QueryDeviceInfo answer. productId keeps its 0xDEADBEEF mark and name stays empty when the
// call fails without writing, so a failed query cannot pass for a board whose product id is 0.
struct Info {
  std::uint32_t status;
  std::uint32_t productId;
  std::string name;
};

// Queries with a buffer of DeviceNameCapacity bytes, which is enough for the short names used with
// it here. Tests that care about the capacity or about null pointers call QueryDeviceInfo
// directly.
Info QueryInfo(std::uint32_t device) {
  Info info{0, 0xDEADBEEF, ""};
  char name[orvex::DeviceNameCapacity] = {};
  std::uint32_t length = sizeof name;
  info.status = QueryDeviceInfo(device, &info.productId, &length, name, nullptr, nullptr);
  // The call reports the full length even when the name was cut, so the length has to be checked
  // against the array before that many bytes are read from it.
  if (info.status == StatusOk && length <= sizeof name) info.name.assign(name, length);
  return info;
}

using SimWorldTest = SimTest;

TEST_F(SimWorldTest, DefaultWorldIsOneVr3040AtIndexZero) {
  // An unset variable and an empty one must both give the default world. SetUp already leaves the
  // variable unset, so each pass goes through an empty world to force a real reload.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // This tests whether the optional holds a value, not whether the string has characters, so the
    // empty string is labelled "empty" and nullopt "unset".
    SCOPED_TRACE(value ? "empty" : "unset");
    UseScenario(R"({"boards": []})");
    // The call is needed, not just the check: the variable is looked at when the board is called,
    // so without it the empty world would never be loaded and the next change might not count as
    // one.
    ASSERT_EQ(GetDevices(), 0u);
    SetEnv("ORVEX_SIM_BOARDS", value);
    EXPECT_EQ(GetDevices(), 1u);
    const Info info = QueryInfo(0);
    EXPECT_EQ(info.status, StatusOk);
    EXPECT_EQ(info.productId, 0x8040u);
    EXPECT_EQ(info.name, "VR-3040");
    EXPECT_EQ(QueryInfo(Reserved).productId, 0x8040u);
    // StatusOk here means the default board has a hardware table; a board without one answers
    // StatusNoHardwareTable.
    EXPECT_EQ(ADC_QueryCal(0), StatusOk);
    ASSERT_EQ(SetRange(0, 1), StatusOk);
    // Offset +23 counts at 0 V, give or take the 0.6 counts of noise.
    const ScanResult scan = Scan();
    EXPECT_EQ(scan.status, StatusOk);
    // 0 V sits at mid-scale on the +-10 V range, 32768, and the offset of 23 makes 32791. The
    // tolerance of 6 is ten times the noise, so a random reading practically never falls outside
    // it.
    EXPECT_NEAR(scan.count, 32791, 6);
  }
}

// Checks both ends of the position range and the spellings of a product id: a hex string with 0x
// or 0X in either letter case, or a plain number (33089 is 0x8141).
TEST_F(SimWorldTest, IndicesAreMaskBitsUpTo31AndOthersAreAbsent) {
  UseScenario(R"({"boards": [
      {"index": 2, "product_id": "0x8041", "name": "two"},
      {"index": 9, "product_id": 33089, "name": "nine"},
      {"index": 31, "product_id": "0X815d", "name": "last"}]})");
  // Bit n stands for the board at index n, whatever its place in the array: 4 + 512 + 0x80000000 =
  // 0x80000204. The literals are unsigned because bit 31 is used.
  EXPECT_EQ(GetDevices(), (1u << 2) | (1u << 9) | (1u << 31));
  EXPECT_EQ(QueryInfo(2).productId, 0x8041u);
  EXPECT_EQ(QueryInfo(9).productId, 33089u);
  EXPECT_EQ(QueryInfo(31).productId, 0x815Du);
  EXPECT_EQ(QueryInfo(31).name, "last");
  // 0, 3 and 8 are valid positions with no board, 32 is the first index past the mask, and the
  // last two are huge values that must not wrap round to a real board. With three boards the
  // reserved index would give StatusReservedAmbiguous instead, so these also show that it is not
  // confused with its neighbours.
  for (std::uint32_t absent : {0u, 3u, 8u, 32u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(QueryInfo(absent).status, StatusNoSuchDevice);
    EXPECT_EQ(SetRange(absent, 1), StatusNoSuchDevice);
    EXPECT_EQ(Scan(absent).status, StatusNoSuchDevice);
    EXPECT_EQ(ADC_QueryCal(absent), StatusNoSuchDevice);
    EXPECT_EQ(ADC_SetCal(absent, orvex::OneToOneSource), StatusNoSuchDevice);
  }
}

// Without "reserved_index", or with "auto", the reserved index means the lone board: one board
// resolves, two are ambiguous and none is no such device. A number picks that position, which
// settles the two-board case but fails if no board is there.
TEST_F(SimWorldTest, ReservedIndexResolution) {
  const struct {
    const char* scenario;
    std::uint32_t status;
    std::uint32_t productId;
  } cases[] = {
      {R"({"boards": [{"index": 5, "product_id": 5}]})", StatusOk, 5},
      {R"({"reserved_index": "auto", "boards": [{"index": 12, "product_id": 12}]})", StatusOk, 12},
      {R"({"boards": [{"index": 2, "product_id": 2}, {"index": 5, "product_id": 5}]})", StatusReservedAmbiguous, 0},
      {R"({"boards": []})", StatusNoSuchDevice, 0},
      {R"({"reserved_index": 9, "boards": [{"index": 3, "product_id": 3}, {"index": 9, "product_id": 9}]})", StatusOk,
       9},
      {R"({"reserved_index": 4, "boards": [{"index": 3, "product_id": 3}]})", StatusNoSuchDevice, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    UseScenario(c.scenario);
    const Info info = QueryInfo(Reserved);
    EXPECT_EQ(info.status, c.status);
    // Rows that fail carry a product id of 0 that means nothing, so the id is compared for
    // successful rows alone.
    if (c.status == StatusOk) {
      EXPECT_EQ(info.productId, c.productId);
    }
    // Configuration and scan calls must resolve the index just as the query does, with the same
    // status on failure.
    EXPECT_EQ(SetRange(Reserved, 1), c.status);
    EXPECT_EQ(Scan(Reserved).status, c.status);
  }
}

TEST_F(SimWorldTest, ReservedIndexAndPositionAddressTheSameBoard) {
  // Noise is off so that the count can be compared exactly.
  UseScenario(R"({"boards": [{"index": 6, "product_id": 1, "noise_counts": 0, "hardware_table": true}]})");
  SetSource("5");
  ASSERT_EQ(SetRange(Reserved, 1), StatusOk);
  // 5 V on the +-10 V range is 32768 + 5/20 * 65536 = 49152. Had the range not reached board 6, it
  // would still be on range 0 (0-10 V) and read 32768.
  EXPECT_EQ(Scan(6).count, 49152) << "the range sent through the reserved index applies to board 6";
}

// "fail_every": n fails each nth scan and "fail_from": n fails the nth and later ones; with both,
// either rule is enough. Board 2 therefore fails scans 2 and 4 by the first rule, 5 and 7 by the
// second, and 6 by both. Board 3's query fault leaves its scans alone.
TEST_F(SimWorldTest, FaultInjection) {
  UseScenario(R"({"boards": [
      {"index": 0, "product_id": 1, "scan_status": 1001, "fail_every": 3},
      {"index": 1, "product_id": 1, "scan_status": 1002, "fail_from": 4},
      {"index": 2, "product_id": 1, "scan_status": 1003, "fail_every": 2, "fail_from": 5},
      {"index": 3, "product_id": 1, "query_status": 77}]})");
  const struct {
    std::uint32_t device;
    std::vector<std::uint32_t> statuses;
  } cases[] = {
      {0, {0, 0, 1001, 0, 0, 1001, 0}},
      {1, {0, 0, 0, 1002, 1002, 1002}},
      {2, {0, 1003, 0, 1003, 1003, 1003, 1003}},
      {3, {0, 0, 0}},
  };
  // The boards are scanned one after the other in one world, so the rows also show that each board
  // has its own counter: board 1 starts with three good scans although board 0 has already done
  // seven. Failed scans count too, or board 0 would not recover after its third.
  for (const auto& c : cases) {
    std::vector<std::uint32_t> statuses;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) statuses.push_back(Scan(c.device).status);
    EXPECT_EQ(statuses, c.statuses) << "board " << c.device;
  }
  // The scan counter belongs to the world: a reload starts it again.
  UseScenario(R"({"boards": [{"index": 1, "product_id": 1, "scan_status": 1002, "fail_from": 2}]})");
  // Board 1 had done six scans in the previous world. A counter that survived the reload would
  // already be past 2 and this scan would fail.
  EXPECT_EQ(Scan(1).status, StatusOk);
  EXPECT_EQ(Scan(1).status, 1002u);

  UseScenario(R"({"boards": [{"index": 3, "product_id": 1, "query_status": 77}]})");
  // The id, length and name are preset to recognisable values, because a failing query must leave
  // each of them as it was, the length included.
  std::uint32_t productId = 0xDEADBEEF;
  std::uint32_t length = 4;
  char name[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(QueryDeviceInfo(3, &productId, &length, name, nullptr, nullptr), 77u);
  EXPECT_EQ(productId, 0xDEADBEEFu);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(name, 4), "xxxx");
  EXPECT_EQ(GetDevices(), 1u << 3) << "a failing board is still present";
}

// A rejected ADC_SetConfig must leave the range of the last accepted one in force. Each row sends
// a series of ranges and then reads the same 2.5 V, so the count tells which range is active.
TEST_F(SimWorldTest, ConfigFaultInjectionKeepsThePreviousRange) {
  // At 2.5 V with no noise: range 0 (0-10 V) reads 16384, range 1 (+-10 V)
  // 40960, range 3 (+-5 V) 49152.
  const struct {
    // A piece of JSON that is spliced into the board object below, after a trailing comma, so it
    // must hold at least one key and no closing brace.
    const char* faults;
    std::vector<std::uint8_t> ranges;  // one ADC_SetConfig each
    std::vector<std::uint32_t> statuses;
    // In the first row no call is accepted, so the starting range 0 remains. In the second, range
    // 1 is accepted, then 3 and 0 are refused, which leaves 40960. The fourth has a limit of 2^64
    // - 1, which is never reached, and the fifth shows that "cal_status" does not touch
    // configuration calls.
    std::uint16_t count;  // the reading after the last call
  } cases[] = {
      {R"("config_status": 92, "config_fail_from": 1)", {1, 3}, {92, 92}, 16384},
      {R"("config_status": 93, "config_fail_from": 2)", {1, 3, 0}, {0, 93, 93}, 40960},
      {R"("config_status": 4294967295, "config_fail_from": 3)", {3, 1, 0, 1}, {0, 0, 4294967295u, 4294967295u}, 40960},
      {R"("config_status": 94, "config_fail_from": 18446744073709551615)", {1, 3}, {0, 0}, 49152},
      {R"("cal_status": 95)", {3}, {0}, 49152},
  };
  SetSource("2.5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    UseScenario(std::string(R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": true, )") + c.faults +
                "}]}");
    std::vector<std::uint32_t> statuses;
    for (std::uint8_t range : c.ranges) statuses.push_back(SetRange(0, range));
    EXPECT_EQ(statuses, c.statuses);
    // Comparing the count is enough to catch a failed scan as well, since Scan then returns its
    // fill value 0xA5A5, which no row expects.
    EXPECT_EQ(Scan().count, c.count);
  }
  // A wrong size or a null block counts as a call too, and a reload starts
  // the count again.
  const std::string failSecond =
      R"({"boards": [{"index": 0, "product_id": 1, "config_status": 96, "config_fail_from": 2}]})";
  UseScenario(failSecond);
  std::uint32_t size = orvex::ADCConfigSize;
  // This first call comes before the fault starts, so it gets its own status rather than 96. It
  // still moves the counter to 1, which makes the valid call after it the second and so the
  // failing one.
  EXPECT_EQ(ADC_SetConfig(0, nullptr, &size), StatusNullPointer);
  EXPECT_EQ(SetRange(0, 1), 96u);
  UseScenario(failSecond);
  EXPECT_EQ(SetRange(0, 1), StatusOk);
  EXPECT_EQ(Scan().count, 40960);
}

// "cal_status" makes ADC_SetCal fail on each call whatever the source, and a failed call must not
// replace the table in use. The readings prove it: 16384 for an untouched board, 7 if the file had
// been loaded.
TEST_F(SimWorldTest, CalFaultInjectionChangesNoTable) {
  // A table that maps every count to 7, to see whether one got loaded.
  const fs::path sevens = Dir() / "sevens.bin";
  std::string bytes(orvex::CalTableBytes, '\0');
  // Table entries are 16 bits wide, low byte first. Setting just the even bytes makes each entry
  // 0x0007.
  for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = 7;
  WriteFile(sevens, bytes);
  SetSource("2.5");
  // The sources cover cases with an outcome of their own, such as a null pointer, a missing file
  // and a board with no hardware table. The injected status must win over those.
  const struct {
    bool hardwareTable;
    std::uint32_t calStatus;
    const char* source;
  } cases[] = {
      {true, 1, orvex::OneToOneSource},
      {true, 4294967295u, nullptr},
      {true, 1167, "/no/such/table.bin"},
      {false, 1167, orvex::OneToOneSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << c.calStatus << ", table " << c.hardwareTable);
    UseScenario(R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": )" +
                std::string(c.hardwareTable ? "true" : "false") + R"(, "cal_status": )" + std::to_string(c.calStatus) +
                "}]}");
    EXPECT_EQ(ADC_SetCal(0, c.source), c.calStatus);
    EXPECT_EQ(ADC_SetCal(0, sevens.c_str()), c.calStatus) << "every call fails";
    // This scan has to come before SetRange below: 2.5 V reads 16384 on the starting range 0 but
    // 40960 on range 1.
    EXPECT_EQ(Scan().count, 16384) << "no table was loaded";
    EXPECT_EQ(SetRange(0, 1), StatusOk) << "the other calls still work";
    // The fault belongs to ADC_SetCal; ADC_QueryCal goes on reporting whether the board has a
    // table.
    EXPECT_EQ(ADC_QueryCal(0), c.hardwareTable ? StatusOk : orvexsim::StatusNoHardwareTable);
  }
  // Without the fault the same table loads.
  UseScenario(R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": true}]})");
  // Shows that the file itself is valid, so the 16384 readings above come from the fault and not
  // from a bad table.
  ASSERT_EQ(ADC_SetCal(0, sevens.c_str()), StatusOk);
  EXPECT_EQ(Scan().count, 7);
}

// The length argument works both ways: the buffer's capacity goes in, the name's full length comes
// out. The name is cut to the capacity, and a terminating NUL is added only when there is room for
// it after the whole name.
TEST_F(SimWorldTest, QueryDeviceInfoNeverWritesPastTheCapacity) {
  const std::string longName(300, 'L');
  UseScenario(R"({"boards": [{"index": 0, "product_id": 32832, "name": "VR-3040"},
                              {"index": 1, "product_id": 32833, "name": ")" +
              longName + R"("}]})");
  constexpr char Guard = 0x5A;
  const struct {
    // The capacities sit on both sides of each limit. For the 7-character name, 7 holds the text
    // with no NUL and 8 holds both; for the 300-character name, 300 and 301 do the same. 0 must
    // write nothing at all.
    std::uint32_t device;
    std::uint32_t capacity;
  } cases[] = {{0, 0}, {0, 1}, {0, 3}, {0, 7}, {0, 8}, {0, 255}, {1, 0}, {1, 256}, {1, 300}, {1, 301}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "device " << c.device << ", capacity " << c.capacity);
    // The conditional makes a temporary string in either case, and binding it to a const reference
    // keeps it alive until the end of the pass.
    const std::string& full = c.device == 0 ? std::string("VR-3040") : longName;
    // The 16 extra bytes lie beyond the capacity the call is told about, so a write past the end
    // changes a guard byte instead of running off the vector.
    std::vector<char> buffer(c.capacity + 16, Guard);
    // Must be set afresh on each pass, because the call overwrites it with the name's length.
    std::uint32_t length = c.capacity;
    std::uint32_t productId = 0;
    ASSERT_EQ(QueryDeviceInfo(c.device, &productId, &length, buffer.data(), nullptr, nullptr), StatusOk);
    EXPECT_EQ(length, full.size()) << "the full length, even when it did not fit";
    const std::size_t copied = std::min<std::size_t>(c.capacity, full.size());
    EXPECT_EQ(std::string(buffer.data(), copied), full.substr(0, copied));
    for (std::size_t i = copied; i < buffer.size(); ++i) {
      // Past the copied text the one byte allowed to change is the NUL right after a complete
      // name. With capacity 8 that is byte 7; with capacity 7, byte 7 is outside the buffer and
      // must still be the guard.
      const char expected = (i == full.size() && i < c.capacity) ? '\0' : Guard;
      ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
  }
}

// The length and name pointers may both be null, or the name alone, but a name buffer without a
// length is refused because its capacity is unknown. The product id pointer is required. Runs in
// the default world that SetUp leaves.
TEST_F(SimWorldTest, QueryDeviceInfoPointerCombinations) {
  std::uint32_t productId = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &productId, nullptr, nullptr, nullptr, nullptr), StatusOk);
  EXPECT_EQ(productId, 0x8040u);
  std::uint32_t length = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &productId, &length, nullptr, nullptr, nullptr), StatusOk);
  EXPECT_EQ(length, 7u) << "a null buffer asks for the length";
  char name[8] = "-------";
  // Reset so that the check below can tell that the refused call did not write the id before it
  // noticed the bad pointers.
  productId = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &productId, nullptr, name, nullptr, nullptr), StatusNullPointer);
  EXPECT_EQ(std::string(name), "-------");
  EXPECT_EQ(productId, 0u);
  length = sizeof name;
  EXPECT_EQ(QueryDeviceInfo(0, nullptr, &length, name, nullptr, nullptr), StatusNullPointer);
  EXPECT_EQ(std::string(name), "-------");
  EXPECT_EQ(Scan(0).status, StatusOk);
  EXPECT_EQ(ADC_GetScan(0, nullptr), StatusNullPointer);
}

// Makes a fixed series of calls, good and failing, and compares the log with it entry by entry, so
// both the order and the number of calls here must match the expected list.
TEST_F(SimWorldTest, CallLogHasOneJsonObjectPerCall) {
  const fs::path log = Dir() / "calls.log";
  SetEnv("ORVEX_SIM_LOG", log.string());
  std::array<std::uint8_t, orvex::ADCConfigSize> config{};
  config[orvex::ConfigRangeByte] = 1 | orvex::ConfigDifferentialFlag;
  config[orvex::ConfigByte19] = orvex::ConfigByte19Value;
  std::uint32_t size = orvex::ADCConfigSize;
  // One byte short, to show that a refused block is logged too, with just the bytes its stated
  // size covers.
  std::uint32_t wrongSize = orvex::ADCConfigSize - 1;
  std::uint32_t productId = 0;
  std::array<std::uint16_t, orvex::ScanCounts> counts{};

  GetDevices();
  QueryDeviceInfo(Reserved, &productId, nullptr, nullptr, nullptr, nullptr);
  ADC_SetConfig(0, config.data(), &size);
  ADC_SetConfig(0, config.data(), &wrongSize);
  ADC_GetScan(0, counts.data());
  ADC_QueryCal(0);
  ADC_SetCal(0, orvex::OneToOneSource);
  ADC_SetCal(0, nullptr);
  ADC_GetScan(4, counts.data());

  std::vector<int> sent(config.begin(), config.end());
  // The device is logged as the caller passed it, so the reserved index appears as itself and not
  // as 0. For GetDevices the status is the returned mask, 1 for a lone board at index 0. A null
  // source becomes JSON null.
  const Json expected[] = {
      {{"call", "GetDevices"}, {"status", 1}},
      {{"call", "QueryDeviceInfo"}, {"device", Reserved}, {"status", 0}, {"product_id", 0x8040}},
      {{"call", "ADC_SetConfig"}, {"device", 0}, {"status", 0}, {"size", 21}, {"config", sent}},
      {{"call", "ADC_SetConfig"},
       {"device", 0},
       {"status", orvexsim::StatusBadConfigSize},
       {"size", 20},
       {"config", std::vector<int>(sent.begin(), sent.end() - 1)}},
      {{"call", "ADC_GetScan"}, {"device", 0}, {"status", 0}},
      {{"call", "ADC_QueryCal"}, {"device", 0}, {"status", 0}},
      {{"call", "ADC_SetCal"}, {"device", 0}, {"status", 0}, {"source", ":1TO1:"}},
      {{"call", "ADC_SetCal"}, {"device", 0}, {"status", StatusNullPointer}, {"source", nullptr}},
      {{"call", "ADC_GetScan"}, {"device", 4}, {"status", StatusNoSuchDevice}},
  };
  const std::vector<std::string> lines = Lines(ReadFile(log));
  // Has to be an ASSERT: the loop indexes expected by line number and would run past its end if
  // there were extra lines.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Json::parse(lines[i]), expected[i]) << lines[i];
    // Comparing parsed objects ignores the order of their keys, so the raw text is checked
    // separately for "call" coming first.
    EXPECT_TRUE(lines[i].starts_with(R"({"call":)")) << lines[i];
  }

  SetEnv("ORVEX_SIM_LOG", std::nullopt);
  GetDevices();
  EXPECT_EQ(Lines(ReadFile(log)).size(), std::size(expected)) << "no log once the variable is gone";

  // A log that cannot be written is said once, and the calls still work.
  SetEnv("ORVEX_SIM_LOG", Dir().string());
  // The log path is now the test's own directory, which cannot be opened for writing. The capture
  // starts before the first call because that call is what prints the message.
  StderrCapture capture(Dir() / "stderr");
  EXPECT_EQ(GetDevices(), 1u);
  EXPECT_EQ(ADC_QueryCal(0), StatusOk);
  const std::vector<std::string> messages = Lines(capture.Text());
  // Two calls were made, so a message per call would give two lines.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(Dir().string()), std::string::npos) << messages[0];
}

// Opening a FIFO for writing normally waits until somebody opens it for reading. Nobody does here,
// so a plain blocking open would hang the test instead of failing it.
TEST_F(SimWorldTest, CallLogThatIsNotARegularFileIsSkippedWithoutBlocking) {
  const fs::path fifo = Dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link shows that the kind of file is judged after following it, not from the link itself.
  fs::create_symlink(fifo, Dir() / "to-fifo");
  fs::create_directory(Dir() / "folder");
  const struct {
    fs::path log;
    const char* problem;
  } cases[] = {
      {fifo, "not a regular file (a FIFO)"},
      {Dir() / "to-fifo", "not a regular file (a FIFO)"},
      {Dir() / "folder", "not a regular file (a folder)"},
      {Dir() / "no-folder" / "calls.log", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.string());
    SetEnv("ORVEX_SIM_LOG", c.log.string());
    // A new capture for each case truncates the file, so the count below covers this log path
    // alone. Two calls run under it, yet one line is expected, and a new path is reported again.
    StderrCapture capture(Dir() / "stderr");
    EXPECT_EQ(GetDevices(), 1u);
    EXPECT_EQ(Scan().status, StatusOk);
    const std::vector<std::string> messages = Lines(capture.Text());
    ASSERT_EQ(messages.size(), 1u) << "said once";
    EXPECT_TRUE(messages[0].starts_with("orvex-sim: cannot write the call log " + c.log.string() + ": " + c.problem))
        << messages[0];
  }
  // A new log gets the usual permissions, so another user's tools can read it.
  const mode_t before = ::umask(022);
  SetEnv("ORVEX_SIM_LOG", (Dir() / "new.log").string());
  GetDevices();
  ::umask(before);
  EXPECT_EQ(fs::status(Dir() / "new.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A scenario with any mistake is rejected as a whole: no board survives, not even a valid one
// listed beside the error, and the reason is printed once with the file's path.
TEST_F(SimWorldTest, MalformedScenariosMeanNoBoardsAndOneLineOnStderr) {
  // Some rows hold two mistakes to fix which is reported. Broken syntax wins over a repeated key,
  // and a repeated key wins over an unknown one, as with "b" inside the unknown "x". 1e400 is too
  // large for a double, so it fails in the parser before the gain is checked.
  const struct {
    // Limits are tested just outside the range, such as index 32, range 8, latency 60001 and
    // status 4294967296 (2^32). In the range_errors row with three entries, the middle one is not
    // a duplicate, because range 1 with and without "differential" are separate settings.
    std::string json;
    std::string problem;  // part of the message
  } cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {R"({"boards": [}]})", "not valid JSON"},
      {"[]", "top level must be a JSON object"},
      {"{}", R"(missing "boards")"},
      {R"({"boards": {}})", R"("boards": must be an array)"},
      {R"({"boards": [], "seeds": 1})", R"(unknown key "seeds")"},
      {R"({"boards": [7]})", "boards[0]: must be an object"},
      {R"({"boards": [{"product_id": 1}]})", R"(boards[0]: missing "index")"},
      {R"({"boards": [{"index": 0}]})", R"(boards[0]: missing "product_id")"},
      {R"({"boards": [{"index": 32, "product_id": 1}]})", "boards[0].index: must be an integer from 0 to 31"},
      {R"({"boards": [{"index": -1, "product_id": 1}]})", "boards[0].index"},
      {R"({"boards": [{"index": 1.5, "product_id": 1}]})", "boards[0].index"},
      {R"({"boards": [{"index": "1", "product_id": 1}]})", "boards[0].index"},
      {R"({"boards": [{"index": 3, "product_id": 1}, {"index": 3, "product_id": 2}]})",
       "boards[1].index: 3 is also the index of boards[0]"},
      {R"({"boards": [{"index": 0, "product_id": "0x"}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": "0x1FFFFFFFF"}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": "8040"}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": "0x80G0"}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": 4294967296}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": -1}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": true}]})", "boards[0].product_id"},
      {R"({"boards": [{"index": 0, "product_id": 1, "name": 5}]})", "boards[0].name: must be a string"},
      {R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": "yes"}]})", "boards[0].hardware_table"},
      {R"({"boards": [{"index": 0, "product_id": 1, "gain": 0}]})", "boards[0].gain"},
      {R"({"boards": [{"index": 0, "product_id": 1, "gain": -1}]})", "boards[0].gain"},
      {R"({"boards": [{"index": 0, "product_id": 1, "gain": "1"}]})", "boards[0].gain"},
      {R"({"boards": [{"index": 0, "product_id": 1, "gain": 1e400}]})", "not valid JSON: number overflow"},
      {R"({"boards": [{"index": 0, "product_id": 1, "offset_counts": null}]})", "boards[0].offset_counts"},
      {R"({"boards": [{"index": 0, "product_id": 1, "noise_counts": -0.1}]})", "boards[0].noise_counts"},
      {R"({"boards": [{"index": 0, "product_id": 1, "inl_counts": 70000}]})", "boards[0].inl_counts"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": {}}]})",
       "boards[0].range_errors: must be an array"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": [{"gain": 1}]}]})",
       R"(boards[0].range_errors[0]: missing "range")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": [{"range": 8}]}]})",
       "boards[0].range_errors[0].range: must be an integer from 0 to 7"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": [{"range": 1, "mode": 2}]}]})",
       R"(boards[0].range_errors[0]: unknown key "mode")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": [{"range": 1, "gain": 0}]}]})",
       "boards[0].range_errors[0].gain"},
      {R"({"boards": [{"index": 0, "product_id": 1, "range_errors": [{"range": 1, "differential": true},)"
       R"( {"range": 1}, {"range": 1, "differential": true}]}]})",
       "boards[0].range_errors[2]: range 1 differential is also given by range_errors[0]"},
      {R"({"boards": [{"index": 0, "product_id": 1, "query_status": -1}]})", "boards[0].query_status"},
      {R"({"boards": [{"index": 0, "product_id": 1, "query_status": 4294967296}]})", "boards[0].query_status"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_status": 1.5, "fail_every": 2}]})", "boards[0].scan_status"},
      {R"({"boards": [{"index": 0, "product_id": 1, "fail_every": 2}]})", R"(need a non-zero "scan_status")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_status": 5}]})", R"(needs a non-zero "fail_every")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_status": 5, "fail_from": -2}]})", "boards[0].fail_from"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_fail_from": 2}]})", R"(needs a non-zero "config_status")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_status": 0, "config_fail_from": 1}]})",
       R"(boards[0]: "config_fail_from" needs a non-zero "config_status")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_status": 5}]})", R"(needs a non-zero "config_fail_from")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_status": 5, "config_fail_from": 0}]})",
       R"(boards[0]: "config_status" needs a non-zero "config_fail_from")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_status": 5, "config_fail_from": -1}]})",
       "boards[0].config_fail_from: must be an integer"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_status": 4294967296, "config_fail_from": 1}]})",
       "boards[0].config_status: must be an integer from 0 to 4294967295"},
      {R"({"boards": [{"index": 0, "product_id": 1, "cal_status": -1}]})", "boards[0].cal_status: must be an integer"},
      {R"({"boards": [{"index": 0, "product_id": 1, "cal_status": 4294967296}]})", "boards[0].cal_status"},
      {R"({"boards": [{"index": 0, "product_id": 1, "cal_status": "1"}]})", "boards[0].cal_status"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_latency_ms": 60001}]})",
       "boards[0].scan_latency_ms: must be an integer from 0 to 60000"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_latency_ms": -1}]})", "boards[0].scan_latency_ms"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_latency_ms": 80.5}]})", "boards[0].scan_latency_ms"},
      {R"({"boards": [{"index": 0, "product_id": 1, "call_latency_ms": "80"}]})",
       "boards[0].call_latency_ms: must be an integer from 0 to 60000"},
      {R"({"boards": [{"index": 0, "product_id": 1, "call_latency_ms": null}]})", "boards[0].call_latency_ms"},
      {R"({"boards": [{"index": 0, "product_id": 1, "scan_latency": 80}]})",
       R"(boards[0]: unknown key "scan_latency")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "cal_status": 1, "cal_status": 2}]})",
       R"(key "cal_status" appears twice)"},
      {R"({"boards": [{"index": 0, "product_id": 1, "config_fail": 2, "config_status": 5}]})",
       R"(boards[0]: unknown key "config_fail")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "fail_evry": 2, "scan_status": 5}]})",
       R"(boards[0]: unknown key "fail_evry")"},
      {R"({"boards": [{"index": 0, "product_id": 1, "gain": 1, "gain": 2}]})", R"(key "gain" appears twice)"},
      {R"({"boards": [], "boards": []})", R"(key "boards" appears twice in one object)"},
      {R"({"boards": [{"index": 0, "product_id": 1}], "x": [{"a": {"b": 1, "b": 1}}]})", R"(key "b" appears twice)"},
      {R"({"boards": [{"index": 0, "product_id": 1, "index": 0}, {"gain": 1, "gain": 1}]})",
       R"(key "index" appears twice)"},
      {R"({"boards": [{"index": 0, "product_id": 1}]})"
       R"({"boards": []})",
       "not valid JSON"},
      {R"({"boards": [{"index": 0, "gain": 1, "gain": 2}})", "not valid JSON"},
      {R"({"boards": [], "reserved_index": "first"})", R"("reserved_index": must be "auto" or an integer)"},
      {R"({"boards": [], "reserved_index": 32})", R"("reserved_index")"},
      {R"({"boards": [], "seed": -1})", R"("seed")"},
      {R"({"boards": [], "seed": 0.5})", R"("seed")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Comes before the capture on purpose: it loads a valid world first, so whatever is captured
    // comes from the scenario under test.
    UseDefaultWorld();
    StderrCapture capture(Dir() / "stderr");
    const fs::path path = UseScenario(c.json);
    // This call loads the file and prints the message. The calls after it must find no board and
    // stay silent; the reserved index gives no such device, as in an empty world.
    EXPECT_EQ(GetDevices(), 0u);
    EXPECT_EQ(QueryInfo(0).status, StatusNoSuchDevice);
    EXPECT_EQ(QueryInfo(Reserved).status, StatusNoSuchDevice);
    EXPECT_EQ(Scan(0).status, StatusNoSuchDevice);
    const std::vector<std::string> lines = Lines(capture.Text());
    ASSERT_EQ(lines.size(), 1u) << "exactly one line, said once";
    // The path is new for each case, so finding it also proves that the line is about this
    // scenario and not an earlier one.
    EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << lines[0];
  }
}

// The path itself is at fault here, not the contents: one names nothing and the other is a
// directory.
TEST_F(SimWorldTest, UnreadableScenarioFilesMeanNoBoards) {
  const struct {
    fs::path path;
    std::string problem;
  } cases[] = {
      {Dir() / "no-such.json", "no such file"},
      {Dir(), "not a regular file"},
  };
  for (const auto& c : cases) {
    UseDefaultWorld();
    StderrCapture capture(Dir() / "stderr");
    SetEnv("ORVEX_SIM_BOARDS", c.path.string());
    EXPECT_EQ(GetDevices(), 0u);
    // The repeated call checks that a failed load is remembered and neither retried nor reported
    // again while the variable stays the same.
    EXPECT_EQ(GetDevices(), 0u);
    const std::vector<std::string> lines = Lines(capture.Text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.path.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << lines[0];
  }
}

// The world is tied to the variable's value, not to the file's contents. Tests that need a fresh
// board must therefore use a new path, which is what UseScenario's numbered names provide.
TEST_F(SimWorldTest, ChangingTheScenarioVariableReloadsAndResetsBoards) {
  const std::string board = R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": true, "noise_counts": 0}]})";
  const fs::path first = UseScenario(board);
  SetSource("5");
  ASSERT_EQ(SetRange(0, 1), StatusOk);
  ASSERT_EQ(ADC_SetCal(0, orvex::OneToOneSource), StatusOk);
  // 5 V on the +-10 V range; the one-to-one table leaves the count as it is. This is the state
  // that must outlast the file's change and then vanish on the reload.
  EXPECT_EQ(Scan().count, 49152);
  // The same value keeps the world, even when the file changes.
  WriteFile(first, R"({"boards": []})");
  EXPECT_EQ(GetDevices(), 1u);
  EXPECT_EQ(Scan().count, 49152);
  // A new value loads the file again, with every board reset.
  UseScenario(board);
  // The JSON is the same but the path is new. On range 0 (0-10 V), 5 V is half of full scale,
  // 32768; a range kept from before would give 49152.
  EXPECT_EQ(Scan().count, 32768) << "range 0 again after the reload";
  // Back from a broken scenario to a good one.
  StderrCapture capture(Dir() / "stderr");
  // The broken scenario's message goes to the capture, which keeps it out of the test output; its
  // wording is checked elsewhere.
  UseScenario("{");
  EXPECT_EQ(GetDevices(), 0u);
  UseScenario(board);
  EXPECT_EQ(GetDevices(), 1u);
}

}  // namespace
