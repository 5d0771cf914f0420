-- The connectivity watchdog service: cron lines from the enabled rules,
-- the try counter reset, stop, reload on commit.
local h = require("helpers")

local FOREIGN = "17 3 * * * /bin/true # another service"

local crontab = h.crontab

local function watchdog_lines()
	return h.crontab_lines("ping_reboot")
end

local function service(action)
	return h.run("/etc/init.d/ping_reboot " .. action)
end

local function rule(options)
	return h.add_section("ping_reboot", "ping_reboot", options)
end

describe("ping_reboot as shipped", function()
	it("holds one disabled rule, writes no line and is enabled at start 95, stop 10", function()
		assert.is_true(h.exists("/etc/rc.d/S95ping_reboot"))
		assert.is_true(h.exists("/etc/rc.d/K10ping_reboot"))
		local sections = h.sh("uci show ping_reboot")
		local _, count = sections:gsub("=ping_reboot\n", "")
		assert.are.equal(1, count)
		for option, value in pairs({enable = "0", action = "1", time = "5", retry = "2", packet_size = "56",
																time_out = "5", type = "ping", fail_counter = "0", interface = "1",
																stop_action = "0"}) do
			assert.are.equal(value, h.uci_get("ping_reboot.@ping_reboot[0]." .. option), option)
		end
		assert.truthy(h.uci_get("ping_reboot.@ping_reboot[0].host"):match("^%d+%.%d+%.%d+%.%d+$"))
		assert.are.same({}, watchdog_lines())
		h.sh("/etc/init.d/ping_reboot disable")
		assert.is_false(h.exists("/etc/rc.d/S95ping_reboot") or h.exists("/etc/rc.d/K10ping_reboot"))
		h.sh("/etc/init.d/ping_reboot enable")
		assert.is_true(h.exists("/etc/rc.d/S95ping_reboot") and h.exists("/etc/rc.d/K10ping_reboot"))
	end)
end)

