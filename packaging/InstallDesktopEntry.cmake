# Run by `cmake --install`: writes the desktop entry for the prefix being installed to, and
# lets the desktop know about it.
#
# Expects VORLIN_ENTRY_TEMPLATE, VORLIN_STAGING_DIR (a folder of the build tree),
# VORLIN_BINDIR and VORLIN_DATADIR (relative to the prefix or absolute), and
# CMAKE_INSTALL_PREFIX as given to `cmake --install`.

function(vorlin_full_dir dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

vorlin_full_dir("${VORLIN_BINDIR}" bindir)
vorlin_full_dir("${VORLIN_DATADIR}" datadir)
cmake_path(NORMAL_PATH bindir)
cmake_path(NORMAL_PATH datadir)
string(REGEX REPLACE "(.)/$" "\\1" bindir "${bindir}")
string(REGEX REPLACE "(.)/$" "\\1" datadir "${datadir}")

# Desktops start programs with the session's PATH, which holds /usr/bin and /usr/local/bin
# but rarely a prefix such as /opt/vorlin or ~/.local: there the entry names the program
# by its full path.
if(bindir STREQUAL "/usr/bin" OR bindir STREQUAL "/usr/local/bin")
    set(VORLIN_EXEC "vorlin")
else()
    set(program "${bindir}/vorlin")
    if(program MATCHES "[\n\r]")
        message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break: ${program}")
    endif()
    # The desktop entry rules: a path with a reserved character is quoted, and inside the
    # quotes " ` $ and \ take a backslash; % is doubled; then, as in every value of the
    # file, each backslash is written twice.
    if(program MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
        string(REPLACE "\\" "\\\\" program "${program}")
        string(REPLACE "\"" "\\\"" program "${program}")
        string(REPLACE "`" "\\`" program "${program}")
        string(REPLACE "$" "\\$" program "${program}")
        set(program "\"${program}\"")
    endif()
    # GLib looks for the program named first in Exec= before it offers the entry, and
    # looks for it with its %% still doubled: a path with a % goes through env.
    if(program MATCHES "%")
        string(REPLACE "%" "%%" program "${program}")
        set(program "env ${program}")
    endif()
    string(REPLACE "\\" "\\\\" program "${program}")
    set(VORLIN_EXEC "${program}")
endif()

set(entry "${VORLIN_STAGING_DIR}/vorlin.desktop")
configure_file("${VORLIN_ENTRY_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${entry}")

# A package build (DESTDIR) leaves the caches to the package manager's triggers.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()

# "Open With" reads the desktop database; refresh it where the tool is installed.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database)
    execute_process(COMMAND "${update_desktop_database}" -q "${datadir}/applications"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(WARNING "update-desktop-database ${datadir}/applications failed: ${result}")
    endif()
endif()
# A theme folder that keeps an icon cache must have it refreshed, or the new icons stay
# hidden; a folder without one is read directly and is left so.
set(hicolor "${datadir}/icons/hicolor")
find_program(gtk_update_icon_cache NAMES gtk-update-icon-cache gtk4-update-icon-cache)
if(gtk_update_icon_cache AND EXISTS "${hicolor}/icon-theme.cache")
    execute_process(COMMAND "${gtk_update_icon_cache}" -q -t -f "${hicolor}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(WARNING "gtk-update-icon-cache ${hicolor} failed: ${result}")
    endif()
endif()

# Desktops look for entries only below the data folders they are given.
set(searched "$ENV{XDG_DATA_DIRS}")
if(searched STREQUAL "")
    set(searched "/usr/local/share:/usr/share")
endif()
set(home_data "$ENV{XDG_DATA_HOME}")
if(home_data STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "")
    set(home_data "$ENV{HOME}/.local/share")
endif()
string(REPLACE ":" ";" searched "${searched};${home_data}")
set(found FALSE)
foreach(dir IN LISTS searched)
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    if(dir STREQUAL datadir)
        set(found TRUE)
    endif()
endforeach()
if(NOT found)
    message(STATUS "Note: desktops do not look in ${datadir}; to offer Vorlin in \"Open With\", "
        "add it to XDG_DATA_DIRS in the session's environment "
        "(for example in ~/.config/environment.d/vorlin.conf: "
        "XDG_DATA_DIRS=${datadir}:/usr/local/share:/usr/share)")
endif()
