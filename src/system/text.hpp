#pragma once
// Helpers for the fixed-length blank-padded texts that the header, the file
// names and the scratch lines are held in.
#include <cstddef>
#include <string>
#include <string_view>

namespace vox {

// Length of a text of 80: titles, species names, file names, scratch lines.
inline constexpr std::size_t kText80 = 80;

// The text with its trailing blanks dropped (leading blanks are kept).
inline std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The text with its leading blanks dropped.
inline std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The text cut or blank-padded to exactly `width` characters.
inline std::string pad_to(std::string_view s, std::size_t width = kText80) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace vox
