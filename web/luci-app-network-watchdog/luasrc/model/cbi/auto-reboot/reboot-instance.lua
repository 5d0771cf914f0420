-- Form of one scheduled reboot instance, the section named by the path.
local dsp = require "luci.dispatcher"

local m = Map("periodic_reboot")
m.redirect = dsp.build_url("admin/services/auto-reboot/periodic-reboot")

local s = m:section(NamedSection, arg[1] or "", "reboot_instance", translate("Modify Reboot instance"))
s.addremove = false
s.anonymous = true

s:option(Flag, "enable", translate("Enable"), translate("Enable reboot instance"))

local o = s:option(ListValue, "action", translate("Action"), translate("Action that will be executed at specified time"))
o:value("1", translate("Device reboot"))
o:value("2", translate("Modem reboot"))

o = s:option(ListValue, "modem", translate("Modem"))
o:value("1", translate("Cellular 1"))
o:value("2", translate("Cellular 2"))
o:depends("action", "2")

o = s:option(DropDown, "days", translate("Week Days"),
	translate("Week days, when the reboot should happen. Atleast one selected day is mandatory."))
o.multiple = true
o.display = 5
o.dropdown = 5
o.delimiter = ","
o.default = "mon"
o.rmempty = false
o:value("mon", translate("Monday"))
o:value("tue", translate("Tuesday"))
o:value("wed", translate("Wednesday"))
o:value("thu", translate("Thursday"))
o:value("fri", translate("Friday"))
o:value("sat", translate("Saturday"))
o:value("sun", translate("Sunday"))

-- The day time shows and writes hour and minute; it has no option of
-- its own.
o = s:option(Value, "time", translate("Day time (hh:mm)"), translate("Day time when action should be executed."))
o.template = "auto-reboot/daytime"
o.default = "12:00"
o.placeholder = "12:00"
o.rmempty = false

function o.cfgvalue(self, section)
	if self.tag_error[section] then
		return self:formvalue(section)
	end
	local hour = self.map:get(section, "hour")
	local minute = self.map:get(section, "minute")
	if hour and minute then
		return hour .. ":" .. minute
	end
	return nil
end

function o.validate(self, value)
	local hour, minute = tostring(value):match("^(%d%d):(%d%d)$")
	if hour and tonumber(hour) <= 23 and tonumber(minute) <= 59 then
		return value
	end
	return nil, "invalid"
end

function o.write(self, section, value)
	local hour, minute = value:match("^(%d%d):(%d%d)$")
	self.map:set(section, "hour", hour)
	return self.map:set(section, "minute", minute)
end

function o.remove(self, section)
	return false
end

return m
