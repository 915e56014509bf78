# The texts of the Windows ZIP, at its top beside q7dec.exe: the manual page
# formatted as plain text, the README for Windows, the copyright and the
# changelog, all with Windows line ends.
find_program(Q7_GROFF groff REQUIRED)
set(q7_win_docs)

set(src ${CMAKE_CURRENT_SOURCE_DIR})
if(Q7_BUILD_CLI)
  # Plain characters only: no overstriking, no colour, no hyphen signs that
  # a Windows console shows as something else.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/q7dec.txt
    COMMAND sh -c "GROFF_NO_SGR=1 \"$0\" -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
            ${Q7_GROFF} ${src}/q7dec.1 ${CMAKE_CURRENT_BINARY_DIR}/q7dec.txt
    DEPENDS ${src}/q7dec.1
    VERBATIM)
  list(APPEND q7_win_docs ${CMAKE_CURRENT_BINARY_DIR}/q7dec.txt)
endif()
foreach(pair "README-Windows.txt;README-Windows.txt" "copyright;COPYRIGHT.txt" "changelog;CHANGELOG.txt")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${to}
    COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${src}/${from} ${CMAKE_CURRENT_BINARY_DIR}/${to}
    DEPENDS ${src}/${from}
    VERBATIM)
  list(APPEND q7_win_docs ${CMAKE_CURRENT_BINARY_DIR}/${to})
endforeach()
add_custom_target(q7_windows_docs ALL DEPENDS ${q7_win_docs})
install(FILES ${q7_win_docs} DESTINATION .)
