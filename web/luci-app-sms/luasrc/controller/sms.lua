-- Menu entry of the SMS keyword reboot page.
module("luci.controller.sms", package.seeall)

function index()
	entry({ "admin", "services", "sms" }, cbi("sms"), _("SMS Services"), 20).leaf = true
end
