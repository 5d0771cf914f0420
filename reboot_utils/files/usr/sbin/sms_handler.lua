#!/usr/bin/lua
-- SMS keyword reboot: the SMS engine's event handler. Run as
--   sms_handler.lua EVENT MESSAGE_FILE
-- it reboots the router when a received message's last line is the keyword
-- of package `sms` and, with authorization on, the sender is listed.

local uci = require("uci")

local event, path = arg[1], arg[2]
if event ~= "RECEIVED" or not path then
	os.exit(0)
end

local file = io.open(path, "rb")
if not file then
	os.exit(0)
end
local message = file:read("*a")
file:close()

-- The first line is the "From: " header; the command is what follows the
-- file's last line feed.
local sender = message:match("^From: ([^\n]*)")
local command = (message:match("\n([^\n]*)$") or message):lower()

-- Read anew for every message: the settings page needs no service reload.
-- With several sections the last one's keyword and authorization count and
-- the numbers of all of them are allowed.
local keyword, authorization
local authorized = {}
uci.cursor():foreach("sms", "sms-reboot", function(section)
	keyword = section.keyword
	authorization = section.authorization
	local numbers = section.authorized_numbers
	if type(numbers) == "string" then
		numbers = { numbers }
	end
	for _, number in ipairs(numbers or {}) do
		authorized[number] = true
	end
end)

if not keyword or keyword == "" or command ~= keyword:lower() then
	os.exit(0)
end
if authorization == "1" and not (sender and authorized[sender]) then
	os.exit(0)
end
os.execute("/sbin/reboot")
