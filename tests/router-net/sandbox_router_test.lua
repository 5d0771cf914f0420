-- The Lua test helper for simulated routers: two routers booted from a test
-- on the build machine, a forwarded port of each, and a link between them.
local router = require "router"
local sandbox_router = require "sandbox_router"

describe("sandbox_router", function()
	local first, second

	setup(function()
		first = sandbox_router.start({ env = { "MODEM_SIM=0" }, forward = { 8080 } })
		second = sandbox_router.start({ env = { "MODEM_SIM=0" }, forward = { 8080 }, user_namespace_of = first })
	end)

	teardown(function()
		if second then second:stop() end
		if first then first:stop() end
	end)

	it("reaches each router's web server on a port of its own", function()
		assert.are_not.equal(first.ports[8080], second.ports[8080])
		for _, r in ipairs({ first, second }) do
			r:sh("echo " .. r.pid .. " > /www/which-router.txt")
			local page = router.wait_for(function()
				return router.stdout("wget -q -O- http://127.0.0.1:" .. r.ports[8080] .. "/which-router.txt")
			end, 20)
			assert.are.equal(r.pid .. "\n", page)
		end
	end)

	it("links the two with the names and addresses given", function()
		first:link(second, { name = "lan5", address = "198.51.100.1/30", other_address = "198.51.100.2/30" })
		assert.truthy(first:sh("cat /proc/net/dev"):find("lan5:", 1, true))
		assert.truthy(first:sh("ping -c1 -W5 198.51.100.2"):find(" 0% packet loss", 1, true))
		assert.truthy(second:sh("ping -c1 -W5 198.51.100.1"):find(" 0% packet loss", 1, true))
		local _, status = second:run("ping -c1 -W1 198.51.100.3")
		assert.are_not.equal(0, status)
	end)
end)
