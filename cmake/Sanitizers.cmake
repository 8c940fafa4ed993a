# Sanitizer and fuzzing flags apply to everything we compile, so the libraries under test are
# instrumented as well as the tests.
if(TALLYKEEP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14's function sanitizer trips over coroutine frames.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
if(TALLYKEEP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALLYKEEP_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
