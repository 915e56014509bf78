# MPFR for the tests' and benchmarks' reference arithmetic (never the
# engine's): the target q7mpfr, or nothing where MPFR is not installed.
if(NOT TARGET q7mpfr)
  find_path(Q7_MPFR_INCLUDE_DIR mpfr.h)
  find_library(Q7_MPFR_LIBRARY mpfr)
  find_library(Q7_GMP_LIBRARY gmp)
  if(Q7_MPFR_INCLUDE_DIR AND Q7_MPFR_LIBRARY AND Q7_GMP_LIBRARY)
    add_library(q7mpfr INTERFACE)
    target_include_directories(q7mpfr INTERFACE ${Q7_MPFR_INCLUDE_DIR})
    target_link_libraries(q7mpfr INTERFACE ${Q7_MPFR_LIBRARY} ${Q7_GMP_LIBRARY})
    target_compile_definitions(q7mpfr INTERFACE Q7_HAVE_MPFR=1)
  endif()
endif()
