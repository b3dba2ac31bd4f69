# The check of the rooms' arrows (cmake/rooms.cmake) passes on the source
# tree and catches each kind of wrong include in a small tree made to break
# it: an arrow down the wrong way, a room the rules do not know, and SDL,
# the browser or the network where no kit is.
#
#   cmake -DROOT=<checkout> -DWORK=<scratch folder> -P tests/rooms_check.cmake

cmake_minimum_required(VERSION 3.22)

function(run_check root out_code out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${ROOT}/cmake/rooms.cmake
                  RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_code} ${code} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

run_check(${ROOT} code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the source tree breaks the rooms' rules:\n${text}")
endif()

set(tree ${WORK}/rooms-fixture)
file(REMOVE_RECURSE ${tree})
# Each file and the complaint it must draw ("" for a file that is fine).
set(cases
  "src/kit/kit.h|#include <cstdint>|"
  "src/engine/loop.cpp|#include \"kit/kit.h\"|"
  "src/input/buttons.cpp|#include \"online/client.h\"|the room 'input' may not include online/client.h"
  "src/kit/shared.cpp|#include \"engine/obj.h\"|the room 'kit' may not include engine/obj.h"
  "src/engine/scene.cpp|#include \"duel/sinpan.h\"|the room 'engine' may not include duel/sinpan.h"
  "src/resources/resources.cpp|#include \"engine/map.h\"|the room 'resources' may not include engine/map.h"
  "src/game/factory.cpp|#include \"screens/title.h\"|"
  "src/kit/web/web.cpp|#include \"kit/net/websocket.h\"|the room 'kit/web' may not include kit/net/websocket.h"
  "src/online/session.cpp|#include \"replay/main.h\"|the room 'online' may not include replay/main.h"
  "src/duel/sinpan.cpp|#include <SDL.h>|the room 'duel' may not include sdl headers"
  "src/online/client.cpp|  #  include <boost/asio.hpp>|the room 'online' may not include network headers"
  "src/screens/title.cpp|#include <emscripten/emscripten.h>|the room 'screens' may not include browser headers"
  "src/attic/old.cpp|#include \"kit/kit.h\"|the room 'attic' has no row"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(GET parts 1 line)
  file(WRITE ${tree}/${path} "${line}\n")
endforeach()
run_check(${tree} code text)
if(code EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the rules")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(GET parts 2 complaint)
  string(REGEX REPLACE "^src/" "" shown ${path})
  if(complaint STREQUAL "")
    string(FIND "${text}" "${shown}:" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the check complained of ${path}, which keeps the rules:\n${text}")
    endif()
    continue()
  endif()
  string(FIND "${text}" "${shown}: ${complaint}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check missed ${path} (${complaint}):\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${tree})
