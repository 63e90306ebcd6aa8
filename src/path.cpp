/*
 * Finds the last element of a path, taking both slashes as separators on every system. baseName
 * drops the volume, then trailing separators, then all up to the last one left. The result is a
 * view into the caller's text, except for the literal ".".
 */
#include "path.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "C:", "\\server\share", "\\.\device" or "\\?\device".
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  // Exactly two leading separators begin a share; "///x" has no volume.
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) {
    return 0;
  }
  size_t host = path.find_first_of("/\\", 2);
  if (host == std::string_view::npos || host + 1 == path.size() || isSeparator(path[host + 1])) {
    return 0;
  }
  size_t share = path.find_first_of("/\\", host + 1);
  return share == std::string_view::npos ? path.size() : share;
}

}  // namespace

std::string_view baseName(std::string_view path) {
  path.remove_prefix(volumeLength(path));
  if (path.empty()) return ".";
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  // Only a root is left, as from "C:\", and it is returned as the separator itself.
  if (path.size() == 1 && isSeparator(path[0])) return path;
  size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}
