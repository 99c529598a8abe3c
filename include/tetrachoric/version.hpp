// The library's version.  C++17.
//
// These three numbers are the project's one statement of its version: the
// build reads them from here (CMakeLists.txt), so that the CMake package,
// the pkg-config file, the Debian package and this header agree.  Releases
// with the same major number keep the interface; a minor release adds to it.
//
// Every other public declaration is in the inline namespace of the major
// version (tetrachoric::v2, written tetrachoric::), so that the symbols of
// two major releases differ and objects built against both fail to link
// rather than mix layouts.  A new major version renames it in every header
// and source.
#ifndef TETRACHORIC_VERSION_HPP
#define TETRACHORIC_VERSION_HPP

#define TETRACHORIC_VERSION_MAJOR 2
#define TETRACHORIC_VERSION_MINOR 0
#define TETRACHORIC_VERSION_PATCH 0

#define TETRACHORIC_VERSION_STRINGIFY_(x) #x
#define TETRACHORIC_VERSION_STRING_(major, minor, patch) \
  TETRACHORIC_VERSION_STRINGIFY_(major)                  \
  "." TETRACHORIC_VERSION_STRINGIFY_(minor) "." TETRACHORIC_VERSION_STRINGIFY_(patch)

namespace tetrachoric::version {

inline constexpr int major = TETRACHORIC_VERSION_MAJOR;
inline constexpr int minor = TETRACHORIC_VERSION_MINOR;
inline constexpr int patch = TETRACHORIC_VERSION_PATCH;
// "2.0.0"
inline constexpr const char string[] = TETRACHORIC_VERSION_STRING_(
    TETRACHORIC_VERSION_MAJOR, TETRACHORIC_VERSION_MINOR, TETRACHORIC_VERSION_PATCH);

}  // namespace tetrachoric::version

#endif  // TETRACHORIC_VERSION_HPP
