# Unity build of the libraries: the build compiles a batch of a library's files as one file, so the
# templates they share (JSON, coroutines, Qt's containers and widgets) are instantiated and compiled
# once a batch instead of once a file. A change to one file rebuilds its batch.
option(KV_UNITY_BUILD "Compile the libraries' files in batches (unity build)" ON)
set(KV_UNITY_BATCH_SIZE 8 CACHE STRING "How many files of a library make one batch of the unity build")

# kv_unity_build(<target>...): compiles the targets' files in batches when KV_UNITY_BUILD is on.
function(kv_unity_build)
  if(KV_UNITY_BUILD)
    foreach(target IN LISTS ARGN)
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH_SIZE})
      # GCC warns of a coroutine frame or class with a member of a file-local type whenever the
      # type comes from an included file, as a file of a batch is: that warning is for headers.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
    endforeach()
  endif()
endfunction()
