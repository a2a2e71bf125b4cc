# The build the program and its web engine module (lumora-webkit.so) must share: the one
# opens the other only when both name the same. A running program meets the module of
# another build after an upgrade, and their structures and classes may differ without
# any size changing. The id is the version, the compiler and its flags, and the text of
# every header of the source the module is compiled with (an edit configures again), so
# two builds of one commit agree and the build stays reproducible.
#   LUMORA_WEB_ENGINE_BUILD   "<version> <id>", said when a module is refused
#   generated/LumoraWebEngineBuild.h  that and the module's entry, named after the id
set(lumora_web_engine_headers)
set(pending "${PROJECT_SOURCE_DIR}/src/aeris/webkit/WebKitEngine.cpp" "${PROJECT_SOURCE_DIR}/src/aeris/window/WebEngineModule.h")
while(pending)
  list(POP_FRONT pending file)
  if(file IN_LIST lumora_web_engine_headers)
    continue()
  endif()
  list(APPEND lumora_web_engine_headers "${file}")
  file(STRINGS "${file}" includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(EXISTS "${PROJECT_SOURCE_DIR}/src/${included}")
      list(APPEND pending "${PROJECT_SOURCE_DIR}/src/${included}")
    endif()
  endforeach()
endwhile()
string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
set(text "${LUMORA_BUILD_VERSION}\n${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}\n${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}\n")
# The project's own options (sanitizers among them) change the flags of its targets.
get_cmake_property(options CACHE_VARIABLES)
list(FILTER options INCLUDE REGEX "^LUMORA_")
list(REMOVE_ITEM options LUMORA_PACKAGE_MAINTAINER LUMORA_BUILD_VERSION)
list(SORT options)
foreach(option IN LISTS options)
  string(APPEND text "${option}=${${option}}\n")
endforeach()
foreach(file IN LISTS lumora_web_engine_headers)
  file(READ "${file}" content)
  file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${file}")
  string(APPEND text "${name}\n${content}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lumora_web_engine_headers})
string(SHA256 id "${text}")
string(SUBSTRING "${id}" 0 16 id)
set(LUMORA_WEB_ENGINE_BUILD "${LUMORA_BUILD_VERSION} ${id}")
file(CONFIGURE OUTPUT ${LUMORA_GENERATED_DIR}/LumoraWebEngineBuild.h CONTENT
"// Made by CMake (cmake/LumoraWebEngineBuild.cmake): the build the program and its web engine share.
#pragma once
#define LUMORA_WEB_ENGINE_BUILD \"${LUMORA_WEB_ENGINE_BUILD}\"
#define LUMORA_WEB_ENGINE_ENTRY lumora_web_engine_module_${id}
#define LUMORA_WEB_ENGINE_ENTRY_NAME \"lumora_web_engine_module_${id}\"
")
