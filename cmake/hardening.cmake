# The hardening Debian builds its packages with: fortified libc calls where
# the compiler knows buffer sizes (needs optimisation), and relocations made
# read-only before the program starts. ELF and glibc only; sanitizer and
# fuzz builds bring their own checks and interceptors.
if(NOT WIN32 AND NOT TIANQI_SANITIZE AND NOT TIANQI_FUZZ)
  # -U first: some compilers predefine another level, which -D would redefine.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
