# The kit's refusals, each an outside project built against the build tree's kit (CASE):
#   internal-header  an effect that includes a runtime header fails to compile: the kit gives
#                    the effect's API alone
#   blocking-render  with clang, a TARN_NONBLOCKING render that calls malloc builds with the
#                    compiler's -Wfunction-effects warning naming the call
#   sanitizer-gcc    a sanitizer kit (and quell's own sanitizer build) configured with gcc
#                    stops at configure time, saying which compiler it needs
# Run with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/OutsideProject.cmake)
file(REMOVE_RECURSE ${WORK})
set(ALLOW_BUILD_FAILURE ON)

if(CASE STREQUAL "internal-header")
  build_outside(${KIT_TESTS}/internal-header -DTarn_DIR=${QUELL_BUILD}/kit)
  if(result EQUAL 0)
    message(FATAL_ERROR "an effect including RTAudio.h built against the kit")
  endif()
  if(NOT out MATCHES "'RTAudio.h' file not found|RTAudio.h: No such file or directory")
    message(FATAL_ERROR "the build failed for another reason:\n${out}\n${err}")
  endif()
elseif(CASE STREQUAL "blocking-render")
  build_outside(${KIT_TESTS}/blocking-render -DTarn_DIR=${QUELL_BUILD}/kit)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building failed (${result}):\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "effect.c:18:[0-9]+: warning: function with 'nonblocking' attribute must not call non-'nonblocking' function 'malloc' \\[-Wfunction-effects\\]")
    message(FATAL_ERROR "no -Wfunction-effects warning for malloc in render:\n${out}\n${err}")
  endif()
elseif(CASE STREQUAL "sanitizer-gcc")
  # The kit of a RealtimeSanitizer build made by clang, the tree's own archives behind it.
  set(TARN_KIT_SANITIZE realtime)
  set(TARN_KIT_COMPILER_ID Clang)
  set(TARN_KIT_COMPILER_VERSION 22.1.0)
  set(TARN_KIT_TARGET host)
  set(TARN_KIT_INCLUDE_DIRS ${QUELL_BUILD}/kit/include)
  set(TARN_KIT_LIB_DIR ${QUELL_BUILD}/kit)
  configure_file(${QUELL_SOURCE}/cmake/TarnConfig.cmake.in ${WORK}/kit/TarnConfig.cmake @ONLY)
  file(COPY ${QUELL_SOURCE}/cmake/TarnProgram.cmake DESTINATION ${WORK}/kit)
  set(C_COMPILER gcc)
  set(CXX_COMPILER g++)
  configure_outside(${KIT_TESTS}/outside -DTarn_DIR=${WORK}/kit)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  if(result EQUAL 0 OR NOT said MATCHES "This Tarn kit is a sanitizer build \\(-fsanitize=realtime\\) made with Clang 22.1.0; a project that uses it needs Clang too \\(for example -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang\\+\\+-22\\), but its C\\+\\+ compiler is GNU [0-9.]+\\.")
    message(FATAL_ERROR "configuring with gcc against a sanitizer kit (${result}):\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${QUELL_SOURCE} -B ${WORK}/quell -G ${GENERATOR}
                  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DQUELL_SANITIZE=realtime
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  if(result EQUAL 0 OR NOT said MATCHES "QUELL_SANITIZE=realtime needs clang 20 or later \\(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang\\+\\+-22\\); this build's C\\+\\+ compiler is GNU [0-9.]+\\.")
    message(FATAL_ERROR "configuring quell with gcc and RealtimeSanitizer (${result}):\n${out}\n${err}")
  endif()
else()
  message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
message(STATUS "${CASE}: as expected")
