# cmake -DFRAMEWORK=FILE -DOUTPUT=FILE -P add_validators.cmake
# The framework's luci.cbi.datatypes, then the load of the router's own
# validators (luci.cbi.datatypes_quil), which add to the same module.
file(READ "${FRAMEWORK}" library)
file(WRITE "${OUTPUT}" "${library}\n-- The router's own validators.\nrequire \"luci.cbi.datatypes_quil\"\n")
