-- Serial proxy: the service switch, the control port, the default serial
-- settings and the proxies, each tying a TCP port to a serial device.
local m = Map("ser2net", "", "")

local s = m:section(NamedSection, "global", "ser2net", translate("Enable/ Disable"))
local o = s:option(Flag, "enabled", translate("Enabled"), translate("Enable ser2net"))
o.default = o.enabled
o.rmempty = false

s = m:section(TypedSection, "controlport", translate("Control Port"))
s.anonymous = true
s.addremove = false

o = s:option(Flag, "enabled", translate("Enabled"), translate("Enable Control Port"))
o.rmempty = false

o = s:option(Value, "host", translate("Host"))
o.datatype = "host"

o = s:option(Value, "port", translate("Port"))
o.datatype = "port"

s = m:section(TypedSection, "default", translate("Default"))
s.anonymous = true
s.addremove = false

o = s:option(Value, "speed", translate("Baud rate"))
o.datatype = "integer"

local function data_bits(section)
	local field = section:option(ListValue, "databits", translate("Data bits"))
	for _, bits in ipairs({ "5", "6", "7", "8" }) do
		field:value(bits, bits)
	end
	field.default = "8"
	return field
end

local function parity(section)
	local field = section:option(ListValue, "parity", translate("Parity"))
	field:value("none", translate("None"))
	field:value("even", translate("Even"))
	field:value("odd", translate("Odd"))
	field.default = "none"
	return field
end

local function stop_bits(section)
	local field = section:option(ListValue, "stopbits", translate("Stop bits"))
	field:value("1", "1")
	field:value("2", "2")
	field.default = "1"
	return field
end

local function true_false(section, option, title)
	local field = section:option(ListValue, option, title)
	field:value("true", translate("true"))
	field:value("false", translate("false"))
	return field
end

data_bits(s)
parity(s)
stop_bits(s)
true_false(s, "local", translate("Local Configuration"))
true_false(s, "remctl", translate("Remote Control"))

s = m:section(TypedSection, "proxy", translate("Proxy"))
s.anonymous = true
s.addremove = true

-- A new proxy starts off: it opens no port until it is switched on.
o = s:option(Flag, "enabled", translate("Enabled"), translate("Enable Proxy"))
o.rmempty = false

o = s:option(Value, "port", translate("Port"))
o.datatype = "port"
o.default = "502"

o = s:option(ListValue, "protocol", translate("Protocol"))
o:value("telnet", translate("telnet"))
o:value("raw", translate("raw"))

o = s:option(Value, "timeout", translate("Timeout (seconds)"))
o.datatype = "range(0,30)"
o.default = "10"

o = s:option(ListValue, "device", translate("Device Name"))
o:value("/dev/ttyS0", translate("Serial 1"))
o:value("/dev/ttyUSB0", translate("USB to Serial converter"))

o = s:option(ListValue, "baudrate", translate("Baud rate"))
for _, rate in ipairs({ "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200" }) do
	o:value(rate, rate)
end
o.default = "115200"

data_bits(s)
parity(s)
stop_bits(s)

return m
