# The test and benchmark programs are linked by LLVM's linker, several times faster than the GNU
# linker on the large static libraries each of them links. The program and its modules keep the
# GNU linker: their code layout comes from its linker script (cmake/start_up_layout.cmake).
find_program(KV_LLD_LINKER ld.lld)

# kv_fast_link(<target>...): links the targets with ld.lld where it is installed.
function(kv_fast_link)
  if(KV_LLD_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(target IN LISTS ARGN)
      target_link_options(${target} PRIVATE -fuse-ld=lld)
    endforeach()
  endif()
endfunction()
