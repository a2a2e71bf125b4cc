# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian package's
# dependencies come from dpkg-shlibdeps over the two programs, named by the build
# (LUMORA_PACKAGE_PROGRAMS in CPACK_LUMORA_PROGRAMS_FILE): CPack's own search for them ran
# `file` on every installed file, two processes for each of the hundreds of artwork
# files, and took longer than the rest of the packing. Without dpkg-shlibdeps CPack's own
# search runs and says what is missing.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS OR NOT EXISTS "${CPACK_LUMORA_PROGRAMS_FILE}")
  return()
endif()
find_program(LUMORA_SHLIBDEPS dpkg-shlibdeps)
if(NOT LUMORA_SHLIBDEPS)
  return()
endif()
include("${CPACK_LUMORA_PROGRAMS_FILE}")
# dpkg-shlibdeps wants a source package's control file where it runs.
set(work "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND ${LUMORA_SHLIBDEPS} --ignore-missing-info -O ${LUMORA_PACKAGE_PROGRAMS}
                WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_VARIABLE said)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package's dependencies: dpkg-shlibdeps ended with ${status}: ${said}")
endif()
string(REGEX REPLACE "^.*Depends=" "" found "${found}")
string(STRIP "${found}" found)
# As CPack's own search does: found after the declared ones.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${found}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
