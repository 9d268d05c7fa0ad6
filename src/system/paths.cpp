/*
 * Turns the names the program is given into paths: expand_name trims blanks and puts HOME in place
 * of a leading "~", absolute_path puts the current directory before a relative name, and
 * file_exists expands a name before testing it.
 */
#include "system/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "system/text.hpp"

namespace vox {

std::string expand_name(std::string_view name) {
  std::string_view trimmed = trim_left(trim_right(name));
  if (trimmed.size() >= 2 && trimmed[0] == '~' && trimmed[1] == '/') {
    const char* home = std::getenv("HOME");
    // With HOME unset, "~/a" becomes "/a".
    std::string out = home ? home : "";
    out += trimmed.substr(1);
    return out;
  }
  return std::string(trimmed);
}

std::string absolute_path(std::string_view expanded) {
  if (!expanded.empty() && expanded[0] == '/') return std::string(expanded);
  std::vector<char> buf(4096);
  // ERANGE means the directory name did not fit, so the buffer doubles and getcwd is tried again;
  // any other failure leaves the name relative.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::string(expanded);
    buf.resize(buf.size() * 2);
  }
  std::string out(buf.data());
  // A current directory of "/" already ends in a slash; this keeps "a" from becoming "//a".
  if (out != "/") out += '/';
  out += expanded;
  return out;
}

bool file_exists(std::string_view name) {
  std::string path = expand_name(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

}  // namespace vox
