# lumora_module(<name> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Called from src/<path>/CMakeLists.txt. Builds the .cpp files of that folder (not its
# subfolders, which are modules of their own) into the static library <name>, and the
# .cpp files of tests/<path>/ (if any) into the test binary <name>_tests, run by CTest.
# Include paths are rooted at src/, so headers are included as "aeris/core/Value.h".
#
# Both get the build's speed-ups: a precompiled header shared by all libraries (or all
# tests), unity batches, and for tests LUMORA_TEST_FLAGS. A file that cannot share a
# batch (names of its own clash with another file's) sets SKIP_UNITY_BUILD_INCLUSION.

# Standard headers most files include: precompiled once for every library. Third-party
# headers stay out, so a library can only use what it links. More is not cheaper: with
# thirteen more (<set>, <sstream>, <chrono>, <thread> and others) the Release package's
# g++ build took a twentieth more CPU time, each compile loading the larger header.
set(LUMORA_LIBRARY_PCH
    <algorithm> <atomic> <cmath> <cstdint> <cstring> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <unordered_map> <vector>)
set(LUMORA_TEST_PCH ${LUMORA_LIBRARY_PCH} <gtest/gtest.h> <gmock/gmock.h>)

# Files per unity batch, chosen by measuring a full build on two cores: larger batches
# cost less in all, smaller ones rebuild less after an edit. A test batch (-O0) spends
# much of its time parsing and emitting its own copies of the header templates, so fewer,
# larger batches save much of the tests' compile time (16 files a batch a third less
# than 8; 32 another eighth for the binaries with more than 16 files); a library
# batch's time is nearly all optimising its own code, and larger ones gain less there
# (24 files rather than 12: a thirteenth less CPU time on two cores, both for the Release
# package's build and for the sanitizer build's libraries; a whole library as one batch
# little more, and an edit then compiles all of it again: the Release package's build on
# two cores 467 CPU s rather than 470, its largest compile 1.5 GB rather than 1.2).
set(LUMORA_LIBRARY_BATCH 24 CACHE STRING "Library files per unity batch (0: all)")
set(LUMORA_TEST_BATCH 32 CACHE STRING "Test files per unity batch (0: all)")

# Test binaries whose longest tests run as CTest tests of their own, beside the rest of the
# binary: <name>.<filter less its stars> runs the binary with --gtest_filter=<filter>, and
# <name> runs what the filters leave (a renamed test still runs there). A binary run as one
# long test would end a two-core run alone on one core.
set(LUMORA_TEST_PIECES_app ModelScreenXTest.* *LumoraProjectsXTest.* *LumoraCloudBarXTest.* *LumoraProjectsServicesXTest.* *LumoraFailedWritesXTest.*/1024x768
    *LumoraFailedWritesXTest.*/768x1024 *LumoraLayersXTest.* *LumoraDropboxXTest.* *LumoraPensXTest.* StartupDialogsBinaryTest.Accepting*
    StartupDialogsBinaryTest.Declining* *FirstStartFitTest.* *LumoraSyncXTest.* *LumoraSyncWifiOnlyXTest.* *LumoraSyncLockXTest.* *LumoraCloudImportXTest.*
    LumoraWifiSharingXTest.* *LumoraWifiSharingPortXTest.* *LumoraDevicesXTest.* *LumoraControlsXTest.EveryTileOfAndMore*
    *LumoraControlsXTest.EveryTileOfTheEffects* *LumoraControlsXTest.The* *LumoraControlsXTest.Rotate* *LumoraControlsXTest.LayersPanel*
    *LumoraMenusFitXTest.* *LumoraPreviewPanelXTest.* *LumoraStrokeRedrawXTest.* *LumoraKeypadXTest.* *LumoraLayersBesideToolPanelXTest.* *LumoraPhotoFitXTest.* *LumoraGPUViewXTest.*
    *LumoraFacesXTest.* *LumoraFileDialogXTest.* *LumoraCoachMarksXTest.* *LumoraSaveQuestionXTest.* *LumoraLoupeXTest.*
    *LumoraCanvasMotionXTest.* LumoraResizeXTest.* *LumoraTurnXTest.* *LumoraEveryPanelTurnXTest.*/1280x800 *LumoraEveryPanelTurnXTest.*/768x1024 *LumoraBigCanvasMotionXTest.* *LumoraTextBoxXTest.*
    *LumoraMediaGridsXTest.* *LumoraCameraSourceXTest.* *LumoraManageBarXTest.* *LumoraModalDimXTest.* *LumoraSettingsListXTest.*
    *LumoraWebViewXTest.* *LumoraWebPagesXTest.* *LumoraWebSignInXTest.* StoreWritersKill.* *LumoraFirstScreensXTest.*
    *LumoraOpenInSheetXTest.* *LumoraEveryPreviewPanelXTest.Adjustments* *LumoraEveryPreviewPanelXTest.Artistic*
    *LumoraLayersBelowXTest.* *LumoraTutorialXTest.* LumoraBinaryTest.*
    *LumoraTipsXTest.* *LumoraOpenXTest.* ProcessorWiringTest.* *LumoraControlsXTest.Crop* *LumoraProjectsSmallXTest.* *LumoraGPUStrokeXTest.*
    *LumoraFlattenFailXTest.* *LumoraFlattenHiddenFailXTest.* *LumoraSpoiltHiddenLayerXTest.*)
