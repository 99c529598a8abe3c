# Run by CPack on the staged tree of the Debian package, before the package
# is built (CPACK_PRE_BUILD_SCRIPTS).  Debian asks of every binary package a
# copyright file and a changelog in its documentation directory, and
# compressed manual pages; a plain install keeps the uncompressed page and
# has no use for the other two.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_TETRACHORIC_DOCDIR}")

# -n keeps name and time stamp out of the header, so equal input gives an
# equal package.
function(gzip_in_place file)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9n -f "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endfunction()

file(READ "${CPACK_TETRACHORIC_LICENSE}" licence)
file(WRITE "${doc}/copyright"
  "${CPACK_PACKAGE_NAME}, by ${CPACK_PACKAGE_VENDOR}.\n\nLicense: Expat (MIT)\n\n${licence}")

# A version without a Debian revision makes this a native package, whose
# changelog is changelog.gz.  The date follows SOURCE_DATE_EPOCH when set.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_DEBIAN_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
gzip_in_place("${doc}/changelog")

file(GLOB_RECURSE pages "${root}/${CPACK_TETRACHORIC_MANDIR}/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()
