# Compiler flags and small helpers shared by every directory.

add_compile_options(-Wall -Wextra)
if(QUELL_WERROR)
  add_compile_options(-Werror)
endif()

# clang checks TARN_NONBLOCKING functions at compile time (core/base/RealtimeSafe.h).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 20)
  add_compile_options(-Wfunction-effects)
endif()

# The numeric code fixes its order of single-precision operations: never let the
# compiler fuse a multiply and an add.
add_compile_options(-ffp-contract=off)

string(REPLACE "," ";" QUELL_SANITIZE_LIST "${QUELL_SANITIZE}")
if(QUELL_SANITIZE)
  # RealtimeSanitizer is clang's alone; say so before anything is compiled.
  if("realtime" IN_LIST QUELL_SANITIZE_LIST AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUELL_SANITIZE=${QUELL_SANITIZE} needs clang 20 or later "
                        "(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22); this "
                        "build's C++ compiler is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}.")
  endif()
  add_compile_options(-fsanitize=${QUELL_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${QUELL_SANITIZE})
endif()

# The fuzz build: every library carries libFuzzer's coverage instrumentation and the
# memory and undefined-behaviour checks; only the fuzz targets link libFuzzer itself.
if(QUELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR QUELL_SANITIZE)
    message(FATAL_ERROR "QUELL_FUZZ needs clang and no QUELL_SANITIZE (it sets its own)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  # libFuzzer's comparison hooks turn strcmp and memcmp from builtins into plain calls, which
  # the compile-time real-time check would flag; every other build runs that check.
  add_compile_options(-Wno-function-effects)
endif()

# Adds every directory below `dir` that has a CMakeLists.txt of its own, in name order,
# except those listed (relative to the source root) in QUELL_SKIP_DIRECTORIES.
function(quell_add_subdirectory_unless_skipped dir)
  file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${dir})
  if(NOT from_root IN_LIST QUELL_SKIP_DIRECTORIES AND EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

function(quell_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child})
      quell_add_subdirectory_unless_skipped(${dir}/${child})
    endif()
  endforeach()
endfunction()

# quell_add_gtest(name SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest executable, registered with ctest test by test.
find_package(GTest QUIET)
function(quell_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# pru_assemble(): PRU programs assembled at build time.
include(PruAssemble)
