// A program outside the project that uses the installed matrix engine: a
// matrix of three items from raw codes, each pair's r checked against the
// estimator's estimate of the same table.  Exit status 0 when they agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tetrachoric/matrix.hpp>

int main() {
  // Ten respondents, three binary items.
  const std::uint8_t codes[10][3] = {{0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {0, 1, 1},
                                     {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
  const tetrachoric::binary_data data =
      tetrachoric::pack(&codes[0][0], tetrachoric::row_major<std::uint8_t>(10, 3), 9);
  tetrachoric::matrix_options options;
  options.threads = 1;
  const tetrachoric::matrix_result m = tetrachoric::estimate_matrix(data, options);
  const tetrachoric::pair_counts counts = tetrachoric::count_pairs(data, options);
  bool as_expected = m.items == 3 && m.r.size() == 3;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      const tetrachoric::cell_counts& t = counts(i, j);
      const tetrachoric::result e = tetrachoric::estimate(
          {double(t.a), double(t.b), double(t.c), double(t.d)}, options);
      const std::size_t k = tetrachoric::pair_index(3, i, j);
      std::printf("%zu %zu: r %.6f\n", i, j, m.r[k]);
      as_expected = as_expected && m.state[k] == e.state &&
                    (e.state != tetrachoric::status::ok || m.r[k] == e.r);
    }
  }
  return as_expected ? EXIT_SUCCESS : EXIT_FAILURE;
}
