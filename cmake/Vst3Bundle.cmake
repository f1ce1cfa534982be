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
# The bundle directory is recorded in the target property TARVIK_BUNDLE_DIR and
# the module file in TARVIK_BUNDLE_MODULE, for tests that load it.
# `cmake --install` copies installable bundles to TARVIK_VST3_INSTALL_DIR
# (default: ~/.vst3 with the default prefix, else <prefix>/lib/vst3).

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

if(NOT DEFINED TARVIK_VST3_INSTALL_DIR)
  # The default prefix means "for this user"; any other prefix is a system install.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local" AND DEFINED ENV{HOME})
    set(TARVIK_VST3_INSTALL_DIR "$ENV{HOME}/.vst3")
  else()
    set(TARVIK_VST3_INSTALL_DIR "${CMAKE_INSTALL_PREFIX}/lib/vst3")
  endif()
endif()

function(tarvik_vst3_bundle target)
  cmake_parse_arguments(B "NO_INSTALL" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT B_NAME)
    message(FATAL_ERROR "tarvik_vst3_bundle(${target}): NAME is required")
  endif()
  set(bundle_dir "${CMAKE_BINARY_DIR}/${B_NAME}.vst3")
  set(module_dir "${bundle_dir}/Contents/x86_64-linux")

  add_library(${target} MODULE ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${TARVIK_SOURCE_ROOT})
  target_link_libraries(${target} PRIVATE tarvik_plugin_cbridge_exports ${B_DEPS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME "${B_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${module_dir}"
    TARVIK_BUNDLE_DIR "${bundle_dir}"
    TARVIK_BUNDLE_MODULE "${module_dir}/${B_NAME}.so"
    LINK_DEPENDS "${CMAKE_BINARY_DIR}/tarvik-vst3-exports.map")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${CMAKE_BINARY_DIR}/tarvik-vst3-exports.map")
  # Sanitizer runtimes of clang live in the executable, so a sanitized module
  # built by clang necessarily has undefined symbols.
  if(NOT (TARVIK_FUZZ OR (TARVIK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  if(NOT TARVIK_SANITIZE AND NOT TARVIK_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()

  if(NOT B_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION "${TARVIK_VST3_INSTALL_DIR}/${B_NAME}.vst3/Contents/x86_64-linux")
  endif()
endfunction()
