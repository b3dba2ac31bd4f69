# Fails when a file of the game (anything under src/ but the kit and the
# programs around it) includes an SDL, Emscripten or network header: the
# game must reach the machine, the browser or the network only through
# src/kit/. Online play's core (src/online/) does no I/O either: the
# transport is a kit's business.
file(GLOB_RECURSE sources ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
set(offenders "")
foreach(f ${sources})
  if(f MATCHES "/src/(kit|relay|replay|app|setup|web)/")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX
       "#[ \t]*include[ \t]*[<\"]((SDL2/)?SDL|emscripten|boost/|sys/socket|netinet/|arpa/|netdb)")
  if(hits)
    list(APPEND offenders ${f})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "SDL, Emscripten or network headers included outside src/kit: ${offenders}")
endif()
