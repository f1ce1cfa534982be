# The caption-font side of the panel package: the two pre-rasterized font
# files (staged from the font store by scripts/fonts.sh), their start-up check
# against the font manifest, the window-function menu picture, and the gzip
# decompression of compiled-in data.
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET zlib)
set(ORVPANEL_FONTS_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fonts.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gzip.cpp)
set(ORVPANEL_FONTS_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/fonts_test.cpp)
set(ORVPANEL_FONTS_DEPS fontstore PkgConfig::ZLIB_PC)

function(orvpanel_fonts_finish target)
  tarvik_embed(${target} orvpanel tahomaMasks ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/tahoma-masks.gz)
  tarvik_embed(${target} orvpanel tahomaColor ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/tahoma-color.gz)
  tarvik_embed(${target} orvpanel windowMenuPNG ${CMAKE_CURRENT_SOURCE_DIR}/assets/window-menu.png)
endfunction()
