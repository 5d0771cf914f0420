-- The framework's RPC gateway (admin/ubus): the web server's gateway
-- program answers each request, so that both addresses follow the same
-- rules (every call checked against the access groups of the session it
-- names).
local http = require "luci.http"

local M = {}

local PROGRAM = "/usr/libexec/ubus-rpc"

-- Runs `program` with `input` on its standard input; its standard output.
local function filter_through(program, input)
	local unistd, wait, signal = require "posix.unistd", require "posix.sys.wait", require "posix.signal"
	local in_r, in_w = unistd.pipe()
	local out_r, out_w = unistd.pipe()
	local pid = unistd.fork()
	if pid == 0 then
		unistd.dup2(in_r, 0)
		unistd.dup2(out_w, 1)
		for _, fd in ipairs({ in_r, in_w, out_r, out_w }) do unistd.close(fd) end
		unistd.exec(program, {})
		unistd._exit(127)
	end
	unistd.close(in_r)
	unistd.close(out_w)
	-- a program that ends early must not take this one with it
	signal.signal(signal.SIGPIPE, signal.SIG_IGN)
	-- the program reads all of its input before it answers
	local sent = 1
	while pid and sent <= #input do
		local n = unistd.write(in_w, input:sub(sent, sent + 65535))
		if not n then break end
		sent = sent + n
	end
	unistd.close(in_w)
	local output = {}
	repeat
		local chunk = unistd.read(out_r, 65536)
		output[#output + 1] = chunk
	until not chunk or chunk == ""
	unistd.close(out_r)
	if pid then wait.wait(pid) end
	return table.concat(output)
end

-- Answers the request of luci.http's context.
function M.serve()
	if http.getenv("REQUEST_METHOD") ~= "POST" then
		http.status(405, "Method Not Allowed")
		http.prepare_content("text/plain")
		http.write("POST a JSON-RPC request\n")
		return
	end
	local reply = filter_through(PROGRAM, http.context.request.body or "")
	if reply == "" then
		reply = '{"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}}'
	end
	http.prepare_content("application/json")
	http.write(reply)
end

return M
