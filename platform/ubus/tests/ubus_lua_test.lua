-- The Lua module against a bus daemon and a test provider started here.
local ubus = require "ubus"

local router = require "router"

local dir = router.tmpdir("ubus-lua")
local socket = dir .. "/ubus.sock"
local pids = {}

local function spawn(...)
	local args = {}
	for i, a in ipairs({...}) do args[i] = router.quote(a) end
	local pid = router.stdout(table.concat(args, " ") .. " >/dev/null 2>&1 & echo $!"):gsub("%s+$", "")
	pids[#pids + 1] = pid
	return pid
end

local function wait_until(check)
	for _ = 1, 200 do
		local v = check()
		if v then return v end
		router.sleep(0.02)
	end
	error("condition not met in time")
end

describe("ubus Lua module", function()
	local conn

	setup(function()
		spawn(os.getenv("UBUSD"), "-s", socket)
		conn = wait_until(function() return ubus.connect(socket) end)
		spawn(os.getenv("UBUS_TEST_PROVIDER"), socket, "test")
		wait_until(function()
			local names = conn:objects()
			return names and #names == 1
		end)
	end)

	teardown(function()
		if conn then conn:close() end
		for i = #pids, 1, -1 do os.execute("kill " .. pids[i] .. " 2>/dev/null") end
		os.execute("rm -rf '" .. dir .. "'")
	end)

	it("connect fails with nil and a message when no daemon listens", function()
		local c, err = ubus.connect(dir .. "/nobody.sock")
		assert.is_nil(c)
		assert.equals("Failed to connect to ubus", err)
	end)

	it("lists objects and their signatures", function()
		assert.same({ "test" }, conn:objects())
		local sigs = conn:signatures("test")
		assert.same({ message = 3 }, sigs.echo)
		assert.same({}, sigs.nothing)
		assert.same({ ms = 5, flags = 1, opts = 2, on = 7, ratio = 8 }, sigs.slow)
		local none, code, text = conn:signatures("absent")
		assert.is_nil(none)
		assert.equals(4, code)
		assert.equals("Not found", text)
	end)

	it("round-trips values through the bus", function()
		local args = {
			s = "text \"quoted\" / \n",
			int = 42, neg = -7, big = 2^53 - 1, frac = 1.25,
			yes = true, no = false,
			list = { 1, "two", { 3 } },
			empty = {},
			nested = { a = { b = {} } },
		}
		local reply = conn:call("test", "echo", args)
		assert.same(args, reply)
	end)

	it("sends integral numbers as integers and an empty table as an object", function()
		local reply = conn:call("test", "types", {
			n = 3, neg = -3, f = 0.5, big = 2^40, e = {}, l = { 1 }, s = "3", b = true,
		})
		assert.same({
			n = "int", neg = "int", f = "double", big = "int", e = "object", l = "array",
			s = "string", b = "boolean",
		}, reply)
	end)

	it("treats a sparse or mixed table as an object", function()
		local reply = conn:call("test", "echo", { arr = { [1] = "a", [3] = "c" }, mixed = { 1, x = 2 } })
		assert.same({ ["1"] = "a", ["3"] = "c" }, reply.arr)
		assert.same({ ["1"] = 1, x = 2 }, reply.mixed)
	end)

	it("returns an empty table for a reply without data", function()
		assert.same({}, conn:call("test", "nothing", {}))
		assert.same({}, conn:call("test", "empty"))
	end)

	it("returns nil, the status code and its text on failure", function()
		local cases = {
			{ "nobody", "echo", {}, 4, "Not found" },
			{ "test", "nosuch", {}, 3, "Method not found" },
			{ "test", "status", { code = 2 }, 2, "Invalid argument" },
			{ "test", "status", { code = 6 }, 6, "Permission denied" },
		}
		for _, c in ipairs(cases) do
			local reply, code, text = conn:call(c[1], c[2], c[3])
			assert.is_nil(reply)
			assert.equals(c[4], code)
			assert.equals(c[5], text)
		end
	end)

	it("times out after the connection's timeout", function()
		local quick = ubus.connect(socket, 0.2)
		local started = os.time()
		local reply, code = quick:call("test", "slow", { ms = 1500 })
		assert.is_nil(reply)
		assert.equals(7, code)
		assert.is_true(os.time() - started <= 1)
		quick:close()
	end)

	it("fails cleanly on a closed connection", function()
		local c = ubus.connect(socket)
		c:close()
		local reply, code = c:call("test", "echo", {})
		assert.is_nil(reply)
		assert.equals(10, code)
		c:close()
	end)
end)