describe("ping_reboot service", function()
	before_each(function()
		service("stop")
		h.set_package("ping_reboot", "")
		h.write("/etc/crontabs/root", FOREIGN .. "\n")
	end)

	it("writes one line per enabled rule with the schedule of its interval", function()
		local cases = {
			{time = "30", schedule = "0,30 * * * *", due = {"12:00", "12:30"}, not_due = {"12:15"}},
			{time = "60", schedule = "0 */1 * * *", due = {"13:00", "00:00"}, not_due = {"13:30"}},
			{time = "120", schedule = "0 */2 * * *", due = {"14:00"}, not_due = {"13:00"}},
			{time = "5", schedule = "*/5 * * * *", due = {"14:05"}, not_due = {"14:06"}},
			{time = "1", schedule = "*/1 * * * *", due = {"14:07"}, not_due = {}},
			{time = "15", schedule = "*/15 * * * *", due = {"14:45"}, not_due = {"14:50"}},
			-- Any other positive whole number, however many digits it has.
			{time = "10000", schedule = "*/10000 * * * *", due = {"14:00"}, not_due = {"14:05"}},
			{time = "123456789012", schedule = "*/123456789012 * * * *", due = {"15:00"}, not_due = {"15:01"}},
		}
		for _, c in ipairs(cases) do
			service("stop")
			h.set_package("ping_reboot", "")
			local name = rule({enable = "1", time = c.time, current_try = "7", host = "127.0.0.1"})
			local _, status = service("start")
			assert.are.equal(0, status)
			local expected = c.schedule .. " /usr/sbin/ping_reboot.sh " .. name
			assert.are.same({expected}, watchdog_lines(), "time " .. c.time)
			assert.are.equal("0", h.uci_get("ping_reboot." .. name .. ".current_try"), "time " .. c.time)
			-- The committed file holds the reset, not only a staged change.
			assert.truthy(h.read("/etc/config/ping_reboot"):find("option current_try '0'", 1, true))
			-- What cron makes of the line.
			for _, at in ipairs(c.due) do
				local out = h.sh("crond -n " .. h.quote("2026-12-21 " .. at))
				assert.truthy(out:find("ping_reboot.sh " .. name, 1, true), c.time .. " at " .. at)
			end
			for _, at in ipairs(c.not_due) do
				local out = h.sh("crond -n " .. h.quote("2026-12-21 " .. at))
				assert.falsy(out:find("ping_reboot.sh", 1, true), c.time .. " at " .. at)
			end
		end
	end)

	it("takes every rule whose enable is not 0 and keeps other cron lines", function()
		local on = rule({enable = "1", time = "5"})
		rule({enable = "0", time = "5"})
		rule({time = "5"})
		local other = rule({enable = "yes", time = "30"})
		service("start")
		assert.are.same({"*/5 * * * * /usr/sbin/ping_reboot.sh " .. on,
										 "0,30 * * * * /usr/sbin/ping_reboot.sh " .. other}, watchdog_lines())
		assert.truthy(crontab():find(FOREIGN, 1, true))
		-- Stop removes every watchdog line and nothing else.
		service("stop")
		assert.are.same({}, watchdog_lines())
		assert.are.equal(FOREIGN .. "\n", crontab())
	end)

	it("refuses intervals that are not a plain number of minutes", function()
		local cases = {
			{"5 * * * * touch /tmp/pwned\n*/5", "Invalid time option provided"},
			{"5;touch /tmp/pwned", "Invalid time option provided"},
			{"$(touch /tmp/pwned)", "Invalid time option provided"},
			{"5 6", "Invalid time option provided"},
			{"0", "Invalid time option provided"},
			{"00000", "Invalid time option provided"},
			{"5.5", "Invalid time option provided"},
			{"-5", "Invalid time option provided"},
			{nil, "No time option provided"},
		}
		for _, c in ipairs(cases) do
			service("stop")
			h.set_package("ping_reboot", "")
			local name = rule({enable = "1", time = c[1], current_try = "3"})
			local mark = h.mark()
			service("start")
			assert.are.same({}, watchdog_lines(), tostring(c[1]))
			-- an enabled rule gets its counter reset even without a line
			assert.are.equal("0", h.uci_get("ping_reboot." .. name .. ".current_try"), tostring(c[1]))
			assert.falsy(crontab():find("pwned", 1, true), tostring(c[1]))
			assert.truthy(h.since(mark):find(c[2], 1, true), tostring(c[1]))
		end
		assert.is_false(h.exists("/tmp/pwned"))
	end)

	it("reloads on a committed change: stop, a pause of one second, start", function()
		local name = rule({enable = "1", time = "5"})
		service("start")
		h.uci("set", "ping_reboot." .. name .. ".time=120")
		h.uci("commit", "ping_reboot")
		h.sh("reload_config")
		local expected = "0 */2 * * * /usr/sbin/ping_reboot.sh " .. name
		assert.is_truthy(h.wait_for(function()
			local lines = watchdog_lines()
			return #lines == 1 and lines[1] == expected
		end, 10))
		assert.is_truthy(h.wait_service_idle("ping_reboot"))
		-- Disabling through the package removes the line.
		h.uci("set", "ping_reboot." .. name .. ".enable=0")
		h.uci("commit", "ping_reboot")
		h.sh("reload_config")
		assert.is_truthy(h.wait_for(function() return #watchdog_lines() == 0 end, 10))
		assert.is_truthy(h.wait_service_idle("ping_reboot"))
		assert.truthy(crontab():find(FOREIGN, 1, true))

		local started = tonumber(h.sh("date +%s%N"))
		service("reload")
		local elapsed = (tonumber(h.sh("date +%s%N")) - started) / 1e9
		assert.is_true(elapsed >= 1, "reload took " .. elapsed .. " s")
	end)

	it("stop ends a check that is still running", function()
		h.install_fakes()
		h.write("/tmp/fake/ping.sleep", "30\n")
		local name = rule({enable = "1", time = "5", host = "127.0.0.1", retry = "3"})
		service("start")
		h.sh("PATH=" .. h.FAKE_PATH .. ":$PATH /usr/sbin/ping_reboot.sh " .. name .. " >/dev/null 2>&1 &")
		assert.is_truthy(h.wait_for(function() return #h.fake_calls("ping") == 1 end, 10))
		local function running(pattern)
			return (h.run("ps -eo args | grep -v grep | grep -c " .. h.quote(pattern)))
		end
		assert.are.equal("1\n", running("ping_reboot.sh " .. name))
		service("stop")
		assert.is_truthy(h.wait_for(function()
			return running("ping_reboot.sh") == "0\n" and running("fakebin/ping") == "0\n"
		end, 5))
	end)
end)
