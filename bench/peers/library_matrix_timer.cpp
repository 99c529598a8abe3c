// The library's matrix call on a CSV of binary items, timed inside its own
// process around estimate_matrix (counting and estimation) alone; the file
// is read first, untimed.  Prints the median of REPEATS calls in seconds.
//   library_matrix_timer FILE [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <tetrachoric/matrix.hpp>
#include <unistd.h>
#include <vector>

#include "matrix_command/csv_reader.h"
#include "matrix_command/item_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: library_matrix_timer FILE [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 21;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  tetrachoric::csv_reader reader(
      [fd](char* buffer, std::size_t size) {
        const ssize_t n = read(fd, buffer, size);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
      },
      ',');
  const tetrachoric::items_read items = tetrachoric::read_items(reader, {});
  close(fd);
  std::vector<double> seconds;
  std::size_t estimated = 0;
  for (int k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const tetrachoric::matrix_result m = tetrachoric::estimate_matrix(items.data);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    estimated = m.estimated();
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("library estimate_matrix: %zu items, %zu respondents, %zu pairs estimated, median %.6f s\n",
              items.data.items(), items.data.respondents(), estimated, seconds[seconds.size() / 2]);
  std::printf("%.9f\n", seconds[seconds.size() / 2]);
  return 0;
}
