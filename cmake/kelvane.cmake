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
    # AddressSanitizer checks every access of every target; the checks of
    # UndefinedBehaviorSanitizer, most of what the sanitizers cost to compile,
    # go into the engine's own code, not into the code that serves its checks
    # (the targets kelvane_support_code marks, below).
    target_compile_options(kelvane_flags INTERFACE -fsanitize=address -fno-omit-frame-pointer
        "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KELVANE_SUPPORT_CODE>>>:-fsanitize=undefined;-fno-sanitize-recover=undefined>")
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
# code that only serves the engine's checks (kelvane_support_code: the format
# writers behind the fixtures and the tools, the fuzz harnesses, the test
# programs) is compiled without optimisation there. In Release, where the
# engine's own code keeps the full optimisation its figures and answers are
# measured with, the format writers, the tools and the harnesses are compiled
# lightly (KELVANE_SUPPORT_OPTIONS) and the test programs' own code (the test
# files and the test helpers, KELVANE_TEST_OPTIONS) without optimisation: what
# a test run checks is the engine, compiled with its build's flags.
if(KELVANE_SANITIZE OR KELVANE_FUZZ)
    set(KELVANE_ENGINE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1>)
    set(KELVANE_SUPPORT_OPTIONS -O0)
    set(KELVANE_TEST_OPTIONS -O0)
else()
    set(KELVANE_ENGINE_OPTIONS "")
    set(KELVANE_SUPPORT_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
    set(KELVANE_TEST_OPTIONS -O0)
endif()
# Parsing the test framework's header is most of what a test file costs to
# compile: the tests take one precompiled copy of it. Their own code is not
# optimised (above); optimised, GCC 12 reports the standard library's inlined
# string copies from inside a precompiled header as the including file's own
# code (false array-bounds and string-overflow warnings, errors with
# KELVANE_WERROR).
set(KELVANE_PRECOMPILE_TEST_HEADERS ON CACHE BOOL "The test programs take one precompiled copy of the test framework's header")

# kelvane_support_code(<target> [TEST]): marks a target whose code serves the
# engine's checks (a format writer, a tool, a fuzz harness; with TEST, a test
# program or test helper) and gives it the options above.
function(kelvane_support_code target)
    cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
    if(ARG_TEST)
        target_compile_options(${target} PRIVATE ${KELVANE_TEST_OPTIONS})
    else()
        target_compile_options(${target} PRIVATE ${KELVANE_SUPPORT_OPTIONS})
    endif()
    set_property(TARGET ${target} PROPERTY KELVANE_SUPPORT_CODE ON)
endfunction()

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
