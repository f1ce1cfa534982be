# The processor side of the bass plug-in: engine, parameters, programs and
# custom state. Included by this directory's CMakeLists.txt.
set(_bd ${CMAKE_CURRENT_LIST_DIR})
set(BASSDRUNE_PROCESSOR_SOURCES
  ${_bd}/engine.cpp
  ${_bd}/params.cpp
  ${_bd}/processor.cpp
  ${_bd}/programs.cpp
  ${_bd}/state.cpp
  ${_bd}/plugin.cpp)
set(BASSDRUNE_PROCESSOR_TESTS
  ${_bd}/engine_test.cpp
  ${_bd}/params_test.cpp
  ${_bd}/processor_test.cpp
  ${_bd}/programs_test.cpp
  ${_bd}/state_test.cpp)
set(BASSDRUNE_PROCESSOR_DEPS
  dsp_biquad dsp_design dsp_dynamics
  tarvik_param tarvik_bus tarvik_process tarvik_state tarvik_framework_plugin
  programbank)
# The signal path rounds at exact points: keep the compiler from fusing or
# reordering floating-point operations in these units.
set_source_files_properties(${BASSDRUNE_PROCESSOR_SOURCES} ${BASSDRUNE_PROCESSOR_TESTS}
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The module that registers this plug-in as its product.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/vst3)
