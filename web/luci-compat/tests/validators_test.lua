-- The router's own validators as the forms use them: each case goes
-- through the framework's expression parser with the expression a form
-- writes, on the library as it is installed.
local datatypes = require "luci.cbi.datatypes"

local psk = "fieldvalidation('^[a-zA-Z0-9!@#$%%&*+/=?^_`{|}~.-]+$',0)"
local source_ip = "or(ipaddr,fieldvalidation('^[%%config]+$',0))"
local protoport = "fieldvalidation('^[a-zA-Z0-9/%%]+$',0)"
local custom = "fieldvalidation('^[a-zA-Z0-9=]+$',0)"
local lifetime = "lengthvalidation(0,7,'^[0-9]+[smhd]?$',0)"
local subnets = "list(netmask)"

local cases = {
	{ psk, "Secret123", true },
	{ psk, "two words", false }, { psk, 'a"b', false }, { psk, "a'b", false }, { psk, "a\\b", false },
	{ psk, "a,b", false }, { psk, "a:b", false }, { psk, "a;b", false }, { psk, "a\nb", false },

	{ source_ip, "%config", true }, { source_ip, "192.0.2.1", true }, { source_ip, "fd00::1", true },
	{ source_ip, "10.0.1.0/24", true }, { source_ip, "config", true }, { source_ip, "fig", true },
	{ source_ip, "%any", false }, { source_ip, "192.0.2.256", false },

	{ protoport, "17/1701", true }, { protoport, "17/%any", true }, { protoport, "udp/l2f", true },
	{ protoport, "tcp/smtp", true }, { protoport, "tcp/1000-2000", false }, { protoport, "tcp 25", false },

	{ custom, "reqid=1", true }, { custom, "reqid = 1", false }, { custom, "leftupdown=/bin/x", false },

	{ lifetime, "3h", true }, { lifetime, "1h", true }, { lifetime, "1234567", true },
	{ lifetime, "12345678", false }, { lifetime, "123456h", true }, { lifetime, "1234567h", false },
	{ lifetime, "3H", false }, { lifetime, "1.5h", false }, { lifetime, "h", false }, { lifetime, "3hh", false },

	{ subnets, "192.168.1.0/24", true }, { subnets, "192.168.1.0/255.255.255.0", true }, { subnets, "192.168.1.1", true },
	{ subnets, "192.168.1.0/24 10.0.0.0/8", true }, { subnets, "192.168.1.0/24,10.0.0.0/8", false },
	{ subnets, "fd00::/64", false },

	{ "rangelength(1,32,'^[0-9]+$')", "abc", false }, { "rangelength(1,32,'^[0-9]+$')", "123", true },
	{ "rangelength(1,32)", "any text at all", true }, { "rangelength(1,32)", ("x"):rep(32), true },
	{ "rangelength(1,32)", ("x"):rep(33), false }, { "rangelength('one',32)", "abc", false },

	{ "root_password", "abcdefg1", false }, { "root_password", "abcdEFG1", true },
	{ "root_password", "aB1" .. ("x"):rep(29), true }, { "root_password", "aB1" .. ("x"):rep(30), false },
	{ "root_password", "aB1xxxx", false }, { "root_password", "ABCDEFG1", false }, { "root_password", "abcdEFGH", false },
	{ "root_password", "ab CD-12", true },

	{ "fieldvalidation('^[a-z]+$',4)", "abc", false }, { "fieldvalidation('^[a-z]+$',4)", "abcd", true },
	-- a pattern that is not anchored matches anywhere
	{ "fieldvalidation('[0-9]',0)", "abc1def", true },
	-- the minimum length is required
	{ "fieldvalidation('^[a-z]+$')", "abc", false },
	-- a comma or a lone parenthesis in a pattern needs its backslash, else
	-- the arguments fall apart
	{ "fieldvalidation('^[a\\,b]+$',0)", "a,b", true }, { "fieldvalidation('^[a,b]+$',0)", "a,b", false },
	{ "fieldvalidation('^%($',0)", "(", false }, { "fieldvalidation('^%\\($',0)", "(", true },
	-- a malformed pattern rejects instead of failing the form
	{ "fieldvalidation('^[a-z',0)", "abc", false },

	{ "username_validate", "anything: even 'quotes'", true },
}

describe("the router's validators", function()
	for _, c in ipairs(cases) do
		it(("%s %s %q"):format(c[3] and "accepts" or "rejects", c[1], c[2]), function()
			assert.are.equal(c[3], datatypes.verify(c[1], c[2]))
		end)
	end

	it("accepts each of the 20 symbols of the pre-shared key alone", function()
		for symbol in ("!@#$%&*+/=?^_`{|}~.-"):gmatch(".") do
			assert.is_true(datatypes.verify(psk, symbol), symbol)
		end
	end)

	it("rejects every value when a length bound is not a number", function()
		assert.is_false(datatypes.rangelength("abc", "one", 32))
		assert.is_false(datatypes.lengthvalidation("abc", 0, nil))
	end)
end)
