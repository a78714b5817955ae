# pru_assemble(NAME SOURCE file.s [INCLUDE_DIRS dir ...] [IMAGE out.bin] [EMBED_SYMBOL PRUcode]
#              [PAD_TO bytes])
#
# Assembles SOURCE with pruasm at build time into a raw image of 32-bit little-endian
# instruction words (IMAGE, default NAME.bin in the current binary directory). A target
# NAME_image builds it; its path is in that target's property PRU_IMAGE. The build log shows
# the program's size. PAD_TO fills the image (and the array) with HALT up to that many bytes,
# for a loader that always copies a fixed size.
#
# With EMBED_SYMBOL, NAME also becomes a static library whose generated source defines
# `const uint32_t SYMBOL[]` and `const size_t SYMBOLBytes`, declared in the generated header
# "SYMBOL.h" on the library's public include path.
function(pru_assemble name)
  cmake_parse_arguments(P "" "SOURCE;IMAGE;EMBED_SYMBOL;PAD_TO" "INCLUDE_DIRS" ${ARGN})
  if(NOT P_SOURCE)
    message(FATAL_ERROR "pru_assemble(${name}): SOURCE is required")
  endif()
  get_filename_component(source ${P_SOURCE} ABSOLUTE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  if(P_IMAGE)
    get_filename_component(image ${P_IMAGE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  endif()
  set(depfile ${out_dir}/${name}.d)
  set(args --size -o ${image} --depfile ${depfile})
  if(P_PAD_TO)
    list(APPEND args --pad-to ${P_PAD_TO})
  endif()
  foreach(dir IN LISTS P_INCLUDE_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND args -I ${dir})
  endforeach()
  set(outputs ${image})
  if(P_EMBED_SYMBOL)
    set(embed_source ${out_dir}/${P_EMBED_SYMBOL}.cpp)
    set(embed_header ${out_dir}/${P_EMBED_SYMBOL}.h)
    list(APPEND args --symbol ${P_EMBED_SYMBOL} --embed ${embed_source} --embed-header ${embed_header})
    list(APPEND outputs ${embed_source} ${embed_header})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    # The target name (not its file) lets a cross build run pruasm under the emulator.
    COMMAND pruasm ${args} ${source}
    DEPENDS pruasm ${source}
    DEPFILE ${depfile}
    COMMENT "Assembling PRU program ${P_SOURCE}"
    VERBATIM)
  add_custom_target(${name}_image DEPENDS ${image})
  set_target_properties(${name}_image PROPERTIES PRU_IMAGE ${image})
  if(P_EMBED_SYMBOL)
    add_library(${name} STATIC ${embed_source} ${embed_header})
    target_include_directories(${name} PUBLIC ${out_dir})
  endif()
endfunction()
