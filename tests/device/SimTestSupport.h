// Shared by the simulated board's tests: a private directory per test, the
// board's environment variables, stderr capture and small call helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "device/Orvex.h"
#include "device/sim/SimStatus.h"

namespace simtest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// Puts a variable back as it was when the scope ends.
class EnvRestorer {
 public:
  explicit EnvRestorer(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~EnvRestorer() { SetEnv(name_.c_str(), saved_); }
  EnvRestorer(const EnvRestorer&) = delete;
  EnvRestorer& operator=(const EnvRestorer&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Everything written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() {
    Restore();
    return ReadFile(file_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

// Each test gets a fresh directory, a source file path with no file (0 V),
// no call log and the default world.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvexsim-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetEnv("ORVEX_SIM_SOURCE", (dir_ / "source").string());
    SetEnv("ORVEX_SIM_LOG", std::nullopt);
    UseDefaultWorld();
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& Dir() const { return dir_; }

  // Writes the scenario under a name never used before, so the board loads
  // it afresh, and returns its path.
  fs::path UseScenario(std::string_view json) {
    fs::path path = dir_ / ("scenario-" + std::to_string(++scenarios_) + ".json");
    WriteFile(path, json);
    SetEnv("ORVEX_SIM_BOARDS", path.string());
    return path;
  }

  // The default world, freshly loaded: the board only reloads when the
  // variable changes, so pass through an empty world first.
  void UseDefaultWorld() {
    UseScenario(R"({"boards": []})");
    GetDevices();
    SetEnv("ORVEX_SIM_BOARDS", std::nullopt);
  }

  void SetSource(std::string_view text) { WriteFile(dir_ / "source", text); }

 private:
  fs::path dir_;
  int scenarios_ = 0;
};

// Sends a configuration block with this byte 0, as the program does.
inline std::uint32_t SetRange(std::uint32_t device, std::uint8_t rangeByte) {
  std::array<std::uint8_t, orvex::ADCConfigSize> config{};
  config[orvex::ConfigRangeByte] = rangeByte;
  config[orvex::ConfigByte19] = orvex::ConfigByte19Value;
  std::uint32_t size = orvex::ADCConfigSize;
  return ADC_SetConfig(device, config.data(), &size);
}

struct ScanResult {
  std::uint32_t status;
  std::uint16_t count;
};

// One scan; checks that a successful scan fills the whole buffer (the other
// channels read 0) and that a failed one leaves it untouched.
inline ScanResult Scan(std::uint32_t device = 0) {
  constexpr std::uint16_t Untouched = 0xA5A5;
  std::array<std::uint16_t, orvex::ScanCounts + 1> buffer;
  buffer.fill(Untouched);
  const std::uint32_t status = ADC_GetScan(device, buffer.data());
  for (std::size_t i = 1; i < buffer.size(); ++i) {
    const std::uint16_t expected = (status == orvexsim::StatusOk && i < orvex::ScanCounts) ? 0 : Untouched;
    EXPECT_EQ(buffer[i], expected) << "element " << i << ", status " << status;
  }
  if (status != orvexsim::StatusOk) {
    EXPECT_EQ(buffer[0], Untouched);
  }
  return {status, buffer[0]};
}

}  // namespace simtest
