-- What a person does with the simulated router: `make run` in one terminal
-- (scripts/run-router.sh), `make shell` in another (scripts/router-shell.sh).
local router = require "router"

local source = assert(os.getenv("ROUTER_SOURCE_DIR"))
local build = assert(os.getenv("ROUTER_BINARY_DIR"))

-- Runs `make shell` with `input` as what is typed; `capture` is router.run
-- (output of both streams) or router.stdout.
local function shell(port, input, capture)
	return (capture or router.run)("cd " .. router.quote(source) .. " && PORT=" .. port .. " scripts/router-shell.sh " ..
										router.quote(build) .. " <<'INPUT'\n" .. input .. "INPUT")
end

describe("make run and make shell", function()
	local port, modbus_port, dir, runner

	setup(function()
		port = router.free_port()
		modbus_port = router.free_port()
		dir = router.tmpdir("make-run")
		runner = router.sh("cd " .. router.quote(source) .. " && PORT=" .. port .. " MODBUS_PORT=" .. modbus_port ..
											 " MODEM_SIM=0 scripts/run-router.sh " ..
											 router.quote(build) .. " >" .. router.quote(dir .. "/out") .. " 2>&1 & echo $!"):match("%d+")
		assert(router.wait_for(function()
			return (router.read(dir .. "/out") or ""):find("System log follows", 1, true)
		end, 60), router.read(dir .. "/out"))
	end)

	teardown(function()
		os.execute("kill " .. runner .. " 2>/dev/null")
		router.wait_for(function() return not router.ok("kill -0 " .. runner .. " 2>/dev/null") end, 15)
		os.execute("rm -rf " .. router.quote(dir))
	end)

	it("says where the web interface and the shell are", function()
		local out = router.read(dir .. "/out")
		assert.truthy(out:find("Web interface: http://127.0.0.1:" .. port .. "/\n", 1, true), out)
		assert.truthy(out:find("Shell inside the router: PORT=" .. port .. " make shell", 1, true), out)
	end)

	it("opens a shell inside the router, where uci, logread and ubus work", function()
		local out, status = shell(port, "pwd\nuci get system.@system[0].hostname\nlogread | grep -c 'boot complete'\n" ..
																		"ubus call system board | grep -c '\"board_name\": \"torvel,tq-72\"'\nexit 3\n",
														router.stdout)
		assert.are.equal(3, status, out)
		assert.are.equal("/root\nrouter\n1\n1\n", out)
	end)

	it("forwards the Modbus gateway's port: mbpoll on the host reads the simulated device once it is enabled", function()
		assert.truthy(router.read(dir .. "/out"):find("serial proxies: 127.0.0.1:" .. modbus_port .. "\n", 1, true))
		local _, status = shell(port, "uci set modbus-rtu-to-tcp.global.enabled=1 && uci commit modbus-rtu-to-tcp" ..
																	" && /etc/init.d/modbus-rtu-to-tcp reload\n")
		assert.are.equal(0, status)
		local out = router.wait_for(function()
			local text, code = router.run("mbpoll -m tcp -p " .. modbus_port .. " -a 1 -r 1 -c 3 -t 4 -1 127.0.0.1")
			return code == 0 and text
		end, 15)
		assert.truthy(out and out:find("%[1%]:%s+0\n%[2%]:%s+1\n%[3%]:%s+2\n"), out)
	end)

	it("says how to start a router when none runs on the port", function()
		local out, status = shell(router.free_port(), "echo inside\n")
		assert.are.equal(1, status)
		assert.truthy(out:find("start one with `make run`", 1, true), out)
		assert.falsy(out:find("inside", 1, true))
	end)

	it("stops on Ctrl-C and leaves nothing behind", function()
		local pid_file = build .. "/router-" .. port .. ".pid"
		assert.truthy(router.exists(pid_file))
		os.execute("kill -INT " .. runner)
		assert.truthy(router.wait_for(function() return not router.ok("kill -0 " .. runner .. " 2>/dev/null") end, 15))
		assert.falsy(router.exists(pid_file))
		assert.are_not.equal(0, select(2, router.run("wget -q -T 2 -O /dev/null http://127.0.0.1:" .. port .. "/")))
		local out, status = shell(port, "echo inside\n")
		assert.are.equal(1, status, out)
	end)
end)
