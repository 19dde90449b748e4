# One interface target carries the warning flags for every target of the project.
add_library(fayly_warnings INTERFACE)
add_library(fayly::warnings ALIAS fayly_warnings)
target_compile_options(fayly_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough)
if(FAYLY_WERROR)
  target_compile_options(fayly_warnings INTERFACE -Werror)
endif()
