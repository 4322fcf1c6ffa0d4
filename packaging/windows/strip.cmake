# Run at install: every installed .exe and .dll loses its debug information and
# symbols, which go first into INKVANE_DEBUG_DIR (same relative path, ".debug"
# added), linked from the stripped binary by .gnu_debuglink.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE binaries "${prefix}/*.exe" "${prefix}/*.dll")
foreach(binary IN LISTS binaries)
    file(RELATIVE_PATH relative "${prefix}" "${binary}")
    set(debug "${INKVANE_DEBUG_DIR}/${relative}.debug")
    execute_process(COMMAND "${INKVANE_OBJDUMP}" -h "${binary}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
    # Already stripped (an install over an earlier one): its debug file stays as it was.
    if(sections MATCHES "\\.debug_info")
        get_filename_component(folder "${debug}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        execute_process(COMMAND "${INKVANE_OBJCOPY}" --only-keep-debug "${binary}" "${debug}" COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND "${INKVANE_OBJCOPY}" --strip-all "--add-gnu-debuglink=${debug}" "${binary}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
