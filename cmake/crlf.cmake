# Writes the text file IN to OUT with CR LF line ends (for Notepad), each
# line end once, whatever it was:
#   cmake -DIN=README.md -DOUT=README.md -P crlf.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
