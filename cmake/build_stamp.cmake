# The build's stamp, the date and time the revision banner (and so every fatal
# report) says the program was compiled: the time of the source's last commit,
# by the reproducible-builds convention, so the same source gives the same
# report in every build. SOURCE_DATE_EPOCH in the environment at configure time
# wins; outside a git checkout the stamp is fixed at 2000-01-01 00:00:00 UTC.
# A commit reconfigures the build, so the stamp follows the checkout.
#
# Writes <binary dir>/generated/core/build_stamp.h with KELVANE_BUILD_EPOCH
# (seconds since 1970-01-01 UTC) and KELVANE_BUILD_STAMP_SOURCE ("git",
# "SOURCE_DATE_EPOCH" or "fixed").

set(_stamp_epoch 946684800)
set(_stamp_source fixed)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(_stamp_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(_stamp_source SOURCE_DATE_EPOCH)
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE _stamp_commit OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE _stamp_status ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE _stamp_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE _stamp_dir_status ERROR_QUIET)
        if(_stamp_status EQUAL 0 AND _stamp_commit MATCHES "^[0-9]+$")
            set(_stamp_epoch ${_stamp_commit})
            set(_stamp_source git)
            # The reference log grows with every commit and checkout.
            if(_stamp_dir_status EQUAL 0 AND EXISTS "${_stamp_git_dir}/logs/HEAD")
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                    "${_stamp_git_dir}/logs/HEAD")
            elseif(_stamp_dir_status EQUAL 0 AND EXISTS "${_stamp_git_dir}/HEAD")
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                    "${_stamp_git_dir}/HEAD")
            endif()
        endif()
    endif()
endif()

set(KELVANE_BUILD_STAMP_DIR ${PROJECT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KELVANE_BUILD_STAMP_DIR}/core/build_stamp.h CONTENT
"// Written by cmake/build_stamp.cmake: the time of the source's last commit.
#pragma once
#define KELVANE_BUILD_EPOCH ${_stamp_epoch}LL
#define KELVANE_BUILD_STAMP_SOURCE \"${_stamp_source}\"
")
