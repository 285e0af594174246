# The high path run as a program on small generated models (high_models.py).
set(HIGH_MODELS ${CMAKE_CURRENT_BINARY_DIR}/high_models)
add_custom_command(OUTPUT ${HIGH_MODELS}/stamp
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/high_models.py ${HIGH_MODELS}
  COMMAND ${CMAKE_COMMAND} -E touch ${HIGH_MODELS}/stamp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/high_models.py VERBATIM)
add_custom_target(high_models ALL DEPENDS ${HIGH_MODELS}/stamp)

# Found through LD_LIBRARY_PATH ahead of the real runtime next to the program.
add_library(high_fake_ort SHARED high_fake_ort.cpp)
target_include_directories(high_fake_ort PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(high_fake_ort PROPERTIES OUTPUT_NAME onnxruntime SUFFIX .so.1
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/high_fake_ort)

add_executable(stemcut_high_tests high_tests.cpp)
target_compile_definitions(stemcut_high_tests PRIVATE STEMCUT_BIN="$<TARGET_FILE:stemcut>"
  HIGH_MODELS_DIR="${HIGH_MODELS}" FAKE_ORT_DIR="$<TARGET_FILE_DIR:high_fake_ort>")
target_link_libraries(stemcut_high_tests PRIVATE GTest::gtest_main)
add_dependencies(stemcut_high_tests stemcut high_models high_fake_ort)
if(BRAKMOD_ARM64)
  set_property(TARGET stemcut_high_tests PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_SOURCE_DIR}/high_cpuinfo_run)
endif()
gtest_discover_tests(stemcut_high_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "stemcut.")
