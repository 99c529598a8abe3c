# Installation.  The program goes to bin/ with its message catalogue in
# share/tetrachoric/; the man page, README and licence to share/; the
# estimator and the normal functions as static libraries with their headers
# and a CMake package, so that another program can say
#
#   find_package(tetrachoric 1.0 REQUIRED)
#   target_link_libraries(app PRIVATE tetrachoric::estimation)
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

# The program and what it reads or documents.  The catalogue's destination
# must stay the one src/dialogue compiles into the program.
install(TARGETS tetrachoric RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/dialogue/messages.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tetrachoric)
install(FILES ${PROJECT_SOURCE_DIR}/man/tetrachoric.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The libraries, exported as tetrachoric::normal and tetrachoric::estimation,
# the names their aliases have in this tree.  The headers keep their paths
# below include/tetrachoric/, so "estimation/tetra.h" reads the same inside
# and outside the project.
#
# tetrachoric_options is exported too (as tetrachoric::options): a static
# library carries its private link dependencies as $<LINK_ONLY:...>, so the
# export needs the target.  Its warning and floating-point flags are
# BUILD_INTERFACE only, so the exported target adds nothing to a consumer's
# compilation; what it keeps are the sanitizer link flags, without which a
# consumer could not link libraries built with -DTETRACHORIC_SANITIZE=ON.
set_target_properties(tetrachoric_normal PROPERTIES EXPORT_NAME normal)
set_target_properties(tetrachoric_estimation PROPERTIES EXPORT_NAME estimation)
set_target_properties(tetrachoric_options PROPERTIES EXPORT_NAME options)
install(TARGETS tetrachoric_normal tetrachoric_estimation
  EXPORT tetrachoricTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tetrachoric)
install(TARGETS tetrachoric_options EXPORT tetrachoricTargets)
install(FILES
  ${PROJECT_SOURCE_DIR}/src/normal/ppnd.h
  ${PROJECT_SOURCE_DIR}/src/normal/alnorm.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tetrachoric/normal)
install(FILES
  ${PROJECT_SOURCE_DIR}/src/estimation/tetra.h
  ${PROJECT_SOURCE_DIR}/src/estimation/arithmetic_fault.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tetrachoric/estimation)

install(EXPORT tetrachoricTargets
  NAMESPACE tetrachoric::
  DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tetrachoricConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tetrachoricConfig.cmake
  INSTALL_DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR})
# Releases with the same major number keep the interface of TETRA, PPND
# and ALNORM.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/tetrachoricConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tetrachoricConfig.cmake
  ${PROJECT_BINARY_DIR}/tetrachoricConfigVersion.cmake
  DESTINATION ${TETRACHORIC_INSTALL_CMAKEDIR})
