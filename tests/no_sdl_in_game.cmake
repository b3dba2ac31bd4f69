# Fails when a file of the game (anything under src/ but the kit) includes an
# SDL or Emscripten header: the game must reach the machine, or the browser,
# only through src/kit/kit.h.
file(GLOB_RECURSE sources ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
set(offenders "")
foreach(f ${sources})
  if(f MATCHES "/src/kit/")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[<\"]((SDL2/)?SDL|emscripten)")
  if(hits)
    list(APPEND offenders ${f})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "SDL or Emscripten included outside src/kit: ${offenders}")
endif()
