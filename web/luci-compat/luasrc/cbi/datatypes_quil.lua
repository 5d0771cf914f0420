-- The router's own validators, added to the framework's library
-- luci.cbi.datatypes (which loads this module last, so that the names
-- below are looked up in datatype expressions like the framework's own).
-- Patterns are Lua patterns; lengths count bytes. A validator only
-- accepts or rejects.
local datatypes = require "luci.cbi.datatypes"
local tostring, tonumber, type, pcall = tostring, tonumber, type, pcall

-- Whether the Lua pattern matches the value; a malformed pattern matches
-- nothing.
local function matches(value, pattern)
	local ok, found = pcall(string.find, value, tostring(pattern))
	return ok and found ~= nil
end

-- Values at least `minimum` bytes long that the pattern matches.
function datatypes.fieldvalidation(value, pattern, minimum)
	value, minimum = tostring(value), tonumber(minimum)
	if pattern == nil or minimum == nil or #value < minimum then
		return false
	end
	return matches(value, pattern)
end

-- Values of minimum to maximum bytes that the pattern, when given,
-- matches; a bound that is not a number rejects everything. Arguments
-- after the pattern are ignored.
local function length_within(value, minimum, maximum, pattern)
	value, minimum, maximum = tostring(value), tonumber(minimum), tonumber(maximum)
	if minimum == nil or maximum == nil or #value < minimum or #value > maximum then
		return false
	end
	return pattern == nil or matches(value, pattern)
end

datatypes.lengthvalidation = length_within
-- With two arguments it is the framework's length check unchanged.
datatypes.rangelength = length_within

-- One IPv4 address, alone or with a prefix length or dotted netmask.
function datatypes.netmask(value)
	return datatypes.ip4addr(value)
end

-- 8 to 32 bytes with a lower-case letter, an upper-case letter and a digit.
function datatypes.root_password(value)
	return type(value) == "string" and #value >= 8 and #value <= 32 and
		value:find("[a-z]") ~= nil and value:find("[A-Z]") ~= nil and value:find("[0-9]") ~= nil
end

function datatypes.username_validate()
	return true
end

return datatypes
