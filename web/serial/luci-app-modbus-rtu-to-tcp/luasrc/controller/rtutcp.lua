-- Menu entry of the Modbus RTU to TCP page under Services.
module("luci.controller.rtutcp", package.seeall)

function index()
	entry({ "admin", "services", "rtutcp" }, cbi("rtutcp_add"), _("Modbus RTU To TCP"), 2)
end
