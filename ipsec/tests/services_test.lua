-- The two IPsec services under the service manager of a booted router:
-- Debian's IPsec daemon runs only while a remote is enabled, and applying
-- a change restarts it; ipsec-status replies the daemon's own status, is
-- restarted when package `ipsec` changes, and respawns when it ends.
local router = require "router"

local function instance_pid(service, instance)
	local out = router.stdout("ubus call service list '{\"name\":\"" .. service .. "\"}'")
	local block = out:match('"' .. instance .. '": {(.-)}')
	return block and block:find('"running": true', 1, true) and block:match('"pid": (%d+)')
end

local function status_message(method)
	local out, status = router.run("ubus call ipsec-status " .. (method or "status"))
	if status ~= 0 then return nil end
	return out
end

-- One remote to an address that never answers, the daemon trying to
-- reach it (shared with the benchmark).
local PACKAGE = router.read("fixtures/one_remote")

-- Runs a shell command that changes package `ipsec`, tells the service
-- manager as the web pages' apply would, and waits until the status
-- program has been restarted with it and answers: the restart comes from
-- a trigger that runs a second later, and it may be queued behind the
-- daemon's own restart, so a test that went on at once could still meet
-- the status program of before the change.
local function reload_package(command)
	local before = instance_pid("ipsec-status", "instance1")
	router.sh(command .. " && reload_config")
	assert(router.wait_for(function()
		local now = instance_pid("ipsec-status", "instance1")
		return now and now ~= before and status_message()
	end, 30), "the status program was not restarted with the package change")
end

-- Commits a package text as the web pages' apply would.
local function apply(text)
	router.write("/tmp/ipsec.new", text)
	reload_package("mv /tmp/ipsec.new /etc/config/ipsec")
end

local function with_enabled(enabled)
	return (PACKAGE:gsub("option enabled '1'", "option enabled '" .. enabled .. "'"))
end

describe("IPsec services", function()
	setup(function()
		assert(router.wait_for(function() return instance_pid("ipsec-status", "instance1") and status_message() end, 30),
		       "ipsec-status did not start")
	end)

	it("runs no IPsec daemon while no remote is enabled, and the status is empty", function()
		assert.is_nil(instance_pid("ipsec", "daemon"))
		assert.are.equal('{\n\t"message": ""\n}\n', status_message())
		assert.are.equal('{\n\t"message": ""\n}\n', status_message("statusall"))
		-- the package holds the pre-shared keys and stays owner-only through commits
		router.sh("uci set ipsec.probe=remote && uci set ipsec.probe.pre_shared_key=k && uci commit ipsec")
		assert.are.equal("600", router.sh("stat -c %a /etc/config/ipsec"):match("%d+"))
		router.sh("uci delete ipsec.probe && uci commit ipsec")
	end)

	it("starts the daemon when a remote is enabled, shows its connections, and stops it again", function()
		local status_pid = instance_pid("ipsec-status", "instance1")
		apply(with_enabled("1"))
		assert.truthy(router.wait_for(function()
			local message = status_message("statusall")
			return message and message:find("peer-peer_c:", 1, true)
		end, 20), "no connection in the status")
		-- the short status shows the security association being set up
		assert.truthy(router.wait_for(function() return (status_message() or ""):find("peer-peer_c[", 1, true) end, 10))
		-- the status program restarted with the package change
		assert.are_not.equal(status_pid, instance_pid("ipsec-status", "instance1"))
		assert.are.equal("600", router.sh("stat -c %a /var/ipsec/ipsec.secrets"):match("%d+"))

		-- a change rewrites the files and restarts the daemon
		local daemon_pid = instance_pid("ipsec", "daemon")
		reload_package("sed -i 's/192.168.77.0/192.168.78.0/' /etc/config/ipsec")
		assert.truthy(router.wait_for(function()
			local message = status_message("statusall") or ""
			return message:find("192.168.78.0/24", 1, true) and instance_pid("ipsec", "daemon") ~= daemon_pid
		end, 20), "the daemon did not restart with the new settings")

		apply(with_enabled("0"))
		assert.truthy(router.wait_for(function() return not instance_pid("ipsec", "daemon") end, 20))
		assert.truthy(router.wait_for(function() return status_message() == '{\n\t"message": ""\n}\n' end, 20))
	end)

	it("rewrites the files and restarts the daemon on events of the interfaces the package names", function()
		-- The global section names lan; the connection's passthrough names loopback.
		apply(PACKAGE .. "\toption passthrough 'loopback'\n")
		local pid
		assert.truthy(router.wait_for(function()
			pid = instance_pid("ipsec", "daemon")
			return pid and router.read("/var/ipsec/ipsec.conf"):find("passth_peer_peer_c_loopback_1", 1, true)
		end, 20), "the daemon did not start")

		local function interface_event(name)
			router.sh("ubus call service event '{\"type\":\"interface.up\",\"data\":{\"interface\":\"" .. name .. "\"}}'")
		end
		-- an interface the package does not name changes nothing (the
		-- service manager runs a trigger a second after the event)
		interface_event("wan")
		router.sleep(3)
		assert.are.equal(pid, instance_pid("ipsec", "daemon"))
		for _, name in ipairs({ "lan", "loopback" }) do
			interface_event(name)
			local now
			assert.truthy(router.wait_for(function()
				now = instance_pid("ipsec", "daemon")
				return now and now ~= pid
			end, 20), name .. ": the daemon was not restarted")
			pid = now
		end

		apply(with_enabled("0"))
		assert.truthy(router.wait_for(function() return not instance_pid("ipsec", "daemon") end, 20))
	end)

	it("respawns the status program when it ends and when the bus goes away", function()
		local pid = instance_pid("ipsec-status", "instance1")
		router.sh("kill -KILL " .. pid)
		local next_pid
		assert.truthy(router.wait_for(function()
			next_pid = instance_pid("ipsec-status", "instance1")
			return next_pid and next_pid ~= pid and status_message()
		end, 30), "not respawned")

		router.sh("kill -TERM $(pidof ubusd)")
		assert.truthy(router.wait_for(function()
			local now = instance_pid("ipsec-status", "instance1")
			return now and now ~= next_pid and status_message()
		end, 30), "not back on the bus")
		assert.truthy(router.sh("logread"):find("Lost the connection to ubus", 1, true))
	end)
end)
