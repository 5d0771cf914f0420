-- SMS keyword reboot: the keyword, whether only listed senders may use it,
-- and the list of those senders.
local m = Map("sms", translate("SMS Servies"), "")

local s = m:section(TypedSection, "sms-reboot", translate("SMS Reboot"))
s.anonymous = true
s.addremove = false

local o = s:option(Value, "keyword", translate("Keyword"), translate("SMS Keyword to reboot the device"))
o.datatype = "string"

s:option(Flag, "authorization", translate("Authorization"),
	translate("Allow only authorized numbers to reboot the device"))

o = s:option(DynamicList, "authorized_numbers", translate("Authorized Numbers"),
	translate("Enter numbers authorized to reboot the device"))
o.datatype = "string"

return m
