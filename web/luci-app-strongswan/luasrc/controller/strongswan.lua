-- The IPsec pages under Services (the instance list, and the form of one
-- instance behind it) and the endpoints that the IPsec status boxes poll.
module("luci.controller.strongswan", package.seeall)

function index()
	entry({ "admin", "services", "vpn" }, cbi("strongswan_add"), _("IPsec"), 2)

	-- without a further path element the list, with one the form of the
	-- instance it names
	entry({ "admin", "services", "vpn", "ipsec" },
		arcombine(cbi("strongswan_add"), cbi("strongswan_edit")), _("IPsec"), 2).leaf = true

	-- no title: not in the menu
	entry({ "admin", "status", "vpn", "ipsec_status" }, call("ipsec_status"))
	entry({ "admin", "status", "vpn", "ipsec_statusall" }, call("ipsec_statusall"))
end

-- The status text of the IPsec status program as a JSON string, or {}
-- when the program gives none (not running, the call failed).
local function status_reply(method)
	local http = require "luci.http"
	local util = require "luci.util"
	local reply = util.ubus("ipsec-status", method, {})
	http.prepare_content("application/json")
	if type(reply) == "table" and type(reply.message) == "string" then
		http.write(require("luci.jsonc").stringify(reply.message))
	else
		http.write("{}")
	end
end

function ipsec_status()
	status_reply("status")
end

function ipsec_statusall()
	status_reply("statusall")
end
