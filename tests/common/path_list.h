// A list of directories in one setting value (discovery.drive_paths), joined
// with the separator the backend reads: ':' on Linux, ';' on Windows, where
// ':' belongs to every path. Each backend's tests/common/<backend>/path_list.cpp.
#pragma once

#include <string>
#include <vector>

namespace test_support {

char PathListSeparator();

// The places joined with PathListSeparator() (an empty place gives an
// empty entry).
inline std::string PathList(const std::vector<std::string> &places) {
  std::string list;
  for (size_t i = 0; i < places.size(); ++i)
    list += (i == 0 ? "" : std::string(1, PathListSeparator())) + places[i];
  return list;
}

}  // namespace test_support
