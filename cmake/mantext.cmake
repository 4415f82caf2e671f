# Renders the manual page IN as plain text into OUT, with CR LF line ends:
#   cmake -DIN=porlanx.1 -DOUT=porlanx.txt -P mantext.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to render the manual page as text (Debian: groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${IN}
                OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff failed on ${IN}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
