include(GoogleTest)

# tarvo_library(<name> [SOURCES ...] [GLOB] [LIBS ...])
# One static library per subsystem folder. GLOB takes every .cpp of the folder.
function(tarvo_library name)
  cmake_parse_arguments(ARG "GLOB" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND sources ${globbed})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# tarvo_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SERIAL])
# A GoogleTest executable whose tests ctest lists one by one. The label
# "threads" marks tests that start threads; they also run under ThreadSanitizer.
# SERIAL runs its tests alone, for real-time peers that a loaded machine would
# make miss their deadlines.
function(tarvo_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# tarvo_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable,
# run by scripts/bench.sh, never by ctest.
function(tarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(tarvo_add_present_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarvo_fuzzer(<name> SOURCES ... [LIBS ...]): a libFuzzer executable (clang,
# -DTARVO_FUZZ=ON) and a ctest that runs it briefly without a corpus.
function(tarvo_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${name}_smoke COMMAND ${name} -runs=20000 -seed=1 -max_len=16384)
  set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
