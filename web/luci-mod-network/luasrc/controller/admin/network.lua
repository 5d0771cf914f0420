-- The network menu: Interfaces always; Switch only in advanced menu mode
-- and only on a board whose network configuration has a switch. Runs at
-- every request, so the Switch entry follows the mode flag at once.
module("luci.controller.admin.network", package.seeall)

function index()
	local fs = require "nixio.fs"
	local uci = require("uci").cursor(require("luci.model.uci").confdir)

	local has_switch = false
	uci:foreach("network", "switch", function()
		has_switch = true
		return false
	end)
	if has_switch and fs.lstat("/var/advanced_menu") then
		entry({ "admin", "network", "switch" }, view("network/switch"), _("Switch"), 20)
	end

	entry({ "admin", "network", "network" }, view("network/interfaces"), _("Interfaces"), 10)
end
