# LV2 bundles.
#
#   tarvik_lv2_bundle(<target> NAME "<Bundle Name>" STEM <stem> [SOURCES ...] [DEPS ...] [NO_INSTALL])
#
# Builds ${CMAKE_BINARY_DIR}/<Bundle Name>.lv2/<stem>.so from SOURCES (the
# module's start-up unit that registers its product) and the packages in DEPS,
# together with the LV2 bridge's entry points, and writes the bundle's Turtle
# beside it with a build-time tool made of the same start-up unit and
# packages, so that the description is the registered classes' own. The
# module, like a VST 3 module,
#   - exports exactly lv2_descriptor and lv2ui_descriptor (hidden visibility
#     everywhere, plus a version script that makes the rest local),
#   - carries libstdc++ and libgcc inside itself (not in the sanitizer build),
#   - fails to link when any symbol is left undefined.
# The bundle directory is recorded in the target property TARVIK_BUNDLE_DIR.
# `cmake --install` copies the bundle to the LV2 directory chosen below.
include_guard(GLOBAL)

file(WRITE ${CMAKE_BINARY_DIR}/tarvik-lv2-exports.map
"{
  global:
    lv2_descriptor;
    lv2ui_descriptor;
  local:
    *;
};
")

# Where bundles go is decided when installing, as for the VST 3 bundles:
#   - TARVIK_LV2_INSTALL_DIR set: that directory (a relative one lies under
#     the install prefix);
#   - else, with CMake's default prefix (not overridden by --prefix): the
#     installing user's ~/.lv2;
#   - else <prefix>/lib/lv2.
set(TARVIK_LV2_INSTALL_DIR "" CACHE STRING
    "Directory for installed LV2 bundles (empty: ~/.lv2 with the default prefix, else <prefix>/lib/lv2)")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED TARVIK_DEFAULT_INSTALL_PREFIX AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(TARVIK_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "the prefix CMake chose itself")
endif()

# tarvik_lv2_install(<bundle directory>)
function(tarvik_lv2_install bundle_dir)
  set(code [=[
set(_tarvik_lv2_dir "@TARVIK_LV2_INSTALL_DIR@")
if(_tarvik_lv2_dir STREQUAL "")
  if(NOT "@TARVIK_DEFAULT_INSTALL_PREFIX@" STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "@TARVIK_DEFAULT_INSTALL_PREFIX@"
     AND DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_tarvik_lv2_dir "$ENV{HOME}/.lv2")
  else()
    set(_tarvik_lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
  endif()
elseif(NOT IS_ABSOLUTE "${_tarvik_lv2_dir}")
  set(_tarvik_lv2_dir "${CMAKE_INSTALL_PREFIX}/${_tarvik_lv2_dir}")
endif()
file(INSTALL DESTINATION "${_tarvik_lv2_dir}" TYPE DIRECTORY FILES "@bundle_dir@")
]=])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}")
endfunction()

function(tarvik_lv2_bundle target)
  cmake_parse_arguments(B "NO_INSTALL" "NAME;STEM" "SOURCES;DEPS" ${ARGN})
  if(NOT B_NAME OR NOT B_STEM)
    message(FATAL_ERROR "tarvik_lv2_bundle(${target}): NAME and STEM are required")
  endif()
  set(bundle_dir "${CMAKE_BINARY_DIR}/${B_NAME}.lv2")

  add_library(${target} MODULE ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${TARVIK_SOURCE_ROOT})
  target_link_libraries(${target} PRIVATE tarvik_lv2_exports ${B_DEPS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME "${B_STEM}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle_dir}"
    TARVIK_BUNDLE_DIR "${bundle_dir}"
    LINK_DEPENDS "${CMAKE_BINARY_DIR}/tarvik-lv2-exports.map")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${CMAKE_BINARY_DIR}/tarvik-lv2-exports.map")
  if(NOT (TARVIK_FUZZ OR (TARVIK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  if(NOT TARVIK_SANITIZE AND NOT TARVIK_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()

  # The Turtle, from the same registration.
  add_executable(${target}_describe ${B_SOURCES})
  target_include_directories(${target}_describe PRIVATE ${TARVIK_SOURCE_ROOT})
  target_link_libraries(${target}_describe PRIVATE tarvik_lv2_describe ${B_DEPS})
  add_custom_command(OUTPUT "${bundle_dir}/manifest.ttl"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle_dir}"
    COMMAND $<TARGET_FILE:${target}_describe> "${bundle_dir}" "${B_STEM}.so"
    DEPENDS ${target}_describe
    COMMENT "Describing the LV2 bundle ${B_NAME}.lv2"
    VERBATIM)
  add_custom_target(${target}_turtle ALL DEPENDS "${bundle_dir}/manifest.ttl")
  add_dependencies(${target} ${target}_turtle)

  if(NOT B_NO_INSTALL)
    tarvik_lv2_install("${bundle_dir}")
  endif()
endfunction()
