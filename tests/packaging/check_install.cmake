# Installs the build into STAGE and checks the installed files.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(expected usr/bin/inkvane usr/share/applications/inkvane.desktop usr/share/inkvane/inkvane-kwin.js
    usr/share/metainfo/org.example.inkvane.metainfo.xml usr/share/man/man1/inkvane.1.gz
    usr/share/doc/inkvane/copyright usr/share/doc/inkvane/changelog.gz)
# The GNOME Shell extension in both its forms.
foreach(uuid inkvane@example.org inkvane-gnome43@example.org)
    list(APPEND expected usr/share/gnome-shell/extensions/${uuid}/metadata.json
                         usr/share/gnome-shell/extensions/${uuid}/extension.js)
endforeach()
foreach(size 16 32 48 64 128)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/inkvane.png)
endforeach()
foreach(f IN LISTS expected)
    if(NOT EXISTS ${STAGE}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
file(READ ${STAGE}/usr/share/applications/inkvane.desktop entry)
# KWin finds the entry by the program's absolute path, and grants fake-input by it.
foreach(key "Exec=/usr/bin/inkvane\n" "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n" "Icon=inkvane" "Type=Application" "Name[zh_CN]=" "Comment[zh_CN]="
            "Keywords=" "Keywords[zh_CN]=")
    string(FIND "${entry}" "${key}" at)
    if(at LESS 0)
        message(FATAL_ERROR "desktop entry lacks ${key}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${STAGE}/usr/share/applications/inkvane.desktop RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate refused the entry")
    endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                            ${STAGE}/usr/share/metainfo/org.example.inkvane.metainfo.xml
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "appstreamcli refused the metainfo file:\n${out}")
    endif()
endif()
# The licence, MIT: in the machine-readable copyright file (where it is called
# Expat), with the same text as LICENSE, and in the AppStream description.
file(READ ${STAGE}/usr/share/doc/inkvane/copyright copyright)
file(STRINGS ${SOURCE_DIR}/LICENSE notice REGEX "^Permission is hereby granted")
foreach(part "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
             "Copyright: 2026 The Inkvane developers" "License: Expat" "MIT licence" " ${notice}")
    string(FIND "${copyright}" "${part}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the copyright file lacks '${part}'")
    endif()
endforeach()
file(READ ${STAGE}/usr/share/metainfo/org.example.inkvane.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<project_license>MIT</project_license>")
    message(FATAL_ERROR "the AppStream data does not give MIT as the licence")
endif()