set(LUMORA_TEST_PIECES_editor_app ModelImpexTest.*)
set(LUMORA_TEST_PIECES_editor_text QKCFFHostile.* QKFontOutline.* QKFontHostile.*)
set(LUMORA_TEST_PIECES_sync SyncKill.*)
# The camera fill's cases keep GStreamer's threads out of the process the GL cases run in
# (together the leak checker's tracer crashed at exit).
set(LUMORA_TEST_PIECES_editor_processor QKCamera*)
# The outside-service suites (servers and daemons of their own) beside the rest.
set(LUMORA_TEST_PIECES_extension_native MailContextTest.* BonjourContextTest.* HttpdContextTest.*
    WebDavServerTest.* BluezPens.*)
# Pieces run three times in one process: each test must set up what it uses (a test that
# leans on an earlier one's state fails its second round).
set(LUMORA_TEST_REPEATED BluezPens.*)
# The killed-run tables make thousands of runs each: on two cores beside the other tests an
# entry takes six to nine minutes, and a loaded machine doubles that.
set(LUMORA_LONG_TESTS engine_api.Kinds/SavedAsItsMoveIsMade.S3 engine_api.Kinds/SavedAsItsMoveIsMade.Cloud
    engine_api.Kinds/SavedAsItsMoveIsMade.Local engine_api.Kinds/SavedAsItsMoveIsMade.Peer
    engine_api.Kinds/KilledAfterItsCopy engine_api.Kinds/SavedDuringFirstUpload engine_api)
set(LUMORA_TEST_PIECES_engine_api *HubPartners.*/S3_* *HubPartners.*/Cloud_* *HubPartners.*/Peer_* *BusyHub.*
    Kinds/SavedDuringFirstUpload.* Kinds/KilledAfterItsCopy.* Kinds/SavedAsItsMoveIsMade.*/Local
    Kinds/SavedAsItsMoveIsMade.*/Peer Kinds/SavedAsItsMoveIsMade.*/S3 Kinds/SavedAsItsMoveIsMade.*/Cloud)

