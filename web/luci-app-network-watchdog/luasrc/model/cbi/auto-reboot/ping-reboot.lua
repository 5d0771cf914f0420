-- Form of one watchdog rule, the section named by the path.
local dsp = require "luci.dispatcher"

local m = Map("ping_reboot")
m.redirect = dsp.build_url("admin/services/auto-reboot/ping-reboot")

local s = m:section(NamedSection, arg[1] or "", "ping_reboot", translate("Ping/Wget Reboot Settings"))
s.addremove = false
s.anonymous = true

local o = s:option(Flag, "enable", translate("Enable"), translate("Turns the rule on or off."))
o.rmempty = false

o = s:option(ListValue, "type", translate("Type"), translate("Ping/Wget"))
o:value("ping", translate("Ping"))
o:value("wget", translate("Wget"))

o = s:option(ListValue, "action", translate("Action if no echo is received"),
	translate("Action that will be executed if there is no response after the specified amount of retries."))
o.template = "auto-reboot/lvalue"
o:value("1", translate("Device reboot"))
o:value("2", translate("Modem reboot"))
o:value("3", translate("None"))

o = s:option(ListValue, "modem", translate("Modem"))
o:value("1", translate("Cellular 1"))
o:value("2", translate("Cellular 2"))
o:depends("action", "2")

o = s:option(ListValue, "time", translate("Interval between pings"),
	translate("Time interval in minutes between two ping packets. E.g. if 5 min is selected, action will be performed at every 5th minute"))
o.template = "auto-reboot/time"
o:value("1", translate("1 mins"))
o:value("2", translate("2 mins"))
o:value("3", translate("3 mins"))
o:value("4", translate("4 mins"))
o:value("5", translate("5 mins"))
o:value("15", translate("15 mins"))
o:value("30", translate("30 mins"))
o:value("60", translate("1 hour"))
o:value("120", translate("2 hours"))

o = s:option(Value, "time_out", translate("Ping timeout (sec)"),
	translate("Time interval (in seconds) to wait for ICMP (Internet Control Message Protocol) echo reply packet. Range [1 - 9999]"))
o.default = "10"
o.placeholder = "10"
o.datatype = "range(1,9999)"

o = s:option(Value, "packet_size", translate("Packet size"), translate("ICMP packet size in bytes."))
o.default = "56"
o.placeholder = "56"
o.datatype = "range(0,1000)"
o:depends("type", "ping")

o = s:option(Value, "retry", translate("Try count"),
	translate("Number of failed to receive ICMP (Internet Control Message Protocol) echo reply packets. Range [1 - 9999]"))
o.default = "2"
o.placeholder = "2"
o.datatype = "range(1,9999)"

o = s:option(Value, "host", translate("Host"),
	translate("Hostname or IP address to which the ping/Wget requests will be sent. E.g. 192.168.1.1 (or www.example.com if DNS server is configured correctly)"))
o.default = "8.8.8.8"
o.datatype = "host"
o.rmempty = false

return m
