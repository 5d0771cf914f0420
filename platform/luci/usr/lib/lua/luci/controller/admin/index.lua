-- The framework's own pages: the root address and the logout.
module("luci.controller.admin.index", package.seeall)

function index()
	local root = node()
	if not root.target then
		root.target = alias("admin")
	end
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
