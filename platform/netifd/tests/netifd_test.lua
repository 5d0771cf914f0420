-- The network manager in a booted router: the shipped interfaces, reload
-- after a commit, ifup/ifdown, and protocol handlers (the shell API, their
-- errors, restarts, and handlers that hang or die).
local router = require("router")
local ubus = require("ubus")
local run, quote, wait_for = router.run, router.quote, router.wait_for

local conn = assert(ubus.connect())

local function status(name)
	return conn:call("network.interface." .. name, "status", {})
end

local function dump_names()
	local names = {}
	for _, s in ipairs(conn:call("network.interface", "dump", {})["interface"]) do names[#names + 1] = s.interface end
	return names
end

local function addresses(s)
	local out = {}
	for _, a in ipairs(s["ipv4-address"] or {}) do out[#out + 1] = a.address .. "/" .. a.mask end
	return out
end

local function error_codes(s)
	local out = {}
	for _, e in ipairs(s.errors or {}) do out[#out + 1] = e.code end
	return out
end

local function uci(args)
	router.sh("uci " .. args)
end

-- Waits until `name`'s status passes `check`; returns the last status.
local function await_status(name, check, seconds)
	local last
	wait_for(function()
		last = status(name)
		return last and check(last)
	end, seconds or 15)
	return last
end

local function is_up(s) return s.up == true end
local function is_down(s) return s.up == false and s.pending == false end

local function process_alive(pid)
	return pid ~= nil and pid ~= "" and router.ok("kill -0 " .. pid .. " 2>/dev/null")
end

describe("network manager", function()
	describe("shipped interfaces", function()
		it("come up with the built-in protocols and are listed in configuration order", function()
			local lo = await_status("loopback", is_up)
			assert.are.same({"127.0.0.1/8"}, addresses(lo))
			assert.are.equal("lo", lo.l3_device)
			assert.are.equal("static", lo.proto)
			local lan = await_status("lan", is_up)
			assert.are.same({"192.168.1.1/24"}, addresses(lan))
			assert.are.equal("br-lan", lan.l3_device)
			local wan = await_status("wan", is_up)
			assert.are.equal("none", wan.proto)
			assert.are.equal("eth0.2", wan.l3_device)
			assert.are.same({}, addresses(wan))
			local names = table.concat(dump_names(), " ")
			assert.truthy(names:find("^loopback lan wan"), names)
		end)

		it("lists the built-in handlers with their options", function()
			local handlers = conn:call("network", "get_proto_handlers", {})
			assert.are.same({}, handlers.none.config)
			assert.are.same({{"ipaddr", 1}, {"netmask", 3}, {"gateway", 3}, {"broadcast", 3}, {"dns", 1}},
											handlers.static.config)
		end)

		it("reports a static configuration fault as an error code, without retrying", function()
			local cases = {
				{ipaddr = nil, code = "MISSING_ADDRESS"},
				{ipaddr = "10.1.2.300", code = "INVALID_ADDRESS"},
				{ipaddr = "10.1.2.3/33", code = "INVALID_ADDRESS"},
				{ipaddr = "10.1.2.3", netmask = "255.0.255.0", code = "INVALID_ADDRESS"},
				{ipaddr = "10.1.2.3", gateway = "gw", code = "INVALID_GATEWAY"},
			}
			for i, c in ipairs(cases) do
				local name = "bad" .. i
				uci("set network." .. name .. "=interface")
				uci("set network." .. name .. ".proto=static")
				for _, option in ipairs({"ipaddr", "netmask", "gateway"}) do
					if c[option] then uci("set network." .. name .. "." .. option .. "=" .. quote(c[option])) end
				end
			end
			uci("commit network")
			router.sh("ubus call network reload")
			for i, c in ipairs(cases) do
				local s = await_status("bad" .. i, function(s) return s.errors ~= nil end)
				assert.are.same({c.code}, error_codes(s), "case " .. i)
				assert.is_false(s.up)
			end
		end)
	end)

	describe("reload after a commit", function()
		it("brings new interfaces up, restarts changed ones and drops removed ones", function()
			uci("set network.extra=interface")
			uci("set network.extra.proto=static")
			uci("set network.extra.ipaddr=10.5.0.1/16")
			uci("add_list network.extra.dns=10.5.0.53")
			uci("set network.extra.gateway=10.5.0.254")
			uci("commit network")
			router.sh("reload_config")
			local extra = await_status("extra", is_up)
			assert.are.same({"10.5.0.1/16"}, addresses(extra))
			assert.are.same({"10.5.0.53"}, extra["dns-server"])
			assert.are.same({{target = "0.0.0.0", mask = 0, nexthop = "10.5.0.254"}}, extra.route)
			local lan_uptime_before = status("lan").uptime

			uci("set network.extra.ipaddr=10.6.0.1/24")
			uci("commit network")
			router.sh("reload_config")
			extra = await_status("extra", function(s) return addresses(s)[1] == "10.6.0.1/24" end)
			assert.are.same({"10.6.0.1/24"}, addresses(extra))

			uci("delete network.extra")
			uci("commit network")
			router.sh("reload_config")
			assert.truthy(wait_for(function() return status("extra") == nil end, 15))
			assert.is_nil(table.concat(dump_names(), " "):find("extra"))
			-- unchanged interfaces were left running
			assert.is_true(status("lan").uptime >= lan_uptime_before)
			assert.is_true(status("lan").up)
		end)

		it("keeps the running interfaces when the package does not parse", function()
			local saved = router.read("/etc/config/network")
			router.write("/etc/config/network", saved .. "\nconfig interface 'broken\n")
			local _, code = run("ubus call network reload")
			router.write("/etc/config/network", saved)
			assert.are_not.equal(0, code)
			assert.is_true(status("lan").up)
		end)
	end)

	describe("ifup and ifdown", function()
		it("take an interface down until the next ifup, which starts the committed settings", function()
			router.sh("ifdown lan")
			local lan = await_status("lan", is_down)
			assert.is_false(lan.autostart)
			-- a reload leaves an interface that was taken down alone
			router.sh("ubus call network reload")
			router.sleep(0.5)
			assert.is_false(status("lan").up)

			uci("set network.lan.ipaddr=192.168.7.1")
			uci("commit network")
			router.sh("ifup lan")
			lan = await_status("lan", function(s) return s.up and addresses(s)[1] == "192.168.7.1/24" end)
			assert.is_true(lan.autostart)
			uci("set network.lan.ipaddr=192.168.1.1")
			uci("commit network")
			router.sh("ifup lan")
		end)

		it("restart an interface that is up", function()
			local before = await_status("wan", function(s) return s.up and s.uptime >= 1 end)
			assert.is_true(before.uptime >= 1)
			router.sh("ifup wan")
			local after = await_status("wan", is_up)
			assert.is_true(after.uptime < before.uptime)
		end)

		it("refuse interfaces that do not exist", function()
			for _, command in ipairs({"ifup", "ifdown"}) do
				local out, code = run(command .. " nosuch")
				assert.are.equal(1, code)
				assert.truthy(out:find("Interface nosuch not found", 1, true), out)
			end
			local out, code = run("ifup")
			assert.are.equal(1, code)
			assert.truthy(out:find("Usage", 1, true), out)
		end)
	end)

	describe("protocol handlers", function()
		local netifd_pid

		local function setups(name)
			local n = 0
			for _, line in ipairs(router.lines("/tmp/fake." .. name)) do
				if line:find("^setup") then n = n + 1 end
			end
			return n
		end
		local function teardowns(name)
			local n = 0
			for _, line in ipairs(router.lines("/tmp/fake." .. name)) do
				if line == "teardown" then n = n + 1 end
			end
			return n
		end

		local modes = {"up", "error", "block", "unavailable", "silent", "crash", "hang", "task", "bad_update"}

		setup(function()
			-- A manager of our own with short waits, on the router's bus.
			router.sh("/etc/init.d/network stop")
			router.sh("mkdir -p /lib/netifd/proto && cp fake_proto.sh /lib/netifd/proto/fake.sh")
			for _, mode in ipairs(modes) do
				uci("set network.t_" .. mode .. "=interface")
				uci("set network.t_" .. mode .. ".proto=fake")
				uci("set network.t_" .. mode .. ".mode=" .. mode)
			end
			uci("set network.t_up.text=" .. quote("it's \"$(touch /tmp/pwned)\" `id` ;  "))
			uci("set network.t_up.count=42")
			uci("set network.t_up.flag=yes")
			uci("set network.t_error.count=many")
			uci("set network.t_waiting=interface")
			uci("set network.t_waiting.proto=fake_waiting")
			uci("set network.t_waiting.mode=up")
			uci("commit network")
			netifd_pid = router.sh("/sbin/netifd --restart-delay 1 --setup-timeout 2 >/dev/null 2>&1 & echo $!"):match("%d+")
			assert.truthy(wait_for(function() return status("t_up") ~= nil end, 10))
		end)

		teardown(function()
			if netifd_pid then run("kill " .. netifd_pid) end
		end)

		it("list what each handler declares", function()
			local handlers = conn:call("network", "get_proto_handlers", {})
			local options = {{"mode", 3}, {"text", 3}, {"count", 5}, {"flag", 7}, {"items", 1}}
			assert.are.same({available = true, no_device = true, config = options}, handlers.fake)
			assert.are.same({available = false, no_device = true, config = options}, handlers.fake_waiting)
		end)

		it("report the link, errors and availability as the handler says, and restart as it allows", function()
			-- what each handler does in setup, and what the manager makes of it
			-- (restarts come 1 s after a failure)
			local cases = {
				{mode = "up", up = true, addresses = {"10.0.0.1/24", "10.0.1.1/16"}, l3 = "fake-t_up", retried = false},
				{mode = "task", up = true, addresses = {"10.9.0.1/30"}, l3 = "fake-t_task", retried = false},
				{mode = "error", up = false, errors = {"CONNECT_FAILED", "NO_DEVICE"}, retried = true},
				{mode = "block", up = false, errors = {"PIN_FAILED"}, retried = false},
				{mode = "unavailable", up = false, available = false, retried = false},
				{mode = "silent", up = false, retried = true},
				{mode = "crash", up = false, retried = true},
				{mode = "bad_update", up = false, retried = true},
			}
			router.sleep(4)
			for _, c in ipairs(cases) do
				local name = "t_" .. c.mode
				local s = status(name)
				assert.are.equal(c.up, s.up, name)
				assert.are.same(c.addresses or {}, addresses(s), name)
				assert.are.equal(c.l3, s.l3_device, name)
				assert.are.same(c.errors or {}, error_codes(s), name)
				assert.are.equal(c.available ~= false, s.available, name)
				if c.retried then
					assert.is_true(setups(name) >= 2, name .. " set up again")
				else
					assert.are.equal(1, setups(name), name .. " set up once")
				end
				-- the handler's teardown follows every failed setup (the last may still run)
				if c.up then
					assert.are.equal(0, teardowns(name), name)
				elseif c.retried then
					assert.is_true(teardowns(name) >= setups(name) - 1, name .. " torn down")
				else
					assert.are.equal(1, teardowns(name), name .. " torn down")
				end
			end
			assert.truthy(router.read("/tmp/fake.t_bad_update"):find("update status 2", 1, true))
		end)

		it("hand the options to the handler as the protocol declared them", function()
			assert.are.equal("it's \"$(touch /tmp/pwned)\" `id` ;  ", router.read("/tmp/fake.t_up.text"))
			assert.is_false(router.exists("/tmp/pwned"))
			assert.are.equal("42|1", router.read("/tmp/fake.t_up.typed"))
			-- a count that is not a number does not reach the handler
			assert.are.equal("|", router.read("/tmp/fake.t_error.typed"))
			-- no device for a protocol that makes its own
			assert.are.equal("setup ", router.lines("/tmp/fake.t_up")[1])
		end)

		it("stay down after a blocked restart until ifup", function()
			assert.are.equal(1, setups("t_block"))
			router.sh("ifup t_block")
			assert.truthy(wait_for(function() return setups("t_block") == 2 end, 10))
			local s = await_status("t_block", function(s) return s.errors ~= nil end)
			assert.are.same({"PIN_FAILED"}, error_codes(s))
			router.sleep(2)
			assert.are.equal(2, setups("t_block"))
		end)

		it("set an interface up once it is marked available", function()
			local waiting = status("t_waiting")
			assert.is_false(waiting.available)
			assert.are.equal(0, setups("t_waiting"))
			router.sh(". /lib/netifd/netifd-proto.sh && proto_set_available t_waiting 1")
			waiting = await_status("t_waiting", is_up)
			assert.is_true(waiting.available)

			router.sh(". /lib/netifd/netifd-proto.sh && proto_set_available t_unavailable 1")
			assert.truthy(wait_for(function() return setups("t_unavailable") == 2 end, 10))
			assert.is_false(await_status("t_unavailable", function(s) return not s.available end).available)
		end)

		it("restart an interface whose protocol command dies", function()
			local first = router.read("/tmp/fake.t_task.task"):match("%d+")
			router.sh("kill -9 " .. first)
			local second
			wait_for(function()
				second = (router.read("/tmp/fake.t_task.task") or ""):match("%d+")
				return second ~= first and status("t_task").up
			end, 15)
			assert.are_not.equal(first, second)
			assert.is_true(status("t_task").up)
			assert.are.equal(1, teardowns("t_task"))
			assert.are.equal(2, setups("t_task"))
		end)

		it("kill a handler that hangs in setup, and try again", function()
			local s = await_status("t_hang", function(s) return s.pending end)
			assert.is_true(s.pending)
			-- the manager keeps answering meanwhile
			assert.is_true(status("t_up").up)
			local hung
			wait_for(function()
				hung = (router.read("/tmp/fake.t_hang.pid") or ""):match("%d+")
				return hung
			end, 10)
			-- 2 s setup timeout
			assert.truthy(wait_for(function() return not process_alive(hung) end, 10), "hung handler killed")
			assert.truthy(wait_for(function() return setups("t_hang") >= 2 end, 10))
			assert.is_true(teardowns("t_hang") >= 1)

			-- ifdown does not wait for the timeout
			wait_for(function()
				hung = (router.read("/tmp/fake.t_hang.pid") or ""):match("%d+")
				return process_alive(hung) and status("t_hang").pending
			end, 10)
			router.sh("ifdown t_hang")
			assert.truthy(wait_for(function() return not process_alive(hung) end, 1.5), "ifdown kills the handler")
			assert.is_false(await_status("t_hang", is_down).autostart)
		end)

		it("refuse malformed notices", function()
			local cases = {
				'{}',
				'{"action":"launch"}',
				'{"action":"update"}',
				'{"action":"update","up":true,"ipv4-address":[{"address":"10.0.0.1","mask":33}]}',
				'{"action":"run","command":[]}',
				'{"action":"kill","signal":0}',
				'{"action":"error","codes":[""]}',
				'{"action":"available","available":"yes"}',
			}
			for _, message in ipairs(cases) do
				local _, code = run("ubus call network.interface.t_up notify_proto " .. quote(message))
				assert.are.equal(2, code, message)
			end
			assert.is_true(status("t_up").up)
		end)

		it("stop what the interfaces run when the manager stops", function()
			local task = router.read("/tmp/fake.t_task.task"):match("%d+")
			assert.is_true(process_alive(task))
			run("kill " .. netifd_pid)
			assert.truthy(wait_for(function() return not process_alive(task) end, 10), "protocol command stopped")
			assert.truthy(wait_for(function() return not process_alive(netifd_pid) end, 10))
			netifd_pid = nil
		end)
	end)
end)
