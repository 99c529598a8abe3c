// The status of a console statement: a read of the free-form reader or a
// write of the console writer.
//
// The values are the status words of the Fortran-style runtime whose
// behaviour the console units follow; they matter only where a status is
// turned into the fatal error report's error number (error_of_status), and
// everywhere else a status is one of these names.
#pragma once

#include <cstdint>

namespace tetrachoric::inline v2 {

enum class unit_status : std::int32_t {
  ok = 0,
  end_of_input = -1,           // nothing left before a value:   error 94
  value_not_ended = 0x5820,    // 12a:                           error 112
  malformed_number = 0x5821,   // abc:                           error 113
  zero_repeat_count = 0x582E,  // 0*6:                           error 126
  value_overflow = 0x1004,     // 1E309:                         error 84
  integer_invalid = 0x1006,    // 1E40000:                       error 86
  output_fault = 0x482D,       // a write that cannot be done:   error 125
};

inline constexpr unit_status kValueNotEnded = unit_status::value_not_ended;
inline constexpr unit_status kMalformedNumber = unit_status::malformed_number;
inline constexpr unit_status kZeroRepeatCount = unit_status::zero_repeat_count;
inline constexpr unit_status kEndOfInput = unit_status::end_of_input;
inline constexpr unit_status kValueOverflow = unit_status::value_overflow;
inline constexpr unit_status kIntegerInvalid = unit_status::integer_invalid;
inline constexpr unit_status kOutputFault = unit_status::output_fault;

}  // namespace tetrachoric
