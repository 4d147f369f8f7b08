# Fails when a source of the program's core (app/, screen/, platform/ and
# platform/pc/) includes a header of a front end, a terminal, SDL, a test
# framework or an image library. Run as: cmake -DSOURCE_DIR=... -P this file.
file(GLOB core_sources
  ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp
  ${SOURCE_DIR}/screen/*.h ${SOURCE_DIR}/screen/*.cpp
  ${SOURCE_DIR}/screen/pictures/*.h ${SOURCE_DIR}/screen/pictures/*.cpp
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/platform/pc/*.h ${SOURCE_DIR}/platform/pc/*.cpp)
set(forbidden "termios|sys/ioctl|SDL|vterm|gtest|gmock|benchmark/|png\\.h|platform/(term|window|sim|render|art)/")
set(failed FALSE)
foreach(source ${core_sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "${forbidden}")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      message(SEND_ERROR "${name}: the core must not include this: ${line}")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "front-end headers in the core")
endif()
