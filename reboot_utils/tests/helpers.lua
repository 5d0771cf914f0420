-- Helpers of the reboot tests, on top of the shared shell and file helpers.
-- They run inside a booted simulated router only: the scripts under test
-- call /sbin/reboot.
local M = setmetatable({}, { __index = require("router") })

do
	local var = M.run("readlink /var")
	local reboot = M.run("grep -c 'reboot requested' /sbin/reboot")
	assert(var == "tmp\n" and tonumber(reboot) and tonumber(reboot) > 0,
				 "these tests must run inside the simulated router")
end

-- UCI through the command-line tool, committed at once.
function M.uci(...)
	local args = {}
	for i, a in ipairs({...}) do args[i] = M.quote(a) end
	return (M.run("uci " .. table.concat(args, " ")))
end

-- Replaces a package with the given text and drops staged changes.
function M.set_package(name, text)
	M.run("rm -f /tmp/.uci/" .. name)
	M.write("/etc/config/" .. name, text)
end

-- Adds an anonymous section with options (a table; lists as tables) and
-- commits; returns the section's name.
function M.add_section(package, type_, options)
	local name = M.uci("add", package, type_):gsub("\n$", "")
	assert(name:match("^[%w_]+$"), "uci add gave " .. name)
	local keys = {}
	for k in pairs(options) do keys[#keys + 1] = k end
	table.sort(keys)
	for _, k in ipairs(keys) do
		local v = options[k]
		if type(v) == "table" then
			for _, item in ipairs(v) do M.uci("add_list", package .. "." .. name .. "." .. k .. "=" .. item) end
		else
			M.uci("set", package .. "." .. name .. "." .. k .. "=" .. v)
		end
	end
	M.uci("commit", package)
	return name
end

-- The root crontab, "" when there is none.
function M.crontab()
	return M.read("/etc/crontabs/root") or ""
end

-- The root crontab's lines that hold `marker`.
function M.crontab_lines(marker)
	local lines = {}
	for line in M.crontab():gmatch("[^\n]+") do
		if line:find(marker, 1, true) then lines[#lines + 1] = line end
	end
	return lines
end

-- The system log: mark() remembers where it ends, since(mark) returns the
-- lines written after. sync() waits until everything logged so far is in.
local marks = 0

function M.log_lines()
	local lines = {}
	for line in (M.run("logread") or ""):gmatch("[^\n]+") do lines[#lines + 1] = line end
	return lines
end

function M.sync_log()
	marks = marks + 1
	local token = "log-sync-" .. marks .. "-" .. os.time()
	M.sh("logger -t reboot-test " .. token)
	assert(M.wait_for(function()
		for _, line in ipairs(M.log_lines()) do
			if line:find(token, 1, true) then return true end
		end
	end, 10), "log sync marker never arrived")
end

function M.mark()
	M.sync_log()
	return #M.log_lines()
end

function M.since(mark)
	M.sync_log()
	local lines, out = M.log_lines(), {}
	for i = mark + 1, #lines do
		if not lines[i]:find("log-sync-", 1, true) then out[#out + 1] = lines[i] end
	end
	return table.concat(out, "\n")
end

function M.reboot_count(log)
	local n = 0
	for _ in log:gmatch("reboot requested") do n = n + 1 end
	return n
end

-- Stand-in commands in /tmp/fakebin that record their arguments (NUL
-- separated) in /tmp/fake/NAME.args, print /tmp/fake/NAME.out and exit with
-- the status in /tmp/fake/NAME.status (default 0). Put FAKE_PATH in front
-- of PATH to use them.
M.FAKE_PATH = "/tmp/fakebin"

function M.install_fakes()
	M.sh("mkdir -p /tmp/fakebin /tmp/fake && rm -f /tmp/fake/*")
	for _, name in ipairs({"ping", "wget", "ubus"}) do
		M.write("/tmp/fakebin/" .. name, [[#!/bin/sh
name=${0##*/}
{ printf '\001call\0'; for a in "$@"; do printf '%s\0' "$a"; done; } >>/tmp/fake/$name.args
[ -f /tmp/fake/$name.sleep ] && sleep "$(cat /tmp/fake/$name.sleep)"
[ -f /tmp/fake/$name.out ] && cat /tmp/fake/$name.out
exit "$(cat /tmp/fake/$name.status 2>/dev/null || echo 0)"
]])
		M.sh("chmod +x /tmp/fakebin/" .. name)
	end
end

-- Argument lists of every call of a fake, oldest first.
function M.fake_calls(name)
	local calls = {}
	local text = M.read("/tmp/fake/" .. name .. ".args") or ""
	for token in text:gmatch("(.-)%z") do
		if token == "\1call" then
			calls[#calls + 1] = {}
		else
			table.insert(calls[#calls], token)
		end
	end
	return calls
end

function M.fake_status(name, status)
	M.write("/tmp/fake/" .. name .. ".status", tostring(status) .. "\n")
end

-- Waits until no action of the start script NAME is running (a reload
-- registers its triggers only at its very end).
function M.wait_service_idle(name)
	return M.wait_for(function()
		local count = M.run("ps -eo args | grep -c \"[/]etc/init.d/" .. name .. " \"")
		return count == "0\n"
	end, 10)
end

return M
