# The editor in the host: the controls behind the dials and selectors, and the
# view with its window and timer. Included by this directory's CMakeLists.txt.
set(_bdv ${CMAKE_CURRENT_LIST_DIR})
set(BASSDRUNE_VIEW_SOURCES
  ${_bdv}/controls.cpp
  ${_bdv}/view.cpp)
set(BASSDRUNE_VIEW_TESTS
  ${_bdv}/controls_test.cpp
  ${_bdv}/view_test.cpp)
set(BASSDRUNE_VIEW_DEPS tarvik_plugin orvpanel tarvik_native tarvik_pages)
# Dial positions round at exact points in single precision.
set_source_files_properties(${BASSDRUNE_VIEW_SOURCES} ${BASSDRUNE_VIEW_TESTS}
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# The view tests start their own X server.
set(BASSDRUNE_VIEW_TEST_DEPS tarvik_test_xvfb)
