-- Simulated modems -> handlers -> status channel -> status table ->
-- `ubus call cellular status`, in a booted simulated router with both
-- modems (EC2x in LTE1, EC200T in LTE2).
local json = require("dkjson")
local r = require("router_helpers")

local MEMBERS = { "imei", "rssi", "net_type", "registration", "registration_code", "data_connectivity",
									"roaming", "plmn_description", "plmn_code", "device", "port", "band", "sim_status" }

describe("cellular status in the simulated router", function()
	setup(function()
		-- The modems' data links came up at boot; the QMI one set its profile on
		-- LTE1's AT port. These tests compare whole records with the answers,
		-- so the status service gets the AT ports to itself.
		r.links_down()
		r.fast_daemon()
		assert(r.wait_for_records(2), "no records from both modems")
	end)

	it("reports both modems, LTE1 first, as the modems answer", function()
		local _, _, rows = r.cellular_status()
		assert.are.same({
			imei = "867698041234567", rssi = -67, net_type = ' "FDD LTE"', registration = "registered home",
			registration_code = 1, data_connectivity = "connected", roaming = "false",
			plmn_description = '"Vodafone.de"', plmn_code = '"26202"', device = "LTE1", port = "/dev/ttyUSB2",
			band = '"LTE BAND 3"', sim_status = " READY",
		}, rows[1])
		assert.are.same({
			imei = "869523056789012", rssi = -77, net_type = ' "TDD LTE"', registration = "registered home",
			registration_code = 1, data_connectivity = "connected", roaming = "false",
			plmn_description = '"Telekom.de"', plmn_code = '"26201"', device = "LTE2", port = "/dev/ttyUSB5",
			band = '"LTE BAND 38"', sim_status = " READY",
		}, rows[2])
		-- The reply text keeps the members in their order.
		local _, out = r.cellular_status()
		local positions = {}
		for i, name in ipairs(MEMBERS) do positions[i] = out:find('\\"' .. name .. '\\":', 1, true) end
		for i = 2, #MEMBERS do assert.is_true(positions[i - 1] < positions[i], MEMBERS[i]) end
	end)

	it("generates the engine configuration and the spool at start", function()
		-- setup left /etc/kerd.conf as "delaytime = 1\n"
		assert.are.equal("delaytime = 1\n\ndevices = LTE1,LTE2\n\n[LTE1]\ndevice = /dev/ttyUSB2\n"
										 .. "\n[LTE2]\ndevice = /dev/ttyUSB5\n", r.read("/var/kerd.conf"))
		for _, dir in ipairs({ "incoming", "outgoing", "checked", "failed", "sent" }) do
			assert.is_true(r.sh("test -d /var/spool/sms/" .. dir), dir)
		end
	end)

	it("writes the engine configuration afresh, never through a planted link", function()
		local generated = r.read("/var/kerd.conf")
		-- One link at the old fixed temporary name, one in the file's own place.
		assert(r.sh("printf 'keep\\n' >/tmp/victim && printf 'keep too\\n' >/tmp/victim2"
								.. " && ln -sfn /tmp/victim /var/kerd.conf.tmp && ln -sfn /tmp/victim2 /var/kerd.conf"))
		assert(r.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
		assert.are.equal("keep\n", r.read("/tmp/victim"))
		assert.are.equal("keep too\n", r.read("/tmp/victim2"))
		assert.are.equal("/tmp/victim\n", r.run("readlink /var/kerd.conf.tmp"))
		assert.is_true(r.sh("test -f /var/kerd.conf && test ! -L /var/kerd.conf"))
		assert.are.equal(generated, r.read("/var/kerd.conf"))
		-- Nothing else left beside it.
		assert.are.equal("/var/kerd.conf\n/var/kerd.conf.tmp\n", r.run("ls -d /var/kerd.conf*"))
		assert(r.sh("rm -f /var/kerd.conf.tmp"))
		assert.truthy(r.wait_for_records(2), "no records after the restart")
	end)

	it("starts in its place among the services, respawned, its output in the system log", function()
		for name, start in pairs({ quil_modems = 50, board_info = 81, cellulard2 = 94 }) do
			local link = "/etc/rc.d/S" .. start .. name
			assert.is_true(r.sh("test -L " .. link), link)
			-- The script's own START agrees with the installed link.
			assert.is_true(r.sh("/etc/init.d/" .. name .. " enable && test -L " .. link), name .. " enable")
		end
		local listed = json.decode(r.run("ubus call service list '{\"name\":\"cellulard2\"}'"))
		local instance = listed.cellulard2.instances.instance1
		assert.are.same({ threshold = 3600, timeout = 5, retry = 5 }, instance.respawn)
		assert.are.same({ "/usr/sbin/cellulard2", "-n", "MAINPROCESS", "-p/var/run/kerd.pid",
											"-i/var/run/kerd.working" }, instance.command)
		assert.truthy(r.run("logread"):find("cellulard2%[%d+%]: MAINPROCESS: %d modem slot"))
	end)

	it("listens for status messages on loopback port 5520 only", function()
		local listening = {}
		for _, table_path in ipairs({ "/proc/net/tcp", "/proc/net/tcp6" }) do
			for line in (r.read(table_path) or ""):gmatch("[^\n]+") do
				local address, state = line:match("^%s*%d+: (%x+:%x+) %x+:%x+ (%x+)")
				if state == "0A" and address:match(":1590$") then listening[#listening + 1] = address end
			end
		end
		assert.are.same({ "0100007F:1590" }, listening)
	end)

	it("runs one handler process per slot, and they end with the main process", function()
		assert.are.same({ "LTE1_______", "LTE2_______", "kerd_______" }, r.daemon_titles())
		local pid = r.daemon_pid()
		assert(r.sh("kill -9 " .. pid))
		-- Respawned after its delay, without handlers left over from before.
		assert.truthy(r.wait_for(function()
			local now = r.daemon_pid()
			return now and now ~= pid and #r.daemon_titles() == 3
		end), "no respawn with both handlers")
		r.sleep(0.5)
		assert.are.same({ "LTE1_______", "LTE2_______", "kerd_______" }, r.daemon_titles())
		assert.truthy(r.wait_for_records(2), "no records after the respawn")
	end)

	it("follows changed answers: signal 99, roaming, no SIM", function()
		r.set_answers("LTE1", "AT+CSQ = +CSQ: 99,99\nAT+CREG? = +CREG: 2,5,\"1A2B\",\"01C2D3E4\",7\n"
									.. "AT+CPIN? = +CME ERROR: 10\nAT+CGATT? = +CGATT: 0\n")
		-- Awaited on the first of these commands that a pass asks, so the whole
		-- row comes from passes after the change.
		local rows = r.wait_for_rows(function(rows) return rows[1].sim_status == " 10" end)
		assert.truthy(rows, "the new answers did not show")
		assert.are.equal(85, rows[1].rssi)
		assert.are.equal("registered roaming", rows[1].registration)
		assert.are.equal("true", rows[1].roaming)
		assert.are.equal("disconnected", rows[1].data_connectivity)
		assert.are.equal(-77, rows[2].rssi)  -- the other slot is untouched
		r.set_answers("LTE1", "state = normal\n")
	end)

	-- One command that stays silent leaves only its own members unread; the
	-- card does not freeze on the last full record.
	it("publishes what it could read while one command stays silent", function()
		r.set_answers("LTE1", "AT+QNWINFO = SILENT\nAT+CREG? = +CREG: 2,3\n")
		local rows = r.wait_for_rows(function(rows) return rows[1].registration == "denied" end)
		assert.truthy(rows, "the record froze")
		assert.are.same({ net_type = "", plmn_code = "", band = "", rssi = -67, registration_code = 3 },
										{ net_type = rows[1].net_type, plmn_code = rows[1].plmn_code, band = rows[1].band,
											rssi = rows[1].rssi, registration_code = rows[1].registration_code })
		r.set_answers("LTE1", "state = normal\n")
	end)

	it("passes an operator name in UTF-8 on as the modem wrote it", function()
		r.set_answers("LTE1", 'AT+COPS? = +COPS: 0,0,"Télé 2",7\n')
		local rows = r.wait_for_rows(function(rows) return rows[1].plmn_description ~= '"Vodafone.de"' end)
		assert.truthy(rows)
		assert.are.equal('"Télé 2"', rows[1].plmn_description)
		r.set_answers("LTE1", "state = normal\n")
	end)

	-- A modem that goes silent, vanishes or sends garbage keeps its last
	-- record and the daemon running; the handler picks it up again later.
	-- The handler logs a failed pass when the failure starts. The pass under
	-- way when the modem fails may still publish what it read before (its
	-- first counted answer is AT+CPIN?'s); a pass that reads nothing must
	-- not clear the record.
	local function failed_passes()
		return r.log_count("LTE2: modem does not answer") + r.log_count("LTE2: cannot open")
	end
	for _, failure in ipairs({ "silent", "vanish", "garbage" }) do
		it("keeps the last record while a modem is " .. failure .. " and recovers", function()
			local pid = r.daemon_pid()
			r.set_answers("LTE2", "AT+CSQ = +CSQ: 20,99\n")
			assert.truthy(r.wait_for_rows(function(rows) return rows[2].rssi == -73 end), "no record with the new signal")
			local failures = failed_passes()
			r.set_answers("LTE2", "state = " .. failure .. "\n")
			assert.truthy(r.wait_for(function() return failed_passes() > failures end), "no failed pass logged")
			local code, _, status_rows = r.cellular_status()
			assert.are.equal(0, code)
			assert.are.same({ "LTE2", " READY" }, { status_rows[2].device, status_rows[2].sim_status })
			assert.are.equal(pid, r.daemon_pid())
			r.set_answers("LTE2", "state = normal\nAT+CSQ = +CSQ: 5,99\n")
			assert.truthy(r.wait_for_rows(function(rows) return rows[2].rssi == -103 end),
										"no record after the modem came back")
			assert.are.equal(pid, r.daemon_pid())
		end)
	end

	it("fixes the slots in use when it starts", function()
		local table_text = r.read("/var/quil_modems.json")
		r.write("/var/quil_modems.json", '{"LTE1":{"product":"Not Found"},"LTE2":{"at":"ttyUSB5","product":"EC200T"}}')
		r.sleep(1.5)
		local _, _, rows = r.cellular_status()
		assert.are.equal(2, #rows)  -- still the set read at start
		assert(r.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
		rows = r.wait_for_records(1)
		assert.truthy(rows)
		assert.are.equal("LTE2", rows[1].device)
		assert.are.equal("/dev/ttyUSB5", rows[1].port)
		r.write("/var/quil_modems.json", table_text)
		assert(r.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
		assert.truthy(r.wait_for_records(2), "no records after the restart")
	end)

	it("fails with object not found while the daemon is stopped", function()
		assert(r.sh("/etc/init.d/cellulard2 stop >/dev/null 2>&1"))
		r.wait_for(function() return r.cellular_status() ~= 0 end)
		local code, out = r.cellular_status()
		assert.are.equal(4, code)
		assert.truthy(out:find("Command failed: Not found", 1, true), out)
		assert(r.sh("/etc/init.d/cellulard2 start >/dev/null 2>&1"))
		assert.truthy(r.wait_for_records(2), "no records after the start")
	end)

	it("drops a slot when its modem is unplugged (hotplug restart chain)", function()
		-- The kernel unbinds the device before it removes it.
		assert(r.sh("rm -rf /sys/bus/usb/devices/1-2 /sys/bus/usb/devices/1-2:*"))
		assert(r.sh("ACTION=unbind DEVTYPE=usb_device DEVICENAME=1-2 DEVPATH=/devices/platform/usb/usb1/1-2 "
								.. "sh /etc/hotplug.d/usb/30-quil_modems"))
		assert.are.equal('{"product":"Not Found"}', r.read("/var/quil_modems.json"):match('"LTE1":(%b{})'))
		local rows = r.wait_for_records(1)
		assert.truthy(rows)
		assert.are.equal("LTE2", rows[1].device)
		local p = io.popen("uci -q get network.LTE1.proto")
		assert.are.equal("qmi", p:read("*l"))  -- its interface stays configured
		p:close()
		assert.falsy(r.read("/var/kerd.conf"):find("[LTE1]", 1, true))
	end)

	it("takes a plugged-in modem back, creating its missing section only", function()
		assert(r.sh("uci delete network.LTE1 && uci set network.LTE2.apn=internet && uci commit network"))
		local lte2_before = r.run("uci show network.LTE2")
		-- The same module again on port 2: its serial ports and network device
		-- get the numbers they had, so the simulated modem answers on ttyUSB2.
		assert(r.sh(". /usr/share/modem-sim/usb-fixture.sh && usb_fixture_next_tty=0 usb_fixture_next_wwan=0 "
								.. "usb_fixture_next_ecm=0 && usb_fixture_modem 2 EC2x"))
		assert(r.sh("ACTION=bind DEVTYPE=usb_device DEVICENAME=1-2 DEVPATH=/devices/platform/usb/usb1/1-2 "
								.. "sh /etc/hotplug.d/usb/30-quil_modems >/dev/null 2>&1"))
		assert.are.equal("network.LTE1=interface\nnetwork.LTE1.proto='qmi'\nnetwork.LTE1.ifname='wwan0'\n"
										 .. "network.LTE1.metric='50'\nnetwork.LTE1.device='/dev/cdc-wdm0'\n",
										 r.run("uci show network.LTE1"))
		assert.are.equal(lte2_before, r.run("uci show network.LTE2"))
		local rows = r.wait_for_rows(function(rows) return #rows == 2 and rows[1].imei ~= "" end)
		assert.truthy(rows)
		assert.are.same({ "LTE1", "/dev/ttyUSB2" }, { rows[1].device, rows[1].port })
		assert.truthy(r.read("/var/kerd.conf"):find("[LTE1]\ndevice = /dev/ttyUSB2\n", 1, true))
	end)

	it("ignores hotplug events of other ports and of interfaces", function()
		local before = r.daemon_pid()
		assert(r.sh("ACTION=bind DEVTYPE=usb_device DEVICENAME=1-3 sh /etc/hotplug.d/usb/30-quil_modems"))
		assert(r.sh("ACTION=bind DEVTYPE=usb_device DEVICENAME=1-1.2 sh /etc/hotplug.d/usb/30-quil_modems"))
		assert(r.sh("ACTION=bind DEVTYPE=usb_interface DEVICENAME=1-1:1.0 sh /etc/hotplug.d/usb/30-quil_modems"))
		assert(r.sh("ACTION=add DEVTYPE=usb_device DEVICENAME=1-1 sh /etc/hotplug.d/usb/30-quil_modems"))
		assert.are.equal(before, r.daemon_pid())
	end)

	local BOARD_INFO = '{"mac_internal":"D43E7E123450","serial_number":"TQ72-2026-000123",'
										 .. '"mac_wan":"D43E7E123452","board_version":"1.2","mac_lan":"D43E7E123451"}'

	it("wrote the board information file from the simulated factory data", function()
		assert.are.equal(BOARD_INFO, r.read("/var/quil_board_info.json"))
	end)

	-- The one-shot scripts do their work for every action alike.
	local modem_table
	for _, action in ipairs({ "start", "stop", "reload", "boot" }) do
		it("writes the board information file and the modem table again on " .. action, function()
			modem_table = modem_table or r.read("/var/quil_modems.json")
			assert(r.sh("rm -f /var/quil_board_info.json /var/quil_modems.json"))
			assert(r.sh("/etc/init.d/board_info " .. action .. " && /etc/init.d/quil_modems " .. action .. " >/dev/null"))
			assert.are.equal(BOARD_INFO, r.read("/var/quil_board_info.json"))
			assert.are.equal(modem_table, r.read("/var/quil_modems.json"))
		end)
	end
end)
