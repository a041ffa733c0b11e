# QUORVANE_SANITIZE applies to every target of the build, third-party code compiled here
# included, so that the runtime sees all instrumented frames.
if(QUORVANE_SANITIZE)
  list(JOIN QUORVANE_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sanitizers})
  add_compile_definitions(QUORVANE_SANITIZED=1)
endif()
