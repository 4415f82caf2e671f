# The browser build (scripts/js.sh and scripts/web.sh, with Emscripten's
# emcmake): the JavaScript package's WebAssembly (js/porlanx_js.cc: the
# library's entry points and the command's own run) as one script,
# porlanx_js.js, the module embedded in it, for Node, browsers and workers
# alike; js/assemble.mjs wraps it in the package's CommonJS, ES module and
# classic-script forms, and the page's worker (web/) loads the classic one.
# Node's own file system (NODEFS) is linked for extract(), which only Node
# offers; the worker's file system (WORKERFS) for an input that a run reads
# from a Blob as it goes. The module's memory grows as needed.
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
  -lworkerfs.js
  "-sEXPORTED_FUNCTIONS=['_jsopen','_jsopenmember','_jsout','_jsoutsize','_jsdrop','_jsdata','_jsextract','_jsclose','_jsrun','_jstrantab','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','NODEFS','WORKERFS','stringToUTF8','lengthBytesUTF8']")
