# The processor side of the bass plug-in: engine, parameters, programs and
# custom state. Included by this directory's CMakeLists.txt.
set(_bd ${CMAKE_CURRENT_LIST_DIR})
set(BASSDRUNE_PROCESSOR_SOURCES
  ${_bd}/engine.cpp)
set(BASSDRUNE_PROCESSOR_TESTS
  ${_bd}/engine_test.cpp)
set(BASSDRUNE_PROCESSOR_DEPS dsp_biquad dsp_design dsp_dynamics)
# The signal path rounds at exact points: keep the compiler from fusing or
# reordering floating-point operations in these units.
set_source_files_properties(${BASSDRUNE_PROCESSOR_SOURCES} ${BASSDRUNE_PROCESSOR_TESTS}
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
