# The Windows build (cmake/mingw-w64-x86_64.cmake): what goes into the ZIP
# download, and the test suite, built with the same cross compiler against
# GoogleTest built from its source and run by CTest under Wine.

# The ZIP: porlanx.exe, the README, the manual page as plain text (CR LF
# line ends, for Notepad) and the code-page map files.
set(porlanx_man ${CMAKE_BINARY_DIR}/generated/porlanx.1)
file(READ doc/porlanx.1 porlanx_mantext)
string(REPLACE ".TH PORLANX 1 \"\" \"porlanx\"" ".TH PORLANX 1 \"\" \"porlanx ${PROJECT_VERSION}\""
       porlanx_mantext "${porlanx_mantext}")
file(WRITE ${porlanx_man} "${porlanx_mantext}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/porlanx.1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/porlanx.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${porlanx_man} -DOUT=${CMAKE_BINARY_DIR}/porlanx.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
  DEPENDS ${porlanx_man} ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
  COMMENT "Manual page as plain text")
add_custom_target(mantext ALL DEPENDS ${CMAKE_BINARY_DIR}/porlanx.txt)

install(TARGETS porlanx RUNTIME DESTINATION .)
install(FILES README.md ${CMAKE_BINARY_DIR}/porlanx.txt DESTINATION .)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()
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
