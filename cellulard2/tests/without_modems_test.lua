-- A router started without simulated modems.
local r = require("router_helpers")

describe("no modem", function()
	it("has an empty modem table, no AT port and an empty reply", function()
		assert.are.equal('{"LTE1":{"product":"Not Found"},"LTE2":{"product":"Not Found"}}',
										 r.read("/var/quil_modems.json"))
		assert.is_false(r.sh("ls /dev/ttyUSB* >/dev/null 2>&1"))
		r.wait_for(function() return r.cellular_status() == 0 end, 10)
		local code, out = r.cellular_status()
		assert.are.equal(0, code)
		assert.truthy(out:find('"message": "[]"', 1, true) or out:find('"message":"[]"', 1, true), out)
		assert.falsy(r.read("/var/kerd.conf"):find("\ndevices =", 1, true))
	end)
end)
