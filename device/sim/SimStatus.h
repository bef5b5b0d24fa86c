// Status codes the simulated board returns. 0 is success, as for the real
// library; a scenario's fault injection may return any other value too.
#pragma once

#include <cstdint>

namespace orvexsim {

inline constexpr std::uint32_t StatusOk = 0;
// The index names no present board (also: the reserved index found none).
inline constexpr std::uint32_t StatusNoSuchDevice = 1;
// The reserved index is "auto" and several boards are present.
inline constexpr std::uint32_t StatusReservedAmbiguous = 2;
// A pointer argument the call needs was null.
inline constexpr std::uint32_t StatusNullPointer = 3;
// ADC_SetConfig: the size is not orvex::ADCConfigSize.
inline constexpr std::uint32_t StatusBadConfigSize = 4;
// ADC_QueryCal / ADC_SetCal on a board without a hardware table.
inline constexpr std::uint32_t StatusNoHardwareTable = 5;
// ADC_SetCal: the source is neither ":1TO1:" nor a readable file of
// orvex::CalTableBytes bytes.
inline constexpr std::uint32_t StatusBadCalSource = 6;
// ADC_GetScan: the source voltage file exists but cannot be read or does not
// hold one finite number.
inline constexpr std::uint32_t StatusSourceUnreadable = 7;
// Anything unexpected inside the board (e.g. out of memory).
inline constexpr std::uint32_t StatusInternalError = 8;

}  // namespace orvexsim
