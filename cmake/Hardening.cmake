# The hardening Debian builds its packages with (dpkg-buildflags, hardening=+all), for every target of the
# Linux build in every build type: stack protector, control-flow protection, format checks, full RELRO with
# immediate binding, and position-independent executables.
# _FORTIFY_SOURCE needs optimisation (glibc warns without it, an error under FAYLY_WERROR), so a Debug build
# goes without; the sanitizer and fuzz builds go without too, since the checked copies of memcpy and the like
# that it swaps in hide the accesses from AddressSanitizer's interceptors, which check them more closely.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fcf-protection -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(NOT FAYLY_SANITIZE AND NOT FAYLY_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
