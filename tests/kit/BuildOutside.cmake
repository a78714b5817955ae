# Builds tests/kit/outside as a project of its own against the kit (WAY tree: the build
# tree's package; WAY installed: a copy installed with cmake --install), runs it for a fifth
# of a second on the simulated board, renders the board's output once more with its offline
# renderer and runs its unit test, then renders the same with its Faust effect. Run with
# cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/OutsideProject.cmake)

set(find -DTarn_DIR=${QUELL_BUILD}/kit)
file(REMOVE_RECURSE ${WORK})
if(WAY STREQUAL "installed")
  step("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${QUELL_BUILD} --component tarn_kit
       --prefix ${WORK}/prefix)
  if(NOT EXISTS ${WORK}/prefix/lib/cmake/Tarn/TarnConfig.cmake)
    message(FATAL_ERROR "the installed copy has no TarnConfig.cmake")
  endif()
  set(find -DCMAKE_PREFIX_PATH=${WORK}/prefix)
endif()
build_outside(${OUTSIDE} ${find})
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
set(blocks ${CMAKE_MATCH_1})

# The board's output through the offline renderer: the effect's own messages, then the
# renderer's summary under its own name.
step("rendering" COMMAND ${WORK}/build/outside-effect-render --block 32 ${WORK}/out.wav
     ${WORK}/rendered.wav)
set(summary "outside-effect-render: ${WORK}/out.wav -> ${WORK}/rendered.wav\n  frames ([0-9]+) ")
if(NOT out MATCHES "^outside effect: 32 frames per block at 44100 Hz\noutside effect: [0-9]+ blocks rendered\n${summary}")
  message(FATAL_ERROR "unexpected renderer output:\n${out}")
endif()
if(NOT EXISTS ${WORK}/rendered.wav)
  message(FATAL_ERROR "the renderer wrote no file")
endif()

step("the unit test" COMMAND ${WORK}/build/outside-effect-test)
if(NOT out MATCHES "outside effect: 3 blocks rendered\noutside effect test: passed\n$")
  message(FATAL_ERROR "unexpected test output:\n${out}")
endif()
# The Faust effect (the kit's architecture and Tarn::faust) through its renderer.
step("the Faust effect" COMMAND ${WORK}/build/outside-faust-render --knob 0=0.5 ${WORK}/out.wav
     ${WORK}/faust.wav)
if(NOT out MATCHES "^outside-faust-render: ${WORK}/out.wav -> ${WORK}/faust.wav\n")
  message(FATAL_ERROR "unexpected Faust renderer output:\n${out}")
endif()
message(STATUS "${WAY}: ${blocks} blocks on the board, rendered offline, unit test passed")
