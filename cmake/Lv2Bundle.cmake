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

# Where installed LV2 bundles go (see tarvik_install_bundle): this directory
# when set (a relative one lies under the install prefix), else ~/.lv2 of the
# installing user with CMake's default prefix, else <prefix>/lib/lv2.
include(${CMAKE_CURRENT_LIST_DIR}/InstallBundle.cmake)
set(TARVIK_LV2_INSTALL_DIR "" CACHE STRING
    "Directory for installed LV2 bundles (empty: ~/.lv2 with the default prefix, else <prefix>/lib/lv2)")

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
    tarvik_install_bundle("${bundle_dir}" USER_DIR .lv2 SYSTEM_DIR lib/lv2 DIR "${TARVIK_LV2_INSTALL_DIR}"
                          REQUIRES manifest.ttl "${B_STEM}.ttl" "${B_STEM}-ui.ttl" "${B_STEM}-presets.ttl" "${B_STEM}.so"
                          TARGET ${target})
  endif()
endfunction()
