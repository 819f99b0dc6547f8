# Build-time settings from settings.env as cache variables TARVEL_<NAME>; the environment
# (TARVEL_<NAME>) or -D overrides them. Both the shell's generated header and the client use them.
file(STRINGS "${PROJECT_SOURCE_DIR}/settings.env" _tarvel_lines REGEX "^[A-Z_]+=")
foreach(_line IN LISTS _tarvel_lines)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${_line}")
  set(_name "TARVEL_${CMAKE_MATCH_1}")
  set(_value "${CMAKE_MATCH_2}")
  if(DEFINED ENV{${_name}})
    set(_value "$ENV{${_name}}")
  endif()
  set(${_name} "${_value}" CACHE STRING "Build-time setting ${CMAKE_MATCH_1}")
endforeach()
