# Start scripts of the router's services.
#
#   router_enable_service(NAME SCRIPT)
#
# SCRIPT is the start script's source file, installed as etc/init.d/NAME.
# Creates at install the links that `/etc/init.d/NAME enable` makes, with
# the numbers of the script's own START= and STOP= lines:
# etc/rc.d/S<START>NAME and, for a script with a stop order, K<STOP>NAME.
# The script is the only place that holds the numbers: configure stops when
# it sets no START, and install stops when etc/init.d/NAME is another file.

# router_service_order(SCRIPT START_VAR STOP_VAR): the numbers of SCRIPT's
# START= and STOP= lines (STOP_VAR empty when it has none).
function(router_service_order script start_var stop_var)
  file(STRINGS "${script}" settings REGEX "^(START|STOP)=")
  set(START "")
  set(STOP "")
  foreach(setting IN LISTS settings)
    if(NOT setting MATCHES "^(START|STOP)=([0-9]+)[ \t]*(#.*)?$")
      message(FATAL_ERROR "${script}: \"${setting}\" is not a plain start or stop number")
    endif()
    if(NOT "${${CMAKE_MATCH_1}}" STREQUAL "")
      message(FATAL_ERROR "${script}: ${CMAKE_MATCH_1} is set twice")
    endif()
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  if(START STREQUAL "")
    message(FATAL_ERROR "${script}: no START= line, so the service has no start order")
  endif()
  set(${start_var} "${START}" PARENT_SCOPE)
  set(${stop_var} "${STOP}" PARENT_SCOPE)
endfunction()

function(router_enable_service name script)
  get_filename_component(script "${script}" ABSOLUTE)
  if(NOT EXISTS "${script}")
    message(FATAL_ERROR "router_enable_service(${name}): no start script ${script}")
  endif()
  # An edited START or STOP configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
  router_service_order("${script}" start stop)

  set(links "file(CREATE_LINK ../init.d/${name} \"\${rc}/S${start}${name}\" SYMBOLIC)")
  if(NOT stop STREQUAL "")
    string(APPEND links "\n  file(CREATE_LINK ../init.d/${name} \"\${rc}/K${stop}${name}\" SYMBOLIC)")
  endif()
  install(CODE "
  set(rc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc/rc.d\")
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc/init.d/${name}\")
  if(NOT EXISTS \"\${installed}\")
    message(FATAL_ERROR \"router_enable_service(${name}): etc/init.d/${name} is not installed before its links\")
  endif()
  file(SHA256 \"\${installed}\" installed_hash)
  file(SHA256 \"${script}\" script_hash)
  if(NOT installed_hash STREQUAL script_hash)
    message(FATAL_ERROR \"router_enable_service(${name}): etc/init.d/${name} is not ${script}\")
  endif()
  file(MAKE_DIRECTORY \"\${rc}\")
  ${links}")
endfunction()
