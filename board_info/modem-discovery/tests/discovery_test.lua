-- Modem discovery against fixture USB trees in the sandbox's empty /sys.
-- Each case lays out sysfs the way the kernel does for the two modems,
-- runs the discovery script and checks the modem table and UCI.

local DEVICES = "/sys/bus/usb/devices"

local router = require("router")
local sh, read, uci_get = router.ok, router.read, router.uci_get

-- sysfs files sit in directories that do not exist yet.
local function write(path, text)
	assert(sh("mkdir -p '" .. path:match("(.*)/") .. "'"))
	router.write(path, text)
end

-- One USB device on root-hub port `port` of bus 1, bound to the usb driver.
local function usb_device(port, vendor, product)
	local dev = DEVICES .. "/1-" .. port
	write(dev .. "/idVendor", vendor .. "\n")
	write(dev .. "/idProduct", product .. "\n")
	assert(sh("mkdir -p /sys/bus/usb/drivers/usb && ln -s /sys/bus/usb/drivers/usb " .. dev .. "/driver"))
	return dev
end

local function mkdir(path) assert(sh("mkdir -p " .. path)) end

-- EC2x: interfaces 0..3 are option serial ports, 4 is qmi_wwan.
local function ec2x(port, first_tty, wwan_index)
	local dev = usb_device(port, "2c7c", "0125")
	for i = 0, 3 do mkdir(string.format("%s:1.%d/ttyUSB%d/tty/ttyUSB%d", dev, i, first_tty + i, first_tty + i)) end
	mkdir(string.format("%s:1.4/net/wwan%d", dev, wwan_index))
	mkdir(string.format("%s:1.4/usbmisc/cdc-wdm%d", dev, wwan_index))
end

-- EC200T: interfaces 0+1 are cdc_ether (device under the control interface),
-- 2..4 option serial ports.
local function ec200t(port, first_tty, usb_index)
	local dev = usb_device(port, "2c7c", "6026")
	mkdir(string.format("%s:1.0/net/usb%d", dev, usb_index))
	mkdir(dev .. ":1.1")
	for i = 2, 4 do
		local tty = first_tty + i - 2
		mkdir(string.format("%s:1.%d/ttyUSB%d/tty/ttyUSB%d", dev, i, tty, tty))
	end
end

local NETWORK = [[
config interface 'loopback'
	option proto 'static'

config interface 'lan'
	option proto 'static'
]]

local FIREWALL = [[
config zone
	option name 'lan'
	list network 'lan'

config zone
	option name 'wan'
	list network 'wan'
	list network 'wan6'
]]

local function reset()
	assert(sh("rm -rf /sys/bus /var/quil_modems.json"))
	mkdir(DEVICES)
	write("/etc/config/network", NETWORK)
	write("/etc/config/firewall", FIREWALL)
end

local function discover()
	assert(sh("/usr/sbin/quil_modems.sh >/tmp/discovery.out 2>&1"), read("/tmp/discovery.out"))
	return read("/var/quil_modems.json")
end

local NOT_FOUND = '{"product":"Not Found"}'
local LTE1_EC2X = '{"wwan":"wwan0","cdc":"cdc-wdm0","modem":"ttyUSB3","at":"ttyUSB2","product":"EC2x"}'

-- Every option of network.SLOT; nil when there is no such section.
local function section_options(slot)
	local out, status = router.run("uci -q show network." .. slot)
	if status ~= 0 then return nil end
	assert.are.equal("network." .. slot .. "=interface", out:match("^[^\n]*"))
	local options = {}
	for option, value in out:gmatch("network%." .. slot .. "%.([%w_]+)='([^']*)'") do options[option] = value end
	return options
end

local QMI_LTE1 = { proto = "qmi", ifname = "wwan0", metric = "50", device = "/dev/cdc-wdm0" }
local function ppp_section(metric, port)
	return { proto = "cellular", pdptype = "IP", ipv6 = "auto", roaming = "2", metric = metric, device = "/dev/" .. port }
end

