# Helpers of the kit's checks (cmake -P scripts): a step that must succeed, and an outside
# project copied to ${WORK}/src and built in ${WORK}/build with the tree's compilers.
function(step what)
  execute_process(${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Configures and builds `source` against the kit (`ARGN`: how to find it); `out` and `err`
# hold the build's output, `result` its status. With EXPECT_SUCCESS unset a failure is the
# caller's to judge.
function(configure_outside source)
  file(REMOVE_RECURSE ${WORK}/src ${WORK}/build)
  file(COPY ${source}/ DESTINATION ${WORK}/src)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR}
                  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                  -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
                  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result "${result}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(build_outside source)
  configure_outside(${source} ${ARGN})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring failed (${result}):\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result "${result}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  if(NOT result EQUAL 0 AND NOT ALLOW_BUILD_FAILURE)
    message(FATAL_ERROR "building failed (${result}):\n${out}\n${err}")
  endif()
endfunction()
