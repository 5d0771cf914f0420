-- The boot sequence, in a sandbox whose procd the test starts itself after
-- laying out first-boot scripts and start scripts.
local sh = require("router_shell")
local run, quote = sh.run, sh.quote

local record = "/tmp/boot_record"

-- A first-boot script that records its name and exits with `status`.
local function uci_default(name, status)
	sh.write("/etc/uci-defaults/" .. name,
					 "echo " .. quote("defaults " .. name) .. " >> " .. record .. "\nexit " .. status .. "\n")
end

-- A plain start script that records its action; `own_boot` gives it a
-- boot() of its own instead of the framework's (which calls start).
local function start_script(name, start, own_boot)
	local body = "START=" .. start .. "\nSTOP=10\n" ..
							 "start() { echo " .. quote(name .. " start") .. " >> " .. record .. "; echo " .. quote(name .. " says hi") .. "; }\n" ..
							 "stop() { echo " .. quote(name .. " stop") .. " >> " .. record .. "; }\n"
	if own_boot then
		body = body .. "boot() { echo " .. quote(name .. " boot") .. " >> " .. record .. "; }\n"
	end
	sh.install_script(name, body)
end

describe("boot", function()
	setup(function()
		-- The router's own start scripts stay out of this: only ours are enabled.
		run("rm -f /etc/rc.d/* /etc/uci-defaults/*")
		run("mkdir -p /etc/uci-defaults /etc/rc.d")
		uci_default("20_second", 0)
		uci_default("10_first_fails", 1)
		uci_default("30_third", 0)
		start_script("late", 100)
		start_script("zeta", 50)
		start_script("alpha", 50, true)
		start_script("early", 9)
		start_script("disabled", 20)
		for _, name in ipairs({"late", "zeta", "alpha", "early"}) do
			local _, status = run("/etc/init.d/" .. name .. " enable")
			assert.are.equal(0, status)
		end
		-- an enabled service whose instance outlives the boot, for shutdown
		sh.install_script("daemon", [[
START=60
USE_PROCD=1
start_service() {
	procd_open_instance
	procd_set_param command /bin/sh -c 'trap "echo got-term >> /tmp/daemon_term; exit 0" TERM; echo up > /tmp/daemon_up; while :; do sleep 0.1; done'
	procd_close_instance
}
]])
		run("/etc/init.d/daemon enable")
		sh.write("/etc/config/boottest", "config x 'y'\n")
		run("/sbin/procd --boot > /tmp/procd.out 2>&1 & echo $! > /tmp/procd.pid")
		assert.truthy(sh.wait_for(function() return sh.exists("/var/run/boot.done") end, 20))
	end)

	it("runs first-boot scripts by name, then start links by number and name, with 'boot'", function()
		assert.are.same({
			"defaults 10_first_fails",
			"defaults 20_second",
			"defaults 30_third",
			"early start",  -- through the framework's boot(), which starts
			"alpha boot",   -- its own boot(); S50alpha before S50zeta
			"zeta start",
			"late start",   -- 100 after 50: numbers, not text
		}, sh.lines(record))
	end)

	it("deletes only the first-boot scripts that exited 0", function()
		assert.is_true(sh.exists("/etc/uci-defaults/10_first_fails"))
		assert.is_false(sh.exists("/etc/uci-defaults/20_second"))
		assert.is_false(sh.exists("/etc/uci-defaults/30_third"))
	end)

	it("records the configuration for later change notices", function()
		local recorded = sh.read("/var/run/config.md5") or ""
		assert.truthy(recorded:find("/etc/config/boottest", 1, true))
		-- unchanged since the boot: no event, so nothing to see but success
		local _, status = run("/sbin/reload_config")
		assert.are.equal(0, status)
	end)

	it("sets the board identity and the host name", function()
		assert.are.equal("torvel,tq-72\n", sh.read("/tmp/sysinfo/board_name"))
		local board = run(". /usr/share/libubox/jshn.sh; json_load \"$(ubus call system board)\"; " ..
											"json_get_vars hostname board_name model; echo \"$hostname|$board_name|$model\"; " ..
											"json_select release; json_get_var d description; echo \"$d\"")
		local hostname = run("hostname"):gsub("\n", "")
		assert.are.equal(hostname .. "|torvel,tq-72|" .. sh.read("/tmp/sysinfo/model"):gsub("\n", "") .. "\n" ..
										 "Router 0.0 r0\n", board)
	end)

	it("reports uptime, load and memory", function()
		local out = run(". /usr/share/libubox/jshn.sh; json_load \"$(ubus call system info)\"; " ..
										"json_get_vars localtime uptime; json_get_type t load; json_get_keys l load; " ..
										"json_select memory; json_get_vars total free available; " ..
										"[ \"$total\" -gt 0 ] && [ \"$free\" -le \"$total\" ] && [ \"$available\" -le \"$total\" ] && " ..
										"[ \"$uptime\" -gt 0 ] && [ \"$localtime\" -gt 1600000000 ] && echo \"$t $l\"")
		assert.are.equal("array 1 2 3\n", out)
	end)

	it("logs the boot steps in order", function()
		local log = run("logread -e 'procd.*boot: running'")
		local early = log:find("S09early", 1, true) or log:find("S9early", 1, true)
		local late = log:find("S100late", 1, true)
		assert.truthy(early and late and early < late, log)
		-- what the scripts print lands in the log too, after the script's path
		assert.truthy(run("logread -e 'procd'"):find("procd%[%d+%]: /etc/rc%.d/S9early: early says hi\n"))
	end)

	it("stops the instances on SIGTERM and exits 0", function()
		assert.truthy(sh.wait_for(function() return sh.exists("/tmp/daemon_up") end, 5))
		local out, status = run("pid=$(cat /tmp/procd.pid); kill -TERM $pid; wait_gone() { " ..
														"for i in $(seq 100); do kill -0 $pid 2>/dev/null || return 0; sleep 0.1; done; return 1; }; " ..
														"wait_gone && echo gone")
		assert.are.equal(0, status)
		assert.are.equal("gone\n", out)
		assert.are.equal("got-term\n", sh.read("/tmp/daemon_term"))
	end)
end)
