-- Login sessions: kept by the RPC server's `session` object on the bus,
-- named by the cookie sysauth; the framework stores the form token and the
-- user name in the session's values.
local util = require "luci.util"
local http = require "luci.http"

local M = {}

-- The session's id and values, nil when the id names no live session.
function M.retrieve(sid)
	if type(sid) ~= "string" or not sid:match("^%x+$") then
		return nil
	end
	local sdat = util.ubus("session", "get", { ubus_rpc_session = sid })
	if type(sdat) == "table" and type(sdat.values) == "table" and
	   type(sdat.values.token) == "string" then
		return sid, sdat.values
	end
	return nil
end

local function log(message)
	os.execute("logger -t luci " .. util.shellquote(message))
end

-- Logs in with the session lifetime of the framework's settings; the new
-- session's id and values, nil when the login is refused.
function M.setup(user, pass)
	local cfg = require "luci.config"
	local timeout = tonumber(cfg.sauth and cfg.sauth.sessiontime) or 3600
	local login = util.ubus("session", "login",
		{ username = user, password = pass, timeout = timeout,
		  remote_addr = http.getenv("REMOTE_ADDR") })
	if type(login) == "table" and type(login.ubus_rpc_session) == "string" then
		util.ubus("session", "set", { ubus_rpc_session = login.ubus_rpc_session,
			values = { token = require("luci.sys").uniqueid(16), username = user } })
		log("accepted login for " .. user)
		return M.retrieve(login.ubus_rpc_session)
	end
	log("failed login for " .. tostring(user))
	return nil
end

-- The Set-Cookie value that names the session for every page below the
-- script.
function M.cookie(sid)
	local path = (http.getenv("SCRIPT_NAME") or "/cgi-bin/luci") .. "/"
	return ("sysauth=%s; path=%s; HttpOnly; SameSite=Strict%s"):format(sid, path,
		http.getenv("HTTPS") == "on" and "; secure" or "")
end

return M
