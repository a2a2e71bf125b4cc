# lumora_module(<name> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Called from src/<path>/CMakeLists.txt. Builds the .cpp files of that folder (not its
# subfolders, which are modules of their own) into the static library <name>, and the
# .cpp files of tests/<path>/ (if any) into the test binary <name>_tests, run by CTest.
# Include paths are rooted at src/, so headers are included as "aeris/core/Value.h".
function(lumora_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  set(test_dir ${PROJECT_SOURCE_DIR}/tests/${rel})
  file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  if(tests AND BUILD_TESTING)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${test_dir})
    target_link_libraries(${name}_tests PRIVATE ${name} lumora_testsupport ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name}_tests)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUMORA_HEADLESS=1"
      TIMEOUT 600)
  endif()
endfunction()
