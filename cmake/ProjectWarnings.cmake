# Warning set for the project's own targets (the SDK is compiled with its own flags).
add_library(ambrel_warnings INTERFACE)
target_compile_options(ambrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  -Wno-unused-parameter)
if(AMBREL_WERROR)
  target_compile_options(ambrel_warnings INTERFACE -Werror)
endif()
