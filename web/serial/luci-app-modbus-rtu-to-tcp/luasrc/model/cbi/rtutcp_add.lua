-- Modbus RTU to TCP gateway: its switch, its serial line and its TCP
-- server. The gateway's service script reloads on a change of the package.
local m = Map("modbus-rtu-to-tcp", "", "")

local s = m:section(NamedSection, "global", "global", translate("Enable/ Disable"))
local o = s:option(Flag, "enabled", translate("Enabled"), translate("Enable Modbus RTU To TCP"))
o.default = o.enabled
o.rmempty = false

s = m:section(TypedSection, "modbus_rtu_to_tcp", translate("Modbus RTU To TCP Configuration"))
s.anonymous = true
s.addremove = false

o = s:option(ListValue, "ttyport", translate("Device Name"), translate("Serial Port Device Name"))
o:value("/dev/ttyS0", translate("Serial Port 1"))
o:value("/dev/ttyUSB0", translate("USB to Serial Converter"))
o.default = "/dev/ttyS0"
o.datatype = "string"

o = s:option(ListValue, "ttyspeed", translate("Baud rate"))
for _, rate in ipairs({ "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200" }) do
	o:value(rate, rate)
end
o.default = "115200"

o = s:option(ListValue, "ttymode", translate("Serial Port Mode"))
o:value("8N1", translate("8-N-1"))
o:value("8E1", translate("8-E-1"))
o:value("8O1", translate("8-O-1"))
o.datatype = "string"

o = s:option(ListValue, "trxcntl", translate("Control Type"), translate("RS-485 Data Direction Control Type"))
o:value("0", translate("ADDC"))
o:value("1", translate("by RTS"))

o = s:option(Value, "serveraddr", translate("Server Address"), translate("TCP server address to bind"))
o.default = "0.0.0.0"
o.datatype = "ipaddr"

o = s:option(Value, "serverport", translate("Server Port"), translate("TCP server port number"))
o.default = 502
o.datatype = "port"

o = s:option(Value, "maxconn", translate("Max Connection"), translate("Maximum number of simultaneous TCP connections"))
o.default = 4
o.datatype = "range(1,32)"

o = s:option(Value, "maxtry", translate("Maximum Retries"), translate("Maximum Number Of Request Retries"))
o.default = 2
o.datatype = "range(1,3)"

o = s:option(Value, "conntimeout", translate("Connection Timeout"))
o.datatype = "integer"

o = s:option(Value, "rqstpause", translate("Request Pause"), translate("Pause between requests in milliseconds"))
o.datatype = "integer"

o = s:option(Value, "respwait", translate("Response Wait"), translate("Response wait time in milliseconds"))
o.datatype = "integer"

return m
