include(GoogleTest)

# The layers, bottom first. Each folder below is one layer: its libraries may
# link, and so include, only libraries of their own folder and of the folders
# before it. A library sees only the include root of its own folder, and
# through its link dependencies the roots of the folders it links, so an
# include that climbs up ("app/..." from audio/) does not compile. A new
# folder takes its place in this list and declares its dependencies with
# tarvo_library(... LIBS ...); tarvo_check_layers() refuses a link upwards.
# The test tools (tools/) may link every layer but app/; tests/ and bench/
# link what they need. Nothing links app/.
set(TARVO_LAYERS platform logging config params transport audio codec web app)
set(TARVO_TOOL_FOLDERS tools)

# The include root of a top folder: a folder in the build tree holding one
# symbolic link, named after the folder, to the folder in the source tree.
function(tarvo_include_root folder out)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The top folder of the current CMakeLists.txt (audio for audio/device).
function(tarvo_current_folder out)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# tarvo_library(<name> [SOURCES ...] [GLOB] [SUBFOLDERS ...] [LIBS ...])
# One static library per subsystem folder, in the layer of its top folder.
# GLOB takes every .cpp of the folder and of the listed SUBFOLDERS.
function(tarvo_library name)
  cmake_parse_arguments(ARG "GLOB" "" "SOURCES;SUBFOLDERS;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND sources ${globbed})
    foreach(subfolder ${ARG_SUBFOLDERS})
      file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subfolder}/*.cpp)
      list(APPEND sources ${globbed})
    endforeach()
  endif()
  tarvo_current_folder(folder)
  tarvo_include_root(${folder} root)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES TARVO_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY TARVO_LIBRARIES ${name})
endfunction()

# tarvo_executable(<name> SOURCES ... [LIBS ...]): a program of the current
# folder, which sees that folder's include root and what it links.
function(tarvo_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  tarvo_current_folder(folder)
  tarvo_include_root(${folder} root)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Whether a library of folder may link a library of linkFolder: a layer links
# its own and lower layers, never a tool; a tool links all but app/.
function(tarvo_may_link folder linkFolder out)
  set(allowed FALSE)
  if(folder IN_LIST TARVO_TOOL_FOLDERS)
    if(NOT linkFolder STREQUAL "app")
      set(allowed TRUE)
    endif()
  else()
    list(FIND TARVO_LAYERS ${folder} rank)
    if(rank EQUAL -1)
      message(FATAL_ERROR "Folder ${folder}/ is not in TARVO_LAYERS (cmake/tarvo.cmake)")
    endif()
    list(FIND TARVO_LAYERS ${linkFolder} linkRank)
    if(linkRank GREATER -1 AND linkRank LESS_EQUAL rank)
      set(allowed TRUE)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Fails the configuration when a library links a library of a higher folder.
function(tarvo_check_layers)
  get_property(libraries GLOBAL PROPERTY TARVO_LIBRARIES)
  foreach(library ${libraries})
    get_target_property(folder ${library} TARVO_FOLDER)
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link ${links})
      if(TARGET ${link})
        get_target_property(linkFolder ${link} TARVO_FOLDER)
        if(linkFolder)
          tarvo_may_link(${folder} ${linkFolder} allowed)
          if(NOT allowed)
            message(FATAL_ERROR "${library} (${folder}/) links ${link} (${linkFolder}/), which its layer must not use")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The test framework's headers, compiled once per build and reused by every
# test executable: they are most of a small test's compile time.
function(tarvo_test_headers)
  if(TARGET tarvo_test_headers)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/tarvo_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(tarvo_test_headers OBJECT ${source})
  target_link_libraries(tarvo_test_headers PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(tarvo_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# tarvo_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [THREADS filter] [TIMEOUT s] [SERIAL])
# A GoogleTest executable whose tests ctest lists one by one. The label
# "threads" marks tests that start threads; they also run under ThreadSanitizer.
# THREADS gives that label only to the tests that its GoogleTest filter
# (patterns joined by ":") names, where running all of them under
# ThreadSanitizer would take too long. SERIAL runs its tests alone, for
# real-time peers that a loaded machine would make miss their deadlines, each
# with a /dev/shm of its own.
function(tarvo_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT;THREADS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  tarvo_include_root(tests root)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests build strings by concatenation everywhere; depending on how it
  # inlines, g++ 12 then reports out-of-bounds copies inside std::string that
  # are not there. The tests run under AddressSanitizer, which checks every
  # access as it happens.
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  tarvo_test_headers()
  target_precompile_headers(${name} REUSE_FROM tarvo_test_headers)
  # The sources of one test compile as one unit: each of them alone would
  # compile the framework's templates again, most of a test's compile time.
  # g++ then takes each source for a header and warns when a test derives
  # from a fixture in its source's anonymous namespace, which is as private
  # to that unit as it is to one source.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
    # Each test with a /dev/shm of its own: the JACK servers a test gave up
    # on keep their places in JACK's registry of eight, and the next test
    # would find no place left.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/own-shm.sh)
  endif()
  if("threads" IN_LIST ARG_LABELS OR ARG_THREADS)
    set_property(GLOBAL APPEND PROPERTY TARVO_THREAD_TESTS ${name})
  endif()
  if(ARG_THREADS)
    tarvo_discover_tests(${name} "-${ARG_THREADS}" "${ARG_LABELS}" ${properties})
    set(threadLabels ${ARG_LABELS} threads)
    tarvo_discover_tests(${name} "${ARG_THREADS}" "${threadLabels}" ${properties})
  else()
    tarvo_discover_tests(${name} "*" "${ARG_LABELS}" ${properties})
  endif()
endfunction()

# The tests of executable name that filter names, with these labels and properties.
function(tarvo_discover_tests name filter labels)
  set(properties ${ARGN})
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# tarvo_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable,
# run by scripts/bench.sh, never by ctest.
function(tarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  tarvo_include_root(bench root)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${root})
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

# tarvo_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS folder]): a fuzz entry
# (LLVMFuzzerTestOneInput). With -DTARVO_FUZZ=ON (clang) it is a libFuzzer
# executable with a short corpus-free smoke run as a test and, given a corpus,
# a test that runs every input of it once. Otherwise a small driver replays the
# corpus, so that every build checks that the inputs found so far still pass;
# an entry without a corpus is then not built.
function(tarvo_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TARVO_FUZZ)
    tarvo_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}_smoke COMMAND ${name} -runs=20000 -seed=1 -max_len=16384)
    set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS fuzz)
    if(ARG_CORPUS)
      add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${ARG_CORPUS})
    endif()
  elseif(ARG_CORPUS)
    tarvo_executable(${name} SOURCES ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cpp LIBS ${ARG_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name} ${ARG_CORPUS})
  endif()
  if(ARG_CORPUS)
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
