# orvalis_library(NAME DIR DEPS...): one static library per source folder, from every .cpp in it.
function(orvalis_library name)
  cmake_parse_arguments(A "" "" "DEPS;SYSTEM" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(A_SYSTEM)
    target_link_libraries(${name} PUBLIC ${A_SYSTEM})
  endif()
endfunction()

# orvalis_test_folder(NAME DEPS...): one GoogleTest executable from every .cpp of the folder.
function(orvalis_test_folder name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} orvalis_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVALIS_DATA_DIR="${ORVALIS_DATA_DIR}"
    ORVALIS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# orvalis_fuzz(NAME SOURCE DEPS...): a libFuzzer target, run briefly as a test on its seed corpus
# (tests/fuzz/corpus/NAME) when the build is made with ORVALIS_FUZZ.
function(orvalis_fuzz name source)
  cmake_parse_arguments(A "" "SECONDS" "DEPS" ${ARGN})
  if(NOT ORVALIS_FUZZ)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/corpus-${name}")
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${corpus}/.' '${work}/' 2>/dev/null; exec \"$0\" -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -timeout=10 '${work}'" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
