#include "matrix_command/message_text.h"

namespace tetrachoric::inline v2 {

std::string shown_text(std::string_view text) {
  // Long enough for any name or value a person would write, short enough
  // that a message with three of them stays on a line or two.
  constexpr std::size_t kShown = 40;
  bool cut = false;
  if (text.size() > kShown) {
    std::size_t size = kShown;
    // Not inside a UTF-8 sequence: back to the start of its character.
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    text = text.substr(0, size);
    cut = true;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += cut ? "...\"" : "\"";
  return out;
}

std::string grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

}  // namespace tetrachoric
