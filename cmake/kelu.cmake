# kelu_expose(<target> <folder>): headers are included as "<folder>/x.h".
# Each library's folder is reachable through a link of its own in the build
# tree, and only targets that link the library see it: an include of a layer
# the library does not use fails to build.
function(kelu_expose target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kelu_library(<name> [DEPS ...]): a static library of every .cpp in the
# calling folder (tests/ excluded), exposing that folder's headers.
function(kelu_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kelu_expose(${name} ${folder})
  target_link_libraries(${name} PUBLIC ${K_DEPS})
endfunction()

# Sanitizer settings for every test and the programs it starts (they inherit
# the environment). handle_segv=0: the tests provoke faults on purpose and
# expect the signal itself, or the box's own fatal handler, not ASan's report
# and exit status. print_stacktrace=1: an UndefinedBehaviorSanitizer report
# names the caller.
if(KELU_SANITIZE)
  set(KELU_SANITIZE_ENV "ASAN_OPTIONS=handle_segv=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()

# kelu_test_program(<target> <test name>...): a test program of the calling
# folder. Its tests are labelled with the folder, and tests.<folder> (slashes
# as dots) builds the folder's programs: the CI script builds, runs and
# removes them a few folders at a time, since the sanitized tree's programs
# together outgrow a CI machine's disk. KELU_TESTS_IN_ALL=OFF leaves them
# out of the default build for that.
function(kelu_test_program exe)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT KELU_TESTS_IN_ALL)
    set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(ARGN)
    set_tests_properties(${ARGN} PROPERTIES LABELS ${folder})
  endif()
  set_property(GLOBAL APPEND PROPERTY KELU_TEST_FOLDERS ${folder})
  set_property(GLOBAL APPEND PROPERTY KELU_TEST_PROGRAMS_${folder} ${exe})
endfunction()

# kelu_test_folders(): after every folder, the folders' targets and, for the
# CI script, testfolders.txt (one folder a line) and testprograms/<folder>.txt
# (the programs' files).
function(kelu_test_folders)
  get_property(folders GLOBAL PROPERTY KELU_TEST_FOLDERS)
  list(REMOVE_DUPLICATES folders)
  set(index "")
  foreach(folder ${folders})
    get_property(exes GLOBAL PROPERTY KELU_TEST_PROGRAMS_${folder})
    string(REPLACE "/" "." name ${folder})
    add_custom_target(tests.${name})
    add_dependencies(tests.${name} ${exes})
    set(files "")
    foreach(exe ${exes})
      string(APPEND files "$<TARGET_FILE:${exe}>\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/testprograms/${name}.txt CONTENT "${files}")
    string(APPEND index "${folder}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/testfolders.txt "${index}")
endfunction()

# kelu_tests(<prefix> DEPS ...): the folder's tests/*_test.cpp in one
# GoogleTest program, linked once with its libraries whole (db/core's is
# db_core_tests).
# Each source is still a target of its own, <prefix>_<file> (an object
# library: dependencies, definitions and sources set on it reach only that
# file's build), and a ctest test of its own that runs only that file's
# tests ("--kelu_file"). The tests/*_helper.cpp are built once, with every
# file's definitions.
function(kelu_tests prefix)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_helper.cpp)
  if(NOT tests)
    return()
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" program ${folder}_tests)
  set(libs kelu_testing GTest::gtest GTest::gmock Threads::Threads)
  set(objects "")
  set(names "")
  if(KELU_TEST_PCH)
    # GoogleTest's header, parsed once for the folder's files.
    set(pch ${program}_pch)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp "")
    add_library(${pch} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
    target_compile_options(${pch} PRIVATE -Og)
    target_link_libraries(${pch} PRIVATE ${K_DEPS} ${libs})
    target_precompile_headers(${pch} PRIVATE <gtest/gtest.h> <string> <vector>)
    if(NOT KELU_TESTS_IN_ALL)
      set_target_properties(${pch} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(obj ${prefix}_${base})
    add_library(${obj} OBJECT ${t})
    # The test sources themselves at -Og: GoogleTest's expansions cost most of
    # a build at -O2, and what the tests time is the libraries' code.
    target_compile_options(${obj} PRIVATE -Og)
    if(KELU_TEST_PCH)
      target_precompile_headers(${obj} REUSE_FROM ${pch})
    endif()
    target_link_libraries(${obj} PRIVATE ${K_DEPS} ${libs})
    get_target_property(links ${obj} LINK_LIBRARIES)
    list(LENGTH links base)
    file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${t})
    set_target_properties(${obj} PROPERTIES KELU_TEST_PROGRAM ${program} KELU_TEST_SOURCE ${source}
                          KELU_TEST_BASE_LINKS ${base})
    if(NOT KELU_TESTS_IN_ALL)
      set_target_properties(${obj} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    list(APPEND objects ${obj})
    list(APPEND names ${obj})
  endforeach()
  add_executable(${program} ${helpers})
  target_link_libraries(${program} PRIVATE ${objects} -Wl,--whole-archive ${K_DEPS} -Wl,--no-whole-archive ${libs})
  target_compile_options(${program} PRIVATE -Og)
  foreach(obj ${objects})
    target_compile_definitions(${program} PRIVATE $<TARGET_PROPERTY:${obj},COMPILE_DEFINITIONS>)
    target_include_directories(${program} PRIVATE $<TARGET_PROPERTY:${obj},INCLUDE_DIRECTORIES>)
  endforeach()
  # A deferred call's arguments are read when it runs: write them in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kelu_tests_gather ${program} ${objects})")
  foreach(obj ${objects})
    kelu_add_test(${obj} ${obj})
  endforeach()
  kelu_test_program(${program} ${names})
endfunction()

# kelu_tests_gather(<program> <file target>...): at the end of the folder,
# a helper source that the folder gave one or more file targets moves to the
# program, so that it is built and linked once.
function(kelu_tests_gather program)
  set(extra "")
  foreach(obj ${ARGN})
    get_target_property(srcs ${obj} SOURCES)
    list(GET srcs 0 own)
    list(REMOVE_AT srcs 0)
    if(srcs)
      set_property(TARGET ${obj} PROPERTY SOURCES ${own})
      list(APPEND extra ${srcs})
    endif()
    # What the folder links for one file (a library whole, say) is linked
    # into the program as given: an object library would pass on the
    # libraries without their flags.
    get_target_property(links ${obj} LINK_LIBRARIES)
    get_target_property(base ${obj} KELU_TEST_BASE_LINKS)
    list(LENGTH links count)
    if(count GREATER base)
      list(SUBLIST links ${base} -1 more)
      target_link_libraries(${program} PRIVATE ${more})
    endif()
  endforeach()
  if(extra)
    list(REMOVE_DUPLICATES extra)
    get_target_property(have ${program} SOURCES)
    if(have)
      list(REMOVE_ITEM extra ${have})
    endif()
    target_sources(${program} PRIVATE ${extra})
  endif()
endfunction()

# kelu_add_test(<name> <file target> [ENV ...]): a ctest test <name> that runs
# the tests of one source of a kelu_tests folder, with more environment.
function(kelu_add_test name obj)
  cmake_parse_arguments(K "" "" "ENV" ${ARGN})
  get_target_property(program ${obj} KELU_TEST_PROGRAM)
  get_target_property(source ${obj} KELU_TEST_SOURCE)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/testing/rungtest $<TARGET_FILE:${program}>
           --kelu_file=${source})
  set(env "ZEL_RTPRI=none;KELU_BUILD_DIR=${CMAKE_BINARY_DIR};${KELU_SANITIZE_ENV}")
  if(K_ENV)
    string(APPEND env ";${K_ENV}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${folder})
endfunction()

# kelu_fuzz(<name> DEPS ... [SOURCES ...] [DEFINES ...] [MAX_LEN n]): the target fuzz/<name>_fuzz.cpp of
# the calling folder (see testing/fuzz/kelufuzz.h). With KELU_FUZZ it is the
# fuzzer fuzz/bin/fuzz_<name>, its seeds written to fuzz/<name>/seeds at
# build time and its line ("<name> <max_len>") in fuzz/targets.txt for
# tools/fuzz-run; otherwise the test fuzz_<name>_replay runs its seeds and
# the inputs kept in fuzz/regressions/<name>/. The linker wraps the box's
# reboot so a target aborts on the fatal path.
function(kelu_fuzz name)
  cmake_parse_arguments(K "" "MAX_LEN" "DEPS;SOURCES;DEFINES" ${ARGN})
  if(NOT K_MAX_LEN)
    set(K_MAX_LEN 4096)
  endif()
  set(harness ${CMAKE_SOURCE_DIR}/testing/fuzz)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${K_SOURCES})
  set(libs -Wl,--whole-archive ${K_DEPS} -Wl,--no-whole-archive kelu_testing Threads::Threads)
  if(KELU_FUZZ)
    set(exe fuzz_${name})
    set(dir ${CMAKE_BINARY_DIR}/fuzz/${name})
    add_executable(${exe} ${src} ${harness}/kelufuzz.cpp ${harness}/kelufuzz_engine.cpp)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer -Wl,--wrap=_Z10KeluRebooti)
    target_link_libraries(${exe} PRIVATE ${libs})
    target_compile_definitions(${exe} PRIVATE ${K_DEFINES})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
    add_custom_command(OUTPUT ${dir}/seeds.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/seeds
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E env KELU_FUZZ_SEEDS=${dir}/seeds ZEL_RTPRI=none $<TARGET_FILE:${exe}>
      COMMAND ${CMAKE_COMMAND} -E touch ${dir}/seeds.stamp
      DEPENDS ${exe}
      COMMENT "Seeds of fuzz_${name}")
    add_custom_target(${exe}_seeds DEPENDS ${dir}/seeds.stamp)
    add_dependencies(kelu_fuzz ${exe}_seeds)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${K_MAX_LEN}\n")
  else()
    set(exe fuzz_${name}_replay)
    add_executable(${exe} ${src} ${harness}/kelufuzz.cpp ${harness}/kelufuzz_replay.cpp)
    target_link_options(${exe} PRIVATE -Wl,--wrap=_Z10KeluRebooti)
    target_link_libraries(${exe} PRIVATE ${libs})
    target_compile_definitions(${exe} PRIVATE ${K_DEFINES})
    add_test(NAME ${exe} COMMAND ${exe} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${name})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 300
      PASS_REGULAR_EXPRESSION "kelufuzz: replayed [0-9]+ inputs, all passed"
      ENVIRONMENT "ZEL_RTPRI=none;KELU_BUILD_DIR=${CMAKE_BINARY_DIR};${KELU_SANITIZE_ENV}")
    kelu_test_program(${exe} ${exe})
  endif()
endfunction()
