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
# `cmake --install` copies installable bundles to the VST 3 directory chosen
# below (tarvik_vst3_install).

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

# Where bundles go is decided when installing, not when configuring, so that
# `cmake --install build --prefix P`, DESTDIR and the installing user's HOME
# all count:
#   - TARVIK_VST3_INSTALL_DIR set: that directory (a relative one lies under
#     the install prefix);
#   - else, with CMake's default prefix (not overridden by --prefix): the
#     installing user's ~/.vst3;
#   - else <prefix>/lib/vst3.
set(TARVIK_VST3_INSTALL_DIR "" CACHE STRING
    "Directory for installed VST 3 bundles (empty: ~/.vst3 with the default prefix, else <prefix>/lib/vst3)")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED TARVIK_DEFAULT_INSTALL_PREFIX AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(TARVIK_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "the prefix CMake chose itself")
endif()

# tarvik_vst3_install(<subdirectory of the VST 3 directory> <file(INSTALL) TYPE> <files...>)
function(tarvik_vst3_install subdir type)
  string(JOIN "\" \"" files ${ARGN})
  set(code [=[
set(_tarvik_vst3_dir "@TARVIK_VST3_INSTALL_DIR@")
if(_tarvik_vst3_dir STREQUAL "")
  if(NOT "@TARVIK_DEFAULT_INSTALL_PREFIX@" STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "@TARVIK_DEFAULT_INSTALL_PREFIX@"
     AND DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_tarvik_vst3_dir "$ENV{HOME}/.vst3")
  else()
    set(_tarvik_vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
  endif()
elseif(NOT IS_ABSOLUTE "${_tarvik_vst3_dir}")
  set(_tarvik_vst3_dir "${CMAKE_INSTALL_PREFIX}/${_tarvik_vst3_dir}")
endif()
file(INSTALL DESTINATION "${_tarvik_vst3_dir}/@subdir@" TYPE @type@ FILES "@files@")
]=])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}")
endfunction()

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
    tarvik_vst3_install("${B_NAME}.vst3/Contents/x86_64-linux" MODULE "$<TARGET_FILE:${target}>")
  endif()
endfunction()
