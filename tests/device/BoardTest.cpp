// device::Board on the simulated board: the device list, the name handling,
// the configuration block it keeps, scans with failures, and the table
// statuses passed through unchanged.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimTestSupport.h"
#include "device/Board.h"

namespace {

using device::Board;
using orvexsim::StatusOk;
using simtest::SimTest;

using BoardTest = SimTest;

// The argument counts positions from 0, so an index equal to it is left out: MaxListedDevices
// keeps board 7 and drops board 8.
TEST_F(BoardTest, ListTakesThePositionsAsked) {
  UseScenario(R"({"boards": [{"index": 2, "product_id": 1}, {"index": 7, "product_id": 1},
                              {"index": 8, "product_id": 1}, {"index": 31, "product_id": 1}]})");
  EXPECT_EQ(Board::List(), (std::vector<std::uint32_t>{2, 7, 8, 31}));
  EXPECT_EQ(Board::List(orvex::MaxListedDevices), (std::vector<std::uint32_t>{2, 7}));
  // Shifting a 32-bit value by 32 or more is undefined in C++, so a larger request has to stop at
  // the last bit, index 31.
  EXPECT_EQ(Board::List(64), (std::vector<std::uint32_t>{2, 7, 8, 31})) << "the mask has 32 bits";
  EXPECT_TRUE(Board::List(0).empty());
  UseScenario(R"({"boards": []})");
  EXPECT_TRUE(Board::List().empty());
}

// The cases step over the edge: one byte short of the capacity, exactly full, and one byte over.
// Only the last counts as cut, although a full buffer has no room for a terminator.
TEST_F(BoardTest, IdentityNameIsCutOnlyWhenLongerThanTheBuffer) {
  constexpr std::size_t Capacity = orvex::DeviceNameCapacity;
  const struct {
    std::string name;  // as the scenario writes it
    std::string shown;
    bool cut;
  } cases[] = {
      {"VR-3040", "VR-3040", false},
      {"", "", false},
      {std::string(Capacity - 1, 'a'), std::string(Capacity - 1, 'a'), false},
      {std::string(Capacity, 'b'), std::string(Capacity, 'b'), false},  // fills it, without a terminator
      {std::string(Capacity + 1, 'c'), std::string(Capacity, 'c'), true},
      {std::string(300, 'd'), std::string(Capacity, 'd'), true},
      {R"(VR\u0000tail)", "VR", false},  // the name ends at the library's terminator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " (" + std::to_string(c.name.size()) + " bytes)");
    UseScenario(R"({"boards": [{"index": 4, "product_id": "0x8141", "name": ")" + c.name + R"("}]})");
    device::Identity identity;
    ASSERT_EQ(Board::QueryIdentity(4, identity), StatusOk);
    EXPECT_EQ(identity.productId, 0x8141u);
    EXPECT_EQ(identity.name, c.shown);
    EXPECT_EQ(identity.nameCut, c.cut);
  }
}

TEST_F(BoardTest, FailedQueriesReturnTheStatusAndChangeNothing) {
  UseScenario(R"({"boards": [{"index": 3, "product_id": 32832, "name": "VR-3040", "query_status": 77}]})");
  // Every field starts with a recognisable value, so a write made before the status is checked
  // would show.
  device::Identity identity{0xDEADBEEF, "before", true};
  EXPECT_EQ(Board::QueryIdentity(3, identity), 77u);
  EXPECT_EQ(identity.productId, 0xDEADBEEFu);
  EXPECT_EQ(identity.name, "before");
  EXPECT_TRUE(identity.nameCut);
  std::uint32_t productId = 5;
  EXPECT_EQ(Board::QueryProduct(3, productId), 77u);
  // Index 4 is not in the scenario, so the answer is the missing-device status and not board 3's
  // 77.
  EXPECT_EQ(Board::QueryIdentity(4, identity), orvexsim::StatusNoSuchDevice);

  UseScenario(R"({"boards": [{"index": 3, "product_id": "0x18040"}]})");
  // The reserved index reaches the scenario's single board, at index 3. Its product ID has a bit
  // above the low 16, so narrowing it would give 0x8040.
  EXPECT_EQ(Board::QueryProduct(orvex::ReservedDeviceIndex, productId), StatusOk);
  EXPECT_EQ(productId, 0x18040u) << "all 32 bits, as the automatic choice tests them";
}

