# The asan and tsan presets build at -O1 with line tables only (-g1): reports keep their
# function, file and line, and the network's Eigen code compiles in about half the time of
# -O2 -g. The suites run about as fast either way.
# QUORVANE_SANITIZE applies to every target of the build, third-party code compiled here
# included, so that the runtime sees all instrumented frames.
if(QUORVANE_SANITIZE)
  list(JOIN QUORVANE_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sanitizers})
  add_compile_definitions(QUORVANE_SANITIZED=1)
endif()
