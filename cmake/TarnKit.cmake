# The effect author's kit as a package: find_package(Tarn) in a project outside this tree
# gives tarn_add_program() and the imported library Tarn::program, either from this build
# tree (Tarn_DIR=<build>/kit) or from an installed copy (cmake --install <build>
# --component tarn_kit --prefix <prefix>, then CMAKE_PREFIX_PATH=<prefix>).
#
# Tarn::program is one static archive, libtarn_program.a, that holds the program entry, the
# runtime and, on the host, the simulated board with everything they link from this
# project; Tarn::render (libtarn_render.a) holds the offline renderer's entry and block loop
# with the runtime, Tarn::testing (libtarn_testing.a) the effect harness with the runtime.
# The system libraries they need are recorded in the package's configuration. Tarn::api is
# the effect's headers and compile options; Tarn::faust (libtarn_faust.a) the callbacks of
# effects written in Faust.
# Included at the end of the top-level CMakeLists.txt, once every target exists.

set(TARN_KIT_DIR ${PROJECT_BINARY_DIR}/kit)

# Walks the link dependencies of `item`: this project's static and object libraries go to
# the archive, everything else (system libraries, flags) to the package's link line.
function(_tarn_kit_walk kit item)
  if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
    set(item "${CMAKE_MATCH_1}")
  endif()
  if(item MATCHES "^\\$<" OR item STREQUAL "")
    return()
  endif()
  get_property(seen GLOBAL PROPERTY _TARN_KIT_${kit}_SEEN)
  if(item IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_SEEN "${item}")
  if(NOT TARGET ${item})
    # A pkg-config target of another directory's scope: the module's libraries, found
    # again here (the module is the target's name in lower case).
    if(item MATCHES "^PkgConfig::(.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" module)
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(_tarn_kit_${module} REQUIRED QUIET ${module})
      set(item "${_tarn_kit_${module}_LINK_LIBRARIES}")
    endif()
    set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_SYSTEM "${item}")
    return()
  endif()
  get_target_property(imported ${item} IMPORTED)
  get_target_property(type ${item} TYPE)
  if(imported)
    if(item STREQUAL "Threads::Threads")
      set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_SYSTEM "-pthread")
      return()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
  else()
    if(type STREQUAL "STATIC_LIBRARY")
      set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_ARCHIVES "$<TARGET_FILE:${item}>")
    elseif(type STREQUAL "OBJECT_LIBRARY")
      set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_OBJECTS "$<TARGET_OBJECTS:${item}>")
    endif()
    set_property(GLOBAL APPEND PROPERTY _TARN_KIT_${kit}_TARGETS ${item})
    get_target_property(links ${item} LINK_LIBRARIES)
  endif()
  if(links)
    foreach(link IN LISTS links)
      _tarn_kit_walk(${kit} "${link}")
    endforeach()
  endif()
endfunction()

# One archive, lib<kit>.a, of `roots` and every library of this project they link; sets
# <kit>_system (what a program needs besides it) in the caller's scope.
function(_tarn_kit_archive kit roots)
  foreach(root IN LISTS roots)
    _tarn_kit_walk(${kit} ${root})
  endforeach()
  get_property(archives GLOBAL PROPERTY _TARN_KIT_${kit}_ARCHIVES)
  get_property(objects GLOBAL PROPERTY _TARN_KIT_${kit}_OBJECTS)
  get_property(targets GLOBAL PROPERTY _TARN_KIT_${kit}_TARGETS)
  get_property(system GLOBAL PROPERTY _TARN_KIT_${kit}_SYSTEM)
  set(archive ${TARN_KIT_DIR}/lib${kit}.a)

  # One archive from all the others, with ar's MRI script: ld then finds every member in
  # one place and the order of the project's libraries no longer matters.
  set(script "create ${archive}\n")
  foreach(a IN LISTS archives)
    string(APPEND script "addlib ${a}\n")
  endforeach()
  string(APPEND script "$<$<BOOL:${objects}>:addmod $<JOIN:${objects}, >>\nsave\nend\n")
  file(GENERATE OUTPUT ${TARN_KIT_DIR}/${kit}.mri CONTENT "${script}")
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${CMAKE_AR} -M < ${TARN_KIT_DIR}/${kit}.mri
    DEPENDS ${targets} ${TARN_KIT_DIR}/${kit}.mri
    COMMENT "Collecting ${roots} into lib${kit}.a"
    VERBATIM)
  add_custom_target(${kit}_kit ALL DEPENDS ${archive})
  add_dependencies(tarn_kit ${kit}_kit)
  install(FILES ${archive} DESTINATION lib COMPONENT tarn_kit)
  set(${kit}_system "${system}" PARENT_SCOPE)
endfunction()

