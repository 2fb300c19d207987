# Renders the man page as a text file that a Windows sysop can open in
# Notepad: the manual for Windows (-rW1 picks the page's Windows text:
# merge.bat and Task Scheduler, C:\ paths, where the reasons go), plain
# ASCII (grotty's overstrikes for bold and underline left out, so no
# backspaces), no word cut at a line's end (-rHY=0: a search in Notepad
# finds every word whole), Windows line ends.
# cmake -DGROFF=groff -DIN=quillmtx.1 -DOUT=MANUAL.TXT -P manual.cmake
execute_process(COMMAND "${GROFF}" -t -man -Tascii -rW1 -rHY=0 -P-c -P-b -P-u -P-o "${IN}"
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${IN}: ${status}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
