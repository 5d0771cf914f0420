-- One watchdog check (ping_reboot.sh): enable check, modem look-up, try
-- counter, ping and HTTP fetch, actions, and option values that must reach
-- ping and wget untouched.
local h = require("helpers")
local http = require("http_server")
local json = require("dkjson")

local function rule(options)
	return h.add_section("ping_reboot", "ping_reboot", options)
end

local function get(name, option)
	return h.uci_get("ping_reboot." .. name .. "." .. option)
end

-- Runs the check for a rule, with the stand-in ping, wget and ubus first
-- in PATH unless `real` is set.
local function check(name, real)
	local prefix = real and "" or ("PATH=" .. h.FAKE_PATH .. ":$PATH ")
	return h.run(prefix .. "/usr/sbin/ping_reboot.sh " .. h.quote(name))
end

local function reinit_calls()
	local ids = {}
	for _, args in ipairs(h.fake_calls("ubus")) do
		if args[3] == "reinit_modems" then
			assert.are.same({"call", "gsmd", "reinit_modems"}, {args[1], args[2], args[3]})
			ids[#ids + 1] = json.decode(args[4]).id
		end
	end
	return ids
end

before_each(function()
	h.set_package("ping_reboot", "")
	h.install_fakes()
	h.run("rm -f /etc/board.json /tmp/pwned /tmp/wget_check_file")
end)

describe("ping_reboot.sh", function()
	it("does nothing unless the rule's enable is 1", function()
		for _, enable in ipairs({"0", "yes", "true", false}) do
			local name = rule({enable = enable or nil, type = "ping", host = "127.0.0.1", current_try = "1",
												 retry = "1", action = "1"})
			local mark = h.mark()
			check(name)
			assert.are.equal(0, #h.fake_calls("ping"), tostring(enable))
			assert.are.equal("1", get(name, "current_try"))
			assert.is_nil(get(name, "modem"))
			local log = h.since(mark)
			assert.falsy(log:find("ping_reboot.sh", 1, true), log)
			assert.are.equal(0, h.reboot_count(log))
		end
		-- A section that does not exist, or a name that is no section name.
		for _, name in ipairs({"nosuchrule", "a.b", "x;reboot", ""}) do
			check(name)
		end
		assert.are.equal(0, #h.fake_calls("ping"))
	end)

	it("counts failed checks in a row and acts once retry is reached", function()
		local cases = {
			{action = "1", reboots = 1, reinit = {}, text = "rebooting the router"},
			{action = "2", modem = "2", reboots = 0, reinit = {"2"}, text = "modem 2 re-initialised"},
			{action = "3", reboots = 0, reinit = {}, text = "no action"},
		}
		for _, c in ipairs(cases) do
			h.install_fakes()
			local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "3", action = c.action,
												 modem = c.modem})
			local mark = h.mark()
			h.fake_status("ping", 1)
			check(name)
			assert.are.equal("1", get(name, "current_try"))
			check(name)
			assert.are.equal("2", get(name, "current_try"))
			assert.are.equal(0, h.reboot_count(h.since(mark)))
			check(name)
			assert.are.equal("0", get(name, "current_try"), "action " .. c.action)
			local log = h.since(mark)
			assert.are.equal(c.reboots, h.reboot_count(log), "action " .. c.action)
			assert.are.same(c.reinit, reinit_calls(), "action " .. c.action)
			assert.truthy(log:find("Ping of 127.0.0.1 failed (3 of 3)", 1, true), log)
			assert.truthy(log:find(c.text, 1, true), log)

			-- A success in between starts the count again.
			check(name)
			assert.are.equal("1", get(name, "current_try"))
			h.fake_status("ping", 0)
			check(name)
			assert.are.equal("0", get(name, "current_try"))
			assert.truthy(h.since(mark):find("Ping of 127.0.0.1 succeeded", 1, true))
			-- Committed, not only staged.
			assert.truthy(h.read("/etc/config/ping_reboot"):find("option current_try '0'", 1, true))
		end
	end)

	it("keeps every rule's count when cron starts several checks at once", function()
		local names = {}
		for i = 1, 8 do
			names[i] = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "5", action = "1", modem = "1"})
		end
		h.fake_status("ping", 1)
		local all = {}
		for i, name in ipairs(names) do
			all[i] = "PATH=" .. h.FAKE_PATH .. ":$PATH /usr/sbin/ping_reboot.sh " .. name .. " &"
		end
		for _ = 1, 3 do h.sh(table.concat(all, "\n") .. "\nwait") end
		for _, name in ipairs(names) do
			assert.are.equal("3", get(name, "current_try"), name)
		end
	end)

	it("pings 127.0.0.1 for real and resets the counter", function()
		local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "2", action = "1",
											 current_try = "1", time_out = "2", packet_size = "16"})
		local mark = h.mark()
		check(name, true)
		assert.are.equal("0", get(name, "current_try"))
		local log = h.since(mark)
		assert.truthy(log:find("Ping of 127.0.0.1 succeeded", 1, true), log)
		assert.are.equal(0, h.reboot_count(log))
	end)

	it("asks gsmd for the modem, which nobody provides, and logs the failure", function()
		local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "1", action = "2",
											 modem = "1"})
		h.fake_status("ping", 1)
		local mark = h.mark()
		-- Fake ping, real ubus.
		h.run("rm -f /tmp/fakebin/ubus")
		check(name)
		local log = h.since(mark)
		assert.truthy(log:find("re-initialisation of modem 1 failed", 1, true), log)
		assert.are.equal(0, h.reboot_count(log))
		assert.are.equal("0", get(name, "current_try"))
	end)

	it("hands every option value to ping as one argument", function()
		local cases = {
			{host = "-f"},
			{host = "127.0.0.1; touch /tmp/pwned"},
			{host = "$(touch /tmp/pwned)"},
			{host = "`touch /tmp/pwned`"},
			{host = "a 'b' \"c\"  d"},
			{host = "x\ntouch /tmp/pwned"},
			{host = "h", packet_size = "8; touch /tmp/pwned", size = "56"},
			{host = "h", time_out = "$(touch /tmp/pwned)", wait = "10"},
			{host = "h", packet_size = "0", size = "0", time_out = "2.5", wait = "2.5"},
			{host = "h", packet_size = "0100", size = "100", time_out = "1 2", wait = "10"},
		}
		for _, c in ipairs(cases) do
			h.install_fakes()
			local name = rule({enable = "1", type = "ping", host = c.host, retry = "5", action = "1",
												 packet_size = c.packet_size or "56", time_out = c.time_out or "5"})
			check(name)
			assert.are.same({{"-q", "-c", "1", "-s", c.size or "56", "-W", c.wait or "5", "--", c.host}},
											h.fake_calls("ping"))
		end
		assert.is_false(h.exists("/tmp/pwned"))
	end)

	it("uses the form's defaults for a missing timeout, packet size or try count", function()
		local name = rule({enable = "1", type = "ping", host = "127.0.0.1", action = "1"})
		h.fake_status("ping", 1)
		local mark = h.mark()
		check(name)
		assert.are.same({{"-q", "-c", "1", "-s", "56", "-W", "10", "--", "127.0.0.1"}}, h.fake_calls("ping"))
		assert.are.equal(0, h.reboot_count(h.since(mark)))
		check(name)
		assert.are.equal(1, h.reboot_count(h.since(mark)))
	end)

	it("reads timeout and packet size as the form stores them, else its defaults with a log line", function()
		local cases = {
			{option = "time_out", value = " 5", wait = "5"},
			{option = "time_out", value = "+5", wait = "5"},
			{option = "time_out", value = "5.0", wait = "5"},
			{option = "time_out", value = "2.50", wait = "2.5"},
			{option = "time_out", value = "9999", wait = "9999"},
			{option = "time_out", value = "0", wait = "10", refused = true},
			{option = "time_out", value = "10000", wait = "10", refused = true},
			{option = "time_out", value = "1e3", wait = "10", refused = true},
			{option = "time_out", value = "0x10", wait = "10", refused = true},
			{option = "packet_size", value = " 5", size = "5"},
			{option = "packet_size", value = "+5", size = "5"},
			{option = "packet_size", value = "5.0", size = "5"},
			{option = "packet_size", value = "2.5", size = "3"},
			{option = "packet_size", value = "2.4", size = "2"},
			{option = "packet_size", value = "-0", size = "0"},
			{option = "packet_size", value = "1000", size = "1000"},
			{option = "packet_size", value = "1001", size = "56", refused = true},
			{option = "packet_size", value = "-1", size = "56", refused = true},
			{option = "packet_size", value = "", size = "56"},
		}
		for _, c in ipairs(cases) do
			h.install_fakes()
			local options = {enable = "1", type = "ping", host = "h", retry = "5", action = "1",
											 time_out = "5", packet_size = "56"}
			options[c.option] = c.value ~= "" and c.value or nil
			local name = rule(options)
			local mark = h.mark()
			check(name)
			local what = c.option .. " " .. c.value
			assert.are.same({{"-q", "-c", "1", "-s", c.size or "56", "-W", c.wait or "5", "--", "h"}},
											h.fake_calls("ping"), what)
			local logged = h.since(mark):find("Invalid " .. c.option .. " option provided", 1, true)
			assert.are.equal(c.refused == true, logged ~= nil, what)
		end
	end)

	it("counts up to the try count as the form stores it, else to 2 with a log line", function()
		local cases = {
			{retry = "2.5", checks = 3}, {retry = " 2", checks = 2}, {retry = "+2", checks = 2},
			{retry = "2.0", checks = 2}, {retry = "3.", checks = 3}, {retry = "0.9", checks = 2, refused = true},
			{retry = "0", checks = 2, refused = true}, {retry = "two", checks = 2, refused = true},
		}
		for _, c in ipairs(cases) do
			h.install_fakes()
			h.fake_status("ping", 1)
			local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = c.retry, action = "1"})
			local mark = h.mark()
			local checks = 0
			repeat
				check(name)
				checks = checks + 1
			until get(name, "current_try") == "0" or checks == 5
			local log = h.since(mark)
			assert.are.equal(c.checks, checks, c.retry)
			assert.are.equal(1, h.reboot_count(log), c.retry)
			assert.are.equal(c.refused == true, log:find("Invalid retry option provided, using 2", 1, true) ~= nil,
											 c.retry)
		end
	end)

	it("hands every option value to wget as one argument", function()
		for _, host in ipairs({"http://127.0.0.1:1/$(touch /tmp/pwned)", "-e robots=off", "a b\nc;d"}) do
			h.install_fakes()
			local name = rule({enable = "1", type = "wget", host = host, retry = "5", action = "1",
												 time_out = "3", packet_size = "9"})
			check(name)
			assert.are.same({{"-q", "-t", "1", "-T", "3", "-O", "-", "--", host}}, h.fake_calls("wget"))
		end
		assert.is_false(h.exists("/tmp/pwned"))
	end)

	describe("with the HTTP fetch", function()
		local server

		before_each(function() server = http.start() end)
		after_each(function() server.stop() end)

		it("succeeds only when the fetched file is not empty", function()
			local base = "http://127.0.0.1:" .. server.port
			local cases = {
				{base .. "/ok", true},
				{"127.0.0.1:" .. server.port .. "/ok", true},
				{base .. "/empty", false},
				{base .. "/missing", false},
				{"http://127.0.0.1:" .. http.closed_port() .. "/ok", false},
			}
			for _, c in ipairs(cases) do
				local name = rule({enable = "1", type = "wget", host = c[1], retry = "3", action = "1",
													 current_try = "1", time_out = "3"})
				local mark = h.mark()
				check(name, true)
				local log = h.since(mark)
				if c[2] then
					assert.are.equal("0", get(name, "current_try"), c[1])
					assert.truthy(log:find("Wget of " .. c[1] .. " succeeded", 1, true), log)
				else
					assert.are.equal("2", get(name, "current_try"), c[1])
					assert.truthy(log:find("Wget of " .. c[1] .. " failed (2 of 3)", 1, true), log)
				end
				assert.are.equal("", h.run("ls -d /tmp/wget_check_file* 2>/dev/null"), c[1])
			end
			assert.are.same({"/ok", "/ok", "/empty", "/missing"}, server.paths())
		end)

		it("never writes through or removes a link planted at a fixed name", function()
			-- The check file's own name, and the lock a check once took.
			local planted = {"/tmp/wget_check_file", "/var/lock/wget_check_file.lock"}
			h.sh("mkdir -p /var/lock")
			for i, path in ipairs(planted) do
				h.write("/tmp/victim" .. i, "keep\n")
				h.sh("ln -sfn /tmp/victim" .. i .. " " .. path)
			end
			local name = rule({enable = "1", type = "wget", host = "http://127.0.0.1:" .. server.port .. "/ok",
												 retry = "3", action = "1", time_out = "3"})
			check(name, true)
			assert.are.equal("0", get(name, "current_try"))
			for i, path in ipairs(planted) do
				assert.are.equal("keep\n", h.read("/tmp/victim" .. i), path)
				assert.are.equal("/tmp/victim" .. i .. "\n", h.run("readlink " .. path), path)
				h.sh("rm -f " .. path .. " /tmp/victim" .. i)
			end
		end)

		it("reboots after retry failed fetches", function()
			local name = rule({enable = "1", type = "wget", host = "http://127.0.0.1:" .. server.port .. "/empty",
												 retry = "2", action = "1", time_out = "3"})
			local mark = h.mark()
			check(name, true)
			check(name, true)
			assert.are.equal(1, h.reboot_count(h.since(mark)))
			assert.are.equal("0", get(name, "current_try"))
		end)
	end)

	it("looks the modem up when the rule has none and stores what it finds", function()
		local cases = {
			{"first primary", [[{"modems":[{"id":"a","builtin":true},{"id":"b","primary":true},
                                      {"id":"c","primary":true},{"id":"d","builtin":true}]}]], nil, "b"},
			{"last builtin", [[{"modems":[{"id":"a","builtin":true},{"id":"d","builtin":true},{"id":"e"}]}]],
			 nil, "d"},
			{"gsmd", [[{"model":"none"}]], [[{"modems":[{"id":"7"},{"id":"8"}]}]], "7"},
			{"nothing", nil, nil, nil},
		}
		for _, c in ipairs(cases) do
			h.install_fakes()
			h.set_package("ping_reboot", "")
			h.run("rm -f /etc/board.json")
			if c[2] then h.write("/etc/board.json", c[2]) end
			if c[3] then
				h.write("/tmp/fake/ubus.out", c[3])
			else
				h.fake_status("ubus", 4)
			end
			local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "1", action = "2"})
			h.fake_status("ping", 1)
			check(name)
			assert.are.equal(c[4], get(name, "modem"), c[1])
			assert.are.equal(c[4] ~= nil, h.read("/etc/config/ping_reboot"):find("option modem", 1, true) ~= nil,
											 c[1])
			if c[4] then assert.are.same({c[4]}, reinit_calls(), c[1]) end
		end
		-- A stored modem is kept and nothing is looked up.
		h.install_fakes()
		h.write("/etc/board.json", [[{"modems":[{"id":"b","primary":true}]}]])
		local name = rule({enable = "1", type = "ping", host = "127.0.0.1", retry = "5", action = "2", modem = "2"})
		check(name)
		assert.are.equal("2", get(name, "modem"))
		assert.are.same({}, h.fake_calls("ubus"))
	end)
end)
