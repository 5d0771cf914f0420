-- A watchdog rule end to end: the service's line, cron's own run of it in
-- cron's environment, the real ping, the log line.
local h = require("helpers")

describe("an enabled one-minute rule", function()
	it("is checked by cron within a minute", function()
		h.set_package("ping_reboot", "")
		local name = h.add_section("ping_reboot", "ping_reboot", {
			enable = "1", type = "ping", host = "127.0.0.1", time = "1", retry = "2", action = "1",
			time_out = "2", packet_size = "56", current_try = "1"})
		local mark = h.mark()
		h.sh("/etc/init.d/ping_reboot restart")
		assert.is_truthy(h.wait_for(function()
			return h.since(mark):find("Ping of 127.0.0.1 succeeded", 1, true)
		end, 70))
		assert.are.equal("0", h.uci_get("ping_reboot." .. name .. ".current_try"))
		assert.are.equal(0, h.reboot_count(h.since(mark)))
	end)
end)
