# tarn_add_program(NAME SOURCES file ... [LIBS lib ...])
#
# Builds the program NAME from an effect's sources (the three callbacks `setup`, `render`
# and `cleanup`, in C or C++) linked with the Tarn runtime and its program entry, which
# takes the runtime's command line; in the host build the program also links the simulated
# board it runs on, whose --sim-* options join that command line. LIBS are libraries that
# hold (more of) the effect; SOURCES may then be left out.
#
# It works in the project's own tree (the runtime's targets) and in a project of its own
# after find_package(Tarn), from the build tree or from an installed copy (Tarn::program):
#
#     find_package(Tarn REQUIRED)
#     tarn_add_program(my-effect SOURCES render.c)
function(tarn_add_program name)
  cmake_parse_arguments(TARN "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARN_SOURCES AND NOT TARN_LIBS)
    message(FATAL_ERROR "tarn_add_program(${name}): no SOURCES")
  endif()
  add_executable(${name} ${TARN_SOURCES})
  # The runtime calls the effect's callbacks: an effect in a library comes after it.
  if(TARGET Tarn::program)
    target_link_libraries(${name} PRIVATE Tarn::program ${TARN_LIBS})
  else()
    target_link_libraries(${name} PRIVATE tarn_main tarn ${TARN_LIBS})
    # The program entry's hooks: the simulated board in the host build, none on the board.
    if(QUELL_TARGET STREQUAL "host")
      target_link_libraries(${name} PRIVATE sim_board)
    else()
      target_link_libraries(${name} PRIVATE tarn_no_board)
    endif()
  endif()
endfunction()
