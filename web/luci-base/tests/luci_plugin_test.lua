-- The web framework's RPC plug-in `luci` on the bus of a booted router: the
-- advanced menu switch and the framework methods the system's pages call.
local router = require("router")
local ubus = require("ubus")
local run = router.run

local conn = assert(ubus.connect())

local function call(method, args)
	return conn:call("luci", method, args or {})
end

local function enabled()
	return call("isAdvancedMenuEnabled").result
end

describe("luci plug-in", function()
	describe("advanced menu mode", function()
		after_each(function()
			run("rm -rf /var/advanced_menu")
		end)

		it("is off after the boot and flips with each switch, removing the framework's caches", function()
			assert.is_false(enabled())
			router.sh("mkdir -p /tmp/luci-modulecache/x && touch /tmp/luci-indexcache /tmp/luci-indexcache.1234.json" ..
								" /tmp/luci-other /tmp/luciano /tmp/keep-luci-")
			assert.is_true(call("toggleAdvancedMenu").result)
			assert.is_true(enabled())
			assert.truthy(router.ok("test -f /var/advanced_menu && ! test -L /var/advanced_menu"))
			assert.are.equal("/tmp/keep-luci-\n/tmp/luciano\n", router.sh("ls -d /tmp/*luci*"))

			router.sh("touch /tmp/luci-indexcache")
			assert.is_true(call("toggleAdvancedMenu").result)
			assert.is_false(enabled())
			assert.is_false(router.exists("/var/advanced_menu"))
			assert.is_false(router.exists("/tmp/luci-indexcache"))
		end)

		it("counts an entry of any kind as the flag, and the switch removes it", function()
			local kinds = {
				{ make = "mkdir /var/advanced_menu", what = "an empty directory" },
				{ make = "ln -s /nonexistent /var/advanced_menu", what = "a dangling link" },
				{ make = "mkfifo /var/advanced_menu", what = "a pipe" },
			}
			for _, k in ipairs(kinds) do
				router.sh(k.make)
				assert.is_true(enabled(), k.what)
				assert.is_true(call("toggleAdvancedMenu").result, k.what)
				assert.is_false(enabled(), k.what)
			end
		end)

		it("answers true even when the flag cannot be removed", function()
			router.sh("mkdir -p /var/advanced_menu/inside")
			assert.is_true(call("toggleAdvancedMenu").result)
			assert.is_true(enabled())
		end)

		it("declares both methods without arguments", function()
			local signatures = conn:signatures("luci")
			assert.are.same({}, signatures.isAdvancedMenuEnabled)
			assert.are.same({}, signatures.toggleAdvancedMenu)
		end)
	end)

	describe("start scripts", function()
		it("lists every start script with its numbers and whether it is enabled", function()
			local list = call("getInitList")
			assert.are.same({ index = 20, stop = 90, enabled = true }, list.network)
			assert.are.same({ index = 50, enabled = true }, list.quil_modems)
			router.sh("/etc/init.d/cron disable")
			assert.is_false(call("getInitList", { name = "cron" }).cron.enabled)
			assert.is_true(call("setInitAction", { name = "cron", action = "enable" }).result)
			assert.is_true(call("getInitList", { name = "cron" }).cron.enabled)
			assert.truthy(router.exists("/etc/rc.d/S45cron"))
		end)

		it("refuses names outside the start script directory and unknown actions", function()
			router.sh("printf '#!/bin/sh\\ntouch /tmp/ran\\n' > /tmp/evil && chmod 755 /tmp/evil")
			local cases = {
				{ name = "../../tmp/evil", action = "start" },
				{ name = "/tmp/evil", action = "start" },
				{ name = "cron", action = "start; touch /tmp/ran" },
				{ name = "cron", action = "" },
				{ name = "nosuch", action = "start" },
				{ name = "cron" },
			}
			for _, c in ipairs(cases) do
				local reply = call("setInitAction", c)
				assert.is_false(reply.result, tostring(c.name) .. " " .. tostring(c.action))
				assert.truthy(reply.error)
			end
			assert.truthy(call("getInitList", { name = "../../tmp/evil" }).error)
			assert.is_false(router.exists("/tmp/ran"))
		end)
	end)

	describe("system information", function()
		it("reports the mounts with their sizes", function()
			local root
			for _, m in ipairs(call("getMountPoints").result) do
				if m.mount == "/" then root = m end
			end
			assert.truthy(root)
			assert.is_true(root.size > 0 and root.avail <= root.size and root.free <= root.size)
		end)

		it("reports the LEDs of /sys/class/leds with their triggers", function()
			router.sh("mkdir -p /sys/class/leds/tq72:green:lte1 && cd /sys/class/leds/tq72:green:lte1 && " ..
								"echo 1 > brightness && echo 255 > max_brightness && echo 'none timer [netdev] default-on' > trigger")
			local leds = call("getLEDs")
			router.sh("rm -rf /sys/class/leds")
			assert.are.same({ ["tq72:green:lte1"] = { brightness = 1, max_brightness = 255,
				triggers = { "none", "timer", "netdev", "default-on" }, active_trigger = "netdev" } }, leds)
		end)

		it("offers the time zones with their TZ texts", function()
			local zones = call("getTimezones")
			assert.are.same({ tzstring = "CET-1CEST,M3.5.0,M10.5.0/3" }, zones["Europe/Berlin"])
			assert.are.same({ tzstring = "UTC0" }, zones.UTC)
			-- each country's own zones too, also those that share another's rules
			assert.are.same({ tzstring = "CET-1CEST,M3.5.0,M10.5.0/3" }, zones["Europe/Stockholm"])
			assert.are.same({ tzstring = "EST5EDT,M3.2.0,M11.1.0" }, zones["America/Nassau"])
		end)

		it("tells the time and records a request to set it without touching the clock", function()
			local now = call("getLocaltime").result
			assert.is_true(math.abs(now - os.time()) <= 2)
			assert.are.same({ result = 86400 }, call("setLocaltime", { localtime = 86400 }))
			assert.is_true(math.abs(call("getLocaltime").result - os.time()) <= 2)
			assert.truthy(router.sh("logread"):find("clock change to 1970-01-02 00:00:00 UTC requested", 1, true))
			assert.is_false(call("setLocaltime", { localtime = "$(reboot)" }).result)
		end)

		it("reports the features the pages look for", function()
			assert.is_boolean(call("getFeatures").ipv6)
		end)
	end)
end)