# Seconds each of the longest tests took in a cold two-core sanitizer run of scripts/test
# (rounded); only their order matters (see the COST property in lumora_module). A long
# test missing here starts among the short ones and may end the run alone. The accepting
# start-up case starts early: late in a loaded run its dialog waits ran out.
foreach(entry app.StartupDialogsBinaryTest.Accepting=400 app=300 app.LumoraEveryPreviewPanelXTest.Adjustments=328
              engine_api.HubPartners.Cloud_=90 app.LumoraWebPagesXTest=104 app.LumoraProjectsXTest=290 app.LumoraEveryPanelTurnXTest.1280x800=160 app.LumoraEveryPanelTurnXTest.768x1024=150 app.LumoraCloudBarXTest=37
              app.LumoraEveryPreviewPanelXTest.Artistic=138 app.ModelScreenXTest=74
              extension_native.WebDavServerTest=116 app.LumoraProjectsServicesXTest=99 editor_ui=64 engine_cli=80
              engine_api.HubPartners.S3_=111 engine_api.Kinds/SavedDuringFirstUpload=150 engine_api.Kinds/KilledAfterItsCopy=80
              engine_api.Kinds/SavedAsItsMoveIsMade.S3=150
              engine_api.Kinds/SavedAsItsMoveIsMade.Cloud=130 engine_api.Kinds/SavedAsItsMoveIsMade.Local=120
              engine_api.Kinds/SavedAsItsMoveIsMade.Peer=110 app.LumoraMediaGridsXTest=66 aeris_webkit=54
              app.LumoraControlsXTest.The=65 app.LumoraFailedWritesXTest.1024x768=63 editor_processor=34
              app.LumoraFailedWritesXTest.768x1024=65 app.LumoraSyncXTest=62 app.LumoraFacesXTest=46
              extension_native=59 app.LumoraResizeXTest=72 app.StoreWritersKill=42 ui=37
              app.LumoraControlsXTest.EveryTileOfTheEffects=35 app.LumoraSyncLockXTest=41 engine_api.BusyHub=45
              app.LumoraCanvasMotionXTest=31 engine_api.HubPartners.Peer_=59 app.LumoraLayersXTest=36
              app.LumoraWebViewXTest=35 app.LumoraTipsXTest=32 app.LumoraFileDialogXTest=18 editor_app=65 sync=30
              engine_fs=26 app.LumoraBigCanvasMotionXTest=20 app.LumoraControlsXTest.EveryTileOfAndMore=19
              engine_api=230 gallery=24 app.LumoraWebSignInXTest=22 app.LumoraDevicesXTest=25
              app.ProcessorWiringTest=20 app.LumoraGPUViewXTest=21 app.LumoraLayersBesideToolPanelXTest=180
              app.LumoraLayersBelowXTest=19 editor_brush=14 app.LumoraPensXTest=18 app.LumoraManageBarXTest=20
              extension_native.BluezPens=18 engine_net=15 app.LumoraControlsXTest.Crop=16 app.LumoraDropboxXTest=15
              app.FirstStartFitTest=10 neb_filesystem=14 app.LumoraTutorialXTest=12 push=12 media_skyvault=14
              app.LumoraMenusFitXTest=12 aeris_display=21 app.LumoraTurnXTest=14 app.LumoraPreviewPanelXTest=13
              app.LumoraTextBoxXTest=13 engine_exec=19 editor_text.QKCFFHostile=15 app.LumoraBinaryTest=13
              app.LumoraControlsXTest.Rotate=12 app.LumoraSaveQuestionXTest=11 app.LumoraPhotoFitXTest=12
              app.LumoraKeypadXTest=12 convert=17 editor_app.ModelImpexTest=12 app.LumoraProjectsSmallXTest=10
              neb_driver=11 app.LumoraCameraSourceXTest=10 editor_text=10 metrion=9 sync.SyncKill=9 neb_net=9
              app.LumoraFirstScreensXTest=11 projectfile=10 app.LumoraSettingsListXTest=6 cmf=7
              app.LumoraWifiSharingXTest=80 ui_theme=7 app.LumoraControlsXTest.LayersPanel=8
              app.LumoraWifiSharingPortXTest=7 media=9 app.LumoraCoachMarksXTest=8 app.LumoraStrokeRedrawXTest=9
              extension_native.BonjourContextTest=7 app.LumoraLoupeXTest=8 media_facebook=7
              app.LumoraGPUStrokeXTest=6 aeris_net=6 app.LumoraSyncWifiOnlyXTest=6 neb_io_borealis=6
              app.LumoraOpenInSheetXTest=6 media_device=7 media_google=7 app.LumoraOpenXTest=7
              app.LumoraModalDimXTest=6 neb_composite2=7 engine_synclib=7 app.LumoraCloudImportXTest=6 aeris_core=5
              app.LumoraFlattenFailXTest=16 app.LumoraFlattenHiddenFailXTest=30 app.LumoraSpoiltHiddenLayerXTest=40 neb_resource=4)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 test_name)
  list(GET pair 1 test_cost)
  set(LUMORA_TEST_COST_${test_name} ${test_cost})
endforeach()

