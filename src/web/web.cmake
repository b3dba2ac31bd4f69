# The game as a web page: WebAssembly from the unchanged game library, the
# web kit and its JavaScript, and the run-time data as one preloaded
# package. web.sh configures this with emcmake and assembles the site.

set(KZ_WEB_DATA "" CACHE PATH "The run-time folder to package for the page (web.sh stages it)")
if(NOT KZ_WEB_DATA)
  message(FATAL_ERROR "KZ_WEB_DATA must name the staged run-time folder; build the page with ./web.sh")
endif()

add_executable(kazanami-web src/web/main.cpp)
target_link_libraries(kazanami-web PRIVATE kazanami_script_events kazanami_online_game kit_web kz_version)
set_target_properties(kazanami-web PROPERTIES OUTPUT_NAME kazanami SUFFIX ".js")

# The browser calls that suspend the game's stack until the browser answers.
set(KZ_WEB_ASYNC kz_web_wait_frame kz_web_yield kz_web_wait_visible)
list(JOIN KZ_WEB_ASYNC "," KZ_WEB_ASYNC_LIST)

target_link_options(kazanami-web PRIVATE
  "SHELL:--js-library ${PROJECT_SOURCE_DIR}/src/kit/web/web.js"
  # Only the direct calls from main down to those waits are instrumented;
  # the game's virtual calls never wait, so they stay as fast as without.
  "-sASYNCIFY=1"
  "-sASYNCIFY_IMPORTS=[${KZ_WEB_ASYNC_LIST}]"
  "-sASYNCIFY_IGNORE_INDIRECT=1"
  "-sMODULARIZE=1"
  "-sEXPORT_NAME=createKazanami"
  "-sENVIRONMENT=web"
  "-sALLOW_MEMORY_GROWTH=1"
  "-sINITIAL_MEMORY=67108864"
  "-sEXPORTED_RUNTIME_METHODS=[FS,ccall]"
  "-sEXPORTED_FUNCTIONS=[_main,_malloc,_free]"
  "SHELL:--preload-file ${KZ_WEB_DATA}@/")
set_property(TARGET kazanami-web APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/src/kit/web/web.js")
file(GLOB_RECURSE KZ_WEB_DATA_FILES CONFIGURE_DEPENDS "${KZ_WEB_DATA}/*")
set_property(TARGET kazanami-web APPEND PROPERTY LINK_DEPENDS ${KZ_WEB_DATA_FILES})
