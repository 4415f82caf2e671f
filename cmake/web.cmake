# The browser build (scripts/web.sh, with Emscripten's emcmake): the run
# compiled to WebAssembly as one script, porlanx_web.js, with the module
# embedded in it, for the page's worker (web/). The worker calls webrun
# (src/run/webmain.cc) with the argument list and reads the member files
# and the report back from the in-memory file system.
add_executable(porlanx_web src/run/webmain.cc)
target_link_libraries(porlanx_web PRIVATE porlanxlib)
# The input is read from the page's File as the run goes (WORKERFS), so
# that an input of hundreds of MB is never held whole; the member files
# stand in the in-memory file system, outside the module's own memory,
# which grows as needed.
target_link_options(porlanx_web PRIVATE
  -sSINGLE_FILE=1
  -sMODULARIZE=1
  -sEXPORT_NAME=createPorlanx
  -sENVIRONMENT=worker
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=4GB
  -sFORCE_FILESYSTEM=1
  -lworkerfs.js
  -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=['_webrun','_webtrantab','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','stringToUTF8','lengthBytesUTF8']")

# The JavaScript package (scripts/js.sh, js/): the library's entry points
# (js/porlanx_js.cc) as one script, porlanx_js.js, the module embedded in it,
# for Node, browsers and workers alike; js/assemble.mjs wraps it in the
# package's CommonJS, ES module and classic-script forms. Node's own file
# system (NODEFS) is linked for extract(), which only Node offers.
add_executable(porlanx_js js/porlanx_js.cc)
target_link_libraries(porlanx_js PRIVATE porlanxlib)
target_link_options(porlanx_js PRIVATE
  -sSINGLE_FILE=1
  -sMODULARIZE=1
  -sEXPORT_NAME=createPorlanxModule
  -sENVIRONMENT=web,worker,node
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=4GB
  -sFORCE_FILESYSTEM=1
  -sEXIT_RUNTIME=0
  -sNODEJS_CATCH_EXIT=0
  -sNODEJS_CATCH_REJECTION=0
  -lnodefs.js
  "-sEXPORTED_FUNCTIONS=['_jsopen','_jsout','_jsoutsize','_jsdrop','_jsdata','_jsextract','_jsclose','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','NODEFS','stringToUTF8','lengthBytesUTF8']")
