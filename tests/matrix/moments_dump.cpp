// moments_dump CSV: the moments of a CSV of items coded 0, 1, ..., K - 1
// (a header of names, then one row per respondent; NA or an empty field is
// missing; an item's K is its largest code plus one, and items all binary
// are binary data), printed as
// "N n", "dropped n", then one line per statistic ("label value") and the
// rows of Gamma, every number with 17 significant digits.  For the test
// that compares them with lavaan's.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tetrachoric/moments.hpp>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: moments_dump CSV\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string line, field;
  std::vector<std::string> names;
  std::getline(in, line);
  for (std::istringstream header(line); std::getline(header, field, ',');)
    names.push_back(field.size() > 1 && field.front() == '"' ? field.substr(1, field.size() - 2) : field);
  std::vector<std::vector<int>> rows;
  while (std::getline(in, line)) {
    std::vector<int> row;
    for (std::istringstream fields(line); std::getline(fields, field, ',');)
      row.push_back(!field.empty() && field.find_first_not_of("0123456789") == std::string::npos
                        ? std::stoi(field)
                        : -1);
    while (row.size() < names.size()) row.push_back(-1);
    rows.push_back(row);
  }
  std::vector<int> categories(names.size(), 2);
  for (const std::vector<int>& row : rows)
    for (std::size_t i = 0; i < names.size(); ++i) categories[i] = std::max(categories[i], row[i] + 1);
  tetrachoric::moments_result m;
  if (std::all_of(categories.begin(), categories.end(), [](int k) { return k == 2; })) {
    tetrachoric::binary_data data(rows.size(), names.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t i = 0; i < names.size(); ++i) data.set(r, i, rows[r][i]);
    m = tetrachoric::moments(data);
  } else {
    tetrachoric::ordinal_data data(rows.size(), categories);
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t i = 0; i < names.size(); ++i) data.set(r, i, rows[r][i]);
    m = tetrachoric::moments(data);
  }
  const std::vector<std::string> labels = tetrachoric::statistic_labels(names, categories);
  std::printf("N %llu\ndropped %llu\n", static_cast<unsigned long long>(m.respondents),
              static_cast<unsigned long long>(m.dropped));
  const std::size_t q = m.statistics();
  for (std::size_t s = 0; s < q; ++s)
    std::printf("%s %.17g\n", labels[s].c_str(),
                s < m.thresholds.size() ? m.thresholds[s] : m.correlations[s - m.thresholds.size()]);
  for (std::size_t a = 0; a < q; ++a)
    for (std::size_t b = 0; b < q; ++b) std::printf(b + 1 < q ? "%.17g " : "%.17g\n", m.gamma[a * q + b]);
}
