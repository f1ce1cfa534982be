# VST 3 bundles.
#
#   tarvik_vst3_bundle(<target> NAME "<Bundle Name>" [SOURCES ...] [DEPS ...] [NO_INSTALL])
#
# Builds ${CMAKE_BINARY_DIR}/<Bundle Name>.vst3/Contents/x86_64-linux/<Bundle Name>.so
# from SOURCES (the module's start-up unit that registers its product) and the
# packages in DEPS, together with the bridge's entry points. The module
#   - exports exactly ModuleEntry, ModuleExit and GetPluginFactory (hidden
#     visibility everywhere, plus a version script that makes the rest local),
#   - carries libstdc++ and libgcc inside itself, so that it loads into hosts
#     built against another C++ runtime (not in the sanitizer build, whose
#     runtimes must be shared with the host process),
#   - fails to link when any symbol is left undefined.
# <target> is the whole bundle: building it builds the module (the library
# target <target>_module) and everything else the bundle holds (see
# tarvik_moduleinfo), so a bundle built by its target is complete. The bundle
# directory is recorded in the property TARVIK_BUNDLE_DIR and the module file
# in TARVIK_BUNDLE_MODULE (of both targets), for tests that load it; the files
# a complete bundle must hold, relative to its directory, in
# TARVIK_BUNDLE_REQUIRES.
# `cmake --install` copies installable bundles, whole and only when complete,
# to the VST 3 directory chosen below (see tarvik_install_bundle).

file(WRITE ${CMAKE_BINARY_DIR}/tarvik-vst3-exports.map
"{
  global:
    ModuleEntry;
    ModuleExit;
    GetPluginFactory;
  local:
    *;
};
")

include(${CMAKE_CURRENT_LIST_DIR}/InstallBundle.cmake)

# Where installed VST 3 bundles go (see tarvik_install_bundle): this directory
# when set (a relative one lies under the install prefix), else ~/.vst3 of the
# installing user with CMake's default prefix, else <prefix>/lib/vst3.
set(TARVIK_VST3_INSTALL_DIR "" CACHE STRING
    "Directory for installed VST 3 bundles (empty: ~/.vst3 with the default prefix, else <prefix>/lib/vst3)")

function(tarvik_vst3_bundle target)
  cmake_parse_arguments(B "NO_INSTALL" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT B_NAME)
    message(FATAL_ERROR "tarvik_vst3_bundle(${target}): NAME is required")
  endif()
  set(bundle_dir "${CMAKE_BINARY_DIR}/${B_NAME}.vst3")
  set(module_dir "${bundle_dir}/Contents/x86_64-linux")

  set(module ${target}_module)
  add_library(${module} MODULE ${B_SOURCES})
  target_include_directories(${module} PRIVATE ${TARVIK_SOURCE_ROOT})
  target_link_libraries(${module} PRIVATE tarvik_plugin_cbridge_exports ${B_DEPS})
  set_target_properties(${module} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME "${B_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${module_dir}"
    LINK_DEPENDS "${CMAKE_BINARY_DIR}/tarvik-vst3-exports.map")
  target_link_options(${module} PRIVATE "LINKER:--version-script=${CMAKE_BINARY_DIR}/tarvik-vst3-exports.map")
  # Sanitizer runtimes of clang live in the executable, so a sanitized module
  # built by clang necessarily has undefined symbols.
  if(NOT (TARVIK_FUZZ OR (TARVIK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")))
    target_link_options(${module} PRIVATE "LINKER:--no-undefined")
  endif()
  if(NOT TARVIK_SANITIZE AND NOT TARVIK_FUZZ)
    target_link_options(${module} PRIVATE -static-libstdc++ -static-libgcc)
  endif()

  add_custom_target(${target} ALL DEPENDS ${module})
  foreach(t ${target} ${module})
    set_target_properties(${t} PROPERTIES
      TARVIK_BUNDLE_DIR "${bundle_dir}"
      TARVIK_BUNDLE_MODULE "${module_dir}/${B_NAME}.so")
  endforeach()
  set_target_properties(${target} PROPERTIES TARVIK_BUNDLE_REQUIRES "Contents/x86_64-linux/${B_NAME}.so")

  if(NOT B_NO_INSTALL)
    tarvik_install_bundle("${bundle_dir}" USER_DIR .vst3 SYSTEM_DIR lib/vst3 DIR "${TARVIK_VST3_INSTALL_DIR}"
                          REQUIRES "$<TARGET_PROPERTY:${target},TARVIK_BUNDLE_REQUIRES>" TARGET ${target})
  endif()
endfunction()
