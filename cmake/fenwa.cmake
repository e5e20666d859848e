# Header-only libraries. The Windows cross build reaches them through the staging folder made by the
# toolchain file, so it never sees the host's other headers.
if(WIN32)
  add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
  target_include_directories(Boost::headers INTERFACE ${FENWA_STAGING}/include)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${FENWA_STAGING}/include)
else()
  find_package(Boost 1.81 REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
endif()

# Helpers shared by the package CMakeLists files.

# fenwa_package(NAME DEPS dep...) builds src/NAME/*.cpp into the static library fenwa_NAME.
# Files ending in _win32.cpp build only for Windows, files ending in _linux.cpp only elsewhere.
function(fenwa_package name)
  cmake_parse_arguments(P "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(fenwa_${name} STATIC ${srcs})
  target_include_directories(fenwa_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep IN LISTS P_DEPS)
    target_link_libraries(fenwa_${name} PUBLIC fenwa_${dep})
  endforeach()
  if(P_LIBS)
    target_link_libraries(fenwa_${name} PUBLIC ${P_LIBS})
  endif()
  target_precompile_headers(fenwa_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/base/pch.h)
endfunction()

# fenwa_test(NAME DEPS dep... [LABEL label]) builds tests/NAME/*_test.cpp into one GoogleTest program
# and registers each of its tests with ctest under one label (unit, peer or e2e). The test program's own
# main gives every test process a private home and turns subnet scanning off.
function(fenwa_test name)
  cmake_parse_arguments(T "" "LABEL" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(test_${name} ${srcs})
  foreach(dep IN LISTS T_DEPS)
    target_link_libraries(test_${name} PRIVATE fenwa_${dep})
  endforeach()
  target_link_libraries(test_${name} PRIVATE fenwa_testsupport ${T_LIBS} GTest::gtest)
  target_precompile_headers(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/pch.h)
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # gtest_discover_tests passes PROPERTIES on as separate words, so each property takes a single value.
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${T_LABEL})
endfunction()

# fenwa_embed_web(TARGET DIR) compiles every file of DIR into TARGET as a table of (name, bytes).
function(fenwa_embed_web target dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/web_files.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DDIR=${dir} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding web files")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# fenwa_bench(NAME DEPS dep...) builds bench/NAME/*.cpp into the Google Benchmark program bench_NAME.
function(fenwa_bench name)
  cmake_parse_arguments(B "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(bench_${name} ${srcs})
  foreach(dep IN LISTS B_DEPS)
    target_link_libraries(bench_${name} PRIVATE fenwa_${dep})
  endforeach()
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# fenwa_fuzz(NAME SOURCE DEPS dep...) builds one fuzz target fuzz_NAME: a libFuzzer program with clang,
# otherwise the entry point linked with our own mutation driver (configure with FENWA_SANITIZE=ON).
function(fenwa_fuzz name source)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${source} ${CMAKE_SOURCE_DIR}/fuzz/standalone_driver.cpp)
  endif()
  foreach(dep IN LISTS F_DEPS)
    target_link_libraries(fuzz_${name} PRIVATE fenwa_${dep})
  endforeach()
endfunction()
