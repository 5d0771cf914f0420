-- A small HTTP server on a free loopback port for the fetch checks:
--   /ok      200 with a body
--   /empty   200 with an empty body
--   other    404
-- It records each request line's path in a file.
local socket = require("posix.sys.socket")
local unistd = require("posix.unistd")
local signal = require("posix.signal")
local wait = require("posix.sys.wait")

local M = {}

local function respond(path)
	if path == "/ok" then return "200 OK", "hello\n" end
	if path == "/empty" then return "200 OK", "" end
	return "404 Not Found", ""
end

local function serve(fd, log)
	while true do
		local client = socket.accept(fd)
		if client then
			local request = ""
			while not request:find("\r\n\r\n", 1, true) do
				local chunk = socket.recv(client, 4096)
				if not chunk or chunk == "" then break end
				request = request .. chunk
			end
			local path = request:match("^GET (%S+)") or ""
			local f = io.open(log, "a")
			f:write(path, "\n")
			f:close()
			local status, body = respond(path)
			socket.send(client, "HTTP/1.0 " .. status .. "\r\nContent-Length: " .. #body ..
													"\r\nConnection: close\r\n\r\n" .. body)
			unistd.close(client)
		end
	end
end

-- Returns {port = N, paths = function() -> list, stop = function()}.
function M.start()
	local fd = assert(socket.socket(socket.AF_INET, socket.SOCK_STREAM, 0))
	assert(socket.setsockopt(fd, socket.SOL_SOCKET, socket.SO_REUSEADDR, 1))
	assert(socket.bind(fd, {family = socket.AF_INET, addr = "127.0.0.1", port = 0}))
	assert(socket.listen(fd, 8))
	local port = socket.getsockname(fd).port
	local log = os.tmpname()
	local pid = assert(unistd.fork())
	if pid == 0 then
		serve(fd, log)
		unistd._exit(0)
	end
	unistd.close(fd)
	return {
		port = port,
		paths = function()
			local paths = {}
			local f = io.open(log)
			for line in f:lines() do paths[#paths + 1] = line end
			f:close()
			return paths
		end,
		stop = function()
			signal.kill(pid, signal.SIGKILL)
			wait.wait(pid)
			os.remove(log)
		end,
	}
end

-- A loopback port that nothing listens on.
M.closed_port = require("router").free_port

return M