// The board keeps the block it last accepted, and a new one replaces it only after the library
// takes it. Calls 1 and 2 succeed here; call 3 and those after it are refused.
TEST_F(BoardTest, RefusedConfigurationKeepsTheLastAcceptedBlock) {
  // The third ADC_SetConfig and every later one is refused.
  UseScenario(R"({"boards": [{"index": 1, "product_id": 1, "config_status": 1170, "config_fail_from": 3}]})");
  Board board(1);
  // The block as it stands before any range is chosen, used as the baseline for the comparisons
  // below.
  std::array<std::uint8_t, orvex::ADCConfigSize> fixed{};
  orvex::InitConfigBlock(fixed);
  EXPECT_EQ(board.ADCConfig(), fixed);
  EXPECT_FALSE(board.Accepted());

  ASSERT_EQ(board.Configure(3, false), StatusOk);
  ASSERT_EQ(board.Configure(5, true), StatusOk);
  std::array<std::uint8_t, orvex::ADCConfigSize> accepted = fixed;
  accepted[orvex::ConfigRangeByte] = 13;  // range 5, +8 for differential
  EXPECT_EQ(board.ADCConfig(), accepted);

  // Range 1 would change the range byte from 13, so an unchanged block shows that the refused one
  // was not stored.
  EXPECT_EQ(board.Configure(1, false), 1170u);
  EXPECT_EQ(board.ADCConfig(), accepted);
  ASSERT_TRUE(board.Accepted());
  EXPECT_EQ(board.Accepted()->Range, 5u);
  EXPECT_TRUE(board.Accepted()->Differential);

  // Opening a board again forgets what the last one accepted.
  board.Open(1);
  EXPECT_EQ(board.ADCConfig(), fixed);
  EXPECT_FALSE(board.Accepted());
  // This is the fourth call to the simulated board: opening again clears what Board remembers, not
  // the simulator's count of calls.
  EXPECT_EQ(board.Configure(0, false), 1170u);
  EXPECT_FALSE(board.Accepted()) << "a refused first block leaves nothing accepted";

  Board absent(6);
  EXPECT_EQ(absent.Configure(2, false), orvexsim::StatusNoSuchDevice);
  EXPECT_EQ(absent.ADCConfig(), fixed);
}

