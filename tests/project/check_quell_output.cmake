# Runs quell (under EMULATOR, a comma-separated command, when set) on the simulated board over
# INPUT at PERIOD frames per block with every codec gain at 0 dB, in a real-time registry of its
# own, and checks that it exits 0 and that its output file's SHA-256 is SHA256. Run with cmake -P.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/registry)
set(ENV{TARN_HOST_REGISTRY} ${WORK}/registry)
string(REPLACE "," ";" emulator "${EMULATOR}")
set(output ${WORK}/out.wav)
execute_process(
  COMMAND ${emulator} ${QUELL} -p ${PERIOD} --pga-gain-left 0 --pga-gain-right 0 --adc-level 0
          --dac-level 0 --sim-input ${INPUT} --sim-output ${output}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quell exited with ${status}:\n${out}${err}")
endif()
file(SHA256 ${output} actual)
if(NOT actual STREQUAL SHA256)
  message(FATAL_ERROR "${output} has SHA-256 ${actual}, expected ${SHA256}:\n${out}${err}")
endif()
