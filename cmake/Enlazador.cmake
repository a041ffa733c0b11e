# Programs and shared objects are linked with mold (tools/setup.sh installs it): a build links
# some forty programs, the sanitizer builds' with their runtimes, and mold takes about a fifth
# of the processor time GNU ld does for each (docs/reliability.md). Where mold is missing, or with -DQUORVANE_MOLD=OFF, the compiler's own linker is
# used. The network's variants are still combined by GNU ld (`ld -r`, sequence_model/).
option(QUORVANE_MOLD "Link with mold where it is installed" ON)
if(QUORVANE_MOLD)
  find_program(QUORVANE_MOLD_PROGRAMA mold)
  if(QUORVANE_MOLD_PROGRAMA)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "mold not found: linking with the compiler's own linker")
  endif()
endif()
