-- Simulated routers started by a test on the build machine: each booted in
-- a sandbox with a network of its own, chosen ports forwarded from the
-- host's loopback, commands run inside it, and links between two routers.
local router = require "router"

local M = {}
local Router = {}
Router.__index = Router

-- Whether a child of this process still runs (an ended one stays a zombie
-- until the pipe to it is closed).
local function running(pid)
	local status = router.read("/proc/" .. pid .. "/status")
	return status ~= nil and not status:find("\nState:%s*Z")
end

local function sandbox_paths()
	local sandbox, rootfs = os.getenv("ROUTER_SANDBOX"), os.getenv("ROUTER_ROOTFS")
	assert(sandbox and rootfs, "ROUTER_SANDBOX and ROUTER_ROOTFS must be set")
	return sandbox, rootfs
end

-- Boots a router. Options: `env` (list of NAME=VALUE for its services),
-- `forward` (router ports to reach from the host: self.ports[PORT] is the
-- host port of each), `user_namespace_of` (a running router whose user
-- namespace to share, which linking the two needs without root),
-- `boot_timeout` (seconds, default 60).
function M.start(options)
	options = options or {}
	local sandbox, rootfs = sandbox_paths()
	local self = setmetatable({ sandbox = sandbox, ports = {}, dir = router.tmpdir("sandbox-router") }, Router)
	local args = { "--rootfs", rootfs, "--boot", "--pid-file", self.dir .. "/pid" }
	local used = {}
	for _, router_port in ipairs(options.forward or {}) do
		local port
		repeat port = router.free_port() until not used[port]
		used[port] = true
		self.ports[router_port] = port
		args[#args + 1] = "--forward"
		args[#args + 1] = port .. ":" .. router_port
	end
	if options.user_namespace_of then
		args[#args + 1] = "--user-ns-of"
		args[#args + 1] = options.user_namespace_of.pid
	end
	for _, setting in ipairs(options.env or {}) do
		args[#args + 1] = "--env"
		args[#args + 1] = setting
	end
	local words = { router.quote(sandbox) }
	for _, arg in ipairs(args) do words[#words + 1] = router.quote(arg) end
	self.log = self.dir .. "/log"
	-- The router runs until its input ends: the pipe held here closes when
	-- this process dies, even by SIGKILL, and the router stops with it.
	local host_pid_file = self.dir .. "/host-pid"
	self.input = io.popen("echo $$ >" .. router.quote(host_pid_file) .. "; exec " .. table.concat(words, " ") ..
												" -- sh -c 'read -r _ || true' >" .. router.quote(self.log) .. " 2>&1", "w")
	self.host_pid = router.wait_for(function() return (router.read(host_pid_file) or ""):match("%d+") end, 10)
	local ready = router.wait_for(function()
		local log = router.read(self.log) or ""
		return log:find("router-sandbox: ready", 1, true) or not running(self.host_pid)
	end, options.boot_timeout or 60)
	self.pid = (router.read(self.dir .. "/pid") or ""):match("%d+")
	if not (ready and self.pid and (router.read(self.log) or ""):find("router-sandbox: ready", 1, true)) then
		local log = router.read(self.log) or ""
		self:stop()
		error("the router did not boot:\n" .. log)
	end
	return self
end

-- Runs a shell command inside the router; returns its output (stdout and
-- stderr) and exit status.
function Router:run(script)
	return router.run(router.quote(self.sandbox) .. " --enter " .. self.pid .. " -- sh -c " .. router.quote(script))
end

-- Runs a shell command inside the router that must succeed; returns its output.
function Router:sh(script)
	local output, status = self:run(script)
	assert(status == 0, script .. " failed in router " .. self.pid .. " (" .. tostring(status) .. "): " .. output)
	return output
end

-- Joins this router and `other` by a virtual Ethernet link: an interface in
-- each (`name`, and `other_name` in the other router, default the same),
-- with `address` here and `other_address` there, as ADDRESS/PREFIX. The
-- link goes when either router stops.
function Router:link(other, link)
	local ends = { self.pid .. ":" .. link.name .. ":" .. link.address,
								 other.pid .. ":" .. (link.other_name or link.name) .. ":" .. link.other_address }
	router.sh(router.quote(self.sandbox) .. " --link " .. router.quote(ends[1]) .. " " .. router.quote(ends[2]))
end

-- Stops the router and everything in it; waits until it has ended.
function Router:stop()
	if self.host_pid then
		os.execute("kill -TERM " .. self.host_pid .. " 2>/dev/null")
		self.host_pid = nil
	end
	-- Closing waits for the sandbox to end (it stops within its grace period).
	if self.input then
		self.input:close()
		self.input = nil
	end
	os.execute("rm -rf " .. router.quote(self.dir))
end

return M
