-- Menu entries of the serial proxy page under Services.
module("luci.controller.ser2net", package.seeall)

function index()
	entry({ "admin", "services", "ser2net" }, firstchild(), _("Ser2Net"), 9)
	entry({ "admin", "services", "ser2net", "ser2net_master" }, cbi("ser2net_main"), _("Ser2Net"), 10).leaf = true
end
