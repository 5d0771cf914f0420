-- The root crontab as both reboot services keep it: each replaces only its
-- own lines, cron restarts once for each change of the table and not at
-- all when nothing changed, and a link planted where a lock once lay is
-- never written through.
local h = require("helpers")

local FOREIGN = "17 3 * * * /bin/true # another service"

-- Each service with a way to give it one enabled entry and to change it.
local SERVICES = {
	{
		name = "ping_reboot", marker = "sbin/ping_reboot", empty = "",
		add = function()
			return h.add_section("ping_reboot", "ping_reboot", {enable = "1", time = "5", host = "127.0.0.1"})
		end,
		change = function(section) h.uci("set", "ping_reboot." .. section .. ".time=15") end,
		line = function(section, changed)
			return (changed and "*/15" or "*/5") .. " * * * * /usr/sbin/ping_reboot.sh " .. section
		end,
	},
	{
		name = "periodic_reboot", marker = "# periodic_reboot", empty = "config periodic_reboot 'periodic_reboot'\n",
		add = function()
			return h.add_section("periodic_reboot", "reboot_instance",
													 {enable = "1", action = "1", days = "mon", hour = "12", minute = "00"})
		end,
		change = function(section) h.uci("set", "periodic_reboot." .. section .. ".hour=03") end,
		line = function(_, changed)
			return "00 " .. (changed and "03" or "12") .. " * * mon /sbin/reboot # periodic_reboot"
		end,
	},
}

-- The cron start script, as installed, with one line that records each
-- action it is run for.
local CRON_ACTIONS = "/tmp/cron-actions"
local cron_script = h.read("/etc/init.d/cron")

local function record_cron_actions()
	local recording = cron_script:gsub("\n", '\necho "$action" >>' .. CRON_ACTIONS .. "\n", 1)
	h.write("/etc/init.d/cron", recording, "755")
	h.run("rm -f " .. CRON_ACTIONS)
end

local function cron_restarts()
	local text = h.read(CRON_ACTIONS) or ""
	h.run("rm -f " .. CRON_ACTIONS)
	local _, count = text:gsub("restart\n", "")
	return count
end

local function service(s, action)
	local out, status = h.run("/etc/init.d/" .. s.name .. " " .. action)
	assert.are.equal(0, status, s.name .. " " .. action .. ": " .. out)
end

before_each(function()
	for _, s in ipairs(SERVICES) do
		service(s, "stop")
		h.set_package(s.name, s.empty)
	end
	h.write("/etc/crontabs/root", FOREIGN .. "\n")
	record_cron_actions()
end)

after_each(function()
	h.write("/etc/init.d/cron", cron_script, "755")
end)

for _, s in ipairs(SERVICES) do
	describe(s.name, function()
		it("replaces its own lines, restarting cron once per change and never for none", function()
			local other = s == SERVICES[1] and SERVICES[2] or SERVICES[1]
			local other_section = other.add()
			service(other, "start")
			local section = s.add()
			cron_restarts()

			service(s, "start")
			assert.are.same({s.line(section)}, h.crontab_lines(s.marker))
			assert.are.equal(1, cron_restarts(), "start")
			service(s, "start")
			assert.are.same({s.line(section)}, h.crontab_lines(s.marker), "a second start adds nothing")
			assert.are.equal(0, cron_restarts(), "start with the same lines")

			-- An applied change: the service manager reloads the service.
			s.change(section)
			h.uci("commit", s.name)
			h.sh("reload_config")
			assert.is_truthy(h.wait_for(function()
				local lines = h.crontab_lines(s.marker)
				return #lines == 1 and lines[1] == s.line(section, true)
			end, 10))
			assert.is_truthy(h.wait_service_idle(s.name))
			assert.are.equal(1, cron_restarts(), "apply")

			service(s, "stop")
			assert.are.same({}, h.crontab_lines(s.marker))
			assert.are.equal(1, cron_restarts(), "stop")
			service(s, "stop")
			assert.are.equal(0, cron_restarts(), "stop without lines")

			-- The other service's line and the foreign one stayed throughout.
			assert.are.equal(FOREIGN .. "\n" .. other.line(other_section) .. "\n", h.crontab())
		end)

		it("never writes through a link planted at the old lock's name", function()
			h.sh("mkdir -p /var/lock")
			h.write("/tmp/victim", "keep\n")
			h.sh("ln -sfn /tmp/victim /var/lock/crontab_root.lock")
			local section = s.add()
			service(s, "start")
			assert.are.same({s.line(section)}, h.crontab_lines(s.marker))
			service(s, "stop")
			assert.are.equal("keep\n", h.read("/tmp/victim"))
			assert.are.equal("/tmp/victim\n", h.run("readlink /var/lock/crontab_root.lock"))
			-- No temporary file is left beside the crontab.
			assert.are.equal("root\n", h.run("ls /etc/crontabs"))
			h.sh("rm -f /var/lock/crontab_root.lock /tmp/victim")
		end)
	end)
end