TEST_F(BoardTest, ScanReportsEveryFailureAndKeepsTheGoodScans) {
  // 0 V on range 0 reads the offset: 100 counts. Scans 3, 6, 9... fail.
  const char* scenario = R"({"boards": [{"index": 0, "product_id": 1, "offset_counts": 100,
                                         "scan_status": 1167, "fail_every": 3}]})";
  struct Failure {
    std::uint32_t status;
    unsigned inARow;
    // The defaulted comparison lets whole lists of failures be compared at once.
    bool operator==(const Failure&) const = default;
  };
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  std::vector<Failure> failures;
  const auto note = [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); };

  // Without a failure callback the first failure ends the run.
  UseScenario(scenario);
  Board board(0);
  // The leading 1 is there to show that Scan appends and does not clear what the caller passed in.
  std::vector<std::uint16_t> counts{1};
  // Scans 1 and 2 succeed and the third fails, so two counts are added and progress stops at 2 of
  // 5.
  EXPECT_EQ(board.Scan(5, counts, note), 1167u);
  EXPECT_EQ(counts, (std::vector<std::uint16_t>{1, 100, 100})) << "appended; the good scans kept";
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 5}, {2, 5}}));

  // Trying again gets past every failure; each is reported.
  UseScenario(scenario);
  counts.clear();
  progress.clear();
  // Seven scans are needed for five good ones: 1, 2, 4, 5 and 7 succeed, 3 and 6 fail. The good
  // scans between them reset the run, so both failures arrive with a count of 1.
  EXPECT_EQ(board.Scan(5, counts, note,
                       [&](std::uint32_t status, unsigned inARow) {
                         failures.push_back({status, inARow});
                         return true;
                       }),
            StatusOk);
  EXPECT_EQ(counts, std::vector<std::uint16_t>(5, 100));
  EXPECT_EQ(failures, (std::vector<Failure>{{1167, 1}, {1167, 1}}));
  EXPECT_EQ(progress.back(), (std::pair<std::size_t, std::size_t>{5, 5}));
  // Progress is reported for good scans alone; the two failures add no entries.
  EXPECT_EQ(progress.size(), 5u);

  // A board that stops answering: the callback sees the failures in a row
  // and gives up on the fourth.
  UseScenario(R"({"boards": [{"index": 0, "product_id": 1, "scan_status": 31, "fail_from": 2}]})");
  counts.clear();
  failures.clear();
  // The first scan is good and all later ones fail. The callback asks to go on after failures 1 to
  // 3 and stops at 4, and Scan then returns the last status. The empty progress callback is
  // allowed.
  EXPECT_EQ(board.Scan(3, counts, {},
                       [&](std::uint32_t status, unsigned inARow) {
                         failures.push_back({status, inARow});
                         return inARow < 4 && failures.size() < 10;  // never endless, even when the count is wrong
                       }),
            31u);
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(failures, (std::vector<Failure>{{31, 1}, {31, 2}, {31, 3}, {31, 4}}));

  std::uint16_t raw = 12345;
  EXPECT_EQ(board.ReadChannel0(raw), 31u);
  EXPECT_EQ(raw, 12345) << "a failed scan leaves the count alone";
  // The board would still fail a scan here, so StatusOk shows that none was made.
  EXPECT_EQ(board.Scan(0, counts), StatusOk) << "nothing asked, nothing read";
}

TEST_F(BoardTest, TableStatusesPassThrough) {
  std::string sevens;
  // Braces make a string of the two characters 7 and 0, one little-endian 16-bit entry of 7.
  // Parentheses would instead give seven zero bytes.
  for (std::size_t i = 0; i < orvex::CalTableEntries; ++i) sevens += std::string{7, 0};
  const std::string table = (Dir() / "sevens.cal").string();
  simtest::WriteFile(table, sevens);

  UseScenario(R"({"boards": [{"index": 0, "product_id": 1, "hardware_table": true},
                              {"index": 1, "product_id": 1},
                              {"index": 2, "product_id": 1, "hardware_table": true, "cal_status": 9}]})");
  Board good(0);
  EXPECT_EQ(good.QueryCal(), StatusOk);
  ASSERT_EQ(good.LoadCal(table.c_str()), StatusOk);
  std::uint16_t raw = 0;
  ASSERT_EQ(good.ReadChannel0(raw), StatusOk);
  // Every entry is 7, so whatever the input, the count read back must be 7.
  EXPECT_EQ(raw, 7) << "the board reads through the table it loaded";
  ASSERT_EQ(good.ClearCal(), StatusOk);
  ASSERT_EQ(good.ReadChannel0(raw), StatusOk);
  // The earlier 7 makes this zero meaningful: clearing the table brings back the plain reading of
  // 0 V.
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(good.LoadCal((Dir() / "missing.cal").c_str()), orvexsim::StatusBadCalSource);
  EXPECT_EQ(good.LoadCal(nullptr), orvexsim::StatusNullPointer);

  const Board noTable(1);
  EXPECT_EQ(noTable.QueryCal(), orvexsim::StatusNoHardwareTable);
  EXPECT_EQ(noTable.ClearCal(), orvexsim::StatusNoHardwareTable);
  EXPECT_EQ(noTable.LoadCal(table.c_str()), orvexsim::StatusNoHardwareTable);

  const Board refusing(2);
  // The configured status 9 comes back from both clearing and loading, even though this board has
  // a hardware table and the file is the one that loaded on board 0.
  EXPECT_EQ(refusing.ClearCal(), 9u);
  EXPECT_EQ(refusing.LoadCal(table.c_str()), 9u);
}

}  // namespace
