# Writes the README of the Windows download from the README of the source
# tree IN into OUT: its introduction, then its section "Windows", then the
# sections on using porlanx ("Usage and options" to "What is not supported,
# and why"), "porlanx in the browser" and "License". The sections on setting
# up, installing and building on Linux, on native mode off Windows (the
# section "Windows" says what it is there), the benchmark and fuzzer and the
# source folders, which speak of files the download does not hold, are left
# out, and the introduction says that the example it shows is not in it:
#   cmake -DIN=README.md -DOUT=README.md -P winreadme.cmake
file(READ ${IN} text)

# The offset in text of the line "## heading" (its line end before it), in
# the variable out; heading must be there.
function(porlanx_heading heading out)
  string(FIND "${text}" "\n## ${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN}: no section \"## ${heading}\"")
  endif()
  set(${out} ${at} PARENT_SCOPE)
endfunction()

# The text from the heading first up to the heading after (the next section's
# line end before it), in the variable out.
function(porlanx_sections first after out)
  porlanx_heading("${first}" from)
  porlanx_heading("${after}" to)
  math(EXPR len "${to} - ${from}")
  string(SUBSTRING "${text}" ${from} ${len} part)
  set(${out} "${part}" PARENT_SCOPE)
endfunction()

# Replaces the text from with to in the variable var; from must be there.
function(porlanx_winreadme var from to)
  string(FIND "${${var}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN}: no text to put the Windows form in for:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" done "${${var}}")
  set(${var} "${done}" PARENT_SCOPE)
endfunction()

porlanx_heading("On Linux and macOS" end)
string(SUBSTRING "${text}" 0 ${end} intro)
porlanx_winreadme(intro [=[
Here it is on the example transmission of this source tree, `examples/EXAMPLE.XMI`
(`bash scripts/example.sh` does exactly this in a fresh folder):
]=] [=[
Here it is on the example transmission of porlanx's source tree, `examples/EXAMPLE.XMI` (it is not
part of this download), in a Linux terminal; in a Command Prompt window `porlanx.exe` prints the
same report, but for the bytes of each file: one more a record, for its CR LF line ends:
]=])
# Native mode is described in the section "Windows" there.
porlanx_winreadme(intro "[On Linux and macOS](#on-linux-and-macos)" "[Windows](#windows)")
# A Command Prompt passes quotes on: the pattern goes without them.
porlanx_winreadme(intro "porlanx --member 'PAY*' LIB.XMI     #" "porlanx --member PAY* LIB.XMI       #")
# The marks around the example that the source tree's check of it looks for.
string(REGEX REPLACE "\n<!-- [^\n]*-->" "" intro "${intro}")

porlanx_sections("Windows" "porlanx in the browser" windows)
porlanx_sections("Usage and options" "Windows" usage)
porlanx_winreadme(usage "The full reference is the manual page, `man porlanx` (or `man -l doc/porlanx.1`)."
  "The full reference is the manual page, `porlanx.txt` beside `porlanx.exe`.")
porlanx_sections("porlanx in the browser" "Benchmark and fuzzer" browser)
porlanx_heading("License" from)
string(SUBSTRING "${text}" ${from} -1 license)

file(WRITE ${OUT} "${intro}${windows}${usage}${browser}${license}")
