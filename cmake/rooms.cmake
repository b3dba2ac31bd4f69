# The rooms of the source tree and the arrows allowed between them.
#
# A room is a folder under src/ (a kit's folder under src/kit/ is a room of
# its own, and tools/sheet/ holds a build tool). A file may include headers
# of its own room and of the rooms its row names, and nothing else of ours;
# the rows run from the bottom up, so that no arrow can point back down
# into a cycle. A room's row also says which outside headers it may use:
# only the kits reach the machine, the browser or the network.
#
#   cmake -DROOT=<checkout> -P cmake/rooms.cmake
#
# fails, naming each include that breaks the rules. The build runs it (the
# target `rooms`), so a change that adds a wrong arrow does not build.

cmake_minimum_required(VERSION 3.22)

# The game's rooms, lowest first.
set(game_rooms input resources engine duel screens game)

# ROOM  <rooms it may include>
set(rule_kit "")
set(rule_kit/fake kit)
set(rule_kit/headless kit)
set(rule_kit/desktop kit)
set(rule_kit/net kit)
set(rule_kit/web kit)
set(rule_input kit)
set(rule_resources kit)
set(rule_engine kit input resources)
set(rule_duel kit input resources engine)
set(rule_screens kit input resources engine duel)
set(rule_game kit input resources engine duel screens)
# The scripted run: input scripts and traces, and the game's events as lines.
set(rule_script kit ${game_rooms})
# Online play: the protocol, the session and the game under it; no I/O.
set(rule_online kit ${game_rooms} script)
# The programs, each choosing its kit and transport (a kit is chosen by
# linking it; a program includes a kit's own header only to drive it, as
# the replay program drives the headless kit). "version" is the generated
# version.h.
set(rule_desktop kit kit/net ${game_rooms} online version)
set(rule_replay kit kit/headless kit/net ${game_rooms} script online version)
set(rule_web kit kit/web ${game_rooms} script online version)
# The relay counts its WebSocket frames with kit/net's counting stream.
set(rule_relay kit kit/net ${game_rooms} online version)
set(rule_setup kit input)
set(rule_tools/sheet kit kit/web)

# Outside headers only some rooms may include: SDL, the browser, the network.
set(outside_sdl "(SDL2/)?SDL")
set(outside_browser "emscripten")
set(outside_network "boost/|sys/socket|netinet/|arpa/|netdb")
set(outside_kit sdl)  # the SDL decoding the desktop and headless kits share
set(outside_kit/desktop sdl)
set(outside_kit/headless sdl)
set(outside_kit/net network)
set(outside_kit/web browser)
set(outside_relay network)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -P rooms.cmake")
endif()

# The room of a path relative to src/ (or tools/), or of an include.
function(room_of path out)
  if(path MATCHES "^kit/([^/]+)/")
    set(${out} "kit/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^sheet/")
    set(${out} "tools/sheet" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path STREQUAL "version.h")
    set(${out} "version" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}/src ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.inc)
file(GLOB_RECURSE tools RELATIVE ${ROOT}/tools ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
set(problems "")
foreach(rel IN LISTS sources tools)
  if(EXISTS ${ROOT}/src/${rel})
    set(file ${ROOT}/src/${rel})
    room_of(${rel} room)
  else()
    set(file ${ROOT}/tools/${rel})
    room_of(${rel} room)
  endif()
  if(NOT DEFINED rule_${room})
    list(APPEND problems "${rel}: the room '${room}' has no row in cmake/rooms.cmake")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      room_of(${header} to)
      # A header beside the file (no folder) is the file's own room's.
      if(to STREQUAL "" OR to STREQUAL room)
        continue()
      endif()
      if(NOT to IN_LIST rule_${room})
        list(APPEND problems "${rel}: the room '${room}' may not include ${header}")
      endif()
    endif()
    foreach(kind sdl browser network)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"](${outside_${kind}})" AND NOT "${outside_${room}}" STREQUAL kind)
        list(APPEND problems "${rel}: the room '${room}' may not include ${kind} headers: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes that break the rooms' arrows:\n  ${text}")
endif()
