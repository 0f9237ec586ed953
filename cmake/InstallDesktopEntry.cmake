# Installs the desktop entry, whose Exec names the installed program by its path: known only at
# install time. Given QUILLBOX_SOURCE_DIR and QUILLBOX_PROGRAM (the program's path under the
# prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${QUILLBOX_PROGRAM}")
# Quoted as desktop entries require: within the quotes a backslash, a double quote,
# a backquote and a dollar sign are escaped with a backslash; then the value's own escaping
# doubles every backslash again, and a percent sign is doubled for the field codes.
string(REPLACE "\\" "\\\\" exec "${program}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(QUILLBOX_EXEC "\"${exec}\"")

string(RANDOM LENGTH 12 tag)
set(staging "/tmp/quillbox-entry-${tag}")
if(DEFINED ENV{TMPDIR})
    set(staging "$ENV{TMPDIR}/quillbox-entry-${tag}")
endif()
configure_file("${QUILLBOX_SOURCE_DIR}/data/org.example.quillbox.desktop.in"
               "${staging}/org.example.quillbox.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${staging}/org.example.quillbox.desktop")
file(REMOVE_RECURSE "${staging}")
