# pelinta_install_man_page(PAGE): installs the man page PAGE (for example Pelinta.1), kept beside
# the calling CMakeLists.txt, compressed as Debian installs man pages: gzip -9 without a name or
# time stamp, so that the same page always gives the same bytes.
function(pelinta_install_man_page page)
    string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section "${page}")
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND gzip -9nc ${source} > ${compressed}
        DEPENDS ${source}
        COMMENT "Compressing the man page ${page}")
    add_custom_target(man-${page} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
