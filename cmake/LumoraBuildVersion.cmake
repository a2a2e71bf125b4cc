# The version a build names: the release (the project's version) and, in a checkout with
# its whole history, the number of commits to this one and its hash, 0.1.0+git3251.2c5be87e,
# so that each later commit's package is a newer one to dpkg. Without git, or in a clone
# with part of the history (its count would go back), the release alone.
#   LUMORA_BUILD_VERSION  the version (a cache setting given at configure time wins)
#   LUMORA_BUILD_COMMIT   the commit's hash, LUMORA_BUILD_COMMITS its count, both empty without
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
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  # A checkout another user owns (CI as root) is still read.
  set(git "${GIT_EXECUTABLE}" -c "safe.directory=${PROJECT_SOURCE_DIR}" -C "${PROJECT_SOURCE_DIR}")
  execute_process(COMMAND ${git} rev-parse --is-shallow-repository OUTPUT_VARIABLE shallow
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND shallow STREQUAL "false")
    execute_process(COMMAND ${git} log -1 --format=%h%n%aD --abbrev=8 OUTPUT_VARIABLE head
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    execute_process(COMMAND ${git} rev-list --count HEAD OUTPUT_VARIABLE count
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE count_status)
    if(status EQUAL 0 AND count_status EQUAL 0 AND count MATCHES "^[0-9]+$")
      string(REPLACE "\n" ";" head "${head}")
      list(GET head 0 LUMORA_BUILD_COMMIT)
      list(GET head 1 LUMORA_BUILD_DATE)
      set(LUMORA_BUILD_COMMITS ${count})
      set(lumora_version_from "${PROJECT_VERSION}+git${count}.${LUMORA_BUILD_COMMIT}")
      execute_process(COMMAND ${git} log -1 --format=%h --abbrev=8 HEAD~1 OUTPUT_VARIABLE previous
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
      if(status EQUAL 0 AND count GREATER 1)
        math(EXPR count "${count} - 1")
        set(LUMORA_PREVIOUS_BUILD_VERSION "${PROJECT_VERSION}+git${count}.${previous}")
      endif()
    endif()
  elseif(status EQUAL 0)
    message(STATUS "A clone with part of the history: the version is the release's alone (${PROJECT_VERSION})")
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
