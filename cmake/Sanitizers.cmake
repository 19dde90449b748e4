# ASan, UBSan and LeakSanitizer for every target of the build: any report ends the process (see
# scripts/suites/10-sanitize for the run-time options).
option(FAYLY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(FAYLY_SANITIZE)
  set(fayly_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${fayly_sanitize_flags})
  add_link_options(${fayly_sanitize_flags})
endif()
