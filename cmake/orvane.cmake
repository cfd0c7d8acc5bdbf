# Helpers shared by every folder.
#
#   ov_add_gtest(NAME SOURCES a.cpp ... LIBS lib ... [X11] [TIMEOUT s])
#     A GoogleTest program registered with ctest. Tests run with QT_QPA_PLATFORM=offscreen;
#     X11 tests get the Xvfb display that scripts/test.sh starts (DISPLAY) and are labelled x11.
#   ov_add_bench(NAME SOURCES ../../bench/x_bench.cpp ... LIBS ...)
#     A Google Benchmark program; built, never run by ctest.
#   ov_add_fuzz(NAME SOURCES ... LIBS ...)
#     A libFuzzer target; only built when the compiler is clang (-DOV_FUZZ=ON). scripts/test.sh
#     builds them all (never runs them) with clang in build/fuzz-clang before the tests, so they
#     cannot rot unseen (cmake/fuzz_build.cmake).

option(OV_FUZZ "Build libFuzzer targets (clang only)" OFF)

# The slots of a test that keeps a core busy throughout. A test program's test takes half of them,
# an end-to-end journey, which mostly waits on X round trips and on windows, a third, and one that
# mostly waits for a task to fall due on the wall clock a sixth (e2e/CMakeLists.txt). Measured
# alone, a journey keeps a core busy a sixth of its time (every_command: 61 s of processor in
# 346 s), one that waits for tasks a fifteenth (frame_windows_hold_no_task: 15 s in 228 s).
# scripts/test.sh gives ctest three slots a core: twice as many journeys at once as a half-core
# share allows made their waits for windows run out on a loaded machine.
set(OV_CORE_SLOTS 6)

function(ov_add_gtest name)
  cmake_parse_arguments(T "X11" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR slots "${OV_CORE_SLOTS} / 2")
  set(props TIMEOUT ${T_TIMEOUT} PROCESSORS ${slots} RESOURCE_GROUPS "cores:${slots}")
  # Nobody answers a prompt in a test run: one that no scripted host expects ends the test with its
  # text instead of hanging until the time-out. The others see no display: the programs they start
  # would otherwise grab hot keys and take focus on the X11 tests' display while those run.
  set(environment "QT_QPA_PLATFORM=offscreen;OV_UNATTENDED=1;DISPLAY=")
  if(T_X11)
    # X11 tests share one display, its keyboard, pointer and focus: one at a time.
    list(APPEND props LABELS x11 RESOURCE_LOCK x11_display)
    set(environment "OV_UNATTENDED=1")
  endif()
  # One ctest test per test suite of the program, not per test: a test program's start (its
  # libraries, the toolkit's platform) costs more than most of its tests, and the suites hold some
  # 1,700 tests. The suites are read from the sources (TEST/TEST_F at the start of a line); a test
  # of the program checks that every suite it lists is registered, so that none goes unrun.
  set(suites "")
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path "${src}" ABSOLUTE)
    # A suite added to a source is seen by the next build, not only by the next configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(STRINGS "${path}" lines REGEX "^[ \t]*TEST(_F)?\\([ \t]*[A-Za-z_0-9]+[ \t]*,")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*TEST(_F)?\\([ \t]*([A-Za-z_0-9]+)[ \t]*,")
        list(APPEND suites "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  get_property(taken GLOBAL PROPERTY OV_GTEST_SUITES)
  foreach(suite IN LISTS suites)
    set(test_name "${suite}")
    if(suite IN_LIST taken)
      set(test_name "${name}.${suite}")
    endif()
    list(APPEND taken "${test_name}")
    add_test(NAME ${test_name} COMMAND ${name} "--gtest_filter=${suite}.*")
    math(EXPR group_timeout "${T_TIMEOUT} + 120")
    set_tests_properties(${test_name} PROPERTIES ${props})
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${group_timeout} ENVIRONMENT "${environment}")
  endforeach()
  set_property(GLOBAL PROPERTY OV_GTEST_SUITES "${taken}")
  string(REPLACE ";" "," listed "${suites}")
  add_test(NAME ${name}.every_suite_registered
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> "-DSUITES=${listed}"
            -P ${CMAKE_SOURCE_DIR}/cmake/gtest_suites_check.cmake)
  set_tests_properties(${name}.every_suite_registered PROPERTIES TIMEOUT 60 PROCESSORS 1 RESOURCE_GROUPS "cores:1"
                                                                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OV_UNATTENDED=1;DISPLAY=")
endfunction()

function(ov_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

function(ov_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OV_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY OV_FUZZ_TARGETS ${name})
endfunction()

# After every folder: the target that builds every fuzz target (in a fuzz build), or the test
# that makes such a build beside this one (where clang is there to make it).
function(ov_fuzz_targets)
  if(OV_FUZZ)
    get_property(targets GLOBAL PROPERTY OV_FUZZ_TARGETS)
    if(targets)
      add_custom_target(fuzz_targets DEPENDS ${targets})
    endif()
    return()
  endif()
  # The fuzz targets are built (never run) with clang in a build folder of their own by
  # scripts/test.sh before the tests, so they cannot rot unseen (cmake/fuzz_build.cmake): a build
  # of its own, kept apart from the journeys so that it takes no core from their waits.
endfunction()
