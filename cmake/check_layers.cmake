# Fails when a source includes a header of a layer that cmake/layers.cmake does
# not let its own layer use, or when the core includes a front end's system
# header. Run as: cmake -DSOURCE_DIR=... -P this file.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp
  ${SOURCE_DIR}/screen/*.h ${SOURCE_DIR}/screen/*.cpp
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp)
set(failed FALSE)
foreach(source IN LISTS sources)
  zr_layer_of(${source} layer)
  if(layer STREQUAL "")
    message(SEND_ERROR "${source}: in no layer of cmake/layers.cmake")
    set(failed TRUE)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(layer IN_LIST ZR_CORE_LAYERS AND line MATCHES "${ZR_CORE_FORBIDDEN}")
      message(SEND_ERROR "${source}: the core must not include this: ${line}")
      set(failed TRUE)
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    if(NOT header MATCHES "/")
      continue()  # beside the source, in its own layer
    endif()
    zr_layer_of(${header} used)
    if(used STREQUAL "")
      continue()  # generated beside its user, or a library's own header
    endif()
    zr_layer_may_use(${layer} ${used} allowed)
    if(NOT allowed)
      message(SEND_ERROR "${source} (${layer}) includes ${header} (${used}): ${layer} may not use ${used} (cmake/layers.cmake)")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "includes that cross the layers the wrong way")
endif()
