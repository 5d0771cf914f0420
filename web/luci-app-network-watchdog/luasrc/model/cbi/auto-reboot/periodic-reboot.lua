-- List of the scheduled reboot instances.
local dsp = require "luci.dispatcher"
local http = require "luci.http"

local m = Map("periodic_reboot")

local s = m:section(TypedSection, "reboot_instance", translate("Periodic Reboot"),
	translate("This section is used to set up Periodic Reboot instances - a function that reboots the router at a specified frequency regardless of other circumstances. It can be used as a prophylactic measure, for example, to reboot the router once at the end of every day."))
s.template = "cbi/tblsection"
s.anonymous = true
s.addremove = true
s.extedit = dsp.build_url("admin/services/auto-reboot/periodic-reboot/%s")

-- A new instance starts as a disabled daily reboot at noon on Mondays;
-- the browser goes straight on to its form.
function s.create(self, section, origin)
	local created = TypedSection.create(self, section, origin)
	if created then
		self.map:set(created, "enable", "0")
		self.map:set(created, "action", "1")
		self.map:set(created, "hour", "12")
		self.map:set(created, "minute", "00")
		self.map:set(created, "days", "mon")
		http.redirect(dsp.build_url("admin/services/auto-reboot/periodic-reboot", created))
	end
	return created
end

local actions = { ["1"] = translate("Reboot"), ["2"] = translate("Modem reboot") }

local o = s:option(DummyValue, "action", translate("Action"),
	translate("Action that will be executed at specified time"))
function o.cfgvalue(self, section)
	return actions[self.map:get(section, "action") or ""] or translate("None")
end

o = s:option(DummyValue, "days", translate("Days"), translate("Days when action should be executed"))
function o.cfgvalue(self, section)
	local v = self.map:get(section, "days")
	if type(v) ~= "string" or v == "" then
		return "-"
	end
	local pieces = {}
	for piece in (v .. ","):gmatch("([^,]*),") do
		pieces[#pieces+1] = (piece:gsub("^.", string.upper))
	end
	return table.concat(pieces, ", ")
end

o = s:option(DummyValue, "time", translate("Time"), translate("Day time when action should be executed"))
function o.cfgvalue(self, section)
	local hour = self.map:get(section, "hour")
	local minute = self.map:get(section, "minute")
	if not hour or not minute then
		return "-"
	end
	return hour .. ":" .. minute
end

o = s:option(Flag, "enable", translate("Enable"), translate("Enable periodic reboot instance"))
o.rmempty = false

return m
