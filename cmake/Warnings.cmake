# Warnings for the project's own targets. Third-party headers come in as system
# includes (imported targets), so they do not show up here.
function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
endfunction()
