-- Validators of the form fields, from the table of cases that the
-- browser-side checks are tested against as well.
require "tests.helper"
local datatypes = require "luci.cbi.datatypes"
local jsonc = require "luci.jsonc"

local f = assert(io.open((os.getenv("ROUTER_SOURCE_DIR") and os.getenv("ROUTER_SOURCE_DIR") .. "/platform/luci" or ".") .. "/tests/datatype_cases.json"))
local cases = assert(jsonc.parse(f:read("*a")))
f:close()

describe("luci.cbi.datatypes", function()
	for _, c in ipairs(cases) do
		it(("%s %s %q"):format(c[3] and "accepts" or "rejects", c[1], c[2]), function()
			assert.are.equal(c[3], datatypes.verify(c[1], c[2]))
		end)
	end

	it("raises an error for an expression that names no validator", function()
		for _, expr in ipairs({ "no_such_type", "or(port,no_such_type)", "list(no_such_type(1))", "verify" }) do
			local ok, err = pcall(datatypes.verify, expr, "x")
			assert.is_false(ok, expr)
			assert.matches("names no validator", err, 1, true)
		end
	end)

	it("calls the checks directly with their arguments", function()
		assert.is_true(datatypes.range("5", 1, 9))
		assert.is_false(datatypes.range("5", 6, 9))
		assert.is_true(datatypes.host("192.0.2.1", true))
		assert.is_false(datatypes.host("::1", true))
	end)
end)