# The libraries the fuzz targets link (their "// fuzz-link:" lines), and the files of
# those libraries that a target reads with ("// fuzz-cover:" lines, paths under src/).
# Only what the fuzzer must see carries its coverage, which steers it through that code:
# a fuzz target's library that has files named, those files; one that has none, all of it.
set(LUMORA_FUZZ_LIBRARIES)
set(LUMORA_FUZZ_FILES)
file(GLOB fuzz_sources ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
foreach(source IN LISTS fuzz_sources)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} link_lines REGEX "^// fuzz-link:")
  foreach(line IN LISTS link_lines)
    string(REGEX REPLACE "^// fuzz-link:[ ]*" "" names "${line}")
    separate_arguments(names)
    list(APPEND LUMORA_FUZZ_LIBRARIES ${names})
  endforeach()
  file(STRINGS ${source} cover_lines REGEX "^// fuzz-cover:")
  foreach(line IN LISTS cover_lines)
    string(REGEX REPLACE "^// fuzz-cover:[ ]*" "" names "${line}")
    separate_arguments(names)
    foreach(file IN LISTS names)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${file})
        message(FATAL_ERROR "${source}: fuzz-cover names src/${file}, which does not exist")
      endif()
      list(APPEND LUMORA_FUZZ_FILES ${file})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES LUMORA_FUZZ_LIBRARIES)
list(REMOVE_DUPLICATES LUMORA_FUZZ_FILES)

# Libraries whose code the tests run hard (pixels, fonts, files, parsing, the sync
# engine) keep the build's optimisation; the others (user interface, shell, glue) compile
# with LUMORA_LIGHT_FLAGS. Under the sanitizers that is -O0: the optimiser is most of a
# library's compile time there (three quarters of a batch of the panel system), and the
# tests of those libraries wait on windows, servers and processes rather than on our code.
# The fuzz targets' code is optimised as well (fast enough to fuzz).
set(LUMORA_HOT_LIBRARIES aeris_core aeris_display aeris_io aeris_image aeris_gpu editor_text
    codec extension_native engine_base engine_io engine_net engine_fs engine_synclib
    CACHE STRING "Libraries compiled with the build's optimisation, the others with LUMORA_LIGHT_FLAGS")
if(LUMORA_SANITIZE)
  set(light_default -O0)
else()
  set(light_default "")
endif()
set(LUMORA_LIGHT_FLAGS "${light_default}" CACHE STRING
    "Extra compile options of the libraries outside LUMORA_HOT_LIBRARIES")

# The pixel loops are written for the auto-vectoriser, which g++ runs in full only at -O3:
# at -O2 (RelWithDebInfo, a distribution's package flags) mixed-mode flatten took four
# times as long. Those libraries take -O3 in any optimised build but a sanitizer's. The
# GPU's present converts and uploads a frame's pixels: at -O2 it took as long as a bare
# swap, at -O3 a third to a half of one. The pixel files' turns and the script JPEG
# encoder's kernels lost a third and a sixth at -O2.
set(LUMORA_VECTOR_LIBRARIES aeris_display aeris_gpu codec utils
    CACHE STRING "Libraries compiled at -O3 in every optimised build")
