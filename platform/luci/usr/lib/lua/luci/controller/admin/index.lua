-- The framework's own pages: the root address, the translation table of
-- the browser side, the RPC gateway and the logout.
module("luci.controller.admin.index", package.seeall)

function index()
	local root = node()
	if not root.target then
		root.target = alias("admin")
	end

	-- loaded by the login page too, so it needs no login
	local tr = entry({ "admin", "translations" }, call("action_translations"), nil)
	tr.leaf = true
	tr.sysauth = false

	-- JSON-RPC calls of bus methods for a logged-in user, as at /ubus
	entry({ "admin", "ubus" }, call("action_ubus"), nil)
end

-- No catalogue is installed: the browser side shows every text as written.
function action_translations(lang)
	luci.http.prepare_content("application/javascript; charset=utf-8")
	luci.http.write("window.TR={};")
end

function action_logout()
	local dsp = require "luci.dispatcher"
	local utl = require "luci.util"
	local sid = dsp.context.authsession
	if sid then
		utl.ubus("session", "destroy", { ubus_rpc_session = sid })
		luci.http.cookie("sysauth=; expires=Thu, 01 Jan 1970 01:00:00 GMT; path=" ..
			(luci.http.getenv("SCRIPT_NAME") or "/cgi-bin/luci") .. "/")
	end
	luci.http.redirect(dsp.build_url())
end

-- The RPC gateway (luci.ubusgateway), loaded only for its requests.
function action_ubus()
	require("luci.ubusgateway").serve()
end
