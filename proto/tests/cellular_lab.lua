-- What the protocol tests share inside a booted router: the simulated
-- modems' answers and journals, interface settings, the network manager's
-- view of an interface, and a handler run by hand with the bus call it
-- makes recorded instead of sent.
local router = require("router")
local ubus = require("ubus")
local uci = require("uci")

local M = {}
local SIM = "/var/run/modem-sim/"

local conn = assert(ubus.connect())

-- What the simulated modem in SLOT says, as answers-file lines; the modem
-- reads the file again at its next command.
function M.answers(slot, text)
	router.write(SIM .. slot .. ".answers", "state = normal\n" .. (text or ""))
	router.sleep(0.1)  -- the simulator compares time stamps
end

-- Commands the port (at, modem or qmi) of SLOT received since the last clear.
function M.journal(slot, port)
	local text = router.read(SIM .. slot .. "." .. port .. ".journal") or ""
	local lines = {}
	for line in text:gmatch("([^\n]*)\n") do lines[#lines + 1] = line end
	return lines
end

function M.clear_journal(slot, port)
	router.write(SIM .. slot .. "." .. port .. ".journal", "")
end

function M.contains(list, value)
	for _, v in ipairs(list) do
		if v == value then return true end
	end
	return false
end

-- Replaces interface NAME with OPTIONS (lists as tables) and commits.
function M.interface(name, options)
	local c = uci.cursor()
	c:delete("network", name)
	c:set("network", name, "interface")
	for option, value in pairs(options) do c:set("network", name, option, value) end
	assert(c:commit("network"))
end

function M.status(name)
	return conn:call("network.interface." .. name, "status", {})
end

function M.error_codes(name)
	local codes = {}
	for _, e in ipairs((M.status(name) or {}).errors or {}) do codes[#codes + 1] = e.code end
	return codes
end

-- Waits until the status of NAME passes CHECK; returns the last status.
function M.await_status(name, check, seconds)
	local last
	router.wait_for(function()
		last = M.status(name)
		return last and check(last)
	end, seconds or 20)
	return last
end

function M.ifup(name)
	router.sh("ifup " .. name)
end

-- The ports of the simulated modems, by slot (the interface of the same name).
M.PORTS = {
	LTE1 = { "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/cdc-wdm0" },
	LTE2 = { "/dev/ttyUSB5", "/dev/ttyUSB6" },
}

-- Takes interface NAME down and waits until nothing but the modem
-- simulator has one of its modem's ports open: the handler's programs
-- (pppd and chat, gcom) are gone, and so are the status service's handlers
-- once it has been stopped.
function M.ifdown(name)
	assert(router.ifdown(name, { ports = M.PORTS[name], keep = { "modem-sim" } }))
end

-- Stops the status service and waits until none of its processes is left:
-- a handler finishes the command under way first, and a test that clears a
-- journal next must not get its polls.
function M.stop_status_service()
	router.sh("/etc/init.d/cellulard2 stop")
	assert(router.wait_for(function() return not router.ok("pgrep -x cellulard2 >/dev/null") end, 20),
		"cellulard2 still runs")
end

-- Runs `HANDLER PROTO setup INTERFACE CONFIG` from the handler directory
-- with `ubus` (and `gcom`, given `fake_gcom`) replaced by recorders.
-- A `fake_gcom` text is shell code that the fake gcom runs after recording
-- (its exit status is the fake's).
-- Returns the notices the handler sent (decoded), what the fake gcom saw in
-- its environment (one table per run), and the handler's output and status.
function M.run_handler(handler, proto, interface, config, fake_gcom)
	local shim = router.tmpdir("proto-shim")
	router.write(shim .. "/ubus", "#!/bin/sh\nprintf '%s\\n' \"$4\" >>" .. shim .. "/notices\n", "755")
	if fake_gcom then
		router.write(shim .. "/gcom", "#!/bin/sh\n{ env | grep -E '^(CONTEXT_TYPE|APN|USERNAME|PASSWORD|AUTH|ROAMING|PINCODE)='; " ..
								 "echo '--'; } >>" .. shim .. "/gcom.env\n" .. (type(fake_gcom) == "string" and fake_gcom .. "\n" or ""), "755")
	end
	local json = require("luci.jsonc")
	local output, status = router.run("cd /lib/netifd/proto && PATH=" .. shim .. ":$PATH sh ./" .. handler .. " " ..
																		proto .. " setup " .. interface .. " " .. router.quote(json.stringify(config)) .. " ''")
	local notices = {}
	for line in (router.read(shim .. "/notices") or ""):gmatch("([^\n]+)") do notices[#notices + 1] = json.parse(line) end
	local runs, run = {}, nil
	for line in (router.read(shim .. "/gcom.env") or ""):gmatch("([^\n]*)\n") do
		if line == "--" then
			runs[#runs + 1] = run or {}
			run = nil
		else
			run = run or {}
			local k, v = line:match("^([^=]+)=(.*)$")
			run[k] = v
		end
	end
	os.execute("rm -rf " .. router.quote(shim))
	return notices, runs, output, status
end

-- The first notice with ACTION.
function M.notice(notices, action)
	for _, n in ipairs(notices) do
		if n.action == action then return n end
	end
end

return M
