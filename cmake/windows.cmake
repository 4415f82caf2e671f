# The Windows build (cmake/mingw-w64-x86_64.cmake): what goes into the ZIP
# download, and the test suite, built with the same cross compiler against
# GoogleTest built from its source and run by CTest under Wine.

# The ZIP: porlanx.exe, the README (its Windows form) and the license, the
# manual page as plain text (all three with CR LF line ends, for Notepad) and
# the code-page map files.
set(porlanx_man ${CMAKE_BINARY_DIR}/generated/porlanx.1)
file(READ doc/porlanx.1 porlanx_mantext)

# Replaces the text from of the manual page with to, for the Windows
# reader; from must be there.
function(porlanx_winman from to)
  string(FIND "${porlanx_mantext}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "doc/porlanx.1: no text to put the Windows form in for:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${porlanx_mantext}")
  set(porlanx_mantext "${text}" PARENT_SCOPE)
endfunction()

porlanx_winman(".TH PORLANX 1 \"\" \"porlanx\"" ".TH PORLANX 1 \"\" \"porlanx ${PROJECT_VERSION}\"")
# Where the files of the download are: beside porlanx.exe, not in the
# folders of an installation on Linux.
porlanx_winman([=[
297 and 1140 to 1148 are installed in
.I /usr/share/porlanx/maps
(or
.I share/porlanx/maps
under the install prefix, such as
.IR /usr/local ).
]=] [=[
297 and 1140 to 1148 are in the folder
.I maps\e
beside
.BR porlanx.exe .
]=])
porlanx_winman([=[
.I latin1/
]=] [=[
.I latin1\e
]=])
porlanx_winman([=[
runs:
.PP
.RS
.nf
cp /usr/share/porlanx/maps/cp273.map PORLANX.MAP
.fi
]=] [=[
runs, here with porlanx.exe in C:\eporlanx:
.PP
.RS
.nf
copy C:\eporlanx\emaps\ecp273.map PORLANX.MAP
.fi
]=])
porlanx_winman([=[
.I /usr/share/doc/porlanx/README.md
.TQ
.I /usr/share/doc/porlanx/LICENSE
The README and the license (MIT); the Debian package holds the license also
as
.IR /usr/share/doc/porlanx/copyright .
.TP
.I /usr/share/porlanx/maps/*.map
.TQ
.I /usr/share/porlanx/maps/latin1/*.map
Ready map files for the common EBCDIC code pages (under
.I /usr/local/share
when installed from source with the default prefix).
]=] [=[
.I README.md
.TQ
.I LICENSE
The README and the license (MIT), beside
.BR porlanx.exe .
.TP
.I maps\e*.map
.TQ
.I maps\elatin1\e*.map
Ready map files for the common EBCDIC code pages, beside
.BR porlanx.exe .
]=])
porlanx_winman([=[
.I README.md
of the porlanx source tree, installed in
.I /usr/share/doc/porlanx
(or
.I share/doc/porlanx
under the install prefix, such as
.IR /usr/local ).
]=] [=[
.I README.md
beside
.BR porlanx.exe .
]=])
file(WRITE ${porlanx_man} "${porlanx_mantext}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/porlanx.1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/porlanx.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${porlanx_man} -DOUT=${CMAKE_BINARY_DIR}/porlanx.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
  DEPENDS ${porlanx_man} ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
  COMMENT "Manual page as plain text")
add_custom_target(mantext ALL DEPENDS ${CMAKE_BINARY_DIR}/porlanx.txt)

# The README of the download: the Windows part first, without the parts on
# building from source (cmake/winreadme.cmake).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${CMAKE_BINARY_DIR}/generated/README.md
          -P ${CMAKE_SOURCE_DIR}/cmake/winreadme.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/winreadme.cmake
  COMMENT "README.md for the Windows download")

# The README and the license with CR LF line ends.
set(porlanx_crlf ${CMAKE_BINARY_DIR}/crlf/README.md)
set(porlanx_docs ${CMAKE_BINARY_DIR}/generated/README.md)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  list(APPEND porlanx_crlf ${CMAKE_BINARY_DIR}/crlf/LICENSE)
  list(APPEND porlanx_docs ${CMAKE_SOURCE_DIR}/LICENSE)
endif()
foreach(doc IN LISTS porlanx_docs)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/crlf/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${doc} -DOUT=${CMAKE_BINARY_DIR}/crlf/${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${doc} ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "${name} with CR LF line ends")
endforeach()
add_custom_target(crlfdocs ALL DEPENDS ${porlanx_crlf})

install(TARGETS porlanx RUNTIME DESTINATION .)
install(FILES ${porlanx_crlf} ${CMAKE_BINARY_DIR}/porlanx.txt DESTINATION .)
install(DIRECTORY maps/ DESTINATION maps
        FILES_MATCHING PATTERN "*.map" PATTERN "__pycache__" EXCLUDE)

set(CPACK_PACKAGE_NAME porlanx)
set(CPACK_PACKAGE_VENDOR "porlanx developers")
set(CPACK_PACKAGE_FILE_NAME porlanx-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from the source Debian ships (package googletest), built with
  # this compiler.
  set(PORLANX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PORLANX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Every test file of the suite, but the real-file check, which runs Python
  # on the host: scripts/windows.sh runs it on porlanx.exe under Wine.
  file(GLOB porlanx_tests_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
  list(REMOVE_ITEM porlanx_tests_sources ${CMAKE_SOURCE_DIR}/tests/corpus_test.cc)
  add_executable(porlanx_tests tests/support/xmitbuild.cc tests/support/runner.cc
                 ${porlanx_tests_sources})
  target_include_directories(porlanx_tests PRIVATE tests)
  target_link_libraries(porlanx_tests PRIVATE porlanxlib gtest gtest_main)
  # Under Wine the host's files are on drive Z:.
  set(porlanx_drive "")
  if(CMAKE_CROSSCOMPILING)
    set(porlanx_drive "Z:")
  endif()
  target_compile_definitions(porlanx_tests PRIVATE
    PORLANX_SOURCE_DIR="${porlanx_drive}${CMAKE_SOURCE_DIR}"
    PORLANX_BINARY="${porlanx_drive}$<TARGET_FILE:porlanx>")
  include(GoogleTest)
  # Listed when CTest runs, not at build time: the build needs no Wine.
  gtest_discover_tests(porlanx_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  add_test(NAME zip_contents COMMAND bash ${CMAKE_SOURCE_DIR}/tests/zip_test.sh
           ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_OBJDUMP} ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
