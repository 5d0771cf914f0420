-- The serial proxy service in a booted router: the configuration it writes
-- from the package ser2net, bytes carried between a TCP port and the
-- simulated Modbus device on /dev/ttyS0, and what takes effect when.
local r = require("router")
local json = require("dkjson")

local SCRIPT = "/etc/init.d/ser2net"
local RUNTIME = "/var/run/ser2net.yaml"
local SHIPPED = r.read("/etc/config/ser2net")

local function running_pid()
	local out = r.stdout("ubus call service list '{\"name\":\"ser2net\"}'")
	local list = json.decode(out ~= "" and out or "{}") or {}
	local i = list.ser2net and list.ser2net.instances and list.ser2net.instances.instance1
	return i and i.running and i.pid
end

-- A proxy section with OPTIONS added to the committed package.
local function add_proxy(options)
	local name = r.sh("uci add ser2net proxy"):gsub("\n$", "")
	for k, v in pairs(options) do r.sh("uci set " .. r.quote("ser2net." .. name .. "." .. k .. "=" .. v)) end
	r.sh("uci commit ser2net")
	return name
end

local function restart()
	r.sh(SCRIPT .. " stop; " .. SCRIPT .. " start")
	return r.wait_for(running_pid, 10)
end

-- Sends BYTES (a printf format) to 127.0.0.1:PORT and returns what comes
-- back within a second, as hexadecimal. The connection stays open meanwhile:
-- ser2net drops what the device still sends once the client has finished.
local function exchange(port, bytes)
	return (r.stdout("(printf " .. r.quote(bytes) .. "; sleep 1) | timeout 5 socat - TCP:127.0.0.1:" .. port ..
									 " | od -An -tx1 | tr -s ' \\n' ' '"):gsub("^ ", ""):gsub(" $", ""))
end

-- Read holding register 5 of unit 1, and the device's reply (value 5).
local READ_REGISTER_5 = "\\001\\003\\000\\005\\000\\001\\224\\013"
local REGISTER_5 = "01 03 02 00 05 78 47"

describe("ser2net service", function()
	before_each(function()
		r.write("/etc/config/ser2net", SHIPPED)
		r.run(SCRIPT .. " stop")
	end)

	it("runs on the shipped package with no proxy and no control port", function()
		assert.is_truthy(restart())
		assert.are.equal("%YAML 1.1\n---\ndefine: &source /etc/config/ser2net\n\n", r.read(RUNTIME))
	end)

	it("carries bytes both ways between a proxy's port and its device", function()
		local cases = {
			{protocol = "raw", port = "5003"},
			{protocol = "telnet", port = "5004"},  -- telnet sends its options first
		}
		for _, c in ipairs(cases) do
			add_proxy({enabled = "1", port = c.port, protocol = c.protocol, timeout = "0", device = "/dev/ttyS0",
								 baudrate = "9600", databits = "8", parity = "none", stopbits = "1"})
		end
		assert.is_truthy(restart())
		local raw = r.wait_for(function()
			local got = exchange(5003, READ_REGISTER_5)
			return got ~= "" and got
		end, 10)
		assert.are.equal(REGISTER_5, raw)
		-- The device is free again once ser2net has closed it for the first.
		local telnet = r.wait_for(function()
			local got = exchange(5004, READ_REGISTER_5)
			return got:find(REGISTER_5, 1, true) and got
		end, 10) or exchange(5004, READ_REGISTER_5)
		assert.truthy(telnet:find("^ff "), telnet)
		assert.truthy(telnet:find(REGISTER_5, 1, true), telnet)
	end)

	it("writes each enabled proxy with the default section's values for what it leaves out", function()
		r.sh("uci set ser2net.@default[0].speed=19200 && uci set ser2net.@default[0].parity=even" ..
				 " && uci set ser2net.@default[0].local=true && uci set ser2net.@default[0].remctl=false" ..
				 " && uci set ser2net.@controlport[0].enabled=1 && uci commit ser2net")
		local full = add_proxy({enabled = "1", port = "6001", protocol = "raw", timeout = "30",
														device = "/dev/ttyS0", baudrate = "2400", databits = "7", parity = "odd",
														stopbits = "2", rtscts = "true", xonxoff = "1"})
		local sparse = add_proxy({enabled = "1", port = "6002", device = "/dev/ttyS0"})
		add_proxy({enabled = "0", port = "6003", device = "/dev/ttyS0"})
		assert.is_truthy(restart())
		assert.are.equal("%YAML 1.1\n---\ndefine: &source /etc/config/ser2net\n\n" ..
			"admin:\n  accepter: tcp,localhost,2000\n\n" ..
			"connection: &" .. full .. "\n  accepter: tcp,6001\n  timeout: 30\n" ..
			"  connector: serialdev,/dev/ttyS0,2400o72,local,rtscts,xonxoff\n\n" ..
			"connection: &" .. sparse .. "\n  accepter: telnet,tcp,6002\n  timeout: 0\n" ..
			"  connector: serialdev,/dev/ttyS0,19200e81,local\n\n", r.read(RUNTIME))
	end)

	it("leaves out proxies whose values would change the file's meaning", function()
		local cases = {
			{device = "/dev/ttyS0,115200n81\n  enable: on"},
			{device = "/dev/ttyS0", port = "5005\nadmin:\n  accepter: tcp,7000"},
			{device = "ttyS0"},
			{device = "/dev/ttyS0", baudrate = "9600x"},
			{device = "/dev/ttyS0", protocol = "ssh"},
			{device = "/dev/ttyS0", port = "70000"},
		}
		for _, c in ipairs(cases) do
			c.enabled = "1"
			c.port = c.port or "5005"
			add_proxy(c)
		end
		r.run(SCRIPT .. " stop")
		local out = r.run(SCRIPT .. " start")
		assert.is_truthy(r.wait_for(running_pid, 10))
		assert.are.equal("%YAML 1.1\n---\ndefine: &source /etc/config/ser2net\n\n", r.read(RUNTIME))
		local _, left_out = out:gsub("left out: unusable settings", "")
		assert.are.equal(#cases, left_out, out)
	end)

	it("reads the package only when it starts", function()
		assert.is_truthy(restart())
		local pid = running_pid()
		add_proxy({enabled = "1", port = "5006", protocol = "raw", device = "/dev/ttyS0", baudrate = "9600"})
		r.sh("reload_config")
		r.sleep(1.5)
		assert.are.equal(pid, running_pid(), "no reload trigger")
		assert.are.equal("", exchange(5006, READ_REGISTER_5))
		assert.is_truthy(restart())
		assert.are.equal(REGISTER_5, r.wait_for(function()
			local got = exchange(5006, READ_REGISTER_5)
			return got ~= "" and got
		end, 10))
	end)

	it("does not run while the global switch is off", function()
		r.sh("uci set ser2net.global.enabled=0 && uci commit ser2net")
		r.sh(SCRIPT .. " start")
		r.sleep(0.5)
		assert.is_nil(running_pid())
	end)
end)
