# The subsystem libraries below program_control must not reach into each other, and the
# network must never pull in the toolkit. Fail the configure step if a link slips in.
# Any of them may use the header-only quorvane::diagnostico, quorvane::archivos and
# quorvane::biblioteca_cargada, which is why those three must link nothing.
function(_quorvane_links_of target out)
  get_target_property(_libs ${target} LINK_LIBRARIES)
  get_target_property(_ilibs ${target} INTERFACE_LINK_LIBRARIES)
  set(${out} "${_libs};${_ilibs}" PARENT_SCOPE)
endfunction()

# One exception: the board links call_record, the standard-library leaf that holds the
# hit/miss rule it draws by and the figures its record window shows.
set(_leaf_subsystems outcome_log sequence_model tie_signal board call_record)
foreach(_sub IN LISTS _leaf_subsystems)
  _quorvane_links_of(${_sub} _links)
  foreach(_other IN LISTS _leaf_subsystems program_control)
    if(_sub STREQUAL "board" AND _other STREQUAL "call_record")
      continue()
    endif()
    if(NOT _other STREQUAL _sub)
      if("${_links}" MATCHES "(^|;)(quorvane::)?${_other}(;|$)")
        message(FATAL_ERROR "Layering: ${_sub} must not link ${_other}")
      endif()
    endif()
  endforeach()
endforeach()
foreach(_sub sequence_model outcome_log tie_signal call_record walk_forward quorvane-evaluar)
  _quorvane_links_of(${_sub} _links)
  if("${_links}" MATCHES "Qt6::")
    message(FATAL_ERROR "Layering: ${_sub} must not link Qt")
  endif()
endforeach()
# The evaluator replays the program's loop from the subsystems below program control; it
# never reaches the board or program control (nor, through them, the toolkit).
foreach(_sub walk_forward quorvane-evaluar)
  _quorvane_links_of(${_sub} _links)
  foreach(_other board program_control)
    if("${_links}" MATCHES "(^|;)(quorvane::)?${_other}(;|$)")
      message(FATAL_ERROR "Layering: ${_sub} must not link ${_other}")
    endif()
  endforeach()
endforeach()
foreach(_sub diagnostico archivos biblioteca_cargada)
  _quorvane_links_of(${_sub} _links)
  string(REGEX REPLACE "(^|;)[^;]*-NOTFOUND" "" _links "${_links}")
  if(NOT "${_links}" MATCHES "^;*$")
    message(FATAL_ERROR "Layering: ${_sub} must link nothing, it links ${_links}")
  endif()
endforeach()
