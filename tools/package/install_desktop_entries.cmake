# Run by `cmake --install` (and by CPack): writes the desktop entries with
# the programs' absolute installed paths, known only now (--prefix may
# differ from the configured prefix). An entry naming its program alone
# works only where that folder is on the PATH, which ~/.local/bin often is
# not in a desktop session; GLib then hides the entry altogether.
#
# Given by the install rule: shiprain_entries (pairs of template and
# program, the program relative to the prefix), shiprain_entry_staging,
# shiprain_entry_dir (relative to the prefix), shiprain_mime_dir.

# How a desktop entry's Exec line quotes a word: inside double quotes,
# `"`, `` ` ``, `$` and `\` take a backslash; a literal `%` is `%%`; then
# the file's own string escapes double every backslash again.
function(shiprain_exec_word path out)
    set(word "${path}")
    if(word MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`%]")
        string(REPLACE "\\" "\\\\" word "${word}")
        string(REPLACE "\"" "\\\"" word "${word}")
        string(REPLACE "`" "\\`" word "${word}")
        string(REPLACE "$" "\\$" word "${word}")
        string(REPLACE "%" "%%" word "${word}")
        set(word "\"${word}\"")
        string(REPLACE "\\" "\\\\" word "${word}")
    endif()
    set(${out} "${word}" PARENT_SCOPE)
endfunction()

set(pairs ${shiprain_entries})
while(pairs)
    list(POP_FRONT pairs template program)
    get_filename_component(name "${template}" NAME)
    string(REGEX REPLACE "\\.in$" "" name "${name}")
    shiprain_exec_word("${CMAKE_INSTALL_PREFIX}/${program}" DESKTOP_EXEC)
    configure_file("${template}" "${shiprain_entry_staging}/${name}" @ONLY)
    file(INSTALL "${shiprain_entry_staging}/${name}"
        DESTINATION "${CMAKE_INSTALL_PREFIX}/${shiprain_entry_dir}")
endwhile()

# Installed straight into a prefix (not staged for a package, whose own
# triggers do this), the desktop learns of the entries and the file types
# only from its caches: brought up to date here when the tools are there.
if("$ENV{DESTDIR}" STREQUAL "")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    if(update_mime AND EXISTS "${CMAKE_INSTALL_PREFIX}/${shiprain_mime_dir}/packages")
        message(STATUS "Updating the MIME database in ${CMAKE_INSTALL_PREFIX}/${shiprain_mime_dir}")
        execute_process(COMMAND "${update_mime}" "${CMAKE_INSTALL_PREFIX}/${shiprain_mime_dir}")
    endif()
    if(update_desktop)
        message(STATUS "Updating the desktop database in ${CMAKE_INSTALL_PREFIX}/${shiprain_entry_dir}")
        execute_process(COMMAND "${update_desktop}" "${CMAKE_INSTALL_PREFIX}/${shiprain_entry_dir}")
    endif()
endif()
