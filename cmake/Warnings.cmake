# Warning flags for every target of ours; call tk_warnings(target).
function(tk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TALLYKEEP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
