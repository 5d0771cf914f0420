-- Start scripts on the framework, in a booted router: enable/disable,
-- one-shot scripts, procd services with instances, respawn, output in the
-- log, file parameters and reload triggers through the change notice.
local sh = require("router_shell")
local run, quote = sh.run, sh.quote

local function service_list(name)
	return run("ubus call service list " .. quote('{"name":"' .. name .. '"}'))
end

describe("start scripts", function()
	describe("enable, disable, enabled", function()
		local cases = {
			{name = "both", header = "START=42\nSTOP=17\n", links = {"K17both", "S42both"}, status = 0},
			{name = "startonly", header = "START=05\n", links = {"S05startonly"}, status = 0},
			{name = "neither", header = "", links = {}, status = 1},
		}
		for _, c in ipairs(cases) do
			it("links " .. c.name, function()
				sh.install_script(c.name, c.header)
				local _, status = run("/etc/init.d/" .. c.name .. " enable")
				assert.are.equal(c.status, status)
				local found = run("cd /etc/rc.d && for l in *" .. c.name .. "; do [ -L \"$l\" ] && " ..
													"echo \"$l -> $(readlink \"$l\")\"; done")
				local expected = ""
				for _, l in ipairs(c.links) do expected = expected .. l .. " -> ../init.d/" .. c.name .. "\n" end
				assert.are.equal(expected, found)
				local _, enabled = run("/etc/init.d/" .. c.name .. " enabled")
				assert.are.equal(#c.links > 0 and 0 or 1, enabled)
				run("/etc/init.d/" .. c.name .. " disable")
				assert.are.equal("", run("ls /etc/rc.d | grep -x '.*" .. c.name .. "'"))
				local _, after = run("/etc/init.d/" .. c.name .. " enabled")
				assert.are.equal(1, after)
			end)
		end

		it("enable replaces links of an old start number", function()
			sh.install_script("renum", "START=30\n")
			run("/etc/init.d/renum enable")
			sh.install_script("renum", "START=31\n")
			run("/etc/init.d/renum enable")
			assert.are.equal("S31renum\n", run("ls /etc/rc.d | grep renum"))
		end)
	end)

	describe("one-shot scripts", function()
		it("run their start and stop for every action", function()
			sh.install_script("oneshot", [[
START=50
start() { echo "start $*" >> /tmp/oneshot; }
stop() { echo "stop $*" >> /tmp/oneshot; }
]])
			for _, action in ipairs({"start", "stop", "restart", "reload", "boot", "shutdown"}) do
				local _, status = run("/etc/init.d/oneshot " .. action .. " arg")
				assert.are.equal(0, status, action)
			end
			assert.are.same({"start arg", "stop arg", "stop arg", "start arg", "stop arg", "start arg",
											 "start arg", "stop "}, sh.lines("/tmp/oneshot"))
			local out, status = run("/etc/init.d/oneshot bogus")
			assert.are.equal(1, status)
			assert.truthy(out:find("Syntax:", 1, true))
		end)

		it("pass the exit status of their action on", function()
			sh.install_script("failing", "start() { return 3; }\n")
			local _, status = run("/etc/init.d/failing start")
			assert.are.equal(3, status)
		end)
	end)

	describe("procd services", function()
		local values = {
			"semi; colon",
			"$(touch /tmp/rc_pwned)",
			"`touch /tmp/rc_pwned`",
			"it's \"quoted\"",
			"new\nline",
			"  blanks  ",
			"",
		}

		it("hand command and env values to the instance exactly", function()
			-- the values live in a file the script reads, as options in UCI would
			local lines = {}
			for i, v in ipairs(values) do lines[#lines + 1] = "v" .. i .. "=" .. quote(v) end
			sh.write("/tmp/rc_values", table.concat(lines, "\n") .. "\n")
			sh.install_script("args", [[
USE_PROCD=1
start_service() {
	. /tmp/rc_values
	procd_open_instance
	procd_set_param command /bin/sh -c 'for a; do printf "[%s]\n" "$a"; done > /tmp/rc_args; printf "[%s]\n" "$E" > /tmp/rc_env; exec sleep 1000' sh
	procd_append_param command "$v1" "$v2" "$v3" "$v4" "$v5" "$v6" "$v7"
	procd_set_param env "E=$v4 $v1"
	procd_close_instance
}
]])
			local _, status = run("/etc/init.d/args start")
			assert.are.equal(0, status)
			assert.truthy(sh.wait_for(function() return sh.exists("/tmp/rc_env") end, 5))
			local expected = ""
			for _, v in ipairs(values) do expected = expected .. "[" .. v .. "]\n" end
			assert.are.equal(expected, sh.read("/tmp/rc_args"))
			assert.are.equal("[" .. values[4] .. " " .. values[1] .. "]\n", sh.read("/tmp/rc_env"))
			assert.is_false(sh.exists("/tmp/rc_pwned"))
			run("/etc/init.d/args stop")
		end)

		it("keep the service description apart from the script's own JSON", function()
			sh.install_script("ownjson", [[
USE_PROCD=1
start_service() {
	procd_open_instance first
	json_init
	json_add_string scratch value
	procd_set_param command sleep 1004
	json_load '{"other":"document"}'
	procd_close_instance
	json_get_var other other
	procd_open_instance "$other"
	procd_set_param command sleep 1005
	procd_close_instance
}
]])
			run("/etc/init.d/ownjson start")
			assert.truthy(sh.instance_pid("ownjson", "first"):match("^%d+$"))
			assert.truthy(sh.instance_pid("ownjson", "document"):match("^%d+$"))
			run("/etc/init.d/ownjson stop")
		end)

		it("start, keep, restart on change, and stop instances", function()
			sh.write("/tmp/rc_seconds", "1001")
			sh.install_script("lifecycle", [[
USE_PROCD=1
start_service() {
	procd_open_instance main
	procd_set_param command sleep "$(cat /tmp/rc_seconds)"
	procd_close_instance
	procd_open_instance side
	procd_set_param command sleep 2000
	procd_close_instance
}
stop_service() {
	service_running main && m=yes || m=no
	service_running && a=yes || a=no
	echo "main:$m any:$a" >> /tmp/rc_running
}
]])
			run("/etc/init.d/lifecycle start")
			local main = sh.instance_pid("lifecycle", "main")
			assert.truthy(main:match("^%d+$"), main)
			run("/etc/init.d/lifecycle reload")
			assert.are.equal(main, sh.instance_pid("lifecycle", "main"), "an unchanged reload restarted the instance")

			sh.write("/tmp/rc_seconds", "1002")
			run("/etc/init.d/lifecycle reload")
			local changed = sh.instance_pid("lifecycle", "main")
			assert.truthy(changed:match("^%d+$"))
			assert.are_not.equal(main, changed)

			-- stopping one instance by name leaves the other
			run("/etc/init.d/lifecycle stop main")
			assert.are.equal("", sh.instance_pid("lifecycle", "main"))
			assert.truthy(sh.instance_pid("lifecycle", "side"):match("^%d+$"))

			run("/etc/init.d/lifecycle stop")
			assert.are.equal("", sh.instance_pid("lifecycle", "side"))
			assert.falsy(service_list("lifecycle"):find("lifecycle", 1, true))
			run("/etc/init.d/lifecycle stop")
			-- service_running as stop_service saw it at each stop
			assert.are.same({"main:yes any:yes", "main:no any:yes", "main:no any:no"}, sh.lines("/tmp/rc_running"))
		end)

		it("respawn a crashing instance within its limits", function()
			sh.install_script("crasher", [[
USE_PROCD=1
start_service() {
	procd_open_instance
	procd_set_param command /bin/sh -c 'echo start >> /tmp/rc_crashes; exit 1'
	procd_set_param respawn 3600 1 2
	procd_close_instance
}
]])
			run("/etc/init.d/crasher start")
			sh.wait_for(function() return #sh.lines("/tmp/rc_crashes") >= 3 end, 6)
			run("sleep 1.5")
			assert.are.equal(3, #sh.lines("/tmp/rc_crashes"), "one start and two retries")
			local log = run("logread -e 'crasher::instance1'")
			assert.truthy(log:find("not restarted again", 1, true), log)
			run("/etc/init.d/crasher stop")
		end)

		it("send instance output to the log, tagged with command and pid", function()
			sh.write("/tmp/rc_talker.sh", "#!/bin/sh\necho 'out line'\necho 'err line' >&2\nexec sleep 1000\n", "755")
			sh.install_script("talker", [[
USE_PROCD=1
start_service() {
	procd_open_instance both
	procd_set_param command /tmp/rc_talker.sh
	procd_set_param stdout 1
	procd_set_param stderr 1
	procd_close_instance
}
]])
			sh.install_script("quiet", [[
USE_PROCD=1
start_service() {
	procd_open_instance
	procd_set_param command /bin/sh -c 'echo quiet-out-line; echo quiet-err-line >&2; exec sleep 1000'
	procd_set_param stdout 1
	procd_close_instance
}
]])
			run("/etc/init.d/talker start; /etc/init.d/quiet start")
			local pid = sh.instance_pid("talker", "both")
			local log = sh.wait_for(function()
				local l = run("logread -e 'rc_talker'")
				return l:find("err line", 1, true) and l
			end, 5)
			assert.truthy(log and log:find(" daemon.info rc_talker.sh[" .. pid .. "]: out line", 1, true), log)
			assert.truthy(log:find(" daemon.err rc_talker.sh[" .. pid .. "]: err line", 1, true), log)
			assert.truthy(sh.wait_for(function() return run("logread -e '\\]: quiet-out-line'") ~= "" end, 5))
			assert.are.equal("", run("logread -e '\\]: quiet-err-line'"))
			run("/etc/init.d/talker stop; /etc/init.d/quiet stop")
		end)

		it("reload on a committed change of their package, once, and restart for a changed file", function()
			sh.write("/etc/config/rctest", "config main 'main'\n\toption value '1'\n")
			sh.write("/etc/config/unrelated", "config x 'x'\n")
			run("/sbin/reload_config")  -- the packages exist now: recorded, no event
			sh.install_script("watcher", [[
USE_PROCD=1
start_service() {
	procd_open_instance
	procd_set_param command sleep 1003
	procd_set_param file /etc/config/rctest
	procd_close_instance
}
reload_service() {
	echo reload >> /tmp/rc_reloads
	start
}
service_triggers() {
	procd_add_reload_trigger rctest
}
]])
			run("/etc/init.d/watcher start")
			local before = sh.instance_pid("watcher", "instance1")
			assert.truthy(before:match("^%d+$"))

			-- nothing changed, an unrelated package changed: no reload
			run("/sbin/reload_config")
			sh.write("/etc/config/unrelated", "config x 'y'\n")
			run("/sbin/reload_config")
			run("sleep 1.5")
			assert.is_false(sh.exists("/tmp/rc_reloads"))

			-- as a commit writes it: a new file renamed over the old one
			sh.write("/etc/config/.rctest.new", "config main 'main'\n\toption value '2'\n")
			run("mv /etc/config/.rctest.new /etc/config/rctest && /sbin/reload_config")
			assert.truthy(sh.wait_for(function() return sh.exists("/tmp/rc_reloads") end, 5))
			local after = sh.wait_for(function()
				local p = sh.instance_pid("watcher", "instance1")
				return p ~= before and p:match("^%d+$") and p
			end, 5)
			assert.truthy(after, "the instance was not restarted for its changed file")
			run("sleep 1.5")
			assert.are.same({"reload"}, sh.lines("/tmp/rc_reloads"))
			run("/etc/init.d/watcher stop")
		end)
	end)

	describe("the system log", function()
		it("takes logger lines and the reboot request, and filters", function()
			run("logger -t rc_test_tag 'hello from logger'")
			run("reboot")
			assert.truthy(sh.wait_for(function() return run("logread -e 'reboot requested'") ~= "" end, 3))
			local tagged = run("logread -e rc_test_tag")
			assert.truthy(tagged:match("^%a%a%a %a%a%a [ %d]%d %d%d:%d%d:%d%d %d%d%d%d user%.notice rc_test_tag: hello from logger\n$"),
										tagged)
			assert.truthy(run("logread -e 'reboot requested'"):find(" reboot: reboot requested", 1, true))
			local followed = run("logread -f -e follow-me > /tmp/rc_follow 2>&1 < /dev/null & pid=$!; " ..
													 "sleep 0.5; logger -t x follow-me; sleep 0.6; kill $pid; cat /tmp/rc_follow")
			assert.truthy(followed:find("x: follow-me", 1, true), followed)
		end)
	end)
end)
