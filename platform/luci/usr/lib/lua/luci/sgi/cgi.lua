-- CGI/1.1 gateway: one request from the environment and standard input,
-- the buffered response to standard output.
local http = require "luci.http"
local io, os, tonumber, pairs, require = io, os, tonumber, pairs, require

module "luci.sgi.cgi"

local names = {
	"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
	"PATH_INFO", "SCRIPT_NAME", "HTTP_COOKIE", "HTTP_HOST", "REMOTE_ADDR",
	"SERVER_NAME", "SERVER_PORT", "HTTPS", "HTTP_USER_AGENT", "REQUEST_URI",
	"HTTP_ACCEPT", "DOCUMENT_ROOT", "HTTP_REFERER"
}

function run()
	local env = {}
	for _, name in pairs(names) do
		env[name] = os.getenv(name)
	end
	local len = tonumber(env.CONTENT_LENGTH or "") or 0
	local body = len > 0 and io.stdin:read(len) or ""
	http.context = {}
	http.context.request = http.Request(env, body)
	local dispatcher = require "luci.dispatcher"
	dispatcher.httpdispatch()
	io.stdout:write(http.serialize_response())
	io.stdout:flush()
end