describe("modem discovery", function()
	before_each(reset)

	local layouts = {
		{ name = "no modem", lay = function() end,
			table = '{"LTE1":' .. NOT_FOUND .. ',"LTE2":' .. NOT_FOUND .. '}',
			sections = {} },
		{ name = "one EC2x on port 2", lay = function() ec2x(2, 0, 0) end,
			table = '{"LTE1":' .. LTE1_EC2X .. ',"LTE2":' .. NOT_FOUND .. '}',
			sections = { LTE1 = QMI_LTE1 } },
		{ name = "one EC200T on port 1", lay = function() ec200t(1, 0, 0) end,
			table = '{"LTE1":' .. NOT_FOUND .. ',"LTE2":{"ecm":"usb0","modem":"ttyUSB2","at":"ttyUSB1","product":"EC200T"}}',
			sections = { LTE2 = ppp_section("25", "ttyUSB2") } },
		{ name = "EC2x on port 2 and EC200T on port 1", lay = function() ec2x(2, 0, 0); ec200t(1, 4, 0) end,
			table = '{"LTE1":' .. LTE1_EC2X .. ',"LTE2":{"ecm":"usb0","modem":"ttyUSB6","at":"ttyUSB5","product":"EC200T"}}',
			sections = { LTE1 = QMI_LTE1, LTE2 = ppp_section("25", "ttyUSB6") } },
		{ name = "EC200T on port 2 takes LTE1's metric", lay = function() ec200t(2, 0, 0) end,
			table = '{"LTE1":{"ecm":"usb0","modem":"ttyUSB2","at":"ttyUSB1","product":"EC200T"},"LTE2":' .. NOT_FOUND .. '}',
			sections = { LTE1 = ppp_section("50", "ttyUSB2") } },
	}

	for _, layout in ipairs(layouts) do
		it("writes the modem table and sections for " .. layout.name, function()
			layout.lay()
			assert.are.equal(layout.table, discover())
			-- Each section exactly as given: no option more, none less.
			for _, slot in ipairs({ "LTE1", "LTE2" }) do
				assert.are.same(layout.sections[slot], section_options(slot), slot)
			end
			local zone = {}
			if layout.sections.LTE1 then zone[#zone + 1] = "LTE1" end
			if layout.sections.LTE2 then zone[#zone + 1] = "LTE2" end
			assert.are.equal(table.concat({ "wan", "wan6", unpack(zone) }, " "), uci_get("firewall.@zone[1].network"))
			assert.are.equal("lan", uci_get("firewall.@zone[0].network"))
		end)
	end

	it("never changes an existing section and keeps the wan zone as it is", function()
		write("/etc/config/network", NETWORK .. [[

config interface 'LTE1'
	option proto 'cellular'
	option device '/dev/ttyUSB9'
	option apn 'internet'
]])
		local before = read("/etc/config/network")
		ec2x(2, 0, 0)
		discover()
		assert.are.equal(before, read("/etc/config/network"))
		assert.are.equal("wan wan6", uci_get("firewall.@zone[1].network"))
	end)

	it("adds a slot to the wan zone only once over repeated runs and plugs", function()
		ec2x(2, 0, 0)
		discover()
		assert(sh("rm -rf /sys/bus"))  -- unplug: the section stays
		assert.are.equal('{"LTE1":' .. NOT_FOUND .. ',"LTE2":' .. NOT_FOUND .. '}', discover())
		assert.are.equal("qmi", uci_get("network.LTE1.proto"))
		mkdir(DEVICES)
		ec2x(2, 0, 0)
		discover()
		assert.are.equal("wan wan6 LTE1", uci_get("firewall.@zone[1].network"))
	end)

	it("ignores devices that are unbound, behind a hub or not one of the modems", function()
		local dev = usb_device(2, "2c7c", "0125")
		assert(sh("rm " .. dev .. "/driver"))           -- unbound: being removed
		usb_device("1.2", "2c7c", "0125")               -- behind a hub on port 1
		usb_device(1, "1d6b", "0002")                   -- some other device on port 1
		assert.are.equal('{"LTE1":' .. NOT_FOUND .. ',"LTE2":' .. NOT_FOUND .. '}', discover())
		assert.is_nil(uci_get("network.LTE1"))
		assert.is_nil(uci_get("network.LTE2"))
	end)

	it("describes an EC2x in ECM mode by its network device", function()
		local dev = usb_device(2, "2c7c", "0125")
		for i = 0, 3 do mkdir(string.format("%s:1.%d/ttyUSB%d", dev, i, i)) end
		mkdir(dev .. ":1.4/net/usb0")  -- cdc_ether, no control device
		assert.are.equal('{"LTE1":{"ecm":"usb0","modem":"ttyUSB3","at":"ttyUSB2","product":"EC2x"},"LTE2":' .. NOT_FOUND .. '}',
										 discover())
		assert.are.equal("cellular", uci_get("network.LTE1.proto"))
		assert.are.equal("/dev/ttyUSB3", uci_get("network.LTE1.device"))
	end)

	it("writes the table afresh, never through a planted link", function()
		-- One link at the old fixed temporary name, one in the table's own place.
		router.write("/tmp/victim", "keep\n")
		router.write("/tmp/victim2", "keep too\n")
		assert(sh("ln -sfn /tmp/victim /var/quil_modems.json.tmp && ln -sfn /tmp/victim2 /var/quil_modems.json"))
		ec2x(2, 0, 0)
		assert.are.equal('{"LTE1":' .. LTE1_EC2X .. ',"LTE2":' .. NOT_FOUND .. '}', discover())
		assert.are.equal("keep\n", read("/tmp/victim"))
		assert.are.equal("keep too\n", read("/tmp/victim2"))
		assert.are.equal("/tmp/victim\n", router.run("readlink /var/quil_modems.json.tmp"))
		assert.is_true(sh("test ! -L /var/quil_modems.json"))
		-- Readable by all as a file written with ">" was, and nothing else left beside it.
		assert.are.equal("-rw-r--r--\n", router.run("stat -c %A /var/quil_modems.json"))
		assert.are.equal("/var/quil_modems.json\n/var/quil_modems.json.tmp\n", router.run("ls -d /var/quil_modems.json*"))
		assert(sh("rm -f /var/quil_modems.json.tmp /tmp/victim /tmp/victim2"))
	end)

	it("writes the table as one line with no line end", function()
		ec2x(2, 0, 0)
		local text = discover()
		assert.is_nil(text:find("\n"))
	end)
end)
