-- Menu of the watchdog and scheduled-reboot pages under Services.
module("luci.controller.ping-reboot", package.seeall)

function index()
	entry({ "admin", "services", "auto-reboot" }, firstchild(), _("Auto Reboot"), 30)

	-- without a further path element the list, with one the form of the
	-- section it names
	entry({ "admin", "services", "auto-reboot", "ping-reboot" },
		arcombine(cbi("auto-reboot/ping-reboot-owerview"), cbi("auto-reboot/ping-reboot")),
		_("Ping/Wget Reboot"), 1).leaf = true

	entry({ "admin", "services", "auto-reboot", "periodic-reboot" },
		arcombine(cbi("auto-reboot/periodic-reboot"), cbi("auto-reboot/reboot-instance")),
		_("Periodic Reboot"), 2).leaf = true
end
