-- The scheduled-reboot service: one "# periodic_reboot" cron line per
-- enabled instance, its messages, stop and reload, and the modem reboot
-- command the lines run.
local h = require("helpers")
local json = require("dkjson")

local FOREIGN = "*/5 * * * * /usr/sbin/ping_reboot.sh cfg0123ab"

local crontab = h.crontab

local function periodic_lines()
	return h.crontab_lines("# periodic_reboot")
end

local function line_number(wanted)
	local n = 0
	for line in crontab():gmatch("([^\n]*)\n") do
		n = n + 1
		if line == wanted then return n end
	end
end

local function service(action)
	return h.run("/etc/init.d/periodic_reboot " .. action)
end

local function instance(options)
	return h.add_section("periodic_reboot", "reboot_instance", options)
end

describe("periodic_reboot as shipped", function()
	it("holds only its periodic_reboot section, writes no line, starts at 54 and stops at 10", function()
		assert.is_true(h.exists("/etc/rc.d/S54periodic_reboot"))
		assert.is_true(h.exists("/etc/rc.d/K10periodic_reboot"))
		assert.are.equal("periodic_reboot.periodic_reboot=periodic_reboot\n", h.sh("uci show periodic_reboot"))
		assert.are.same({}, periodic_lines())
		h.sh("/etc/init.d/periodic_reboot disable")
		assert.is_false(h.exists("/etc/rc.d/S54periodic_reboot") or h.exists("/etc/rc.d/K10periodic_reboot"))
		h.sh("/etc/init.d/periodic_reboot enable")
		assert.is_true(h.exists("/etc/rc.d/S54periodic_reboot") and h.exists("/etc/rc.d/K10periodic_reboot"))
	end)
end)

