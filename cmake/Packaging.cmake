# The Debian packages of the installed tree: `make package`, or `cpack -G
# DEB` in a build directory configured for /usr.  Split the Debian way:
#
#   tetrachoric                the programs, the catalogue, man pages and
#                              documents
#   libtetrachoric-dev         the estimator: its headers, static library,
#                              CMake package and pkg-config file
#   libtetrachoric-matrix-dev  the matrix engine: its header, static
#                              library, CMake component and pkg-config
#                              file; it depends on the first and on oneTBB
#
# Runtime dependencies come from dpkg-shlibdeps (package dpkg-dev), run on
# the program by CPack; the static library has none.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tetrachoric)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tetrachoric developers")
# A placeholder address in a reserved domain: set TETRACHORIC_PACKAGE_MAINTAINER
# to a real one for a package that leaves this machine.
set(CPACK_PACKAGE_CONTACT "tetrachoric developers <tetrachoric@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(TETRACHORIC_MATRIX_LIBRARY)
  set(CPACK_COMPONENTS_ALL program development matrix_development)
else()
  set(CPACK_COMPONENTS_ALL program development)
endif()
set(CPACK_COMPONENTS_GROUPING IGNORE)

# Each package's own description, without the project's summary before it
# (CPack prepends a non-empty CPACK_PACKAGE_DESCRIPTION_SUMMARY).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# Descriptions: the first line is the synopsis, the rest lines of at most 80
# characters, which CPack indents for the control file.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tetrachoric)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
string(JOIN "\n" CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "estimator of the tetrachoric correlation of a 2 x 2 table"
  "An interactive console program: it asks for the four cell frequencies of"
  "a 2 x 2 table and prints the tetrachoric correlation, its asymptotic"
  "standard error and the thresholds of the two items. The table is modelled"
  "as two standard normal variables cut at thresholds; the estimate comes"
  "from Newton's method on the tetrachoric series and the secant method on a"
  "Gauss-Legendre quadrature."
  "."
  "tetrachoric-matrix computes the matrix of tetrachoric correlations of"
  "every pair of binary items in a CSV or TSV file, in parallel."
  "."
  "The estimator as a C++ library is in libtetrachoric-dev, the matrix"
  "engine in libtetrachoric-matrix-dev.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtetrachoric-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "tetrachoric correlation estimator - C++ library"
  "The estimator of the tetrachoric program as a static C++ library with"
  "C++17 headers: tetrachoric::estimate returns the correlation of a 2 x 2"
  "table, its standard errors and thresholds, or the reason there is none;"
  "it never ends the process and may run on many threads at once."
  "."
  "This package holds the headers, the static library, the CMake package"
  "(find_package(tetrachoric), tetrachoric::tetrachoric) and the pkg-config"
  "file.")

# The matrix engine runs on oneTBB: its consumers link it.
set(CPACK_DEBIAN_MATRIX_DEVELOPMENT_PACKAGE_NAME libtetrachoric-matrix-dev)
set(CPACK_DEBIAN_MATRIX_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_MATRIX_DEVELOPMENT_PACKAGE_DEPENDS
  "libtetrachoric-dev (= ${PROJECT_VERSION}), libtbb-dev")
string(JOIN "\n" CPACK_DEBIAN_MATRIX_DEVELOPMENT_DESCRIPTION
  "tetrachoric correlation matrices - C++ library"
  "The matrix engine of tetrachoric-matrix as a static C++ library with"
  "C++17 headers: bit-packed binary items, every pair's 2 x 2 table by"
  "popcounts, and every pair's tetrachoric correlation, in parallel on"
  "oneTBB."
  "."
  "This package holds the header, the static library, the CMake component"
  "(find_package(tetrachoric COMPONENTS matrix), tetrachoric::matrix) and"
  "the pkg-config file tetrachoric-matrix.pc.")

set(TETRACHORIC_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TETRACHORIC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# What Debian wants in a binary package beyond the install tree: the
# copyright file, a changelog and compressed man pages.  Added in the
# staging directories only, so that a plain install stays as it is.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
set(CPACK_TETRACHORIC_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_TETRACHORIC_DATAROOTDIR ${CMAKE_INSTALL_DATAROOTDIR})
set(CPACK_TETRACHORIC_MANDIR ${CMAKE_INSTALL_MANDIR})

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/fuzz/findings[^/]*/")

include(CPack)