# A build type that is -O3 already (Release) needs no flag of their own, and they then
# share the libraries' precompiled header (see lumora_module).
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
separate_arguments(build_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
list(FILTER build_flags INCLUDE REGEX "^-O")
set(build_level -O0)
if(build_flags)
  list(GET build_flags -1 build_level)
endif()
set(LUMORA_VECTOR_FLAGS "")
if(NOT LUMORA_SANITIZE AND NOT LUMORA_TSAN AND build_level MATCHES "^-O[12s]?$")
  set(LUMORA_VECTOR_FLAGS -O3)
endif()

# Compile options of a library (and of the target that holds its precompiled header,
# which must match them): lumora_library_options(<target> [light|hot|covered]). Hot is
# optimised, covered is hot with the fuzzer's coverage (in a fuzzing build); light by
# default.
function(lumora_library_options target)
  set(kind ${ARGV1})
  if(NOT kind)
    set(kind light)
  endif()
  if(kind STREQUAL "light")
    target_compile_options(${target} PRIVATE ${LUMORA_LIGHT_FLAGS})
  elseif(kind STREQUAL "covered" AND LUMORA_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The holders of the libraries' precompiled headers, one per kind whose options differ
# (the tests' one is lumora_testsupport); lumora_pch is the covered one, which the fuzz
# targets reuse.
set(LUMORA_PCH_covered lumora_pch)
set(LUMORA_PCH_hot lumora_pch)
set(LUMORA_PCH_light lumora_pch)
if(LUMORA_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lumora_pch.cpp CONTENT "")
  add_library(lumora_pch STATIC ${CMAKE_BINARY_DIR}/lumora_pch.cpp)
  lumora_library_options(lumora_pch covered)
  target_precompile_headers(lumora_pch PRIVATE ${LUMORA_LIBRARY_PCH})
  if(LUMORA_FUZZ)
    set(LUMORA_PCH_hot lumora_pch_hot)
    add_library(lumora_pch_hot STATIC ${CMAKE_BINARY_DIR}/lumora_pch.cpp)
    lumora_library_options(lumora_pch_hot hot)
    target_precompile_headers(lumora_pch_hot PRIVATE ${LUMORA_LIBRARY_PCH})
  endif()
  if(LUMORA_LIGHT_FLAGS)
    set(LUMORA_PCH_light lumora_pch_light)
    add_library(lumora_pch_light STATIC ${CMAKE_BINARY_DIR}/lumora_pch.cpp)
    lumora_library_options(lumora_pch_light light)
    target_precompile_headers(lumora_pch_light PRIVATE ${LUMORA_LIBRARY_PCH})
  endif()
endif()

function(lumora_speedups target batch pch_holder)
  if(LUMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ takes a batched file for a header and warns of its private test fixtures.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(LUMORA_PCH AND pch_holder)
    target_precompile_headers(${target} REUSE_FROM ${pch_holder})
  endif()
endfunction()

# A test's own per-pixel references (tests/.../*Reference.cpp): the test flags' -O0 made
# the shader formulas over every pixel most of their binary's run, so they compile with the
# build's optimisation, as objects of their own. Their objects come before the tests' in
# the link (see the libraries' below), so the inline code and templates they share with
# the tests run optimised in their loops.
function(lumora_test_references target)
  add_library(${target}_references OBJECT ${ARGN})
  target_include_directories(${target}_references PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# lumora_test_batch(<test target> <batch name> <files...>): test files that cannot join
# their binary's batches (the window system's macros, names of a framework's test worlds)
# but can share one of their own, compiled as one file. Each file compiled alone paid the
# precompiled header's load and its own copies of the test and library templates again
# (the brush binary's three window-system files: 10 CPU s alone, 4 s as one).
function(lumora_test_batch target batch)
  get_target_property(sources ${target} SOURCES)
  set(content "")
  foreach(file IN LISTS ARGN)
    list(REMOVE_ITEM sources ${file})
    string(APPEND content "#include \"${file}\"\n")
  endforeach()
  set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${batch}.cpp)
  file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}")
  set_source_files_properties(${batch_file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_target_properties(${target} PROPERTIES SOURCES "${sources};${batch_file}")
endfunction()

function(lumora_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(optimised_objects)
  if(sources)
    # The files of this library that fuzz targets name.
    set(covered)
    foreach(file IN LISTS LUMORA_FUZZ_FILES)
      get_filename_component(folder ${file} DIRECTORY)
      if(folder STREQUAL rel)
        list(APPEND covered ${PROJECT_SOURCE_DIR}/src/${file})
      endif()
    endforeach()
    set(kind light)
    if(name IN_LIST LUMORA_FUZZ_LIBRARIES AND NOT covered)
      set(kind covered)
    elseif(name IN_LIST LUMORA_HOT_LIBRARIES)
      set(kind hot)
    endif()
    set(objects)
    if(LUMORA_FUZZ AND covered AND NOT kind STREQUAL "covered")
      # Those files in a batch of their own with the fuzzer's options, linked into the
      # library with the rest.
      list(REMOVE_ITEM sources ${covered})
      add_library(${name}_covered OBJECT ${covered})
      target_include_directories(${name}_covered PRIVATE ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(${name}_covered PRIVATE ${ARG_DEPS})
      lumora_library_options(${name}_covered covered)
      lumora_speedups(${name}_covered ${LUMORA_LIBRARY_BATCH} ${LUMORA_PCH_covered})
      set(objects $<TARGET_OBJECTS:${name}_covered>)
    endif()
    add_library(${name} STATIC ${sources} ${objects})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    lumora_library_options(${name} ${kind})
    set(pch_holder ${LUMORA_PCH_${kind}})
    if(LUMORA_VECTOR_FLAGS AND name IN_LIST LUMORA_VECTOR_LIBRARIES)
      target_compile_options(${name} PRIVATE ${LUMORA_VECTOR_FLAGS})
      # g++ takes the optimisation level of a precompiled header made at -O2 over the
      # file's own: without one.
      set(pch_holder "")
    endif()
    lumora_speedups(${name} ${LUMORA_LIBRARY_BATCH} "${pch_holder}")
    if(NOT kind STREQUAL "light")
      set(optimised_objects $<TARGET_OBJECTS:${name}>)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  set(test_dir ${PROJECT_SOURCE_DIR}/tests/${rel})
  file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  if(tests AND BUILD_TESTING)
    # An optimised library's objects come first: where its code and the tests' (-O0) use
    # the same inline function or template, the linker keeps the copy it sees first, and
    # the library must not run the tests' unoptimised one (a font test took half as long
    # again with it).
    set(references ${tests})
    list(FILTER references INCLUDE REGEX "Reference[.]cpp$")
    list(FILTER tests EXCLUDE REGEX "Reference[.]cpp$")
    set(reference_objects)
    if(references)
      lumora_test_references(${name}_tests ${references})
      set(reference_objects $<TARGET_OBJECTS:${name}_tests_references>)
    endif()
    add_executable(${name}_tests ${optimised_objects} ${reference_objects} ${tests})
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${test_dir})
    target_link_libraries(${name}_tests PRIVATE ${name} lumora_testsupport ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${name}_tests PRIVATE ${LUMORA_TEST_FLAGS} ${LUMORA_TEST_WARNINGS})
    lumora_speedups(${name}_tests ${LUMORA_TEST_BATCH} lumora_testsupport)
    set(test_env "LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUMORA_APPLICATION_DIR=${LUMORA_APPLICATION_DIR};LUMORA_HEADLESS=1"
                 "LUMORA_SYSTEM_CONFIG_DIR=${LUMORA_TEST_SYSTEM_CONFIG_DIR}"
                 "LUMORA_MEDIA_PLUGIN_DIR=${LUMORA_MEDIA_PLUGIN_DIR}")
    if(LUMORA_TSAN)
      # Races inside uninstrumented system libraries only; see the file.
      list(APPEND test_env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    endif()
    set(test_names ${name})
    set(rest)
    foreach(filter IN LISTS LUMORA_TEST_PIECES_${name})
      string(REPLACE "*" "" piece ${filter})
      string(REGEX REPLACE "[.]$" "" piece ${piece})
      # A suite's window size as a piece of its own: Suite.*/1024x768 is Suite.1024x768.
      string(REPLACE "./" "." piece ${piece})
      set(repeat)
      if(filter IN_LIST LUMORA_TEST_REPEATED)
        set(repeat --gtest_repeat=3)
      endif()
      add_test(NAME ${name}.${piece} COMMAND ${name}_tests --gtest_filter=${filter} ${repeat})
      list(APPEND test_names ${name}.${piece})
      list(APPEND rest ${filter})
    endforeach()
    if(rest)
      list(JOIN rest ":" rest)
      add_test(NAME ${name} COMMAND ${name}_tests --gtest_filter=-${rest})
    else()
      add_test(NAME ${name} COMMAND ${name}_tests)
    endif()
    foreach(test_name IN LISTS test_names)
      set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${test_env}" TIMEOUT 600)
      if(test_name IN_LIST LUMORA_LONG_TESTS)
        set_tests_properties(${test_name} PROPERTIES TIMEOUT 1500)
      endif()
      # A cold run has no timings of earlier runs: the long tests start first so that none
      # of them is left running alone at the end.
      if(DEFINED LUMORA_TEST_COST_${test_name})
        set_tests_properties(${test_name} PROPERTIES COST ${LUMORA_TEST_COST_${test_name}})
      endif()
    endforeach()
  endif()
endfunction()
