// moments_timer CSV ROUNDS: the median wall time of moments() on a CSV of
// 0/1 items with a header (bench/peers/moments_vs_lavaan.sh), printed as
// "seconds S"; reading the file is not timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tetrachoric/moments.hpp>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: moments_timer CSV ROUNDS\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string line, field;
  std::getline(in, line);
  // One more than the header's commas: "a,b,c" has two, so three items.
  const std::size_t items = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
  std::vector<std::vector<int>> rows;
  while (std::getline(in, line)) {
    std::vector<int> row;
    // Only the exact texts 0 and 1 keep their value; any other field, an empty one included,
    // becomes -1.
    for (std::istringstream fields(line); std::getline(fields, field, ',');)
      row.push_back(field == "0" ? 0 : field == "1" ? 1 : -1);
    rows.push_back(row);
  }
  // The rows are buffered first because the constructor needs their number.
  tetrachoric::binary_data data(rows.size(), items);
  // Fields beyond the header's width are dropped, and a short row leaves its last cells as
  // constructed.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < items && i < rows[r].size(); ++i) data.set(r, i, rows[r][i]);
  std::vector<double> seconds;
  for (int round = 0; round < std::atoi(argv[2]); ++round) {
    const auto start = std::chrono::steady_clock::now();
    const tetrachoric::moments_result m = tetrachoric::moments(data);
    // The clock is read before m is destroyed, so freeing the result is not timed.
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (m.gamma.empty()) return 1;
  }
  std::sort(seconds.begin(), seconds.end());
  // With an even number of rounds this is the upper middle value: of 4, index 2, the third
  // smallest.
  std::printf("seconds %.6f\n", seconds[seconds.size() / 2]);
}
