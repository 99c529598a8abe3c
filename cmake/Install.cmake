# Installation.  The program goes to bin/ with its message catalogue in
# share/tetrachoric/; the man page, README and licence to share/; the
# library as one static library with its headers, a CMake package and a
# pkg-config file, so that another program can say
#
#   find_package(tetrachoric 2.0 REQUIRED)
#   target_link_libraries(app PRIVATE tetrachoric::tetrachoric)
#
# or  c++ -std=c++17 app.cpp $(pkg-config --cflags --libs tetrachoric).
#
# Every destination is relative to the prefix: the program finds its
# catalogue from its own path, so an installed tree can be moved whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix: "
      "the installed program finds its message catalogue relative to itself")
  endif()
endforeach()

# Directories that the install creates, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

set(TETRACHORIC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tetrachoric)

# Two components, the two Debian packages (cmake/Packaging.cmake): the
# program with what it reads or documents, and the library with what builds
# against it.

# The program.  The catalogue's destination must stay the one src/dialogue
# compiles into the program.
install(TARGETS tetrachoric RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/src/dialogue/messages.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tetrachoric COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/man/tetrachoric.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# tetrachoric-matrix beside it, when built (see the top CMakeLists.txt).
if(TETRACHORIC_MATRIX)
  install(TARGETS tetrachoric-matrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/man/tetrachoric-matrix.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

# The library, exported as tetrachoric::tetrachoric with include/ as its
# include directory: consumers write #include <tetrachoric/tetrachoric.hpp>.
# The config file adds tetrachoric::estimation and tetrachoric::normal, the
# targets of release 1.0, as other names for it that also keep that
# release's include directory, include/tetrachoric, where its header names
# ("estimation/tetra.h", ...) forward to <tetrachoric/classic.hpp>.
install(TARGETS tetrachoric_library
  EXPORT tetrachoricTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The matrix engine's header only with the engine.
if(TETRACHORIC_MATRIX)
  set(tetrachoric_header_exclude)
else()
  set(tetrachoric_header_exclude PATTERN matrix.hpp EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tetrachoric
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h" ${tetrachoric_header_exclude})

# The pkg-config file, its prefix found from its own place.
file(RELATIVE_PATH TETRACHORIC_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" TETRACHORIC_PC_TO_PREFIX "${TETRACHORIC_PC_TO_PREFIX}")
list(JOIN TETRACHORIC_LINK_OPTIONS " " TETRACHORIC_PC_LINK_OPTIONS)
if(TETRACHORIC_PC_LINK_OPTIONS)
  string(PREPEND TETRACHORIC_PC_LINK_OPTIONS " ")
endif()
# The matrix engine's parallel loops run on oneTBB, which a consumer of the
# static library links too: in Libs, not Libs.private, since there is no
# shared library that would carry it; and as -ltbb rather than Requires, so
# that the file is complete without tbb.pc on the search path.
if(TETRACHORIC_MATRIX)
  set(TETRACHORIC_PC_LINK_OPTIONS " -ltbb${TETRACHORIC_PC_LINK_OPTIONS}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tetrachoric.pc.in ${PROJECT_BINARY_DIR}/tetrachoric.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tetrachoric.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

install(EXPORT tetrachoricTargets
  NAMESPACE tetrachoric::
  DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tetrachoricConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tetrachoricConfig.cmake
  INSTALL_DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
# Releases with the same major number keep the interface of TETRA, PPND
# and ALNORM, and add to that of estimate.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/tetrachoricConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tetrachoricConfig.cmake
  ${PROJECT_BINARY_DIR}/tetrachoricConfigVersion.cmake
  DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR} COMPONENT development)
