// The check of an enum's table of names (<tetrachoric/estimate.hpp>):
// every enumerator is in the table at its code, round-trips through
// to_string and from_string, and has a name of its own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>

#include "tetrachoric/estimate.hpp"

namespace testing_support {

template <class Enum, std::size_t N>
void expect_names_of(const std::array<Enum, N>& all) {
  std::set<std::string> seen;
  for (std::size_t k = 0; k < N; ++k) {
    EXPECT_EQ(static_cast<std::size_t>(all[k]), k) << "the table is not in the order of the codes";
    const std::string name = to_string(all[k]);
    SCOPED_TRACE(name);
    EXPECT_NE(name, tetrachoric::unknown_name);
    EXPECT_TRUE(seen.insert(name).second) << "a name twice";
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    Enum back = all[(k + 1) % N];
    EXPECT_TRUE(from_string(name, back));
    EXPECT_EQ(back, all[k]);
    // Only the exact name: no other case, no padding.
    Enum kept = all[(k + 1) % N];
    std::string upper = name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    for (const std::string& other : {upper, name + " ", " " + name, name.substr(0, name.size() - 1)})
      EXPECT_FALSE(from_string(other, kept)) << '"' << other << '"';
    EXPECT_EQ(kept, all[(k + 1) % N]);
  }
  // The code past the table is no enumerator: one added to the enum but
  // not to its table has a name there.
  EXPECT_STREQ(to_string(static_cast<Enum>(N)), tetrachoric::unknown_name);
  Enum kept = all[0];
  EXPECT_FALSE(from_string(tetrachoric::unknown_name, kept));
  EXPECT_FALSE(from_string("", kept));
  EXPECT_EQ(kept, all[0]);
}

}  // namespace testing_support
