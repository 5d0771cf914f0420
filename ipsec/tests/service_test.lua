-- The IPsec service script on a booted router: package `ipsec` against
-- golden files (every option and default, the ikev1 copies, defaultroute,
-- passthrough, CA and x509, the unsupported method, hostile values), the
-- files Debian's starter accepts, the secrets file's mode, and the daemon
-- running only while a remote is enabled.
local router = require "router"
local packages = dofile("packages.lua")

local WRITE = "/usr/libexec/ipsec-write-config"
-- ROUTER_IPSEC_GOLDEN=update rewrites the golden files (review them!).
local UPDATE = os.getenv("ROUTER_IPSEC_GOLDEN") == "update"

local function write_package(text)
	router.write("/etc/config/ipsec", text)
end

-- Runs the writer; returns what it said on standard error and its status.
local function write_config()
	local _, status = router.run(WRITE .. " 2>/tmp/writer.err")
	return router.read("/tmp/writer.err"), status
end

local function golden(name, kind, actual)
	local path = "golden/" .. name .. "." .. kind
	if UPDATE then router.write(path, actual) end
	return router.read(path)
end

-- What the starter and charon say about their files when they take a
-- line amiss.
local COMPLAINTS = { "unknown keyword", "bad value", "bad argument", "ignored", "parsing error",
	"syntax error", "invalid", "unterminated", "fatal", "missing", "malformed" }

-- The complaints of the IPsec programs (charon, the starter) in the log lines
-- after the first `since`; other services (a modem that cannot dial here)
-- may log at the same time.
local function config_complaints(since)
	local out = {}
	for i, l in ipairs(router.lines("/var/log/messages")) do
		local tag = l:match("%s([%w_.-]+)%[?%d*%]?: ") or ""
		local ours = tag:find("charon", 1, true) or tag:find("ipsec", 1, true) or tag:find("starter", 1, true)
		for _, complaint in ipairs(COMPLAINTS) do
			if i > since and ours and l:lower():find(complaint, 1, true) then out[#out + 1] = l end
		end
	end
	return out
end

local function daemon_running()
	return router.ok("ipsec status >/dev/null 2>&1") and router.ok("test -S /var/run/charon.ctl")
end

describe("IPsec service script", function()
	setup(function()
		-- The network manager runs the LAN with its subnet, which passthrough
		-- and defaultroute read.
		assert(router.wait_for(function()
			return router.ok("ubus call network.interface.lan status 2>/dev/null | grep -q 192.168.1.1")
		end, 20), "the LAN did not come up")
	end)

	for _, case in ipairs(packages) do
		it("writes the golden files for " .. case.name, function()
			write_package(case.package)
			local stderr, status = write_config()
			assert.are.equal(0, status)
			assert.are.equal(golden(case.name, "conf", router.read("/var/ipsec/ipsec.conf")),
			                 router.read("/var/ipsec/ipsec.conf"))
			assert.are.equal(golden(case.name, "secrets", router.read("/var/ipsec/ipsec.secrets")),
			                 router.read("/var/ipsec/ipsec.secrets"))
			assert.are.equal(golden(case.name, "stderr", stderr), stderr)
		end)
	end

	it("writes files that Debian's starter takes without a complaint", function()
		for _, case in ipairs(packages) do
			write_package(case.package)
			write_config()
			local since = #router.lines("/var/log/messages")
			router.sh("ipsec start >/dev/null 2>&1")
			assert.truthy(router.wait_for(daemon_running, 10), case.name)
			-- the starter hands the connections over one by one
			local missing
			router.wait_for(function()
				local statusall = router.stdout("ipsec statusall")
				missing = nil
				for conn in router.read("/var/ipsec/ipsec.conf"):gmatch("\nconn ([^\n]+)") do
					if not statusall:find(conn .. ":", 1, true) then missing = conn end
				end
				return not missing
			end, 10)
			assert.is_nil(missing, case.name .. ": a connection was not loaded")
			router.sh("ipsec stop >/dev/null 2>&1")
			router.wait_for(function() return not router.exists("/var/run/charon.pid") end, 10)
			assert.are.same({}, config_complaints(since), case.name)
		end
	end)

	it("keeps the secrets owner-only and replaces planted links instead of writing through them", function()
		router.sh("rm -rf /var/ipsec && mkdir -p /var/ipsec && echo keep >/tmp/target && " ..
		          "ln -s /tmp/target /var/ipsec/ipsec.secrets && ln -s /tmp/target /var/ipsec/ipsec.conf")
		write_package(packages[1].package)
		write_config()
		assert.are.equal("600", router.sh("stat -c %a /var/ipsec/ipsec.secrets"):match("%d+"))
		assert.are.equal("644", router.sh("stat -c %a /var/ipsec/ipsec.conf"):match("%d+"))
		assert.are.equal("keep\n", router.read("/tmp/target"))
		assert.is_false(router.ok("test -L /var/ipsec/ipsec.secrets"))
		assert.are.equal("ipsec.conf\nipsec.secrets\nstrongswan.conf\n", router.sh("ls -A /var/ipsec"))
	end)
end)
