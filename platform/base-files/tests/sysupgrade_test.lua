-- The firmware and backup stand-ins in a sandbox: the image check of
-- sysupgrade as a table of broken images, flashing with and without the
-- settings, backups of /etc/config and the archives a restore refuses.
local router = require("router")
local run, quote = router.run, router.quote

local IMAGE = os.getenv("ROUTER_BINARY_DIR") .. "/boot-stage/boot-test-kernel.img"

-- The valid image with bytes replaced: { [offset] = "bytes" }, or cut.
local function variant(patches, cut)
	local data = assert(router.read(IMAGE))
	for offset, bytes in pairs(patches or {}) do
		data = data:sub(1, offset) .. bytes .. data:sub(offset + #bytes + 1)
	end
	if cut then data = data:sub(1, cut) end
	local path = router.tmpdir("sysupgrade") .. "/image.bin"
	router.write(path, data)
	return path
end

local function le32(n)
	return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end

describe("sysupgrade", function()
	it("passes the board's boot image", function()
		local out, code = run("sysupgrade -T " .. quote(IMAGE))
		assert.are.equal(0, code, out)
		assert.truthy(out:find("Image check passed", 1, true))
	end)

	it("refuses images the board cannot boot, with the reason", function()
		local phoff = 52  -- the image's program headers follow the ELF header
		local cases = {
			{ patches = { [0] = "\127ELX" }, reason = "not an ELF file" },
			{ patches = { [4] = "\2" }, reason = "not a 32-bit little-endian image" },
			{ patches = { [5] = "\2" }, reason = "not a 32-bit little-endian image" },
			{ patches = { [18] = "\62\0" }, reason = "not a MIPS executable" },
			{ patches = { [24] = le32(0x80002000) }, reason = "the entry point is not at 0x80001000" },
			{ patches = { [phoff + 8] = le32(0x82000000) }, reason = "the loadable segment is not at 0x80001000" },
			{ patches = { [44] = "\0\0" }, reason = "no program headers" },
			{ cut = 4200, reason = "the image is truncated" },
			{ cut = 40, reason = "too short for an ELF file" },
		}
		for _, c in ipairs(cases) do
			local path = variant(c.patches, c.cut)
			for _, command in ipairs({ "sysupgrade -T ", "sysupgrade " }) do
				local out, code = run(command .. quote(path))
				assert.are.equal(1, code, c.reason)
				assert.are.equal("Image check failed: " .. c.reason .. "\n", out, c.reason)
			end
		end
	end)

	it("flashes a good image with or without the settings and reboots", function()
		-- logger and reboot replaced by stand-ins that print what they are asked
		local out = router.sh("PATH=/tmp/fakebin:$PATH; mkdir -p /tmp/fakebin && " ..
			"printf '#!/bin/sh\\necho \"logger $*\"\\n' > /tmp/fakebin/logger && " ..
			"printf '#!/bin/sh\\necho reboot\\n' > /tmp/fakebin/reboot && chmod 755 /tmp/fakebin/* && " ..
			"sed 's#/sbin/reboot#reboot#' /sbin/sysupgrade > /tmp/fakebin/sysupgrade && " ..
			"sh /tmp/fakebin/sysupgrade " .. quote(IMAGE) .. " && sh /tmp/fakebin/sysupgrade -n " .. quote(IMAGE))
		assert.are.equal("logger -t sysupgrade flashing " .. IMAGE .. ", keeping the settings\nreboot\n" ..
			"logger -t sysupgrade flashing " .. IMAGE .. " without the settings\nreboot\n", out)
	end)
end)

describe("settings backups", function()
	local dir

	before_each(function()
		dir = router.tmpdir("backup")
		router.sh("cp -a /etc/config " .. dir .. "/saved")
	end)

	after_each(function()
		-- /etc/config is a mount point of the sandbox: replace what is in it
		router.sh("rm -rf /etc/config/* && cp -a " .. dir .. "/saved/. /etc/config/")
	end)

	it("saves /etc/config and restores it", function()
		router.sh("sysupgrade -b " .. dir .. "/b.tar.gz")
		local names = router.sh("tar -tzf " .. dir .. "/b.tar.gz")
		assert.truthy(names:find("etc/config/network\n", 1, true))
		for name in names:gmatch("[^\n]+") do assert.truthy(name:find("^etc/config"), name) end
		local before = router.sh("uci get network.lan.ipaddr")
		router.sh("uci set network.lan.ipaddr=10.1.1.1 && uci commit network")
		router.sh("sysupgrade -r " .. dir .. "/b.tar.gz")
		assert.are.equal(before, router.sh("uci get network.lan.ipaddr"))
		assert.are.equal(router.sh("sysupgrade -b - | tar -tzf -"), names)
	end)

	it("refuses archives that hold anything but the settings, changing nothing", function()
		local make = {
			{ what = "not an archive", cmd = "echo garbage > A" },
			{ what = "another directory", cmd = "mkdir -p t/etc && echo x > t/etc/shadow && tar -czf A -C t etc/shadow" },
			{ what = "a link", cmd = "mkdir -p t/etc/config && ln -s /etc/shadow t/etc/config/network && tar -czf A -C t etc/config" },
			{ what = "a way out", cmd = "mkdir -p t/etc/config && echo x > t/etc/x && tar -czPf A -C t etc/config/../x" },
		}
		local before = router.sh("tar -cf - -C / etc/config | md5sum")
		for _, m in ipairs(make) do
			router.sh("cd " .. dir .. " && rm -rf t A && " .. m.cmd)
			local out, code = run("sysupgrade -r " .. dir .. "/A")
			assert.are.equal(1, code, m.what .. ": " .. out)
			assert.are.equal(before, router.sh("tar -cf - -C / etc/config | md5sum"), m.what)
		end
	end)
end)

describe("firstboot", function()
	it("asks first unless told yes, and reboots with -r", function()
		local out = router.sh("mkdir -p /tmp/fb && printf '#!/bin/sh\\necho \"logger $*\"\\n' > /tmp/fb/logger && " ..
			"chmod 755 /tmp/fb/logger && sed 's#/sbin/reboot#echo reboot#' /sbin/firstboot > /tmp/fb/firstboot && " ..
			"export PATH=/tmp/fb:$PATH && echo n | sh /tmp/fb/firstboot; echo \"no: $?\" && sh /tmp/fb/firstboot -y && " ..
			"sh /tmp/fb/firstboot -r -y")
		assert.are.equal("Reset every setting to the shipped defaults? [N/y] no: 1\n" ..
			"logger -t firstboot settings reset to the shipped defaults (taking effect at the next boot)\n" ..
			"logger -t firstboot settings reset to the shipped defaults (taking effect at the next boot)\nreboot\n", out)
	end)
end)
