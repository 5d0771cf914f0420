-- The cellular protocol handlers in a booted router, against the simulated
-- modems: the chat dialogue under Debian's chat, the `cellular` handler
-- through the network manager (missing port, delay, PIN, values that must
-- reach the modem as they stand, pppd with and without the kernel's PPP
-- device), pppd's own check of the command line the handler builds, and the
-- `qmi` handler with its profile step.
local router = require("router")
package.path = debug.getinfo(1, "S").source:match("^@(.*/)") .. "?.lua;" .. package.path
local lab = require("cellular_lab")

local PPP_PORT = "/dev/ttyUSB6"  -- LTE2's (EC200T) modem port
local CHAT = "/etc/chatscripts/cellular.chat"

-- Runs the chat script on the modem port as pppd's connect step runs it:
-- standard input and output on the port, the values in the environment.
local function run_chat(env)
	local words = {}
	for _, k in ipairs({ "APN", "PDPTYPE", "ROAMING", "DIALNUMBER" }) do
		words[#words + 1] = k .. "=" .. router.quote(env[k] or "")
	end
	local _, status = router.run("exec 3<>" .. PPP_PORT .. "; " .. table.concat(words, " ") ..
															 " /usr/sbin/chat -t 10 -E -f " .. CHAT .. " <&3 >&3")
	return status
end

local function is_down(s) return s.up == false and s.pending == false end

describe("cellular protocol", function()
	setup(function()
		-- the status service polls the AT ports; these tests want them to themselves
		lab.stop_status_service()
		-- LTE2 came up at boot and dials its port now and then; the chat script
		-- cases below talk to that port themselves
		lab.ifdown("LTE2")
	end)

	before_each(function()
		lab.answers("LTE2")
		lab.clear_journal("LTE2", "modem")
		router.sh("[ -e /dev/ppp ] || : >/dev/ppp")
		-- a test that found no port leaves LTE2 unavailable, as a removed modem would
		router.run(". /lib/netifd/netifd-proto.sh && proto_set_available LTE2 1")
	end)

	after_each(function()
		lab.ifdown("LTE2")
	end)

	describe("chat script", function()
		local sequence = { "AT&F", "ATE1", 'AT+CGDCONT=1,"IPV4V6","internet"', 'AT+QCFG="roamservice",255', "ATD*99***1#" }
		local cases = {
			{ name = "dials and ends on CONNECT", answers = "", status = 0, sent = sequence },
			{ name = "ends on BUSY", answers = "ATD* = BUSY\n", status = 4, sent = sequence },
			{ name = "ends on NO CARRIER", answers = "ATD* = NO CARRIER\n", status = 5, sent = sequence },
			{ name = "ends on ERROR to the dial", answers = "ATD* = ERROR\n", status = 6, sent = sequence },
			{ name = "stops when the PDP context is refused", answers = "AT+CGDCONT=1,* = ERROR\n", status = 6,
				sent = { "AT&F", "ATE1", 'AT+CGDCONT=1,"IPV4V6","internet"' } },
			{ name = "gives up when the dial gets no answer", answers = "ATD* = SILENT\n", status = 3, sent = sequence },
		}
		for _, case in ipairs(cases) do
			it(case.name, function()
				lab.answers("LTE2", case.answers)
				local status = run_chat({ APN = "internet", PDPTYPE = "IPV4V6", ROAMING = "255", DIALNUMBER = "*99***1#" })
				assert.are.equal(case.status, status)
				assert.are.same(case.sent, lab.journal("LTE2", "modem"))
			end)
		end

		it("takes only the modem's result codes for answers, not the echo of an APN that holds them", function()
			local apn = "web.ERROR.BUSY.OK.CONNECT"
			local status = run_chat({ APN = apn, PDPTYPE = "IP", ROAMING = "2", DIALNUMBER = "*99#" })
			assert.are.equal(0, status)
			assert.are.same({ "AT&F", "ATE1", 'AT+CGDCONT=1,"IP","' .. apn .. '"', 'AT+QCFG="roamservice",2', "ATD*99#" },
											lab.journal("LTE2", "modem"))
		end)

		it("waits 10 s for each command's OK, then 30 s for the roaming command's", function()
			local waits = {
				{ answers = "AT+CGDCONT=1,* = SILENT\n", least = 10, most = 25, last = 'AT+CGDCONT=1,"IP","internet"' },
				{ answers = 'AT+QCFG="roamservice",* = SILENT\n', least = 30, most = 50, last = 'AT+QCFG="roamservice",2' },
			}
			for _, case in ipairs(waits) do
				lab.answers("LTE2", case.answers)
				lab.clear_journal("LTE2", "modem")
				local started = os.time()
				local status = run_chat({ APN = "internet", PDPTYPE = "IP", ROAMING = "2", DIALNUMBER = "*99#" })
				local seconds = os.time() - started
				assert.are.equal(3, status, case.answers)  -- chat's timeout
				assert.is_true(seconds >= case.least and seconds < case.most, case.answers .. seconds .. " s")
				local sent = lab.journal("LTE2", "modem")
				assert.are.equal(case.last, sent[#sent])
			end
		end)
	end)

	describe("handler", function()
		it("marks the interface unavailable when the modem port is missing", function()
			lab.interface("LTE2", { proto = "cellular", device = "/dev/ttyUSB99", pdptype = "IP", roaming = "2" })
			lab.ifup("LTE2")
			local s = lab.await_status("LTE2", function(st) return st.available == false end)
			assert.is_false(s.available)
			assert.is_false(s.up)
			assert.are.same({}, lab.journal("LTE2", "modem"))
		end)

		it("waits the delay before it talks to the modem", function()
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, pdptype = "IP", roaming = "2", delay = "3" })
			local started = os.time()
			lab.ifup("LTE2")
			assert.truthy(router.wait_for(function() return #lab.journal("LTE2", "modem") > 0 end, 15))
			assert.is_true(os.time() - started >= 3)
		end)

		it("sends the APN and PDP type to the modem as they stand, each as one value", function()
			local apn = [[a "b",c $(touch /tmp/apn-ran) `touch /tmp/apn-ran2` d\e 'f' ;g]]
			local pdptype = [[IP" $(touch /tmp/pdp-ran)]]
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, apn = apn, pdptype = pdptype, roaming = "1" })
			lab.ifup("LTE2")
			assert.truthy(router.wait_for(function() return #lab.journal("LTE2", "modem") >= 5 end, 20))
			local sent = lab.journal("LTE2", "modem")
			assert.are.same({ "AT&F", "ATE1", 'AT+CGDCONT=1,"' .. pdptype .. '","' .. apn .. '"', 'AT+QCFG="roamservice",1',
												"ATD*99***1#" }, { unpack(sent, 1, 5) })
			assert.is_nil(router.read("/tmp/apn-ran"))
			assert.is_nil(router.read("/tmp/apn-ran2"))
			assert.is_nil(router.read("/tmp/pdp-ran"))
		end)

		it("sends the roaming value to the modem as it stands, as one value", function()
			local roaming = [[2" $(touch /tmp/roam-ran) `touch /tmp/roam-ran2` ,1 \d 'x']]
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, apn = "internet", pdptype = "IP", roaming = roaming })
			lab.ifup("LTE2")
			assert.truthy(router.wait_for(function() return #lab.journal("LTE2", "modem") >= 4 end, 20))
			-- the module refuses a value it does not know, which ends the attempt before the dial
			router.sleep(1)
			local sent = lab.journal("LTE2", "modem")
			assert.are.same({ "AT&F", "ATE1", 'AT+CGDCONT=1,"IP","internet"', 'AT+QCFG="roamservice",' .. roaming },
											{ unpack(sent, 1, 4) })
			assert.falsy(lab.contains(sent, "ATD*99***1#"))
			assert.is_nil(router.read("/tmp/roam-ran"))
			assert.is_nil(router.read("/tmp/roam-ran2"))
		end)

		it("dials through pppd, then reports that the PPP link cannot come up and tries again", function()
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, apn = "internet", pdptype = "IP", roaming = "2",
															dialnumber = "*99#" })
			lab.ifup("LTE2")
			local s = lab.await_status("LTE2", function(st) return #(st.errors or {}) > 0 end)
			-- the line discipline needs the kernel's PPP driver, which this kernel lacks
			assert.are.same({ "FATAL_ERROR" }, lab.error_codes("LTE2"))
			assert.is_false(s.up)
			assert.are.same({ "AT&F", "ATE1", 'AT+CGDCONT=1,"IP","internet"', 'AT+QCFG="roamservice",2', "ATD*99#" },
											lab.journal("LTE2", "modem"))
			local log = router.sh("logread")
			assert.truthy(log:find("CONNECT", 1, true))
			assert.truthy(log:find("Serial connection established", 1, true))
			-- pppd's messages reach the log once, at pppd's own levels: the cause as an error
			assert.truthy(log:find("%.info pppd%[%d+%]: Serial connection established"))
			assert.truthy(log:find("%.err pppd%[%d+%]: "))
			assert.falsy(log:find("netifd%[%d+%]: LTE2: Serial connection established"))
			-- restarted by the network manager's rules: another dial 5 s later
			assert.truthy(router.wait_for(function() return #lab.journal("LTE2", "modem") >= 10 end, 20))
		end)

		it("reports missing kernel support for PPP without dialling, and keeps trying", function()
			router.sh("rm -f /dev/ppp")
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, pdptype = "IP", roaming = "2" })
			lab.ifup("LTE2")
			lab.await_status("LTE2", function(st) return #(st.errors or {}) > 0 end)
			assert.are.same({ "NO_KERNEL_SUPPORT" }, lab.error_codes("LTE2"))
			assert.are.same({}, lab.journal("LTE2", "modem"))
			local function setups() return select(2, router.sh("logread"):gsub("LTE2: setting up %(cellular%)", "")) end
			local before = setups()
			assert.truthy(router.wait_for(function() return setups() > before end, 20))
		end)

		-- one test: the simulated SIM stays unlocked once it has the right PIN
		it("reports a wrong PIN as PIN_FAILED and tries no more until ifup, then unlocks with the right one", function()
			lab.answers("LTE2", "pin = 1234\n")
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, pdptype = "IP", roaming = "2", pincode = "9999" })
			lab.ifup("LTE2")
			local s = lab.await_status("LTE2", function(st)
				return is_down(st) and lab.contains(lab.error_codes("LTE2"), "PIN_FAILED")
			end)
			assert.are.same({ "PIN_FAILED" }, lab.error_codes("LTE2"))
			router.sleep(8)  -- past the restart delay
			assert.are.same({ "AT+CPIN?", 'AT+CPIN="9999"' }, lab.journal("LTE2", "modem"))
			assert.is_true(is_down(lab.status("LTE2")))
			assert.is_false(s.up)

			lab.clear_journal("LTE2", "modem")
			lab.interface("LTE2", { proto = "cellular", device = PPP_PORT, pdptype = "IP", roaming = "2", pincode = "1234" })
			lab.ifup("LTE2")
			assert.truthy(router.wait_for(function() return lab.contains(lab.journal("LTE2", "modem"), "ATD*99***1#") end, 20))
			local sent = lab.journal("LTE2", "modem")
			assert.are.same({ "AT+CPIN?", 'AT+CPIN="1234"', "AT&F" }, { sent[1], sent[2], sent[3] })
		end)
	end)

	describe("pppd command line", function()
		local base = { device = PPP_PORT, pdptype = "IP", roaming = "2" }
		local function with(extra)
			local config = {}
			for k, v in pairs(base) do config[k] = v end
			for k, v in pairs(extra) do config[k] = v end
			return config
		end
		local cases = {
			{ name = "defaults", config = base, has = { "921600", "crtscts", "nodetach", "ifname cellular-LTE9",
																								 "defaultroute", "usepeerdns", "+ipv6" } },
			{ name = "every generic option", config = with({ username = "user name", password = "pa ss$(x)",
					ipv6 = "0", defaultroute = false, metric = 7, peerdns = false, dns = { "192.0.2.1" },
					keepalive = "3 20", demand = 60 }),
				has = { "user user name", "noipv6", "nodefaultroute", "lcp-echo-failure 3 lcp-echo-interval 20",
								"demand idle 60", "plugin passwordfd.so passwordfd 3" }, lacks = { "usepeerdns", "pa ss$(x)" } },
			{ name = "keepalive with a comma, a metric with the default route", config = with({ keepalive = "5,10", metric = 20 }),
				has = { "lcp-echo-failure 5 lcp-echo-interval 10", "defaultroute-metric 20" } },
			{ name = "keepalive threshold 0", config = with({ keepalive = "0 5" }), lacks = { "lcp-echo-failure" } },
		}
		for _, case in ipairs(cases) do
			it("passes pppd's own check: " .. case.name, function()
				local notices = lab.run_handler("cellular.sh", "cellular", "LTE9", case.config)
				local run = assert(lab.notice(notices, "run"), "the handler started no protocol command")
				assert.are.equal("/lib/netifd/cellular-pppd", run.command[1])
				assert.are.equal("LTE9", run.command[2])
				local words, line = {}, table.concat(run.command, " ", 3)
				for i = 3, #run.command do words[#words + 1] = router.quote(run.command[i]) end
				for _, text in ipairs(case.has or {}) do assert.truthy(line:find(text, 1, true), text .. " missing: " .. line) end
				for _, text in ipairs(case.lacks or {}) do assert.falsy(line:find(text, 1, true), text .. " present: " .. line) end
				assert.falsy(lab.contains(run.command, "password"), "password on the command line: " .. line)
				local output, status = router.run("/usr/sbin/pppd " .. table.concat(words, " ") .. " dryrun 3</dev/null")
				assert.are.equal(0, status, output)
				router.run("rm -f /var/run/cellular-LTE9.secret")
			end)
		end

		it("hands the password to pppd in a file only root can read", function()
			lab.run_handler("cellular.sh", "cellular", "LTE9", with({ password = "secret" }))
			local mode = router.sh("stat -c %a /var/run/cellular-LTE9.secret"):gsub("%s", "")
			assert.are.equal("600", mode)
			assert.are.equal("secret", router.read("/var/run/cellular-LTE9.secret"))
			router.run("rm -f /var/run/cellular-LTE9.secret")
		end)
	end)
end)

describe("qmi protocol", function()
	local CONTROL = "/dev/cdc-wdm0"  -- LTE1's (EC2x)

	setup(function()
		lab.stop_status_service()
		-- the sessions below are the only ones on the control device, and the
		-- profile steps the only ones on the AT port
		lab.ifdown("LTE1")
	end)

	before_each(function()
		lab.answers("LTE1")
		for _, journal in ipairs({ { "LTE1", "qmi" }, { "LTE1", "at" }, { "LTE2", "at" } }) do lab.clear_journal(journal[1], journal[2]) end
	end)

	it("hands the profile script the mapped values, with roaming only when set", function()
		local cases = {
			{ config = { pdptype = "ipv4", auth = "none" }, context = "1", auth = "0", roaming = "" },
			{ config = { pdptype = "ipv6", auth = "pap", roaming = "1" }, context = "2", auth = "1", roaming = "1" },
			{ config = { pdptype = "ipv4v6", auth = "chap", roaming = "255" }, context = "3", auth = "2", roaming = "255" },
			{ config = { auth = "both", roaming = "2" }, context = "1", auth = "3", roaming = "2" },
		}
		for _, case in ipairs(cases) do
			local config = { device = CONTROL, apn = "web.apn", username = "u", password = "p w" }
			for k, v in pairs(case.config) do config[k] = v end
			local notices, runs = lab.run_handler("qmi.sh", "qmi", "LTE1", config, true)
			assert.are.equal(1, #runs)
			assert.are.same({ CONTEXT_TYPE = case.context, APN = "web.apn", USERNAME = "u", PASSWORD = "p w",
												AUTH = case.auth, ROAMING = case.roaming }, runs[1])
			assert.truthy(lab.notice(notices, "update"))
			router.run("cd /lib/netifd/proto && sh ./qmi.sh qmi teardown LTE1 " .. router.quote('{"device":"' .. CONTROL .. '"}') .. " ''")
		end
	end)

	it("runs the profile step once the SIM answers, before the PIN check and the session, and goes on when it fails", function()
		lab.answers("LTE1", "pin = 1234\n")
		local seen = "/tmp/qmi-requests-at-profile"
		local notices, runs, output =
			lab.run_handler("qmi.sh", "qmi", "LTE1", { device = CONTROL, apn = "web.apn", pincode = "1234" },
											"cp /var/run/modem-sim/LTE1.qmi.journal " .. seen .. "; exit 1")
		local function requests(text)
			local names = {}
			for name in (text or ""):gmatch('"request":"([^"]+)"') do names[#names + 1] = name end
			return names
		end
		assert.are.equal(1, #runs)
		assert.are.same({ "get-pin-status" }, requests(router.read(seen)))
		assert.are.same({ "get-pin-status", "verify-pin1", "get-client-id", "start-network", "get-current-settings" },
										requests(router.read("/var/run/modem-sim/LTE1.qmi.journal")))
		assert.truthy(lab.notice(notices, "update"), output)
		router.run("rm -f " .. seen)
		router.run("cd /lib/netifd/proto && sh ./qmi.sh qmi teardown LTE1 " .. router.quote('{"device":"' .. CONTROL .. '"}') .. " ''")
	end)

	it("reports a refused client and a refused session with their codes", function()
		for request, code in pairs({ ["get-client-id"] = "NO_CID", ["start-network"] = "CALL_FAILED" }) do
			lab.answers("LTE1", "qmi " .. request .. " = Refused\n")
			local notices, _, output, status = lab.run_handler("qmi.sh", "qmi", "LTE1", { device = CONTROL }, true)
			assert.are_not.equal(0, status, output)
			assert.are.same({ code }, assert(lab.notice(notices, "error"), output).codes)
			assert.is_nil(lab.notice(notices, "update"))
		end
	end)

	it("sets up the session through the network manager, the profile on LTE1's own AT port", function()
		lab.interface("LTE1", { proto = "qmi", device = CONTROL, ifname = "wwan0", apn = "web.apn", pdptype = "ipv4" })
		lab.ifup("LTE1")
		local s = lab.await_status("LTE1", function(st) return st.up end, 40)
		assert.is_true(s.up)
		assert.are.equal("wwan0", s.l3_device)
		assert.are.same({ address = "10.64.77.18", mask = 30 }, s["ipv4-address"][1])
		local at = lab.journal("LTE1", "at")
		assert.are.equal("AT+QICSGP=1", at[1])
		assert.truthy(lab.contains(at, 'AT+QICSGP=1,1,"web.apn","","",0'))
		assert.are.same({}, lab.journal("LTE2", "at"))
		local start
		for _, line in ipairs(lab.journal("LTE1", "qmi")) do
			if line:find('"start-network"', 1, true) then start = line end
		end
		assert.truthy(start and start:find('"apn":"web.apn"', 1, true))
		lab.ifdown("LTE1")
	end)
end)
