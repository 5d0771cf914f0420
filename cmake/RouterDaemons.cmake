# Footprint of the platform's long-running stand-in daemons.
#
#   router_small_footprint(TARGET)
#
# Links TARGET with the C++ runtime built in, only the parts it uses,
# instead of the shared libstdc++, whose pages would add about 1.5 MiB to
# the resident memory of every daemon (`make bench` shows the figures).
# Only for programs that load no C++ shared library: two copies of the
# runtime in one process must not meet.
function(router_small_footprint target)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed)
endfunction()
