# Debian's hardening flags (dpkg-buildflags with hardening=+all), on every
# build the package can be made from: stack protector, fortified glibc calls
# (they need optimisation, so not in Debug), format checks, position-
# independent executables, a read-only relocation table bound at start
# (relro, bindnow). Sanitized and fuzzing builds keep their own
# instrumentation instead.
option(SYSCAL_HARDENING "Build with Debian's hardening flags" ON)
if(SYSCAL_HARDENING AND NOT SYSCAL_SANITIZE AND NOT SYSCAL_FUZZ)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                      "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
