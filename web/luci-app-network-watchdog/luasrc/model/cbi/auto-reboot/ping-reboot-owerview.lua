-- Table of the watchdog rules: one row per ping_reboot section.
local dsp = require "luci.dispatcher"

local m = Map("ping_reboot")

local s = m:section(TypedSection, "ping_reboot", translate("Ping Reboot Settings"),
	translate("This section displays Ping Reboot rules. Ping Reboot is a health monitoring function that periodically sends ICMP or Wget requests to a specified IP address or host and waits for a response. If no response is received, the device will execute a specified action (reboot, by default).Click the 'Add' button to create more rules."))
s.template = "cbi/tblsection"
s.template_addremove = "cbi/add_rule"
s.anonymous = true
s.addremove = true
s.extedit = dsp.build_url("admin/services/auto-reboot/ping-reboot/%s")

-- the stored value with its first letter in upper case, "-" when unset
local function stored(self, section)
	local v = self.map:get(section, self.option)
	if type(v) ~= "string" or v == "" then
		return "-"
	end
	return (v:gsub("^%l", string.upper))
end

local actions = { ["1"] = translate("Reboot"), ["2"] = translate("Modem reboot") }

local o = s:option(DummyValue, "type", translate("Type"), translate("Ping/Wget"))
o.cfgvalue = stored

o = s:option(DummyValue, "action", translate("Action"),
	translate("Action after the defined number of unsuccessfull retries (no echo reply for sent ICMP (Internet Control Message Protocol) packet received)"))
function o.cfgvalue(self, section)
	return actions[self.map:get(section, "action") or ""] or translate("None")
end

o = s:option(DummyValue, "time", translate("Interval (min)"),
	translate("Time interval in minutes between two ping packets"))
o.cfgvalue = stored

o = s:option(DummyValue, "time_out", translate("Ping timeout (sec)"),
	translate("Time interval (in seconds) to wait for ICMP (Internet Control Message Protocol) echo reply packet. Range [1 - 9999]"))
o.cfgvalue = stored

o = s:option(DummyValue, "retry", translate("Try count"),
	translate("Number of failed to receive ICMP (Internet Control Message Protocol) echo reply packets. Range [1 - 9999]"))
o.cfgvalue = stored

o = s:option(DummyValue, "host", translate("Host"),
	translate("IP addresses or domain names which will be used to send ping packets to. E.g. 192.168.1.1 (or www.example.com if DNS server is configured correctly)"))
function o.cfgvalue(self, section)
	local v = self.map:get(section, "host")
	if type(v) ~= "string" or v == "" then
		return "-"
	end
	return v
end

o = s:option(Flag, "enable", "")
o.rmempty = false

return m
