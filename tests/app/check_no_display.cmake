# Runs the program with DISPLAY unset (or naming no server) and checks how it ends.
if(DISPLAY_VALUE STREQUAL "")
    set(env_args --unset=DISPLAY)
else()
    set(env_args DISPLAY=${DISPLAY_VALUE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_args} --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland
                        ${PROGRAM}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 1)
    message(FATAL_ERROR "exit status ${rc}, expected 1")
endif()
string(STRIP "${err}" err)
string(REGEX MATCHALL "\n" breaks "${err}")
list(LENGTH breaks lines)
if(NOT out STREQUAL "" OR NOT lines EQUAL 0 OR NOT err MATCHES "^inkvane: .*display")
    message(FATAL_ERROR "expected one line on stderr, got:\n${err}\nstdout:\n${out}")
endif()
