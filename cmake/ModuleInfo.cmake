# moduleinfo.json: the class list hosts read from an installed bundle without
# loading its module.
#
#   tarvik_moduleinfo(<bundle target> [VERSION <version>])
#
# After the module of <bundle target> (made by tarvik_vst3_bundle) is linked,
# runs `tarvik-host moduleinfo` on the built bundle and writes
#   <bundle>/Contents/Resources/moduleinfo.json
# so the file always describes the factory and its classes exactly as the
# module itself reports them, with the full class record when the factory
# offers one (the path is recorded in the target property TARVIK_MODULEINFO,
# the target that makes it, <bundle target>_moduleinfo, in
# TARVIK_MODULEINFO_TARGET). VERSION is the module version written into the
# file (default: the project's version). Building <bundle target> makes the
# file, and the bundle counts as complete only with it, so an install never
# copies the bundle without it.
#
# Builds that cannot run the module they build (cross compiling, the fuzzing
# build whose modules need the fuzzer runtime of their host) skip the file.

function(tarvik_moduleinfo target)
  cmake_parse_arguments(M "" "VERSION" "" ${ARGN})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tarvik_moduleinfo: no target ${target}")
  endif()
  get_target_property(bundle_dir ${target} TARVIK_BUNDLE_DIR)
  if(NOT bundle_dir)
    message(FATAL_ERROR "tarvik_moduleinfo: ${target} is not a bundle made by tarvik_vst3_bundle")
  endif()
  if(CMAKE_CROSSCOMPILING OR TARVIK_FUZZ)
    return()
  endif()
  if(NOT M_VERSION)
    set(M_VERSION "${PROJECT_VERSION}")
  endif()
  get_filename_component(bundle_name "${bundle_dir}" NAME)
  set(resources "${bundle_dir}/Contents/Resources")
  set_target_properties(${target} PROPERTIES TARVIK_MODULEINFO "${resources}/moduleinfo.json")

  # Made again whenever the module or the program that describes it changes
  # (a bundle whose module is unchanged still gets the description a newer
  # tarvik-host writes), as part of every full build.
  add_custom_command(OUTPUT "${resources}/moduleinfo.json"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources}"
    COMMAND tarvik-host moduleinfo "${bundle_dir}" --version "${M_VERSION}" -o "${resources}/moduleinfo.json"
    DEPENDS ${target}_module tarvik-host
    COMMENT "Describing ${bundle_name} in Contents/Resources/moduleinfo.json"
    VERBATIM)
  add_custom_target(${target}_moduleinfo DEPENDS "${resources}/moduleinfo.json")
  add_dependencies(${target} ${target}_moduleinfo)
  set_target_properties(${target} PROPERTIES TARVIK_MODULEINFO_TARGET ${target}_moduleinfo)
  set_property(TARGET ${target} APPEND PROPERTY TARVIK_BUNDLE_REQUIRES "Contents/Resources/moduleinfo.json")
endfunction()