describe("periodic_reboot service", function()
	before_each(function()
		service("stop")
		h.set_package("periodic_reboot", "config periodic_reboot 'periodic_reboot'\n")
		h.write("/etc/crontabs/root", FOREIGN .. "\n")
		h.run("rm -f /tmp/pwned /etc/board.json")
	end)

	it("writes minute, hour, *, *, days, the command and the tag", function()
		local cases = {
			{{enable = "1", action = "1", days = "mon", hour = "12", minute = "00"},
			 "00 12 * * mon /sbin/reboot # periodic_reboot"},
			{{enable = "1", action = "2", modem = "1", days = "mon,wed,fri", hour = "07", minute = "30"},
			 "30 07 * * mon,wed,fri /usr/sbin/reboot_modem.sh 1 # periodic_reboot"},
			{{enable = "1", action = "2", days = "sun", hour = "23", minute = "59"},
			 "59 23 * * sun /usr/sbin/reboot_modem.sh # periodic_reboot"},
			{{enable = "0", action = "1", days = "mon", hour = "12", minute = "00"}, nil},
			{{action = "1", days = "mon", hour = "12", minute = "00"}, nil},
			{{enable = "yes", action = "1", days = "mon", hour = "12", minute = "00"}, nil},
		}
		local expected = {}
		for _, c in ipairs(cases) do
			instance(c[1])
			expected[#expected + 1] = c[2]
		end
		local _, status = service("start")
		assert.are.equal(0, status)
		assert.are.same(expected, periodic_lines())
		assert.truthy(crontab():find(FOREIGN, 1, true))
		-- 2026-12-21 is a Monday: cron runs the first line then and not on Tuesday.
		assert.truthy(h.sh("crond -n '2026-12-21 12:00'"):find("/sbin/reboot # periodic_reboot", 1, true))
		assert.falsy(h.sh("crond -n '2026-12-22 12:00'"):find("/sbin/reboot", 1, true))
		assert.truthy(h.sh("crond -n '2026-12-23 07:30'"):find("reboot_modem.sh 1", 1, true))

		service("stop")
		assert.are.same({}, periodic_lines())
		assert.are.equal(FOREIGN .. "\n", crontab())
	end)

	it("logs each option that an enabled instance lacks and writes no line for it", function()
		local full = {enable = "1", action = "1", days = "mon", hour = "12", minute = "00"}
		for _, missing in ipairs({"action", "days", "hour", "minute"}) do
			service("stop")
			h.set_package("periodic_reboot", "")
			local options = {}
			for k, v in pairs(full) do options[k] = v end
			options[missing] = nil
			instance(options)
			local mark = h.mark()
			service("start")
			local log = h.since(mark)
			assert.truthy(log:find("periodic_reboot: No " .. missing .. " option provided", 1, true), log)
			local _, count = log:gsub("option provided", "")
			assert.are.equal(1, count, log)
			assert.are.same({}, periodic_lines())
		end
		-- Nothing is said of disabled instances.
		service("stop")
		h.set_package("periodic_reboot", "")
		instance({enable = "0"})
		local mark = h.mark()
		service("start")
		assert.falsy(h.since(mark):find("option provided", 1, true))
	end)

	it("keeps hostile values out of the crontab's fields", function()
		local base = {enable = "1", action = "1", days = "mon", hour = "12", minute = "00"}
		local cases = {
			{"minute", "0 * * * * touch /tmp/pwned #"},
			{"minute", "00\n* * * * * touch /tmp/pwned"},
			{"hour", "12;touch /tmp/pwned"},
			{"days", "mon /usr/bin/touch /tmp/pwned #"},
			{"days", "$(touch /tmp/pwned)"},
			{"action", "3"},
			{"modem", "1\n* * * * * touch /tmp/pwned", {action = "2"}},
		}
		for _, c in ipairs(cases) do
			service("stop")
			h.set_package("periodic_reboot", "")
			local options = {}
			for k, v in pairs(base) do options[k] = v end
			for k, v in pairs(c[3] or {}) do options[k] = v end
			options[c[1]] = c[2]
			instance(options)
			local mark = h.mark()
			service("start")
			assert.are.same({}, periodic_lines(), c[2])
			assert.falsy(crontab():find("pwned", 1, true), c[2])
			assert.truthy(h.since(mark):find("Invalid " .. c[1] .. " option provided", 1, true), c[2])
		end
		assert.is_false(h.exists("/tmp/pwned"))
	end)

	it("runs a line's command as cron does, the modem id as one argument", function()
		local modems = {"1", "$(touch /tmp/pwned)", "`touch /tmp/pwned` 'q\" x", "a;b & c|d > /tmp/pwned"}
		for _, modem in ipairs(modems) do
			service("stop")
			h.set_package("periodic_reboot", "")
			h.install_fakes()
			instance({enable = "1", action = "2", modem = modem, days = "mon", hour = "12", minute = "00"})
			service("start")
			local lines = periodic_lines()
			assert.are.equal(1, #lines, modem)
			local _, status = h.run("PATH=" .. h.FAKE_PATH .. ":$PATH crond -r " .. line_number(lines[1]))
			assert.are.equal(0, status, modem)
			local calls = h.fake_calls("ubus")
			assert.are.equal(1, #calls, modem)
			assert.are.same({"call", "gsmd", "reinit_modems"}, {calls[1][1], calls[1][2], calls[1][3]})
			assert.are.equal(modem, json.decode(calls[1][4]).id)
		end
		assert.is_false(h.exists("/tmp/pwned"))

		-- The device reboot line.
		service("stop")
		h.set_package("periodic_reboot", "")
		instance({enable = "1", action = "1", days = "mon", hour = "12", minute = "00"})
		service("start")
		local mark = h.mark()
		h.sh("crond -r " .. line_number(periodic_lines()[1]))
		assert.are.equal(1, h.reboot_count(h.since(mark)))
	end)

	it("reloads on a committed change: stop, then start", function()
		local name = instance({enable = "1", action = "1", days = "mon", hour = "12", minute = "00"})
		service("start")
		h.uci("set", "periodic_reboot." .. name .. ".days=sat,sun")
		h.uci("set", "periodic_reboot." .. name .. ".hour=03")
		h.uci("commit", "periodic_reboot")
		h.sh("reload_config")
		assert.is_truthy(h.wait_for(function()
			local lines = periodic_lines()
			return #lines == 1 and lines[1] == "00 03 * * sat,sun /sbin/reboot # periodic_reboot"
		end, 10))
		assert.is_truthy(h.wait_service_idle("periodic_reboot"))
		h.uci("delete", "periodic_reboot." .. name .. ".enable")
		h.uci("commit", "periodic_reboot")
		h.sh("reload_config")
		assert.is_truthy(h.wait_for(function() return #periodic_lines() == 0 end, 10))
		assert.is_truthy(h.wait_service_idle("periodic_reboot"))
		assert.truthy(crontab():find(FOREIGN, 1, true))
	end)
end)

describe("reboot_modem.sh", function()
	it("uses its argument, else the modem look-up, and fails without gsmd", function()
		h.install_fakes()
		h.write("/etc/board.json", [[{"modems":[{"id":"3","builtin":true}]}]])
		local env = "PATH=" .. h.FAKE_PATH .. ":$PATH "
		h.sh(env .. "/usr/sbin/reboot_modem.sh 2")
		h.sh(env .. "/usr/sbin/reboot_modem.sh")
		local ids = {}
		for _, call in ipairs(h.fake_calls("ubus")) do ids[#ids + 1] = json.decode(call[4]).id end
		assert.are.same({"2", "3"}, ids)
		h.run("rm -f /etc/board.json")
		local _, status = h.run("/usr/sbin/reboot_modem.sh 1")
		assert.are_not.equal(0, status)
	end)
end)
