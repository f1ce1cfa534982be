# The editor side of the bass plug-in: layout, captions, artwork and menu
# images, with the design assets they compile in. Included by this
# directory's CMakeLists.txt.
set(_bde ${CMAKE_CURRENT_LIST_DIR})
pkg_check_modules(BASSDRUNE_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(BASSDRUNE_PNG REQUIRED IMPORTED_TARGET libpng)
set(BASSDRUNE_EDITOR_SOURCES
  ${_bde}/layout.cpp
  ${_bde}/captions.cpp
  ${_bde}/captions_compositor.cpp
  ${_bde}/captions_kernels.cpp
  ${_bde}/captions_glow.cpp
  ${_bde}/captions_cache.cpp
  ${_bde}/menus.cpp
  ${_bde}/artwork.cpp)
set(BASSDRUNE_EDITOR_TESTS
  ${_bde}/layout_test.cpp
  ${_bde}/captions_test.cpp
  ${_bde}/captions_compositor_test.cpp
  ${_bde}/captions_kernels_test.cpp
  ${_bde}/captions_glow_test.cpp
  ${_bde}/captions_cache_test.cpp
  ${_bde}/menus_test.cpp
  ${_bde}/artwork_test.cpp)
set(BASSDRUNE_EDITOR_DEPS gfx orvpanel tarvik_param PkgConfig::BASSDRUNE_PNG PkgConfig::BASSDRUNE_ZLIB)
# The tests write their own pictures.
set(BASSDRUNE_EDITOR_TEST_DEPS PkgConfig::BASSDRUNE_PNG)
# Positions and frames round at exact points in single precision.
set_source_files_properties(${BASSDRUNE_EDITOR_SOURCES} ${BASSDRUNE_EDITOR_TESTS}
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

function(bassdrune_editor_finish target)
  tarvik_embed(${target} bassdrune captionResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/captions.gz)
  tarvik_embed(${target} bassdrune captions2xResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/captions-2x.gz)
  tarvik_embed(${target} bassdrune captions4xResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/captions-4x.gz)
  tarvik_embed(${target} bassdrune menuResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/menus.gz)
  tarvik_embed(${target} bassdrune menus2xResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/menus-2x.gz)
  tarvik_embed(${target} bassdrune menus4xResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/menus-4x.gz)
  tarvik_embed(${target} bassdrune logoPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/logo.png)
  tarvik_embed(${target} bassdrune ornamentPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/ornament.png)
  tarvik_embed(${target} bassdrune dialPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/dial.png)
  foreach(res 2 4)
    tarvik_embed(${target} bassdrune logo${res}xPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/logo-${res}x.png)
    tarvik_embed(${target} bassdrune ornament${res}xPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/ornament-${res}x.png)
    tarvik_embed(${target} bassdrune knob${res}xPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/knob-${res}x.png)
    tarvik_embed(${target} bassdrune pointers${res}xResource ${CMAKE_CURRENT_SOURCE_DIR}/assets/pointers-${res}x.bin)
  endforeach()
endfunction()
