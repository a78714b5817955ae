# Checks that the relocatable object holds the compressor and takes the exponential from
# whoever links it: cmake -DNM=... -DOBJECT=... -P check_squeezer_symbols.cmake
execute_process(COMMAND ${NM} ${OBJECT} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJECT}")
endif()
if(NOT symbols MATCHES "U expf_neon_hfp\n")
  message(FATAL_ERROR "expf_neon_hfp is not undefined in ${OBJECT}:\n${symbols}")
endif()
foreach(name make_feedback_compressor feedback_compressor_tick_n feedback_compressor_destructor
             feedback_compressor_update_parameters feedback_compressor_set_threshold
             feedback_compressor_set_ratio feedback_compressor_set_attack
             feedback_compressor_set_release feedback_compressor_set_out_gain
             feedback_compressor_set_mix feedback_compressor_set_knee
             feedback_compressor_set_transfer_function feedback_compressor_set_bypass)
  if(NOT symbols MATCHES "T ${name}\n")
    message(FATAL_ERROR "${name} is not defined in ${OBJECT}")
  endif()
endforeach()
foreach(name expf_c expf_neon_sfp render setup make_knob)
  if(symbols MATCHES " [A-TV-Z] ${name}\n")
    message(FATAL_ERROR "${OBJECT} holds more than the compressor: ${name}")
  endif()
endforeach()
