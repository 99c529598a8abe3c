// Reference data files of tests/reference/, written by the generators kept
// beside them.  A file is lines of blank-separated fields; empty lines and
// lines starting with '#' are comments.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TETRACHORIC_REFERENCE_DIR
#error "TETRACHORIC_REFERENCE_DIR names tests/reference (set by the test registration)"
#endif

namespace tetrachoric::inline v2::testing_support {

using reference_row = std::vector<std::string>;

// The rows of tests/reference/`name`; throws when the file cannot be read.
inline std::vector<reference_row> reference_rows(const std::string& name) {
  const std::string path = std::string(TETRACHORIC_REFERENCE_DIR) + "/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<reference_row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    reference_row row;
    for (std::string field; fields >> field;) row.push_back(field);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tetrachoric::inline v2::testing_support
