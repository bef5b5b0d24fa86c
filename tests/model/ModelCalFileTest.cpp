// The table file's bytes and its default name; writing it is the file
// writer's (tests/files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Model.h"

namespace {

model::CalState WithCorrection(double gain, double offset) {
  model::CalState state;
  model::SelectRange(state, 0);
  state.CalGain = gain;
  state.CalOffset = offset;
  return state;
}

std::tm Time(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return tm;
}

TEST(DefaultCalFileName, DirectoryDateAndTime) {
  EXPECT_EQ(model::DefaultCalFileName("/home/user", Time(2004, 3, 7, 14, 5)), "/home/user/2004-03-07 14-05.bin");
  EXPECT_EQ(model::DefaultCalFileName("/home/user/", Time(2004, 3, 7, 14, 5)), "/home/user/2004-03-07 14-05.bin");
  EXPECT_EQ(model::DefaultCalFileName("/", Time(2031, 12, 31, 23, 59)), "/2031-12-31 23-59.bin");
  EXPECT_EQ(model::DefaultCalFileName("/d", Time(987, 1, 1, 0, 0)), "/d/0987-01-01 00-00.bin");
  EXPECT_EQ(model::DefaultCalFileName("/d", Time(12345, 1, 1, 0, 0)), "/d/12345-01-01 00-00.bin");
  EXPECT_EQ(model::DefaultCalFileName("", Time(2004, 3, 7, 14, 5)), "2004-03-07 14-05.bin");
}

TEST(CalTable, IdentityOffsetAndTies) {
  const auto identity = model::BuildCalTable(WithCorrection(1, 0));
  ASSERT_EQ(identity.size(), model::CalTableEntries);
  for (std::size_t i = 0; i < identity.size(); ++i) ASSERT_EQ(identity[i], i);

  const auto shifted = model::BuildCalTable(WithCorrection(1, -100));
  for (std::size_t i = 0; i <= 100; ++i) EXPECT_EQ(shifted[i], 0) << i;
  EXPECT_EQ(shifted[101], 1);
  EXPECT_EQ(shifted[65535], 65435);

  const auto half = model::BuildCalTable(WithCorrection(0.5, 0));
  EXPECT_EQ(half[5], 2);
  EXPECT_EQ(half[7], 4);
  EXPECT_EQ(half[65535], 32768);  // 32767.5 goes to the even neighbour

  const auto steep = model::BuildCalTable(WithCorrection(2, 10.5));
  EXPECT_EQ(steep[0], 10);
  EXPECT_EQ(steep[32761], 65532);  // 65532.5
  EXPECT_EQ(steep[32762], 65534);  // 65534.5
  EXPECT_EQ(steep[32763], 65535);  // 65536.5, limited
  EXPECT_EQ(steep[65535], 65535);
}

TEST(CalTable, RefusesUnsetAndUnusableValues) {
  for (const auto& [gain, offset] : {std::pair{model::CalUnset, 0.0}, std::pair{1.0, model::CalUnset},
                                     std::pair{1e16, 0.0}, std::pair{1.0, -1e17}}) {
    EXPECT_THROW(model::BuildCalTable(WithCorrection(gain, offset)), model::Error) << gain << ", " << offset;
  }
}

TEST(CalTable, SerializesLittleEndian) {
  const std::vector<std::uint16_t> words{0x1234, 0xABCD, 0x00FF};
  EXPECT_EQ(model::SerializeCalTable(words), (std::vector<std::uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00}));
}

TEST(CalFileBytes, TheWholeTableAsLittleEndianWords) {
  const std::vector<std::uint8_t> bytes = model::CalFileBytes(WithCorrection(1, -100));
  ASSERT_EQ(bytes.size(), model::CalFileSize);
  EXPECT_EQ(bytes.size(), 131072u);
  const auto word = [&bytes](std::size_t i) { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
  EXPECT_EQ(word(100), 0);
  EXPECT_EQ(word(101), 1);
  constexpr std::size_t Raw = 0x1234 + 100;
  EXPECT_EQ(word(Raw), 0x1234);
  EXPECT_EQ(bytes[2 * Raw], 0x34);  // low byte first
  EXPECT_EQ(word(65535), 65435);
  EXPECT_EQ(bytes, model::SerializeCalTable(model::BuildCalTable(WithCorrection(1, -100))));

  for (const auto& [gain, offset] :
       {std::pair{model::CalUnset, 0.0}, std::pair{1.0, model::CalUnset}, std::pair{1e20, 0.0}}) {
    EXPECT_THROW(model::CalFileBytes(WithCorrection(gain, offset)), model::Error) << gain << ", " << offset;
  }
}

// A folder whose name is no text (Latin-1, not UTF-8) is kept byte for byte.
// Local time in a zone 5 h 45 min east of UTC, for as long as it lives, so a
// name made from UTC or from any whole-hour zone cannot pass for one made
// from local time.
class OddZone {
 public:
  static constexpr std::time_t EastSeconds = std::time_t{5 * 60 + 45} * 60;
  OddZone() {
    if (const char* tz = std::getenv("TZ")) former_ = tz;
    ::setenv("TZ", "<+0545>-5:45", 1);
    ::tzset();
  }
  OddZone(const OddZone&) = delete;
  OddZone& operator=(const OddZone&) = delete;
  ~OddZone() {
    if (former_)
      ::setenv("TZ", former_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // The default name in folder at the moment utc, worked out from UTC.
  static std::string NameAt(const std::string& folder, std::time_t utc) {
    const std::time_t shifted = utc + EastSeconds;
    std::tm tm{};
    ::gmtime_r(&shifted, &tm);
    return model::DefaultCalFileName(folder, tm);
  }

 private:
  std::optional<std::string> former_;
};

// The current folder (by its bytes, which need not be text) and the local
// time of the call; a current folder that was removed has no name, and the
// name is then relative to it.
TEST(DefaultCalFileNameNow, CurrentFolderAndLocalTimeNow) {
  const OddZone zone;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "model-caf\xE9-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string folder = fs::canonical(pattern).string();
  const fs::path home = fs::current_path();
  ASSERT_EQ(::chdir(folder.c_str()), 0);

  std::time_t before = std::time(nullptr);
  const std::string inFolder = model::DefaultCalFileNameNow();
  std::time_t after = std::time(nullptr);
  EXPECT_TRUE(inFolder == OddZone::NameAt(folder, before) || inFolder == OddZone::NameAt(folder, after)) << inFolder;

  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  before = std::time(nullptr);
  const std::string relative = model::DefaultCalFileNameNow();
  after = std::time(nullptr);
  fs::current_path(home);
  EXPECT_TRUE(relative == OddZone::NameAt("", before) || relative == OddZone::NameAt("", after)) << relative;
}

TEST(DefaultCalFileName, AFolderThatIsNotTextIsKeptAsItIs) {
  EXPECT_EQ(model::DefaultCalFileName("/tmp/caf\xE9", Time(2004, 3, 7, 14, 5)), "/tmp/caf\xE9/2004-03-07 14-05.bin");
}

}  // namespace
