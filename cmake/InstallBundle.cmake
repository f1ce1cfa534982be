# Installing plug-in bundles (a directory such as "Name.vst3" or "Name.lv2"
# with everything a host loads from it).
#
#   tarvik_install_bundle(<bundle dir>
#                         USER_DIR <directory under the installing user's HOME>
#                         SYSTEM_DIR <directory under the install prefix>
#                         [DIR <directory>]
#                         [REQUIRES <file relative to the bundle>...]
#                         [TARGET <target that builds the bundle>])
#
# `cmake --install` copies the whole bundle directory as built. Where it goes
# is decided when installing, not when configuring, so that
# `cmake --install build --prefix P`, DESTDIR and the installing user's HOME
# all count:
#   - DIR given and not empty: that directory (a relative one lies under the
#     install prefix);
#   - else, with CMake's default prefix (not overridden by --prefix): the
#     installing user's HOME/<USER_DIR>;
#   - else <prefix>/<SYSTEM_DIR>.
# DESTDIR is put in front of the directory, as for every installed file.
#
# A host must never find half a bundle. Before anything is copied, every
# REQUIRES file must be present in the built bundle; a missing one stops the
# install with a message that names it and the target to build, and nothing
# is written. The bundle is then copied into a hidden staging directory beside
# the destination and renamed into place, so a failed copy (a full disk)
# leaves the bundle installed before, if any, untouched. REQUIRES may hold
# generator expressions, such as $<TARGET_PROPERTY:tgt,PROPERTY> of a list.
#
# The installed files are recorded in install_manifest.txt.

include_guard(GLOBAL)

# The prefix CMake chose itself, remembered so that an install can tell it
# from one the user gave.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED TARVIK_DEFAULT_INSTALL_PREFIX AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(TARVIK_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "the prefix CMake chose itself")
endif()

function(tarvik_install_bundle bundle_dir)
  cmake_parse_arguments(I "" "USER_DIR;SYSTEM_DIR;DIR;TARGET" "REQUIRES" ${ARGN})
  if(NOT I_USER_DIR OR NOT I_SYSTEM_DIR)
    message(FATAL_ERROR "tarvik_install_bundle(${bundle_dir}): USER_DIR and SYSTEM_DIR are required")
  endif()
  get_filename_component(bundle_name "${bundle_dir}" NAME)
  if(I_TARGET)
    set(build_hint "cmake --build ${CMAKE_BINARY_DIR} --target ${I_TARGET}")
  else()
    set(build_hint "cmake --build ${CMAKE_BINARY_DIR}")
  endif()
  string(JOIN ";" required ${I_REQUIRES})
  set(code [=[
set(_tarvik_src "@bundle_dir@")
set(_tarvik_name "@bundle_name@")
set(_tarvik_dir "@I_DIR@")
if(_tarvik_dir STREQUAL "")
  if(NOT "@TARVIK_DEFAULT_INSTALL_PREFIX@" STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "@TARVIK_DEFAULT_INSTALL_PREFIX@"
     AND DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_tarvik_dir "$ENV{HOME}/@I_USER_DIR@")
  else()
    set(_tarvik_dir "${CMAKE_INSTALL_PREFIX}/@I_SYSTEM_DIR@")
  endif()
elseif(NOT IS_ABSOLUTE "${_tarvik_dir}")
  set(_tarvik_dir "${CMAKE_INSTALL_PREFIX}/${_tarvik_dir}")
endif()
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  set(_tarvik_dir "$ENV{DESTDIR}${_tarvik_dir}")
endif()

# Complete, or nothing is written.
set(_tarvik_required "@required@")
set(_tarvik_missing "")
foreach(_tarvik_file IN LISTS _tarvik_required)
  if(NOT _tarvik_file STREQUAL "" AND NOT EXISTS "${_tarvik_src}/${_tarvik_file}")
    list(APPEND _tarvik_missing "${_tarvik_file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${_tarvik_src}" OR _tarvik_missing)
  if(NOT IS_DIRECTORY "${_tarvik_src}")
    set(_tarvik_why "it has not been built")
  else()
    list(JOIN _tarvik_missing ", " _tarvik_why)
    set(_tarvik_why "it lacks ${_tarvik_why}")
  endif()
  message(FATAL_ERROR "\"${_tarvik_src}\" is not complete (${_tarvik_why}); nothing was installed. "
                      "Build it first: @build_hint@")
endif()

set(_tarvik_final "${_tarvik_dir}/${_tarvik_name}")
set(_tarvik_stage "${_tarvik_dir}/.${_tarvik_name}.installing")
message(STATUS "Installing: ${_tarvik_final}")
file(REMOVE_RECURSE "${_tarvik_stage}")
file(MAKE_DIRECTORY "${_tarvik_stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_directory "${_tarvik_src}" "${_tarvik_stage}/${_tarvik_name}"
                RESULT_VARIABLE _tarvik_rc ERROR_VARIABLE _tarvik_err)
if(NOT _tarvik_rc EQUAL 0)
  file(REMOVE_RECURSE "${_tarvik_stage}")
  message(FATAL_ERROR "cannot copy \"${_tarvik_src}\" to \"${_tarvik_dir}\": ${_tarvik_err}"
                      "nothing was changed there")
endif()
if(EXISTS "${_tarvik_final}" OR IS_SYMLINK "${_tarvik_final}")
  file(RENAME "${_tarvik_final}" "${_tarvik_stage}/previous")
endif()
file(RENAME "${_tarvik_stage}/${_tarvik_name}" "${_tarvik_final}")
file(REMOVE_RECURSE "${_tarvik_stage}")
file(GLOB_RECURSE _tarvik_files LIST_DIRECTORIES false "${_tarvik_final}/*")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_tarvik_files})
]=])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}")
endfunction()
