# Flags every target of the project builds with, and the helper that makes a
# subsystem library from its folder.

add_library(kelvane_flags INTERFACE)
# Code and static data below 2 GB (the 32-bit address model), floats exact to the
# operation, and wrapping integer arithmetic for clocks and hashes.
target_compile_options(kelvane_flags INTERFACE -fno-pie -ffp-contract=off -fwrapv -fno-strict-aliasing)
target_link_options(kelvane_flags INTERFACE -no-pie)
find_package(Threads REQUIRED)
target_link_libraries(kelvane_flags INTERFACE Threads::Threads)
if(KELVANE_SANITIZE)
    target_compile_options(kelvane_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(kelvane_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KELVANE_FUZZ)
    # Every library of the engine is instrumented for libFuzzer's coverage
    # feedback and checked by the sanitizers; every program links their runtime
    # (the fuzz programs add libFuzzer's own).
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KELVANE_FUZZ=ON needs clang (CC=clang CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
    endif()
    # Undefined behaviour stops the run like any other finding, so libFuzzer
    # saves the input instead of printing a report and carrying on.
    target_compile_options(kelvane_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=undefined -fsanitize-address-use-after-return=never -fno-omit-frame-pointer)
    target_link_options(kelvane_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KELVANE_SANITIZE OR KELVANE_FUZZ)
    # Assertions stay live in the checked builds, whatever the build type says.
    # Their debug information is line tables only: enough for the sanitizers'
    # reports to name every function, file and line, at a fifth less compile
    # time than full debug information.
    target_compile_options(kelvane_flags INTERFACE -UNDEBUG $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# How much the optimiser spends where. The checked builds (sanitizers, fuzzing)
# compile the engine at -O1: the sanitizers' checks around every access make
# -O2 twice as slow to compile, for test runs that are short either way. The
# code that only serves the engine's checks (the format writers behind the
# fixtures and the tools, the test programs, the fuzz harnesses) is compiled
# without optimisation there, and lightly in Release, where the engine's own
# code keeps the full optimisation its figures and answers are measured with.
if(KELVANE_SANITIZE)
    # The sanitizer build checks the engine: the code around it is compiled
    # without the checks too, a third less time to compile.
    set(KELVANE_ENGINE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1>)
    set(KELVANE_SUPPORT_OPTIONS -O0 -fno-sanitize=all)
    # Parsing the test framework's header is most of what a test file costs to
    # compile here: the tests take one precompiled copy of it. Not where the
    # tests are optimised: GCC 12 then reports the standard library's inlined
    # string copies from inside the precompiled header as the test's own
    # code (false array-bounds warnings, errors with KELVANE_WERROR).
    set(KELVANE_PRECOMPILE_TEST_HEADERS ON)
elseif(KELVANE_FUZZ)
    set(KELVANE_ENGINE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1>)
    set(KELVANE_SUPPORT_OPTIONS -O0)
else()
    set(KELVANE_ENGINE_OPTIONS "")
    set(KELVANE_SUPPORT_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
endif()
if(NOT DEFINED KELVANE_PRECOMPILE_TEST_HEADERS)
    set(KELVANE_PRECOMPILE_TEST_HEADERS OFF)
endif()

add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
    -Wno-missing-field-initializers)
if(KELVANE_WERROR)
    target_compile_options(kelvane_warnings INTERFACE -Werror)
endif()
if(KELVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # At -O1, GCC's truncation analysis sees too little to prove the bounds it
    # reports on copies cut to their fields on purpose; the Release build,
    # fully optimised, keeps the warning.
    target_compile_options(kelvane_warnings INTERFACE -Wno-format-truncation)
endif()

# kelvane_add_subsystem(<folder> [EXCLUDE files...]): one static library per
# subsystem folder, named kelvane_<folder>, from every source file in the folder.
function(kelvane_add_subsystem folder)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
    endforeach()
    add_library(kelvane_${folder} STATIC ${_sources})
    target_include_directories(kelvane_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kelvane_${folder} PUBLIC kelvane_flags PRIVATE kelvane_warnings)
    target_compile_options(kelvane_${folder} PRIVATE ${KELVANE_ENGINE_OPTIONS})
endfunction()
