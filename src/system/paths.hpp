#pragma once
// File names as the program uses them: blanks around a name are dropped, a
// leading "~/" stands for the HOME directory, and reports name every file by
// its absolute path.
#include <cstddef>
#include <string>
#include <string_view>

namespace vox {

// Longest absolute path a file may be opened under.
inline constexpr std::size_t kMaxPathLength = 4096;

// The name with leading and trailing blanks dropped and "~/" expanded.
std::string expand_name(std::string_view name);

// The absolute path of an expanded name: the current directory, a slash and
// the name, unless the name already begins with a slash.
std::string absolute_path(std::string_view expanded);

// True when the name leads to something that exists and is not a directory
// (a dangling symbolic link tests as not existing).
bool file_exists(std::string_view name);

}  // namespace vox
