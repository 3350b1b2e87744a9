# What runs without a display (the mail service, the cleanings, the command-line program) must
# not reach Qt's Gui or Widgets through any library beneath it: a link to either stops the
# configuration, so the rule is kept by the build rather than by review.

function(_postrake_check_no_widgets target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6?::(Gui|Widgets|OpenGL|OpenGLWidgets)$")
      message(FATAL_ERROR "${target} links ${item}: it has to run without a display")
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    set(links "")
    if(NOT imported)
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    list(APPEND queue ${links})
  endwhile()
endfunction()

# Checked once every directory has added its links. A deferred call reads its arguments only
# when it runs, so the target's name is written into it now.
function(postrake_refuse_widgets target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _postrake_check_no_widgets [[${target}]])")
endfunction()
