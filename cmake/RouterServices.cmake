# Start scripts of the router's services.
#
#   router_enable_service(NAME START [STOP])
#
# Creates at install the links that `/etc/init.d/NAME enable` makes:
# etc/rc.d/S<START>NAME and, for a script with a stop order, K<STOP>NAME.
function(router_enable_service name start)
  set(links "file(CREATE_LINK ../init.d/${name} \"\${rc}/S${start}${name}\" SYMBOLIC)")
  if(ARGC GREATER 2)
    string(APPEND links "\n  file(CREATE_LINK ../init.d/${name} \"\${rc}/K${ARGV2}${name}\" SYMBOLIC)")
  endif()
  install(CODE "
  set(rc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc/rc.d\")
  file(MAKE_DIRECTORY \"\${rc}\")
  ${links}")
endfunction()
