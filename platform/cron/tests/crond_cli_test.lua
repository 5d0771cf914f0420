-- crond's test modes: -n (what runs at a given time) and -r (run a line now).
local crond = os.getenv("ROUTER_ROOTFS") .. "/usr/sbin/crond"

local router = require("router")
local quote, write, read = router.quote, router.write, router.read

-- What crond prints on standard output, and its exit status.
local run = router.stdout

describe("crond", function()
	local dir

	before_each(function()
		dir = run("mktemp -d"):gsub("\n", "")
	end)

	after_each(function()
		run("rm -rf " .. quote(dir))
	end)

	it("-n lists the lines due at a time with their line numbers", function()
		write(dir .. "/root", table.concat({
			"# watchdog",
			"*/5 * * * * /usr/sbin/ping_reboot.sh cfg01",
			"0,30 * * * * /usr/sbin/ping_reboot.sh cfg02",
			"99 * * * * broken",
			"00 12 * * mon,wed /sbin/reboot # periodic_reboot",
			"30 07 * * fri /usr/sbin/reboot_modem.sh 1 # periodic_reboot",
			"",
		}, "\n"))
		local cases = {
			-- 2026-12-21 is a Monday, 2026-12-25 a Friday.
			{"2026-12-21 12:00", "2 /usr/sbin/ping_reboot.sh cfg01\n3 /usr/sbin/ping_reboot.sh cfg02\n" ..
													 "5 /sbin/reboot # periodic_reboot\n"},
			{"2026-12-21 12:05", "2 /usr/sbin/ping_reboot.sh cfg01\n"},
			{"2026-12-22 12:00", "2 /usr/sbin/ping_reboot.sh cfg01\n3 /usr/sbin/ping_reboot.sh cfg02\n"},
			{"2026-12-25 07:30", "2 /usr/sbin/ping_reboot.sh cfg01\n3 /usr/sbin/ping_reboot.sh cfg02\n" ..
													 "6 /usr/sbin/reboot_modem.sh 1 # periodic_reboot\n"},
			{"2026-12-25 07:31", ""},
		}
		for _, c in ipairs(cases) do
			local output, status = run(crond .. " -c " .. quote(dir) .. " -n " .. quote(c[1]))
			assert.are.equal(0, status, c[1])
			assert.are.equal(c[2], output, c[1])
		end
	end)

	it("-n reports a bad time and an unreadable table is an empty one", function()
		local _, status = run(crond .. " -c " .. quote(dir) .. " -n '2026-12-21 25:00'")
		assert.are.equal(1, status)
		local output
		output, status = run(crond .. " -c " .. quote(dir) .. " -n '2026-12-21 12:00'")
		assert.are.equal(0, status)
		assert.are.equal("", output)
	end)

	it("-r runs the command of one line through /bin/sh -c and returns its status", function()
		local out = dir .. "/out"
		write(dir .. "/root", "# first line is a comment\n" ..
			"0 0 1 1 * echo \"$((40 + 2))\" 'a  b' > " .. out .. "; exit 3 # trailing comment\n" ..
			"* * * * * touch " .. dir .. "/other\n")
		local _, status = run(crond .. " -c " .. quote(dir) .. " -r 2")
		assert.are.equal(3, status)
		assert.are.equal("42 a  b\n", read(out))
		assert.is_nil(read(dir .. "/other"))
	end)

	it("-r refuses comment lines, bad lines and lines past the end", function()
		write(dir .. "/root", "# comment\n61 * * * * touch " .. dir .. "/bad\n")
		for _, line in ipairs({"1", "2", "3", "0", "x"}) do
			local _, status = run(crond .. " -c " .. quote(dir) .. " -r " .. line)
			assert.are.equal(1, status, "line " .. line)
		end
		assert.is_nil(read(dir .. "/bad"))
	end)
end)
