// moments_dump CSV: the moments of a CSV of 0/1 items (a header of names,
// then one row per respondent; NA or an empty field is missing), printed as
// "N n", "dropped n", then one line per statistic ("label value") and the
// rows of Gamma, every number with 17 significant digits.  For the test
// that compares them with lavaan's.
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
      row.push_back(field == "0" ? 0 : field == "1" ? 1 : -1);
    while (row.size() < names.size()) row.push_back(-1);
    rows.push_back(row);
  }
  tetrachoric::binary_data data(rows.size(), names.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < names.size(); ++i) data.set(r, i, rows[r][i]);
  const tetrachoric::moments_result m = tetrachoric::moments(data);
  const std::vector<std::string> labels = tetrachoric::statistic_labels(names);
  std::printf("N %llu\ndropped %llu\n", static_cast<unsigned long long>(m.respondents),
              static_cast<unsigned long long>(m.dropped));
  const std::size_t q = m.statistics();
  for (std::size_t s = 0; s < q; ++s)
    std::printf("%s %.17g\n", labels[s].c_str(),
                s < m.items ? m.thresholds[s] : m.correlations[s - m.items]);
  for (std::size_t a = 0; a < q; ++a)
    for (std::size_t b = 0; b < q; ++b) std::printf(b + 1 < q ? "%.17g " : "%.17g\n", m.gamma[a * q + b]);
}
