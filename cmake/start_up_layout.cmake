# Code layout of the program and its application module.
#
# Every function of the code that makes up the program gets a section of its own, so that the
# linker can place the functions a start runs next to each other (scripts/start_up_order.txt,
# written by scripts/start_up_order.sh from profiles of real starts). A start then maps a few
# hundred kilobytes of contiguous code instead of touching pages all over the module: fewer page
# faults before the first frame and less resident memory.

# kv_split_sections(<target>...): one section per function and per data object.
function(kv_split_sections)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    endforeach()
  endif()
endfunction()

# kv_order_start_up_code(<target>...): the linker places the functions named in
# cmake/start_up_order.ld first, in its order, in a code section of their own. A function the list
# does not name (new code) is placed among the rest; a name no longer built is ignored, so a list
# from an older profile only places less.
set(KV_START_UP_ORDER ${CMAKE_CURRENT_LIST_DIR}/start_up_order.ld)
function(kv_order_start_up_code)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS ${KV_START_UP_ORDER})
    foreach(target IN LISTS ARGN)
      target_link_options(${target} PRIVATE "LINKER:-T,${KV_START_UP_ORDER}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KV_START_UP_ORDER})
    endforeach()
  endif()
endfunction()
