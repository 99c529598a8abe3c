# A Debian package of the installed tree: `make package`, or `cpack -G DEB`
# in a configured build directory.  Its runtime dependencies come from
# dpkg-shlibdeps (package dpkg-dev), run on the program by CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tetrachoric)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tetrachoric developers")
# A placeholder address in a reserved domain: set TETRACHORIC_PACKAGE_MAINTAINER
# to a real one for a package that leaves this machine.
set(CPACK_PACKAGE_CONTACT "tetrachoric developers <tetrachoric@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "estimator of the tetrachoric correlation of a 2 x 2 table")
# Lines of at most 80 characters; CPack indents them for the control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "An interactive console program: it asks for the four cell frequencies of"
  "a 2 x 2 table and prints the tetrachoric correlation, its asymptotic"
  "standard error and the thresholds of the two items. The table is modelled"
  "as two standard normal variables cut at thresholds; the estimate comes"
  "from Newton's method on the tetrachoric series and the secant method on a"
  "Gauss-Legendre quadrature."
  "."
  "The estimator is also installed as static C++ libraries with headers and"
  "a CMake package (find_package(tetrachoric), tetrachoric::estimation).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

set(TETRACHORIC_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TETRACHORIC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# What Debian wants in a binary package beyond the install tree: the
# copyright file, a changelog and a compressed man page.  Added in the
# staging directory only, so that a plain install stays as it is.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
set(CPACK_TETRACHORIC_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_TETRACHORIC_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_TETRACHORIC_MANDIR ${CMAKE_INSTALL_MANDIR})

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/fuzz/findings[^/]*/")

include(CPack)
