-- Simulated modems -> handlers -> status channel -> status table ->
-- `ubus call cellular status`, in a booted simulated router with both
-- modems (EC2x in LTE1, EC200T in LTE2).
local r = require("router_helpers")

local MEMBERS = { "imei", "rssi", "net_type", "registration", "registration_code", "data_connectivity",
                  "roaming", "plmn_description", "plmn_code", "device", "port", "band", "sim_status" }

describe("cellular status in the simulated router", function()
  setup(function()
    r.fast_daemon()
    assert(r.wait_for_records(2, 15), "no records from both modems")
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

  it("runs one handler process per slot, and they end with the main process", function()
    assert.are.same({ "LTE1_______", "LTE2_______", "kerd_______" }, r.daemon_titles())
    local pid = r.daemon_pid()
    assert(r.sh("kill -9 " .. pid))
    -- Respawned after its delay, without handlers left over from before.
    assert.truthy(r.wait_for(function()
      local now = r.daemon_pid()
      return now and now ~= pid and #r.daemon_titles() == 3
    end, 15))
    r.sleep(0.5)
    assert.are.same({ "LTE1_______", "LTE2_______", "kerd_______" }, r.daemon_titles())
    assert.truthy(r.wait_for_records(2, 10))
  end)

  it("follows changed answers: signal 99, roaming, no SIM", function()
    r.set_answers("LTE1", "AT+CSQ = +CSQ: 99,99\nAT+CREG? = +CREG: 2,5,\"1A2B\",\"01C2D3E4\",7\n"
                  .. "AT+CPIN? = +CME ERROR: 10\nAT+CGATT? = +CGATT: 0\n")
    local rows = r.wait_for(function()
      local _, _, rows = r.cellular_status()
      return rows and rows[1].rssi == 85 and rows
    end, 10)
    assert.truthy(rows)
    assert.are.equal("registered roaming", rows[1].registration)
    assert.are.equal("true", rows[1].roaming)
    assert.are.equal(" 10", rows[1].sim_status)
    assert.are.equal("disconnected", rows[1].data_connectivity)
    assert.are.equal(-77, rows[2].rssi)  -- the other slot is untouched
    r.set_answers("LTE1", "state = normal\n")
  end)

  -- A modem that goes silent, vanishes or sends garbage keeps its last
  -- record and the daemon running; the handler picks it up again later.
  for _, failure in ipairs({ "silent", "vanish", "garbage" }) do
    it("keeps the last record while a modem is " .. failure .. " and recovers", function()
      local pid = r.daemon_pid()
      r.set_answers("LTE2", "AT+CSQ = +CSQ: 20,99\n")
      assert.truthy(r.wait_for(function()
        local _, _, rows = r.cellular_status()
        return rows and rows[2].rssi == -73
      end, 10))
      r.set_answers("LTE2", "state = " .. failure .. "\n")
      r.sleep(4)  -- several passes
      local code, _, rows = r.cellular_status()
      assert.are.equal(0, code)
      assert.are.equal(-73, rows[2].rssi)
      assert.are.equal("LTE2", rows[2].device)
      assert.are.equal(pid, r.daemon_pid())
      r.set_answers("LTE2", "state = normal\nAT+CSQ = +CSQ: 5,99\n")
      assert.truthy(r.wait_for(function()
        local _, _, rows = r.cellular_status()
        return rows and rows[2].rssi == -103
      end, 10), "no record after the modem came back")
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
    rows = r.wait_for_records(1, 10)
    assert.truthy(rows)
    assert.are.equal("LTE2", rows[1].device)
    assert.are.equal("/dev/ttyUSB5", rows[1].port)
    r.write("/var/quil_modems.json", table_text)
    assert(r.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
    assert.truthy(r.wait_for_records(2, 10))
  end)

  it("fails with object not found while the daemon is stopped", function()
    assert(r.sh("/etc/init.d/cellulard2 stop >/dev/null 2>&1"))
    r.wait_for(function() return r.cellular_status() ~= 0 end, 10)
    local code, out = r.cellular_status()
    assert.are.equal(4, code)
    assert.truthy(out:find("Command failed: Not found", 1, true), out)
    assert(r.sh("/etc/init.d/cellulard2 start >/dev/null 2>&1"))
    assert.truthy(r.wait_for_records(2, 10))
  end)

  it("drops a slot when its modem is unplugged (hotplug restart chain)", function()
    -- The kernel unbinds the device before it removes it.
    assert(r.sh("rm -rf /sys/bus/usb/devices/1-2 /sys/bus/usb/devices/1-2:*"))
    assert(r.sh("ACTION=unbind DEVTYPE=usb_device DEVICENAME=1-2 DEVPATH=/devices/platform/usb/usb1/1-2 "
                .. "sh /etc/hotplug.d/usb/30-quil_modems"))
    assert.are.equal('{"product":"Not Found"}', r.read("/var/quil_modems.json"):match('"LTE1":(%b{})'))
    local rows = r.wait_for_records(1, 10)
    assert.truthy(rows)
    assert.are.equal("LTE2", rows[1].device)
    local p = io.popen("uci -q get network.LTE1.proto")
    assert.are.equal("qmi", p:read("*l"))  -- its interface stays configured
    p:close()
    assert.falsy(r.read("/var/kerd.conf"):find("[LTE1]", 1, true))
  end)

  it("ignores hotplug events of other ports and of interfaces", function()
    local before = r.daemon_pid()
    assert(r.sh("ACTION=bind DEVTYPE=usb_device DEVICENAME=1-3 sh /etc/hotplug.d/usb/30-quil_modems"))
    assert(r.sh("ACTION=bind DEVTYPE=usb_device DEVICENAME=1-1.2 sh /etc/hotplug.d/usb/30-quil_modems"))
    assert(r.sh("ACTION=bind DEVTYPE=usb_interface DEVICENAME=1-1:1.0 sh /etc/hotplug.d/usb/30-quil_modems"))
    assert(r.sh("ACTION=add DEVTYPE=usb_device DEVICENAME=1-1 sh /etc/hotplug.d/usb/30-quil_modems"))
    assert.are.equal(before, r.daemon_pid())
  end)

  it("wrote the board information file from the simulated factory data", function()
    assert.are.equal('{"mac_internal":"D43E7E123450","serial_number":"TQ72-2026-000123",'
                     .. '"mac_wan":"D43E7E123452","board_version":"1.2","mac_lan":"D43E7E123451"}',
                     r.read("/var/quil_board_info.json"))
  end)
end)
