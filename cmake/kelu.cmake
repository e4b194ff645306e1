# kelu_library(<name> [DEPS ...]): a static library of every .cpp in the
# calling folder (tests/ excluded).
function(kelu_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${K_DEPS})
endfunction()

# kelu_tests(<prefix> DEPS ...): one GoogleTest program per tests/*.cpp, each
# registered with ctest.
function(kelu_tests prefix)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_helper.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${prefix}_${base})
    add_executable(${exe} ${t} ${helpers})
    target_link_libraries(${exe} PRIVATE -Wl,--whole-archive ${K_DEPS} -Wl,--no-whole-archive
                          kelu_testing GTest::gtest GTest::gmock Threads::Threads)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 300
      ENVIRONMENT "ZEL_RTPRI=none;KELU_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
