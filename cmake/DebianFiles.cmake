# Run by CPack on the staged trees of the Debian packages, before they are
# built (CPACK_PRE_BUILD_SCRIPTS).  Debian asks of every binary package a
# copyright file and a changelog in its own documentation directory, and
# compressed manual pages; a plain install keeps the uncompressed page and
# has no use for the other two.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# -n keeps name and time stamp out of the header, so equal input gives an
# equal package.
function(gzip_in_place file)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9n -f "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endfunction()

file(READ "${CPACK_TETRACHORIC_LICENSE}" licence)
# A version without a Debian revision makes these native packages, whose
# changelog is changelog.gz.  The date follows SOURCE_DATE_EPOCH when set.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Each component is staged in a directory of its own name.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staged tree ${root} for the package ${package}")
  endif()
  set(doc "${root}/${CPACK_TETRACHORIC_DATAROOTDIR}/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(WRITE "${doc}/copyright"
    "${package}, by ${CPACK_PACKAGE_VENDOR}.\n\nLicense: Expat (MIT)\n\n${licence}")
  file(WRITE "${doc}/changelog"
    "${package} (${CPACK_DEBIAN_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
  gzip_in_place("${doc}/changelog")

  file(GLOB_RECURSE pages "${root}/${CPACK_TETRACHORIC_MANDIR}/*.[1-9]")
  foreach(page IN LISTS pages)
    gzip_in_place("${page}")
  endforeach()
endforeach()
