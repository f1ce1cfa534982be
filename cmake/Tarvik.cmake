# Helpers shared by every package's CMakeLists.txt.
#
#   tarvik_package(<target> [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
#     One package: a static library built from the listed sources (or, without
#     SOURCES, from every *.cpp of the directory that is not a *_test.cpp).
#     DEPS lists exactly the packages and system libraries it uses.
#
#   tarvik_test(<target> [SOURCES ...] [DEPS ...] [LABELS ...])
#     The package's unit tests (default: every *_test.cpp of the directory),
#     linked with GoogleTest and registered with CTest.

set(TARVIK_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# tarvik_vst3_bundle() and friends, kept with the bridge that defines the module.
include(${CMAKE_CURRENT_LIST_DIR}/Vst3Bundle.cmake OPTIONAL)
# tarvik_moduleinfo(): the class cache hosts read from an installed bundle.
include(${CMAKE_CURRENT_LIST_DIR}/ModuleInfo.cmake OPTIONAL)

function(tarvik_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child MATCHES "^(build|\\.|cmake$)")
      continue()
    endif()
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    elseif(IS_DIRECTORY ${dir}/${child} AND NOT child STREQUAL "assets")
      # plain grouping directory (for example tarvik/pkg): look further down
      tarvik_add_subdirectories(${dir}/${child})
    endif()
  endforeach()
endfunction()

function(tarvik_package target)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  # An explicit but empty SOURCES list means "nothing yet", not "glob".
  if(NOT P_SOURCES AND NOT "SOURCES" IN_LIST P_KEYWORDS_MISSING_VALUES)
    file(GLOB P_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER P_SOURCES EXCLUDE REGEX "_test\\.cpp$")
    list(FILTER P_SOURCES EXCLUDE REGEX "_bench\\.cpp$")
    list(FILTER P_SOURCES EXCLUDE REGEX "_fuzz\\.cpp$")
  endif()
  if(P_SOURCES)
    add_library(${target} STATIC ${P_SOURCES})
    target_include_directories(${target} PUBLIC ${TARVIK_SOURCE_ROOT})
    target_link_libraries(${target} PUBLIC ${P_DEPS} ${P_PUBLIC_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${TARVIK_SOURCE_ROOT})
    target_link_libraries(${target} INTERFACE ${P_DEPS} ${P_PUBLIC_DEPS})
  endif()
endfunction()

function(tarvik_test target)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_SOURCES AND NOT "SOURCES" IN_LIST T_KEYWORDS_MISSING_VALUES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${TARVIK_SOURCE_ROOT})
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  if(T_LABELS)
    set_tests_properties(${target} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

#   tarvik_embed(<target> <namespace> <symbol> <file>)
#     Compiles <file> into <target> as read-only data reachable from C++ as
#       namespace <namespace> { extern const unsigned char* const <symbol>; extern const unsigned long& <symbol>Size; }
#     (declare them yourself, or include the generated header
#      "<target>_embed_<symbol>.h" from the build tree). The file is assembled
#     with .incbin, so even large assets cost nothing at compile time.
function(tarvik_embed target ns symbol file)
  get_filename_component(abs ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT EXISTS ${abs})
    message(FATAL_ERROR "tarvik_embed: ${abs} does not exist")
  endif()
  string(REPLACE "::" "_" mangled_ns ${ns})
  set(asm_symbol "tarvik_embedded_${mangled_ns}_${symbol}")
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  file(MAKE_DIRECTORY ${gen_dir})
  set(asm ${gen_dir}/${target}_${symbol}.S)
  set(src ${gen_dir}/${target}_${symbol}.cpp)
  set(hdr ${gen_dir}/${target}_embed_${symbol}.h)
  file(WRITE ${asm}.in
"    .section .rodata.${asm_symbol},\"a\",@progbits
    .balign 16
    .globl ${asm_symbol}
    .hidden ${asm_symbol}
    .type ${asm_symbol}, @object
${asm_symbol}:
    .incbin \"${abs}\"
${asm_symbol}_end:
    .byte 0
    .balign 8
    .globl ${asm_symbol}_size
    .hidden ${asm_symbol}_size
    .type ${asm_symbol}_size, @object
${asm_symbol}_size:
    .quad ${asm_symbol}_end - ${asm_symbol}
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  file(WRITE ${src}.in
"#include \"${target}_embed_${symbol}.h\"
// Both names are bound to link-time constants, so they are valid even in code
// that runs while the module is still being initialised.
extern \"C\" const unsigned char ${asm_symbol}[];
extern \"C\" const unsigned long ${asm_symbol}_size;
namespace ${ns} {
const unsigned char* const ${symbol} = ${asm_symbol};
const unsigned long& ${symbol}Size = ${asm_symbol}_size;
}  // namespace ${ns}
")
  configure_file(${src}.in ${src} COPYONLY)
  file(WRITE ${hdr}.in
"#pragma once
namespace ${ns} {
extern const unsigned char* const ${symbol};
extern const unsigned long& ${symbol}Size;
}  // namespace ${ns}
")
  configure_file(${hdr}.in ${hdr} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${abs})

  set_source_files_properties(${asm} PROPERTIES LANGUAGE ASM)
  target_sources(${target} PRIVATE ${asm} ${src})
  target_include_directories(${target} PUBLIC ${gen_dir})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
endfunction()
