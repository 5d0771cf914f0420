-- The SMS keyword-reboot handler against the package `sms`, as the SMS
-- engine runs it for each event.
local h = require("helpers")

local HANDLER = "/usr/sbin/sms_handler.lua"

local function message(from, text)
	return "From: " .. from .. "\nFrom_TOA: 91 international, ISDN/telephone\nSent: 26-12-21 12:00:00\n" ..
				 "Received: 26-12-21 12:00:05\nSubject: LTE1\nAlphabet: ISO\n\n" .. text
end

-- Runs the handler for EVENT with a message file; true when it rebooted.
local function handle(event, content)
	h.write("/tmp/sms_in", content)
	local mark = h.mark()
	local _, status = h.run(HANDLER .. " " .. h.quote(event) .. " /tmp/sms_in")
	assert.are.equal(0, status)
	return h.reboot_count(h.since(mark)) > 0
end

local function sms_package(sections)
	h.set_package("sms", "config sms 'global'\n\toption enabled '1'\n")
	for _, options in ipairs(sections) do h.add_section("sms", "sms-reboot", options) end
end

describe("sms_handler.lua", function()
	it("reboots for nobody with the shipped package: authorization on, no numbers", function()
		assert.are.equal("REBOOT", h.uci_get("sms.@sms-reboot[0].keyword"))
		assert.are.equal("1", h.uci_get("sms.@sms-reboot[0].authorization"))
		assert.is_nil(h.uci_get("sms.@sms-reboot[0].authorized_numbers"))
		assert.are.equal("1", h.uci_get("sms.global.enabled"))
		assert.is_false(handle("RECEIVED", message("491701234567", "REBOOT")))
	end)

	it("decides by keyword, last line, sender and authorization", function()
		local open = {{keyword = "REBOOT"}}
		local listed = {{keyword = "REBOOT", authorization = "1", authorized_numbers = {"491701234567", "3706"}}}
		local plus = {{keyword = "REBOOT", authorization = "1", authorized_numbers = {"+491701234567"}}}
		local cases = {
			{"any case 1", open, message("1", "reboot"), true},
			{"any case 2", open, message("1", "Reboot"), true},
			{"any case 3", open, message("1", "REBOOT"), true},
			{"keyword lower-cased too", {{keyword = "ReStart Now"}}, message("1", "restart NOW"), true},
			{"last line counts", open, message("1", "hello\nREBOOT"), true},
			{"only the last line", open, message("1", "REBOOT\nhello"), false},
			{"whole line", open, message("1", "REBOOT please"), false},
			{"blank around", open, message("1", " REBOOT"), false},
			{"authorization other than 1", {{keyword = "REBOOT", authorization = "0"}}, message("1", "reboot"), true},
			{"listed sender", listed, message("491701234567", "reboot"), true},
			{"second entry", listed, message("3706", "REBOOT"), true},
			{"unlisted sender", listed, message("491709999999", "reboot"), false},
			{"sender with plus", listed, message("+491701234567", "reboot"), false},
			{"entry with plus", plus, message("491701234567", "reboot"), false},
			{"entry with plus, sender too", plus, message("+491701234567", "reboot"), true},
			{"prefix of an entry", listed, message("49170123456", "reboot"), false},
			{"no keyword", {{authorization = "0"}}, message("1", "reboot"), false},
			{"no keyword, empty text", {{}}, message("1", ""), false},
			{"authorization without numbers", {{keyword = "REBOOT", authorization = "1"}}, message("1", "reboot"), false},
			{"no sender header", {{keyword = "REBOOT", authorization = "1", authorized_numbers = {"1"}}},
			 "To: 1\n\nreboot", false},
			{"no sender header, open", open, "To: 1\n\nreboot", true},
			{"shell text as keyword", {{keyword = "$(touch /tmp/pwned);`x`"}}, message("1", "$(TOUCH /tmp/pwned);`X`"), true},
			{"no section", {}, message("1", "reboot"), false},
		}
		for _, c in ipairs(cases) do
			sms_package(c[2])
			assert.are.equal(c[4], handle("RECEIVED", c[3]), c[1])
		end
		assert.is_false(h.exists("/tmp/pwned"))
	end)

	it("takes the last section's keyword and authorization and the numbers of all", function()
		sms_package({
			{keyword = "one", authorization = "0", authorized_numbers = {"111"}},
			{keyword = "two", authorization = "1", authorized_numbers = {"222"}},
		})
		local cases = {
			{"111", "two", true},
			{"222", "two", true},
			{"333", "two", false},
			{"111", "one", false},
			{"333", "one", false},
		}
		for _, c in ipairs(cases) do
			assert.are.equal(c[3], handle("RECEIVED", message(c[1], c[2])), c[1] .. " " .. c[2])
		end
	end)

	it("acts on RECEIVED only", function()
		sms_package({{keyword = "REBOOT"}})
		for _, event in ipairs({"SENT", "FAILED", "REPORT", "CALL", "received", "RECEIVED2", ""}) do
			assert.is_false(handle(event, message("1", "reboot")), event)
		end
		assert.is_true(handle("RECEIVED", message("1", "reboot")))
		-- No file, or one that cannot be read.
		local mark = h.mark()
		h.run(HANDLER .. " RECEIVED /tmp/no_such_file; " .. HANDLER .. " RECEIVED")
		assert.are.equal(0, h.reboot_count(h.since(mark)))
	end)

	it("reads the package anew for every message", function()
		sms_package({{keyword = "REBOOT"}})
		assert.is_true(handle("RECEIVED", message("1", "reboot")))
		h.uci("set", "sms.@sms-reboot[0].keyword=restart")
		h.uci("commit", "sms")
		assert.is_false(handle("RECEIVED", message("1", "reboot")))
		assert.is_true(handle("RECEIVED", message("1", "RESTART")))
		h.uci("set", "sms.@sms-reboot[0].authorization=1")
		h.uci("add_list", "sms.@sms-reboot[0].authorized_numbers=42")
		h.uci("commit", "sms")
		assert.is_false(handle("RECEIVED", message("1", "restart")))
		assert.is_true(handle("RECEIVED", message("42", "restart")))
		h.uci("delete", "sms.@sms-reboot[0].keyword")
		h.uci("commit", "sms")
		assert.is_false(handle("RECEIVED", message("42", "restart")))
	end)
end)
