-- The installed bus inside a fresh sandbox: the router paths and the default
-- socket that every program and script relies on.
package.cpath = "/usr/lib/lua/?.so;" .. package.cpath

local function run(cmd)
	local p = io.popen(cmd .. " 2>&1; echo \"rc=$?\"")
	local out = p:read("*a")
	p:close()
	return out
end

describe("installed bus", function()
	local pid

	setup(function()
		local p = io.popen("/sbin/ubusd >/dev/null 2>&1 & echo $!")
		pid = p:read("*l")
		p:close()
		for _ = 1, 100 do
			if os.execute("test -S /var/run/ubus/ubus.sock") == 0 then break end
			os.execute("sleep 0.05")
		end
	end)

	teardown(function()
		os.execute("kill " .. pid)
	end)

	it("listens on /var/run/ubus/ubus.sock, creating the directory", function()
		assert.equals(0, os.execute("test -S /var/run/ubus/ubus.sock"))
	end)

	it("/bin/ubus uses the default socket", function()
		assert.equals("rc=0\n", run("/bin/ubus list"))
		assert.equals("Command failed: Not found\nrc=4\n", run("/bin/ubus call nobody status"))
	end)

	it("the Lua module from /usr/lib/lua uses the default socket", function()
		local ubus = require "ubus"
		local conn = assert(ubus.connect())
		assert.same({}, conn:objects())
		local reply, code = conn:call("nobody", "status", {})
		assert.is_nil(reply)
		assert.equals(4, code)
		conn:close()
	end)
end)
