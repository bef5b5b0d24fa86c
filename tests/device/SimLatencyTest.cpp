// A slow simulated board: how long each call takes, and what the call log
// says about when calls began and ended.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "SimTestSupport.h"

namespace {

using namespace simtest;
using orvexsim::StatusOk;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t Reserved = orvex::ReservedDeviceIndex;

// Board 0 scans in 80 ms and answers the other calls in 30 ms; board 3 in
// 50 ms, and every third of its scans fails.
constexpr char SlowBoards[] = R"({"reserved_index": 0, "boards": [
    {"index": 0, "product_id": "0x8040", "hardware_table": true, "scan_latency_ms": 80, "call_latency_ms": 30},
    {"index": 3, "product_id": "0x8040", "call_latency_ms": 50, "scan_status": 31, "fail_every": 3}]})";

class SimLatencyTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    SetEnv("ORVEX_SIM_LOG", Log().string());
  }
  fs::path Log() const { return Dir() / "calls.log"; }
  std::vector<Json> Calls() const {
    std::vector<Json> calls;
    for (const std::string& line : Lines(ReadFile(Log()))) calls.push_back(Json::parse(line));
    return calls;
  }
};

milliseconds Timed(const std::function<void()>& call) {
  const Clock::time_point start = Clock::now();
  call();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST_F(SimLatencyTest, EachCallTakesItsBoardsLatencyAndLogsWhenItRan) {
  UseScenario(SlowBoards);
  std::array<std::uint16_t, orvex::ScanCounts> counts{};
  std::uint32_t productId = 0;
  const struct {
    const char* call;
    std::function<std::uint32_t()> run;
    milliseconds latency;
  } cases[] = {
      {"GetDevices", [] { return GetDevices() == 0b1001 ? StatusOk : 1; }, milliseconds(50)},  // the slowest board
      {"QueryDeviceInfo", [&] { return QueryDeviceInfo(Reserved, &productId, nullptr, nullptr, nullptr, nullptr); },
       milliseconds(30)},
      {"ADC_SetConfig", [] { return SetRange(0, 1); }, milliseconds(30)},
      {"ADC_GetScan", [&] { return ADC_GetScan(0, counts.data()); }, milliseconds(80)},
      {"ADC_QueryCal", [] { return ADC_QueryCal(0); }, milliseconds(30)},
      {"ADC_SetCal", [] { return ADC_SetCal(0, orvex::OneToOneSource); }, milliseconds(30)},
      {"ADC_GetScan", [&] { return ADC_GetScan(3, counts.data()); }, milliseconds(0)},
      {"ADC_QueryCal", [] { return ADC_QueryCal(3) == orvexsim::StatusNoHardwareTable ? StatusOk : 1; },
       milliseconds(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::uint32_t status = 1;
    EXPECT_GE(Timed([&] { status = c.run(); }), c.latency);
    EXPECT_EQ(status, StatusOk);
  }
  const std::vector<Json> calls = Calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].dump());
    EXPECT_EQ(calls[i].at("call"), cases[i].call);
    if (cases[i].latency.count() == 0) {
      EXPECT_FALSE(calls[i].contains("start_us")) << "a call that did not wait has no times";
      continue;
    }
    const std::int64_t start = calls[i].at("start_us");
    const std::int64_t end = calls[i].at("end_us");
    EXPECT_GE(end - start, cases[i].latency.count() * 1000);
    if (i > 0) {
      EXPECT_GE(start, calls[i - 1].value("end_us", std::int64_t{0})) << "one call after the other";
    }
  }
}

TEST_F(SimLatencyTest, FailingAndUnaddressedCalls) {
  UseScenario(SlowBoards);
  // Board 3 has a call latency only: its scans, good or failing, do not wait.
  const std::vector<std::uint32_t> statuses = {Scan(3).status, Scan(3).status, Scan(3).status};
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0, 31}));
  // No board answers at index 5: nothing to wait for.
  EXPECT_EQ(Scan(5).status, orvexsim::StatusNoSuchDevice);
  const std::vector<Json> calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(calls[i].contains("start_us")) << "board 3 scans at full speed";
  EXPECT_FALSE(calls[3].contains("start_us"));

  // A failure the board reports takes as long as a success.
  UseScenario(
      R"({"boards": [{"index": 0, "product_id": 1, "scan_latency_ms": 40, "scan_status": 31, "fail_from": 1}]})");
  EXPECT_GE(Timed([] { EXPECT_EQ(Scan(0).status, 31u); }), milliseconds(40));
}

TEST_F(SimLatencyTest, ScansMadeAtTheSameTimeOverlapInTheLog) {
  UseScenario(SlowBoards);
  ASSERT_EQ(GetDevices(), 0b1001u);
  std::filesystem::remove(Log());
  // Two threads scanning together: the wait is not serialised, so the log
  // shows what the program did, and a caller that overlaps scans is caught.
  std::thread other([] { EXPECT_EQ(Scan(0).status, StatusOk); });
  EXPECT_EQ(Scan(0).status, StatusOk);
  other.join();
  const std::vector<Json> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::int64_t firstEnd = calls[0].at("end_us");
  const std::int64_t secondStart = calls[1].at("start_us");
  EXPECT_LT(secondStart, firstEnd) << calls[0].dump() << "\n" << calls[1].dump();
}

}  // namespace
