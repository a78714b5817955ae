# Builds tests/kit/outside as a project of its own against the kit (WAY tree: the build
# tree's package; WAY installed: a copy installed with cmake --install) and runs it for a
# fifth of a second on the simulated board. Run with cmake -P.
function(step what)
  execute_process(${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(COPY ${OUTSIDE}/ DESTINATION ${WORK}/src)
set(find -DTarn_DIR=${QUELL_BUILD}/kit)
if(WAY STREQUAL "installed")
  step("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${QUELL_BUILD} --component tarn_kit
       --prefix ${WORK}/prefix)
  if(NOT EXISTS ${WORK}/prefix/lib/cmake/Tarn/TarnConfig.cmake)
    message(FATAL_ERROR "the installed copy has no TarnConfig.cmake")
  endif()
  set(find -DCMAKE_PREFIX_PATH=${WORK}/prefix)
endif()
step("configuring" COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR}
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
     -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${find})
step("building" COMMAND ${CMAKE_COMMAND} --build ${WORK}/build)
set(ENV{TARN_HOST_REGISTRY} ${WORK}/registry)
step("running" COMMAND ${WORK}/build/outside-effect --sim-seconds 0.2 --sim-output ${WORK}/out.wav
     WORKING_DIRECTORY ${WORK})
if(NOT out MATCHES "outside effect: 16 frames per block at 44100 Hz\n.*outside effect: ([0-9]+) blocks rendered\n")
  message(FATAL_ERROR "unexpected output:\n${out}")
endif()
# 0.2 s and the pipeline's two blocks of silence at the end: at least 551 blocks.
if(CMAKE_MATCH_1 LESS 551)
  message(FATAL_ERROR "only ${CMAKE_MATCH_1} blocks rendered")
endif()
if(NOT EXISTS ${WORK}/out.wav)
  message(FATAL_ERROR "no output file")
endif()
message(STATUS "${WAY}: ${CMAKE_MATCH_1} blocks")
