// Every public declaration lives in the inline namespace of the major
// version (v2 for release 2), so that objects built against two releases
// whose interfaces differ fail to link instead of mixing layouts.
#include <gtest/gtest.h>

#include <string>
#include <tetrachoric/estimate.hpp>
#include <tetrachoric/matrix.hpp>
#include <tetrachoric/version.hpp>
#include <type_traits>
#include <typeinfo>

namespace {

static_assert(TETRACHORIC_VERSION_MAJOR == 2,
              "a new major version renames the inline namespace v2 of every public header");
static_assert(std::is_same_v<tetrachoric::result, tetrachoric::v2::result>);
static_assert(std::is_same_v<tetrachoric::matrix_result, tetrachoric::v2::matrix_result>);

TEST(AbiNamespace, TheMangledNamesCarryTheVersion) {
  // Itanium mangling: tetrachoric::v2::result is N11tetrachoric2v26resultE.
  EXPECT_NE(std::string(typeid(tetrachoric::result).name()).find("11tetrachoric2v2"),
            std::string::npos);
  EXPECT_NE(std::string(typeid(tetrachoric::matrix_result).name()).find("11tetrachoric2v2"),
            std::string::npos);
}

}  // namespace
