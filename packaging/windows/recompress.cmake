# Run by CPack after it made the packages: each ZIP recompressed in place by advzip.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
    if(file MATCHES "\\.zip$")
        execute_process(COMMAND "${CPACK_INKVANE_ADVZIP}" --recompress -3 --quiet "${file}"
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "advzip could not recompress ${file} (status ${status})")
        endif()
    endif()
endforeach()
