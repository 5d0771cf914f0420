-- The cron service in a booted router: a restart re-reads the crontab and
-- the daemon runs what is due.
local router = require("router")
local run, exists = router.run, router.exists

describe("cron service", function()
	it("is enabled and running after boot", function()
		assert.is_true(exists("/etc/rc.d/S45cron"))
		local _, status = run("/etc/init.d/cron enabled")
		assert.are.equal(0, status)
		local output = run("ps -eo args")
		assert.truthy(output:find("/usr/sbin/crond", 1, true))
	end)

	it("runs lines written before a restart at their minute", function()
		-- The table was empty when cron started at boot; only the restart can
		-- have loaded this line.
		local f = assert(io.open("/etc/crontabs/root", "a"))
		f:write("* * * * * echo ran >> /tmp/cron_ran\n")
		f:write("0 0 1 1 * touch /tmp/cron_never\n")
		f:close()
		local _, status = run("/etc/init.d/cron restart")
		assert.are.equal(0, status)
		for _ = 1, 65 do
			if exists("/tmp/cron_ran") then break end
			run("sleep 1")
		end
		assert.is_true(exists("/tmp/cron_ran"))
		assert.is_false(exists("/tmp/cron_never"))
	end)
end)
