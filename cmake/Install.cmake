# Installation.  The program goes to bin/ with its message catalogue in
# share/tetrachoric/; the man page, README and licence to share/; the
# libraries as static libraries with their headers, a CMake package and
# pkg-config files, so that another program can say
#
#   find_package(tetrachoric 2.0 REQUIRED COMPONENTS matrix)
#   target_link_libraries(app PRIVATE tetrachoric::matrix)
#
# or  c++ -std=c++17 app.cpp $(pkg-config --cflags --libs tetrachoric-matrix),
# and the same without the matrix component (tetrachoric::tetrachoric,
# tetrachoric.pc) for the estimator alone, which needs no other library.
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

# Three components, the three Debian packages (cmake/Packaging.cmake): the
# programs with what they read or document, the estimator with what builds
# against it, and the matrix engine with what builds against it.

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

# The libraries.  The estimator is exported as tetrachoric::tetrachoric,
# with include/ as its include directory: consumers write
# #include <tetrachoric/estimate.hpp>.  The config file adds
# tetrachoric::estimation and tetrachoric::normal, the targets of release
# 1.0, as other names for it whose include directory is
# include/tetrachoric/compat, where that release's header names
# ("estimation/tetra.h", ...) forward to <tetrachoric/classic.hpp>.  The
# matrix engine, when built, is tetrachoric::matrix, a component of its
# own: find_package(tetrachoric COMPONENTS matrix).
install(TARGETS tetrachoric_library
  EXPORT tetrachoricTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(TETRACHORIC_MATRIX_LIBRARY)
  install(TARGETS tetrachoric_matrix_library
    EXPORT tetrachoricMatrixTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT matrix_development)
  install(FILES ${PROJECT_SOURCE_DIR}/include/tetrachoric/matrix.hpp
                ${PROJECT_SOURCE_DIR}/include/tetrachoric/coding.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tetrachoric COMPONENT matrix_development)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tetrachoric
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h" PATTERN matrix.hpp EXCLUDE PATTERN coding.hpp EXCLUDE)

# The pkg-config files, their prefix found from their own place:
# tetrachoric.pc for the estimator, tetrachoric-matrix.pc for the engine,
# which requires the first and adds oneTBB.  oneTBB is in Libs, not
# Libs.private, since no shared library would carry it, and as -ltbb rather
# than Requires, so that the file is complete without tbb.pc on the path.
file(RELATIVE_PATH TETRACHORIC_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" TETRACHORIC_PC_TO_PREFIX "${TETRACHORIC_PC_TO_PREFIX}")
list(JOIN TETRACHORIC_LINK_OPTIONS " " TETRACHORIC_PC_LINK_OPTIONS)
if(TETRACHORIC_PC_LINK_OPTIONS)
  string(PREPEND TETRACHORIC_PC_LINK_OPTIONS " ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tetrachoric.pc.in ${PROJECT_BINARY_DIR}/tetrachoric.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tetrachoric.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
if(TETRACHORIC_MATRIX_LIBRARY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tetrachoric-matrix.pc.in
    ${PROJECT_BINARY_DIR}/tetrachoric-matrix.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tetrachoric-matrix.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT matrix_development)
endif()

install(EXPORT tetrachoricTargets
  NAMESPACE tetrachoric::
  DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR} COMPONENT development)
if(TETRACHORIC_MATRIX_LIBRARY)
  install(EXPORT tetrachoricMatrixTargets
    NAMESPACE tetrachoric::
    DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR} COMPONENT matrix_development)
endif()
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
