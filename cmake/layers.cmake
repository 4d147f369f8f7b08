# The layers of the tree and which of them each may include: the one list that
# the build checks every include against (check_layers.cmake) and every
# library's links against (zr_check_layer_links below).
#
# One entry a layer: its name; the libraries that build it; the files it holds,
# as paths from the source root (a file belongs to the layer of the longest
# path that starts its own); and the layers it may include besides itself.
#
# The program's core runs from app/ down to the host interface. The front ends
# (term, door, window, sim, web) sit beside each other: each uses the core and the
# libraries made for front ends, and none includes another. Those libraries
# are art (the scene's formats), render (pixels), cli (the shared options),
# clock (the real clock), link (bytes to and from a remote terminal: frame
# encoder, key decoder, output queue, frame pacer, pixel frames; the terminal
# and the door both speak through it, and the ANSI art reader takes the
# colours' order and the sequence parser from it) and door_io (drop files and
# telnet).
set(ZR_LAYERS
  "host     |                   | platform/host.h                  |"
  "pc       | zr_pc zr_rom_font | platform/pc/                     | host"
  "platform | zr_platform       | platform/                        | pc host"
  "screen   | zr_screen zr_pictures | screen/                          | platform pc host"
  "app      | zr_app            | app/                             | screen platform pc host"
  "art      | zr_art            | platform/art/                    | pc link"
  "render   | zr_render zr_png  | platform/render/                 | pc"
  "cli      | zr_cli            | platform/cli/                    |"
  "clock    | zr_clock          | platform/clock/                  |"
  "link     | zr_link zr_link_host | platform/link/                | pc host render clock"
  "door_io  | zr_door_io        | platform/door/dropfile. platform/door/telnet. |"
  "term     |                   | platform/term/                   | app platform pc host link render cli clock"
  "door     |                   | platform/door/                   | app platform pc host link door_io cli clock"
  "window   | zr_window         | platform/window/                 | app platform pc host render cli clock"
  "sim      | zr_sim            | platform/sim/                    | app screen platform pc host render art cli"
  "web      | zr_web            | platform/web/                    | app platform pc host render"
  "tools    |                   | tools/                           | pc art cli"
  "tests    |                   | tests/ bench/ fuzz/              | *"
)

# The core draws on no front end's system libraries either.
set(ZR_CORE_LAYERS host pc platform screen app)
set(ZR_CORE_FORBIDDEN "termios|sys/ioctl|SDL|vterm|gtest|gmock|benchmark/|png\\.h")

# Reads entry `entry` of ZR_LAYERS into <prefix>_name, _targets, _paths, _uses.
macro(zr_layer_fields entry prefix)
  string(REPLACE "|" ";" zr_fields "${entry}")
  list(GET zr_fields 0 ${prefix}_name)
  list(GET zr_fields 1 ${prefix}_targets)
  list(GET zr_fields 2 ${prefix}_paths)
  list(GET zr_fields 3 ${prefix}_uses)
  foreach(zr_field name targets paths uses)
    string(STRIP "${${prefix}_${zr_field}}" ${prefix}_${zr_field})
    separate_arguments(${prefix}_${zr_field} UNIX_COMMAND "${${prefix}_${zr_field}}")
  endforeach()
endmacro()

# The layer of `path` (from the source root) into `out`, empty when none holds it.
function(zr_layer_of path out)
  set(best "")
  set(best_length 0)
  foreach(entry IN LISTS ZR_LAYERS)
    zr_layer_fields("${entry}" layer)
    foreach(prefix IN LISTS layer_paths)
      string(LENGTH "${prefix}" length)
      string(SUBSTRING "${path}" 0 ${length} start)
      if(start STREQUAL prefix AND length GREATER best_length)
        set(best ${layer_name})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# True in `out` when layer `from` may include layer `to`.
function(zr_layer_may_use from to out)
  set(${out} FALSE PARENT_SCOPE)
  if(from STREQUAL to)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(entry IN LISTS ZR_LAYERS)
    zr_layer_fields("${entry}" layer)
    if(layer_name STREQUAL from AND ("*" IN_LIST layer_uses OR to IN_LIST layer_uses))
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Fails the configuration when a layer's library links a library of a layer it
# may not use: the links follow the same list as the includes.
function(zr_check_layer_links)
  foreach(entry IN LISTS ZR_LAYERS)
    zr_layer_fields("${entry}" layer)
    foreach(target IN LISTS layer_targets)
      if(NOT TARGET ${target})
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      foreach(link IN LISTS links)
        foreach(other IN LISTS ZR_LAYERS)
          zr_layer_fields("${other}" used)
          if(link IN_LIST used_targets)
            zr_layer_may_use(${layer_name} ${used_name} allowed)
            if(NOT allowed)
              message(SEND_ERROR "${target} (${layer_name}) links ${link} (${used_name}), which cmake/layers.cmake does not allow")
            endif()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
