-- The modem profile script under Debian's gcom against the simulated EC2x's
-- AT port: a profile that is right already, one to write, roaming to change
-- or to leave alone, and the retry limit when the module refuses.
local router = require("router")
package.path = debug.getinfo(1, "S").source:match("^@(.*/)") .. "?.lua;" .. package.path
local lab = require("cellular_lab")

local AT_PORT = "/dev/ttyUSB2"  -- LTE1's

-- Runs the script with the values in its environment; returns its exit
-- status and the seconds it took.
local function run_profile(values)
	local words = {}
	for _, k in ipairs({ "CONTEXT_TYPE", "APN", "USERNAME", "PASSWORD", "AUTH", "ROAMING" }) do
		words[#words + 1] = k .. "=" .. router.quote(values[k] or "")
	end
	local started = os.time()
	local output, status = router.run(table.concat(words, " ") .. " gcom -s -d " .. AT_PORT ..
																		" /etc/gcom/setquectelprofile.gcom")
	return status, os.time() - started, output
end

local VALUES = { CONTEXT_TYPE = "3", APN = 'in"ter,net', USERNAME = "user", PASSWORD = "pa ss", AUTH = "2", ROAMING = "1" }
local PROFILE = '3,"in"ter,net","user","pa ss",2'

describe("modem profile script", function()
	setup(function()
		lab.stop_status_service()
		-- LTE1 came up at boot through this very script; the cases below want
		-- its port to themselves
		lab.ifdown("LTE1")
	end)

	before_each(function()
		lab.answers("LTE1")
		lab.clear_journal("LTE1", "at")
	end)

	it("writes a differing profile after a quiet port, then sets roaming and restarts the radio", function()
		lab.answers("LTE1", 'AT+QICSGP=1 = +QICSGP: 1,"other","","",0\n')
		local status, seconds = run_profile(VALUES)
		assert.are.equal(0, status)
		assert.is_true(seconds >= 12)
		assert.are.same({ "AT+QICSGP=1", "AT+QICSGP=1," .. PROFILE, 'AT+QCFG="roamservice"', 'AT+QCFG="roamservice",1',
											"AT+CFUN=0", "AT+CFUN=1" }, lab.journal("LTE1", "at"))
	end)

	it("leaves a module alone that holds the profile and the roaming value", function()
		lab.answers("LTE1", "AT+QICSGP=1 = +QICSGP: " .. PROFILE .. "\n" .. 'AT+QCFG="roamservice" = +QCFG: "roamservice",1\n')
		local status, seconds = run_profile(VALUES)
		assert.are.equal(0, status)
		assert.is_true(seconds < 12)
		assert.are.same({ "AT+QICSGP=1", 'AT+QCFG="roamservice"' }, lab.journal("LTE1", "at"))
	end)

	it("sets roaming that differs from the module's in its digits only", function()
		-- 25 is not 2: the reported value must match exactly
		lab.answers("LTE1", "AT+QICSGP=1 = +QICSGP: " .. PROFILE .. "\n" .. 'AT+QCFG="roamservice" = +QCFG: "roamservice",25\n')
		local values = {}
		for k, v in pairs(VALUES) do values[k] = v end
		values.ROAMING = "2"
		assert.are.equal(0, (run_profile(values)))
		assert.truthy(lab.contains(lab.journal("LTE1", "at"), 'AT+QCFG="roamservice",2'))
	end)

	it("leaves roaming as it is when no value is given", function()
		lab.answers("LTE1", "AT+QICSGP=1 = +QICSGP: " .. PROFILE .. "\n")
		local values = {}
		for k, v in pairs(VALUES) do values[k] = v end
		values.ROAMING = nil
		assert.are.equal(0, (run_profile(values)))
		for _, line in ipairs(lab.journal("LTE1", "at")) do
			assert.falsy(line:find('roamservice",', 1, true), line)
			assert.falsy(line:find("AT+CFUN", 1, true), line)
		end
	end)

	it("writes the profile in bounded time while the status service keeps the port busy", function()
		-- the service polls the port every 10 s, so it is never quiet for 12 s
		router.sh("/etc/init.d/cellulard2 start")
		router.sleep(2)
		lab.answers("LTE1", 'AT+QICSGP=1 = +QICSGP: 1,"other","","",0\n')
		local _, seconds = run_profile(VALUES)
		lab.stop_status_service()
		assert.is_true(seconds < 60, seconds .. " s")
		assert.truthy(lab.contains(lab.journal("LTE1", "at"), "AT+QICSGP=1," .. PROFILE))
		assert.truthy(lab.contains(lab.journal("LTE1", "at"), "AT+CSQ"))  -- the service did poll meanwhile
	end)

	-- Answers that lead to a retry (or, without a roaming value, need none),
	-- with what the module is sent in order (Q: the profile query, W: the
	-- profile write, R: the roaming query, S: the roaming setting).
	describe("retries", function()
		local Q, W, R, S = "AT+QICSGP=1", "AT+QICSGP=1," .. PROFILE, 'AT+QCFG="roamservice"', 'AT+QCFG="roamservice",1'
		local HOLDS = "AT+QICSGP=1 = +QICSGP: " .. PROFILE .. "\n"
		local cases = {
			{ name = "an ERROR to the profile query", answers = "AT+QICSGP=1 = ERROR\n", roaming = false,
				status = 0, sent = { Q, W, R }, least = 12 },
			{ name = "no answer to the profile query", answers = "AT+QICSGP=1 = SILENT\n", roaming = false,
				status = 0, sent = { Q, W, R }, least = 17 },
			{ name = "an ERROR to the roaming query", answers = HOLDS .. R .. " = ERROR\n",
				status = 1, sent = { Q, R, W, R, W, R, W, R }, least = 36 },
			{ name = "an ERROR to the roaming setting", answers = HOLDS .. R .. ' = +QCFG: "roamservice",255\nAT+QCFG="roamservice",* = ERROR\n',
				status = 1, sent = { Q, R, S, W, R, S, W, R, S, W, R, S }, least = 36 },
			{ name = "none for an ERROR to the roaming query without a roaming value", answers = HOLDS .. R .. " = ERROR\n",
				roaming = false, status = 0, sent = { Q, R }, least = 0 },
		}
		for _, case in ipairs(cases) do
			it("follows " .. case.name, function()
				lab.answers("LTE1", case.answers)
				local values = {}
				for k, v in pairs(VALUES) do values[k] = v end
				if case.roaming == false then values.ROAMING = nil end
				local status, seconds = run_profile(values)
				assert.are.equal(case.status, status)
				assert.is_true(seconds >= case.least, seconds .. " s")
				assert.are.same(case.sent, lab.journal("LTE1", "at"))
			end)
		end
	end)

	it("gives up after three retries when the module refuses the profile", function()
		lab.answers("LTE1", 'AT+QICSGP=1 = +QICSGP: 1,"","","",0\nAT+QICSGP=1,* = ERROR\n')
		local status, seconds = run_profile(VALUES)
		assert.are.equal(1, status)
		assert.is_true(seconds >= 36)
		local writes = 0
		for _, line in ipairs(lab.journal("LTE1", "at")) do
			if line:find("^AT%+QICSGP=1,") then writes = writes + 1 end
		end
		assert.are.equal(3, writes)
		assert.falsy(lab.contains(lab.journal("LTE1", "at"), 'AT+QCFG="roamservice"'))
	end)
end)
