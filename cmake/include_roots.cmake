# hc_include_root(target scope layer [headers...])
#
# Gives `target` (with `scope`: PUBLIC, PRIVATE or INTERFACE) the include root of the layer
# src/<layer>: a folder of the build tree that holds only the link <layer> -> src/<layer>,
# so that "<layer>/name.h" reaches that layer's headers and no other folder of src/. With
# `headers`, the root holds links to just those headers of the layer. A library thus sees
# its own headers and those of what it links, and an include of any other layer does not
# compile.
function(hc_include_root target scope layer)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  file(REMOVE_RECURSE ${root})
  if(ARGN)
    file(MAKE_DIRECTORY ${root}/${layer})
    foreach(header ${ARGN})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer}/${header} ${root}/${layer}/${header} SYMBOLIC)
    endforeach()
  else()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
