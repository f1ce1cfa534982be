# The window and menu side of the panel package.
set(ORVPANEL_WINDOW_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/menu.cpp)
set(ORVPANEL_WINDOW_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/window_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/menu_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/embedding_test.cpp)
set(ORVPANEL_WINDOW_DEPS tarvik_native tarvik_png)
# The window tests start their own X server.
set(ORVPANEL_WINDOW_TEST_DEPS tarvik_test_xvfb)
