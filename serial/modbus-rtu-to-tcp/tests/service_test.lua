-- The gateway's service script in a booted router: the switch, reloads
-- from the change notice, the restart on a changed package, start
-- failures in the log, and mbpoll reading the simulated device through it.
local r = require("router")
local json = require("dkjson")

local SCRIPT = "/etc/init.d/modbus-rtu-to-tcp"
local SHIPPED = r.read("/etc/config/modbus-rtu-to-tcp")

local function instance()
	local out = r.stdout("ubus call service list '{\"name\":\"modbus-rtu-to-tcp\"}'")
	local list = json.decode(out ~= "" and out or "{}") or {}
	local service = list["modbus-rtu-to-tcp"]
	return service and service.instances and service.instances.instance1
end

local function running_pid()
	local i = instance()
	return i and i.running and i.pid
end

local function set(option, value)
	r.sh("uci set " .. r.quote("modbus-rtu-to-tcp." .. option .. "=" .. value))
end

-- Commits and sends the change notice, as Save & Apply does.
local function apply()
	r.sh("uci commit modbus-rtu-to-tcp && reload_config")
end

-- mbpoll's values of holding registers 1..count (its numbering) at port.
local function poll(port, count)
	local out, status = r.run("mbpoll -m tcp -p " .. port .. " -a 1 -r 1 -c " .. count .. " -t 4 -o 2 -1 127.0.0.1")
	if status ~= 0 then return nil, out end
	local values = {}
	for v in out:gmatch("%[%d+%]:%s+(%-?%d+)") do values[#values + 1] = tonumber(v) end
	return values, out
end

local function log_since(mark)
	return (r.stdout("logread"):sub(mark + 1))
end

local function log_mark()
	return #r.stdout("logread")
end

describe("modbus-rtu-to-tcp service", function()
	before_each(function()
		r.write("/etc/config/modbus-rtu-to-tcp", SHIPPED)
		-- Stopped, then started as at boot: the switch is off, and the reload
		-- trigger is registered again.
		r.run(SCRIPT .. " stop; rm -f /tmp/.uci/modbus-rtu-to-tcp; reload_config; " .. SCRIPT .. " start")
	end)

	it("is linked at 80 and 20, and the shipped switch keeps it stopped", function()
		assert.is_true(r.exists("/etc/rc.d/S80modbus-rtu-to-tcp"))
		assert.is_true(r.exists("/etc/rc.d/K20modbus-rtu-to-tcp"))
		r.sh(SCRIPT .. " disable")
		assert.is_false(r.exists("/etc/rc.d/S80modbus-rtu-to-tcp") or r.exists("/etc/rc.d/K20modbus-rtu-to-tcp"))
		r.sh(SCRIPT .. " enable")
		assert.is_true(r.exists("/etc/rc.d/S80modbus-rtu-to-tcp") and r.exists("/etc/rc.d/K20modbus-rtu-to-tcp"))
		local out, status = r.run(SCRIPT .. " start")
		assert.are.equal(0, status)
		assert.are.equal("Service was not enabled\n", out)
		assert.is_nil(running_pid())
	end)

	it("starts on Save & Apply with the switch on, and mbpoll reads the device through it", function()
		set("global.enabled", "1")
		apply()
		assert.is_truthy(r.wait_for(running_pid, 10))
		local i = instance()
		assert.are.same({"/usr/bin/modbus-rtu-to-tcp", "-c", "/etc/config/"}, i.command)
		assert.are.same({threshold = 3600, timeout = 5, retry = 5}, i.respawn)
		local values, out = r.wait_for(function() return poll(1502, 5) end, 10)
		assert.are.same({0, 1, 2, 3, 4}, values, out)
		-- Its standard error is in the log.
		assert.truthy(r.stdout("logread"):find("modbus%-rtu%-to%-tcp%[%d+%]: serving 0%.0%.0%.0 port 1502"))
	end)

	it("restarts with the new settings when the package changed, and only then", function()
		set("global.enabled", "1")
		apply()
		local first = r.wait_for(running_pid, 10)
		assert.is_truthy(first)
		r.sh(SCRIPT .. " reload")
		assert.are.equal(first, running_pid(), "an unchanged package keeps the gateway running")
		set("@modbus_rtu_to_tcp[0].serverport", "0x5DF")  -- 1503
		apply()
		assert.is_truthy(r.wait_for(function() local p = running_pid(); return p and p ~= first end, 10))
		local values, out = r.wait_for(function() return poll(1503, 2) end, 10)
		assert.are.same({0, 1}, values, out)
		assert.is_nil(poll(1502, 1))
	end)

	it("stops on Save & Apply with the switch off, and says why", function()
		set("global.enabled", "1")
		apply()
		assert.is_truthy(r.wait_for(running_pid, 10))
		set("global.enabled", "0")
		r.sh("uci commit modbus-rtu-to-tcp")
		local out = r.sh(SCRIPT .. " reload")
		assert.are.equal("Service was not enabled\n", out)
		assert.is_true(r.wait_for(function() return not running_pid() end, 10))
	end)

	it("runs only while enabled is exactly 1", function()
		-- Words that mean "on" elsewhere keep this gateway stopped.
		for _, value in ipairs({"true", "on", "yes", "01", " 1", ""}) do
			if value == "" then
				r.sh("uci delete modbus-rtu-to-tcp.global.enabled")
			else
				set("global.enabled", value)
			end
			r.sh("uci commit modbus-rtu-to-tcp")
			assert.are.equal("Service was not enabled\n", r.sh(SCRIPT .. " reload"), value)
			assert.is_nil(running_pid(), value)
		end
		set("global.enabled", "1")
		r.sh("uci commit modbus-rtu-to-tcp")
		assert.are.equal("", r.sh(SCRIPT .. " reload"))
		assert.is_truthy(r.wait_for(running_pid, 10))
	end)

	it("logs why the gateway cannot start", function()
		local cases = {
			{"ttyport", "/dev/ttyUSB0", "cannot start: cannot open /dev/ttyUSB0: No such file or directory"},
			{"ttyspeed", "14400", "cannot start: 14400 bit/s is not a standard serial line rate"},
			{"serveraddr", "300.1.1.1", "cannot start: \"300.1.1.1\" is neither an IPv6 nor an IPv4 address"},
		}
		for _, c in ipairs(cases) do
			r.write("/etc/config/modbus-rtu-to-tcp", SHIPPED)
			local mark = log_mark()
			set("global.enabled", "1")
			set("@modbus_rtu_to_tcp[0]." .. c[1], c[2])
			apply()
			assert.is_truthy(r.wait_for(function() return log_since(mark):find(c[3], 1, true) end, 10), c[1])
			r.run(SCRIPT .. " stop; " .. SCRIPT .. " start")
		end
	end)

	it("clears the web interface's caches at every boot", function()
		-- The boot ran the script and deleted it, as it does with those that succeed.
		assert.is_false(r.exists("/etc/uci-defaults/modbus-rtu-tcp"))
		assert.truthy(r.stdout("logread"):find("running /etc/uci-defaults/modbus-rtu-tcp", 1, true))
		r.sh("mkdir -p /tmp/luci-modulecache/x && touch /tmp/luci-indexcache")
		local script = os.getenv("ROUTER_SOURCE_DIR") .. "/serial/modbus-rtu-to-tcp/files/etc/uci-defaults/modbus-rtu-tcp"
		local out, status = r.run("sh " .. r.quote(script))
		assert.are.equal(0, status, out)
		assert.is_false(r.exists("/tmp/luci-indexcache") or r.exists("/tmp/luci-modulecache"))
	end)
end)