function(_tarn_kit_make)
  add_custom_target(tarn_kit ALL)
  # The program: its entry, the runtime and, on the host, the simulated board.
  set(roots tarn_main tarn)
  if(TARGET sim_board)
    list(APPEND roots sim_board)
  endif()
  _tarn_kit_archive(tarn_program "${roots}")
  set(TARN_KIT_LINK "${tarn_program_system}")
  # The offline renderer's entry and block loop, with the runtime for the effect's calls.
  set(TARN_KIT_RENDER "")
  if(TARGET tarn_render_main)
    _tarn_kit_archive(tarn_render "tarn_render_main;tarn_render;tarn")
    set(TARN_KIT_RENDER ON)
    set(TARN_KIT_RENDER_LINK "${tarn_render_system}")
  endif()
  # The callbacks of effects written in Faust.
  set(TARN_KIT_FAUST "")
  if(TARGET tarn_faust)
    _tarn_kit_archive(tarn_faust "tarn_faust")
    set(TARN_KIT_FAUST ON)
    set(TARN_KIT_FAUST_LINK "${tarn_faust_system}")
  endif()
  # The effect harness for an effect's unit tests.
  _tarn_kit_archive(tarn_testing "tarn_effect_harness;tarn")
  set(TARN_KIT_TESTING_LINK "${tarn_testing_system}")

  # What a program built against the archives needs besides them.
  set(TARN_KIT_COMPILE_OPTIONS "")
  set(TARN_KIT_LINK_OPTIONS "")
  if(QUELL_SANITIZE)
    set(TARN_KIT_COMPILE_OPTIONS "-fsanitize=${QUELL_SANITIZE};-fno-omit-frame-pointer")
    set(TARN_KIT_LINK_OPTIONS "-fsanitize=${QUELL_SANITIZE}")
  endif()
  set(TARN_KIT_SANITIZE "${QUELL_SANITIZE}")
  set(TARN_KIT_COMPILER_ID "${CMAKE_CXX_COMPILER_ID}")
  set(TARN_KIT_COMPILER_VERSION "${CMAKE_CXX_COMPILER_VERSION}")
  set(TARN_KIT_TARGET "${QUELL_TARGET}")

  # The effect's API, the only headers the kit gives: api/, the two base headers it includes
  # (the real-time marks and the ring), the effect harness and, on the host, the real-time
  # layer's own names (<native/*.h>, <rtdk.h>; on the board the system's). The build tree's
  # package takes them from a copy in kit/include, so that an effect outside the tree sees
  # no other header.
  file(GLOB api_headers ${PROJECT_SOURCE_DIR}/api/*.h)
  list(APPEND api_headers ${PROJECT_SOURCE_DIR}/core/base/RealtimeSafe.h
                          ${PROJECT_SOURCE_DIR}/core/base/SpscRing.h
                          ${PROJECT_SOURCE_DIR}/tools/effect-harness/EffectHarness.h)
  set(faust_files "")
  if(TARGET tarn_faust)
    list(APPEND api_headers ${PROJECT_SOURCE_DIR}/tools/faust/TarnFaust.h)
    set(faust_files ${PROJECT_SOURCE_DIR}/tools/faust/tarn-faust-architecture.cpp)
  endif()
  set(native_headers "")
  if(TARGET tarn_platform)
    list(APPEND api_headers ${PROJECT_SOURCE_DIR}/platform/xenomai/rtdk.h)
    file(GLOB native_headers ${PROJECT_SOURCE_DIR}/platform/xenomai/native/*.h)
  endif()
  file(REMOVE_RECURSE ${TARN_KIT_DIR}/include)
  file(COPY ${api_headers} DESTINATION ${TARN_KIT_DIR}/include)
  if(native_headers)
    file(COPY ${native_headers} DESTINATION ${TARN_KIT_DIR}/include/native)
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${api_headers} ${native_headers})
  set(TARN_KIT_INCLUDE_DIRS "${TARN_KIT_DIR}/include")
  set(TARN_KIT_LIB_DIR "${TARN_KIT_DIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/TarnConfig.cmake.in ${TARN_KIT_DIR}/TarnConfig.cmake @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/TarnProgram.cmake ${TARN_KIT_DIR}/TarnProgram.cmake COPYONLY)
  if(faust_files)
    configure_file(${faust_files} ${TARN_KIT_DIR}/tarn-faust-architecture.cpp COPYONLY)
  endif()

  # The installed package: headers under include/tarn, the archives under lib, paths
  # relative to the package's own place.
  set(TARN_KIT_INCLUDE_DIRS "\${_tarn_prefix}/include/tarn")
  set(TARN_KIT_LIB_DIR "\${_tarn_prefix}/lib")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/TarnConfig.cmake.in ${TARN_KIT_DIR}/install/TarnConfig.cmake @ONLY)
  install(FILES ${TARN_KIT_DIR}/install/TarnConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/TarnProgram.cmake
                ${faust_files}
          DESTINATION lib/cmake/Tarn COMPONENT tarn_kit)
  install(FILES ${api_headers} DESTINATION include/tarn COMPONENT tarn_kit)
  if(native_headers)
    install(FILES ${native_headers} DESTINATION include/tarn/native COMPONENT tarn_kit)
  endif()
endfunction()

_tarn_kit_make()
