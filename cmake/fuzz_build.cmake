# Builds every fuzz target with clang in a build folder of its own (never runs them): run by
# scripts/test.sh before the tests as
#   cmake -DSOURCE=<source> -DBINARY=<build>/fuzz-clang -DCXX=clang++ -DCC=clang -P fuzz_build.cmake
# Without optimisation or debug information, and through ccache when there is one: the build
# is there to see that they compile and link.
foreach(var SOURCE BINARY CXX CC)
  if(NOT ${var})
    message(FATAL_ERROR "fuzz_build.cmake: ${var} is not set")
  endif()
endforeach()
find_program(CCACHE ccache)
set(launcher)
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE})
endif()
set(ENV{CCACHE_BASEDIR} ${SOURCE})
set(ENV{CCACHE_NOHASHDIR} 1)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DOV_FUZZ=ON -DCMAKE_BUILD_TYPE=FuzzCheck
          -DCMAKE_CXX_FLAGS_FUZZCHECK=-O0 -DCMAKE_C_FLAGS_FUZZCHECK=-O0
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} ${launcher}
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "fuzz targets: the clang build could not be configured")
endif()
include(ProcessorCount)
ProcessorCount(cores)
if(cores GREATER 4)
  set(cores 4)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target fuzz_targets -j ${cores}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "fuzz targets: the clang build failed")
endif()
