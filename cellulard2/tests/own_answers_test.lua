-- A router started with one simulated modem of its own choosing (EC2x in
-- LTE2, no SIM, from the answers directory the test passes in).
local r = require("router_helpers")

describe("one simulated modem with the test's answers", function()
	setup(function()
		-- Its QMI link came up at boot, its profile step on the AT port that the
		-- status service polls: the first record comes from a pass that has the
		-- port to itself.
		r.links_down()
		assert(r.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
	end)

	it("reports only LTE2 with the answers given at start", function()
		local rows = r.wait_for_records(1, 20)
		assert.truthy(rows)
		assert.are.equal("LTE2", rows[1].device)
		assert.are.equal("/dev/ttyUSB2", rows[1].port)
		assert.are.equal(" 10", rows[1].sim_status)
		assert.are.equal("not registered", rows[1].registration)
		assert.are.equal("", rows[1].net_type)
		assert.are.equal("", rows[1].plmn_description)
		assert.are.equal(-113 + 2 * 99, rows[1].rssi)
	end)
end)
