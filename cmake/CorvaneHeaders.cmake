# corvane_expose_headers(<target> <PUBLIC|PRIVATE|INTERFACE> [<folder or header>])
# Every header of the tree is included by its path from the source root
# ("common/base/overloaded.h", "main/engine/worker.h"), so that a reader sees
# which library a name comes from. Adding the source root as an include folder
# would open every header to every target; instead each folder is exposed
# through a folder of its own in the build tree that holds a single link, named
# for the folder's path, to the folder itself: a target reaches the headers of
# the folders it is given (or links) and no others. <folder> is the current
# source folder if left out. A single header is exposed the same way, for
# libraries that share a folder but not their headers (platform/core.h,
# platform/desktop.h): a target then reaches that header alone.
#
# On Windows a symbolic link needs Developer Mode or an administrator; where
# one is refused a directory junction stands in for a folder, and a hard link
# for a header, which need neither.
function(corvane_expose_headers target scope)
  set(exposed ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 2)
    get_filename_component(exposed "${ARGV2}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${exposed})
  string(REPLACE "/" "-" door ${path})
  set(root ${PROJECT_BINARY_DIR}/headers/${door})
  set(link ${root}/${path})

  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} linked)
    if(NOT linked STREQUAL exposed)
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT EXISTS ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${exposed} ${link} SYMBOLIC RESULT failure)
    if(failure AND CMAKE_HOST_WIN32)
      file(TO_NATIVE_PATH ${link} nativeLink)
      file(TO_NATIVE_PATH ${exposed} nativeExposed)
      if(IS_DIRECTORY ${exposed})
        set(linkKind /J)
      else()
        set(linkKind /H)
      endif()
      execute_process(COMMAND cmd /c mklink ${linkKind} "${nativeLink}" "${nativeExposed}"
        RESULT_VARIABLE failure OUTPUT_QUIET)
    endif()
    if(failure)
      message(FATAL_ERROR "Cannot link ${link} to ${exposed}: ${failure}")
    endif()
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
