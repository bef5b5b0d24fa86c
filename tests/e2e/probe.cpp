// e2e_probe: loads a calibration table into the board and reads channel 0 at
// a list of applied voltages, as a user's program would after calibrating.
//
//   e2e_probe TABLE RANGE VOLTS...
//
// TABLE is passed to ADC_SetCal as it is (a table file, or ":1TO1:" for the
// identity table); "-" loads none, for boards without a hardware table.
// RANGE is the range index 0-7 sent as byte 0 of the configuration block.
// For each voltage the probe writes the simulated board's source file
// (ORVEX_SIM_SOURCE), takes one scan and prints "VOLTS RAW" on its own line.
// Any failing call ends it with status 1.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "device/Orvex.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "e2e_probe: %s\n", message.c_str());
  return 1;
}

bool ParseDouble(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Replaces the source file whole, so the board never reads half a number.
bool ApplyVolts(const std::filesystem::path& source, double volts) {
  std::array<char, 64> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), volts);
  if (ec != std::errc()) return false;
  std::filesystem::path partial = source;
  partial += ".probe-partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), end - text.data());
    out.put('\n');
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, source, error);
  return !error;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) return Fail("usage: e2e_probe TABLE RANGE VOLTS...");
  const char* sourceEnv = std::getenv("ORVEX_SIM_SOURCE");
  if (!sourceEnv || !*sourceEnv) return Fail("ORVEX_SIM_SOURCE must name the board's source file");
  const std::filesystem::path source(sourceEnv);

  unsigned range = 0;
  const std::string_view rangeText(argv[2]);
  const auto [rangeEnd, rangeError] = std::from_chars(rangeText.data(), rangeText.data() + rangeText.size(), range);
  if (rangeError != std::errc() || rangeEnd != rangeText.data() + rangeText.size() || range > 7)
    return Fail("RANGE must be 0-7, not '" + std::string(rangeText) + "'");

  const std::uint32_t device = orvex::ReservedDeviceIndex;
  const std::string_view table(argv[1]);
  if (table != "-") {
    if (const std::uint32_t status = ADC_SetCal(device, argv[1]); status != 0)
      return Fail("ADC_SetCal(" + std::string(table) + ") returned " + std::to_string(status));
  }

  std::array<std::uint8_t, orvex::ADCConfigSize> config{};
  config[orvex::ConfigRangeByte] = static_cast<std::uint8_t>(range);
  config[orvex::ConfigByte19] = orvex::ConfigByte19Value;
  std::uint32_t size = orvex::ADCConfigSize;
  if (const std::uint32_t status = ADC_SetConfig(device, config.data(), &size); status != 0)
    return Fail("ADC_SetConfig returned " + std::to_string(status));

  for (int i = 3; i < argc; ++i) {
    double volts = 0;
    if (!ParseDouble(argv[i], volts)) return Fail("not a voltage: '" + std::string(argv[i]) + "'");
    if (!ApplyVolts(source, volts)) return Fail("cannot write " + source.string());
    std::array<std::uint16_t, orvex::ScanCounts> scan{};
    if (const std::uint32_t status = ADC_GetScan(device, scan.data()); status != 0)
      return Fail("ADC_GetScan at " + std::string(argv[i]) + " V returned " + std::to_string(status));
    std::printf("%s %u\n", argv[i], static_cast<unsigned>(scan[0]));
  }
  return 0;
}
