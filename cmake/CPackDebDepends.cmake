# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian package's
# dependencies come from dpkg-shlibdeps over the two programs and the web engine's module, named by the build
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
# It reads a program through objdump and keeps every dynamic relocation in a table, though
# only copy relocations change what it finds: a sanitizer build's program has millions of
# relative ones (no symbol), and reading those took half of the packing. Its objdump here
# leaves them out.
set(env)
find_program(LUMORA_OBJDUMP objdump)
if(LUMORA_OBJDUMP)
  file(MAKE_DIRECTORY "${work}/bin")
  file(CONFIGURE OUTPUT "${work}/bin/objdump" CONTENT [=[#!/bin/bash
set -o pipefail
"@LUMORA_OBJDUMP@" "$@" | sed -E '/^[0-9a-f]+ +R_[A-Z0-9_]+_RELATIVE /d'
]=] @ONLY)
  file(CHMOD "${work}/bin/objdump" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(env ${CMAKE_COMMAND} -E env "PATH=${work}/bin:$ENV{PATH}")
endif()
execute_process(COMMAND ${env} ${LUMORA_SHLIBDEPS} --ignore-missing-info -O ${LUMORA_PACKAGE_PROGRAMS}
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
