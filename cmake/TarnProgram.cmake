# tarn_add_program(NAME SOURCES file ... [LIBS lib ...])
#
# Builds the program NAME from an effect's sources (the three callbacks `setup`, `render`
# and `cleanup`, in C or C++) linked with the Tarn runtime and its program entry, which
# takes the runtime's command line; in the host build the program also links the simulated
# board it runs on, whose --sim-* options join that command line. LIBS are libraries that
# hold (more of) the effect; SOURCES may then be left out.
#
# Where the offline renderer is available (the host, with libsndfile) it also builds
# NAME-render, the same effect over a WAV file without the board:
# `NAME-render [--block N] [--knob K=V[@T:W]] INPUT.wav OUTPUT.wav`. The SOURCES become the
# object library NAME-effect, which an effect's unit test links with the effect harness
# (Tarn::testing).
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
  _tarn_link_sets()

  # The effect's sources are compiled once, for the program and its renderer, against the
  # effect's API alone.
  set(effect ${TARN_LIBS})
  if(TARN_SOURCES)
    add_library(${name}-effect OBJECT ${TARN_SOURCES})
    target_link_libraries(${name}-effect PUBLIC ${_tarn_api} ${TARN_LIBS})
    set(effect ${name}-effect)
  endif()

  # The runtime calls the effect's callbacks: an effect in a library comes after it.
  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${_tarn_program} ${effect})

  if(_tarn_render)
    set(name_source ${CMAKE_CURRENT_BINARY_DIR}/${name}-render-name.cpp)
    file(CONFIGURE OUTPUT ${name_source}
         CONTENT "extern \"C\" const char tarn_render_program_name[] = \"${name}-render\";\n")
    add_executable(${name}-render ${name_source})
    target_link_libraries(${name}-render PRIVATE ${_tarn_render} ${effect})
  endif()
endfunction()

# tarn_add_faust_program(NAME DSP file.dsp [SOURCES file ...] [LIBS lib ...])
#
# A program (and its NAME-render) whose effect is the Faust DSP in file.dsp: at build time the
# faust compiler (Debian's faust package) turns it into a C++ class with Tarn's architecture,
# and the Faust effect's callbacks run it over the board's two audio inputs and outputs. Its
# controls follow the board by metadata: [analog:N] on a slider or number entry reads analog
# input N (min + input x (max - min), before each block's compute; controls without it take
# the analog inputs no control names, 0, 1, ... in order), [digital:N] on a button or
# checkbox reads digital line N, [analog:N] on a bargraph writes analog output N. SOURCES and
# LIBS join the program as in tarn_add_program.
set(_TARN_PROGRAM_DIR ${CMAKE_CURRENT_LIST_DIR})
function(tarn_add_faust_program name)
  cmake_parse_arguments(TARN "" "DSP" "SOURCES;LIBS" ${ARGN})
  if(NOT TARN_DSP)
    message(FATAL_ERROR "tarn_add_faust_program(${name}): no DSP file")
  endif()
  find_program(TARN_FAUST_COMPILER faust)
  if(NOT TARN_FAUST_COMPILER)
    message(FATAL_ERROR "tarn_add_faust_program(${name}) needs the faust compiler (Debian: "
                        "apt-get install faust)")
  endif()
  # The architecture sits beside this file in the kit, in tools/faust in the tree.
  set(architecture ${_TARN_PROGRAM_DIR}/tarn-faust-architecture.cpp)
  if(NOT EXISTS ${architecture})
    set(architecture ${_TARN_PROGRAM_DIR}/../tools/faust/tarn-faust-architecture.cpp)
  endif()
  get_filename_component(dsp ${TARN_DSP} ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${name}" class)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}-faust.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${TARN_FAUST_COMPILER} -a ${architecture} -cn ${class}_dsp -o ${generated} ${dsp}
    DEPENDS ${dsp} ${architecture}
    COMMENT "Compiling ${TARN_DSP} with faust"
    VERBATIM)
  if(TARGET Tarn::faust)
    set(faust Tarn::faust)
  else()
    set(faust tarn_faust)
  endif()
  tarn_add_program(${name} SOURCES ${generated} ${TARN_SOURCES} LIBS ${faust} ${TARN_LIBS})
  # faust's code is not ours to warn about.
  set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS -w)
endfunction()

# What an effect, its program and its renderer link: the kit's imported targets outside the
# tree, the runtime's own targets inside it.
macro(_tarn_link_sets)
  if(TARGET Tarn::program)
    set(_tarn_api Tarn::api)
    set(_tarn_program Tarn::program)
    set(_tarn_render "")
    if(TARGET Tarn::render)
      set(_tarn_render Tarn::render)
    endif()
  else()
    set(_tarn_api tarn_api)
    set(_tarn_program tarn_main tarn)
    # The program entry's hooks: the simulated board in the host build, none on the board.
    if(QUELL_TARGET STREQUAL "host")
      list(APPEND _tarn_program sim_board)
    else()
      list(APPEND _tarn_program tarn_no_board)
    endif()
    set(_tarn_render "")
    if(TARGET tarn_render_main)
      set(_tarn_render tarn_render_main tarn_render tarn_effect_harness tarn)
    endif()
  endif()
endmacro()
