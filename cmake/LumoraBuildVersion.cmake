# The version a build names: the release (the project's version), then the commit's time
# (UTC), the number of commits to it and its hash, 0.1.0+git20270102.003741.3457.56fdc547,
# so that each later commit's package is a newer one to dpkg. The time comes first because
# the commit itself carries it: a shallow clone or a `git archive` tarball (export-subst,
# cmake/LumoraSourceCommit.txt) knows its commit's time and hash but not the count, and
# names 0.1.0+git20270102.003741.g56fdc547, which orders above every build of an earlier
# second and below every later one. Several commits of one second are told apart by their
# counts; one without its count orders above them. Without git or a tarball's stamp, the
# release alone.
#   LUMORA_BUILD_VERSION  the version (a cache setting given at configure time wins)
#   LUMORA_BUILD_COMMIT   the commit's hash, LUMORA_BUILD_COMMITS its count, empty if unknown
#   LUMORA_BUILD_DATE     the commit's date (RFC 2822), else SOURCE_DATE_EPOCH's, else now
#   LUMORA_PREVIOUS_BUILD_VERSION  the version of the commit before (the package test
#                         upgrades from it), else one older than the release
set(LUMORA_BUILD_VERSION "" CACHE STRING "The version the build names (empty: from the checkout's history)")
set(LUMORA_BUILD_COMMIT "")
set(LUMORA_BUILD_COMMITS "")
# (CMake's timestamps follow SOURCE_DATE_EPOCH.)
string(TIMESTAMP LUMORA_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(lumora_version_from "${PROJECT_VERSION}")
set(LUMORA_PREVIOUS_BUILD_VERSION "${PROJECT_VERSION}~1")

# The version of a commit at TIME (seconds since 1970) with HASH, COUNT commits into the
# history (empty: not known); a commit's RFC 2822 date into DATE_OUT if given.
function(lumora_commit_version out time hash count)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${time}")
  string(TIMESTAMP stamp "%Y%m%d.%H%M%S" UTC)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  string(SUBSTRING "${hash}" 0 8 hash)
  if(count STREQUAL "")
    set(${out} "${PROJECT_VERSION}+git${stamp}.g${hash}" PARENT_SCOPE)
  else()
    set(${out} "${PROJECT_VERSION}+git${stamp}.${count}.${hash}" PARENT_SCOPE)
  endif()
  if(ARGC GREATER 4)
    set(${ARGV4} "${date}" PARENT_SCOPE)
  endif()
endfunction()

find_package(Git QUIET)
file(READ "${PROJECT_SOURCE_DIR}/cmake/LumoraSourceCommit.txt" stamp)
if(stamp MATCHES "^([0-9a-f]+) ([0-9]+)")
  # A tarball from `git archive`: its commit written into it.
  lumora_commit_version(lumora_version_from ${CMAKE_MATCH_2} ${CMAKE_MATCH_1} "" LUMORA_BUILD_DATE)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 8 LUMORA_BUILD_COMMIT)
elseif(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  # A checkout another user owns (CI as root) is still read.
  set(git "${GIT_EXECUTABLE}" -c "safe.directory=${PROJECT_SOURCE_DIR}" -C "${PROJECT_SOURCE_DIR}")
  execute_process(COMMAND ${git} rev-parse --is-shallow-repository OUTPUT_VARIABLE shallow
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE shallow_status)
  execute_process(COMMAND ${git} log -2 --first-parent --format=%H%n%ct OUTPUT_VARIABLE commits
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(shallow_status EQUAL 0 AND status EQUAL 0 AND commits MATCHES "^[0-9a-f]+\n[0-9]+")
    string(REPLACE "\n" ";" commits "${commits}")
    list(GET commits 0 LUMORA_BUILD_COMMIT)
    list(GET commits 1 time)
    set(count "")
    # A shallow clone's count would be of the commits it holds, not of the history.
    if(shallow STREQUAL "false")
      execute_process(COMMAND ${git} rev-list --count HEAD OUTPUT_VARIABLE count
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT count MATCHES "^[0-9]+$")
        set(count "")
      endif()
    else()
      message(STATUS "A clone with part of the history: the version has the commit's time and no count")
    endif()
    lumora_commit_version(lumora_version_from ${time} ${LUMORA_BUILD_COMMIT} "${count}" LUMORA_BUILD_DATE)
    string(SUBSTRING "${LUMORA_BUILD_COMMIT}" 0 8 LUMORA_BUILD_COMMIT)
    set(LUMORA_BUILD_COMMITS "${count}")
    list(LENGTH commits known)
    if(known EQUAL 4)
      list(GET commits 2 previous)
      list(GET commits 3 previous_time)
      # The commit before on the first-parent line: a merge's count less its branch's.
      if(NOT count STREQUAL "")
        execute_process(COMMAND ${git} rev-list --count ${previous} OUTPUT_VARIABLE count
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
      lumora_commit_version(LUMORA_PREVIOUS_BUILD_VERSION ${previous_time} ${previous} "${count}")
    endif()
  endif()
  # A commit, a checkout or a pull configures again, so the version follows.
  execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path logs/HEAD OUTPUT_VARIABLE log
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND EXISTS "${log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${log}")
  endif()
endif()
if(LUMORA_BUILD_VERSION STREQUAL "")
  set(LUMORA_BUILD_VERSION "${lumora_version_from}")
endif()
if(NOT LUMORA_BUILD_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
  message(FATAL_ERROR "LUMORA_BUILD_VERSION \"${LUMORA_BUILD_VERSION}\" is no Debian version of a native package")
endif()
