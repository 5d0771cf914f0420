-- Shell, file and polling helpers of the Lua tests, for those that run on
-- the build machine as for those that drive a sandboxed router. Component
-- helpers build on this module and add what only their tests need.
local M = {}

-- One single-quoted shell word holding exactly `text`.
function M.quote(text)
	return "'" .. tostring(text):gsub("'", "'\\''") .. "'"
end

-- The subshell keeps an `exit` in the command from skipping the status
-- line; the newline lets the command end in a comment.
local function capture(command, stderr)
	local pipe = io.popen("( " .. command .. "\n) " .. stderr .. "; echo \"exit=$?\"")
	local output = pipe:read("*a")
	pipe:close()
	local body, status = output:match("^(.-)exit=(%d+)\n$")
	return body, tonumber(status)
end

-- Runs a shell command line; returns its output (stdout and stderr) and
-- its exit status.
function M.run(command)
	return capture(command, "2>&1")
end

-- Like run, but returns standard output alone; stderr is dropped.
function M.stdout(command)
	return capture(command, "2>/dev/null")
end

-- Runs a command that must succeed; returns its output.
function M.sh(command)
	local output, status = M.run(command)
	assert(status == 0, command .. " failed (" .. tostring(status) .. "): " .. tostring(output))
	return output
end

-- Whether a command exits with status 0; its output is not captured.
function M.ok(command)
	local status = os.execute(command)
	return status == true or status == 0
end

function M.sleep(seconds)
	os.execute("sleep " .. seconds)
end

-- Polls `ready` every 0.1 s for at least `seconds` (default 5) of wall
-- time; returns its first true result, or its result after the time is up.
function M.wait_for(ready, seconds)
	local deadline = os.time() + (seconds or 5)
	repeat
		local result = ready()
		if result then return result end
		M.sleep(0.1)
	until os.time() > deadline
	return ready()
end

-- A file's content, nil when it cannot be opened.
function M.read(path)
	local f = io.open(path, "rb")
	if not f then return nil end
	local content = f:read("*a")
	f:close()
	return content
end

-- Writes a file; `mode`, when given, is passed to chmod.
function M.write(path, content, mode)
	local f = assert(io.open(path, "wb"))
	f:write(content)
	f:close()
	if mode then M.sh("chmod " .. mode .. " " .. M.quote(path)) end
end

function M.exists(path)
	local f = io.open(path)
	if f then f:close() end
	return f ~= nil
end

-- A file's newline-terminated lines (an unterminated last line is left out).
function M.lines(path)
	local out = {}
	for line in (M.read(path) or ""):gmatch("([^\n]*)\n") do out[#out + 1] = line end
	return out
end

-- A loopback port that nothing listens on just now.
function M.free_port()
	local socket = require "posix.sys.socket"
	local fd = assert(socket.socket(socket.AF_INET, socket.SOCK_STREAM, 0))
	assert(socket.bind(fd, { family = socket.AF_INET, addr = "127.0.0.1", port = 0 }))
	local port = socket.getsockname(fd).port
	require("posix.unistd").close(fd)
	return port
end

-- A fresh directory below /tmp whose name starts with `prefix`.
function M.tmpdir(prefix)
	local dir = M.sh("mktemp -d " .. M.quote("/tmp/" .. (prefix or "test") .. ".XXXXXX"))
	return (dir:gsub("\n$", ""))
end

-- The processes that have the file at `path` open (reached through its
-- links, as a serial port's name leads to its terminal), as
-- { pid = PID, name = COMMAND_NAME } tables.
function M.users_of(path)
	local target = M.stdout("readlink -f " .. M.quote(path)):gsub("\n$", "")
	if target == "" then return {} end
	local users, seen = {}, {}
	local found = M.stdout("find /proc/[0-9]*/fd -maxdepth 1 -lname " .. M.quote(target) .. " 2>/dev/null")
	for pid in found:gmatch("/proc/(%d+)/fd/%d+") do
		if not seen[pid] then
			seen[pid] = true
			local name = (M.read("/proc/" .. pid .. "/comm") or ""):gsub("\n$", "")
			users[#users + 1] = { pid = tonumber(pid), name = name }
		end
	end
	return users
end

-- Takes network interface `name` down (ifdown) and waits until the network
-- manager reports it neither up nor pending and no process has one of the
-- `ports` open but those whose command name is in `keep`: the programs of
-- its protocol may run on for seconds after the bus call. Options:
-- { ports = { PATH... }, keep = { NAME... }, seconds = 30 }. True, or false
-- and what still runs once the time is up.
function M.ifdown(name, options)
	local json = require("luci.jsonc")
	options = options or {}
	local keep = {}
	for _, command in ipairs(options.keep or {}) do keep[command] = true end
	M.sh("ifdown " .. M.quote(name))
	local left
	local function down()
		local status = json.parse(M.stdout("ubus call " .. M.quote("network.interface." .. name) .. " status") or "")
		if not status or status.up ~= false or status.pending ~= false then
			left = name .. " is not down"
			return false
		end
		for _, port in ipairs(options.ports or {}) do
			for _, user in ipairs(M.users_of(port)) do
				if not keep[user.name] then
					left = user.name .. " (" .. user.pid .. ") has " .. port .. " open"
					return false
				end
			end
		end
		return true
	end
	if M.wait_for(down, options.seconds or 30) then return true end
	return false, left
end

-- One UCI value through the command-line tool; nil when it is not set.
function M.uci_get(key)
	local output, status = M.run("uci -q get " .. M.quote(key))
	if status ~= 0 then return nil end
	return (output:gsub("\n$", ""))
end

return M
