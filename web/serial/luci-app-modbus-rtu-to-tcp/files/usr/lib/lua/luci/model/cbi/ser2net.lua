-- Serial proxy, the proxies alone: a variant of the serial proxy page's
-- form, kept as a sample. Nothing loads it.
local m = Map("ser2net", "", "")

local s = m:section(TypedSection, "proxy", translate("Proxy"))
s.anonymous = true
s.addremove = true

local o = s:option(Flag, "enabled", translate("Enabled"), translate("Enable Proxy"))
o.rmempty = false

o = s:option(Value, "port", translate("Port"))
o.datatype = "port"
o.default = "502"

o = s:option(ListValue, "protocol", translate("Protocol"))
o:value("telnet", translate("telnet"))
o:value("raw", translate("raw"))

o = s:option(ListValue, "device", translate("Device Name"))
o:value("/dev/ttyS0", translate("Serial 1"))
o:value("/dev/ttyUSB0", translate("USB to Serial converter"))

return m
