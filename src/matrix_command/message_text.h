// Texts of the input as the command's messages show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tetrachoric::inline v2 {

// In double quotes, at most a short prefix (cut at a character's start,
// then "...") so that a message stays a line whatever the input, with each
// control byte (NUL, a line end, ESC) written as \xHH so that it neither
// cuts the message nor acts on a terminal.
//
//   x             -> "x"
//   a\tb          -> "a\x09b"
//   500 bytes     -> "the first 40 bytes..."
std::string shown_text(std::string_view text);

// A count with its thousands grouped: 1234567 -> "1,234,567".
std::string grouped(std::size_t n);

}  // namespace tetrachoric
