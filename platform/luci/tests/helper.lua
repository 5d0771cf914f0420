-- Shared set-up of the framework's unit tests: the modules from the source
-- tree, a scratch UCI store, and fake requests.
local source = os.getenv("ROUTER_SOURCE_DIR")
local here = source and (source .. "/platform/luci") or
	(debug.getinfo(1, "S").source:match("^@(.*)/tests/helper%.lua$") or ".")
package.path = here .. "/usr/lib/lua/?.lua;" .. here .. "/tests/?.lua;" ..
	here .. "/../../tests/lib/?.lua;" .. package.path
local router = require "router"

local M = { root = here, readfile = router.read, writefile = router.write }

function M.tmpdir()
	return router.tmpdir("luci-test")
end

-- A UCI store in a scratch directory with the given package texts; the
-- page cursor stages into a session delta directory below it.
function M.store(packages)
	local dir = M.tmpdir()
	router.sh("mkdir -p " .. dir .. "/config " .. dir .. "/rpcd")
	for name, text in pairs(packages or {}) do
		M.writefile(dir .. "/config/" .. name, text)
	end
	local model = require "luci.model.uci"
	model.confdir = dir .. "/config"
	model.savedir_base = dir .. "/rpcd/uci-"
	model.reload_command = "touch " .. dir .. "/reloaded"
	model.set_session_id("0123456789abcdef")
	return {
		dir = dir,
		savedir = dir .. "/rpcd/uci-0123456789abcdef",
		-- committed values, as another program reads them
		committed = function(pkg, section, option)
			return require("uci").cursor(dir .. "/config", dir .. "/empty"):get(pkg, section, option)
		end,
		-- values as the session sees them, staged changes included
		staged = function(pkg, section, option)
			return require("uci").cursor(dir .. "/config", dir .. "/rpcd/uci-0123456789abcdef"):get(pkg, section, option)
		end,
		staged_all = function(pkg, section)
			return require("uci").cursor(dir .. "/config", dir .. "/rpcd/uci-0123456789abcdef"):get_all(pkg, section)
		end,
		delta = function(pkg)
			return M.readfile(dir .. "/rpcd/uci-0123456789abcdef/" .. pkg)
		end,
		reloaded = function()
			return M.readfile(dir .. "/reloaded") ~= nil
		end,
		cleanup = function() os.execute("rm -rf " .. dir) end
	}
end

local function urlencode(s)
	return (tostring(s):gsub("[^%w%-_%.~]", function(c) return ("%%%02X"):format(c:byte()) end))
end

-- Makes the request that the next parse() sees: GET without fields, a
-- form POST with them ({ key = value or { values } }).
function M.request(fields, env)
	local http = require "luci.http"
	local body = {}
	for k, v in pairs(fields or {}) do
		if type(v) == "table" then
			for _, x in ipairs(v) do body[#body+1] = urlencode(k) .. "=" .. urlencode(x) end
		else
			body[#body+1] = urlencode(k) .. "=" .. urlencode(v)
		end
	end
	env = env or {}
	env.REQUEST_METHOD = env.REQUEST_METHOD or (fields and "POST" or "GET")
	env.CONTENT_TYPE = env.CONTENT_TYPE or "application/x-www-form-urlencoded"
	env.SCRIPT_NAME = env.SCRIPT_NAME or "/cgi-bin/luci"
	local text = table.concat(body, "&")
	env.CONTENT_LENGTH = tostring(#text)
	http.context = { request = http.Request(env, text) }
	return http.context
end

-- The body that the response holds so far.
function M.body()
	local http = require "luci.http"
	local r = http.context.response
	return r and table.concat(r.body) or ""
end

-- Views from the source tree and the framework's template names.
function M.views()
	local tpl = require "luci.template"
	tpl.viewdir = here .. "/usr/lib/lua/luci/view"
	package.loaded["luci.config"] = package.loaded["luci.config"] or {
		main = { mediaurlbase = "/luci-static/bootstrap", resourcebase = "/luci-static/resources" },
		themes = {}, sauth = { sessiontime = "3600" }
	}
	require("luci.dispatcher").set_viewns()
end

return M
