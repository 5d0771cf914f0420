-- Value checks of the form fields. Each check takes the text value first,
-- then the arguments written in the datatype expression, for example
-- "range(1,9999)" or "or(ip4addr,hostname)".
local tonumber, tostring, type, ipairs, unpack, select, table, math, require, error =
	tonumber, tostring, type, ipairs, unpack, select, table, math, require, error

module "luci.cbi.datatypes"

local function number(val)
	-- decimals are numbers too; hexadecimal and "inf"/"nan" are not
	if type(val) == "number" then return val end
	if type(val) ~= "string" or not val:match("^%s*[-+]?%d*%.?%d+%s*$") and
	   not val:match("^%s*[-+]?%d+%.%s*$") then
		return nil
	end
	return tonumber(val)
end

-- True when a part of a compiled argument list gives `wanted` for v: a
-- check (followed by its argument list) gives its result, a literal
-- whether it equals v. `or` wants a true part, `and` a false one.
local function some_part_gives(wanted, v, ...)
	local i, n = 1, select("#", ...)
	while i <= n do
		local f = select(i, ...)
		local holds
		if type(f) == "function" then
			holds = f(v, unpack((select(i + 1, ...)))) and true or false
			i = i + 2
		else
			holds = f == v
			i = i + 1
		end
		if holds == wanted then return true end
	end
	return false
end

_M["or"] = function(v, ...)
	return some_part_gives(true, v, ...)
end

_M["and"] = function(v, ...)
	return not some_part_gives(false, v, ...)
end

function neg(v, ...)
	return _M["or"](v:gsub("^%s*!%s*", ""), ...)
end

function list(v, subvalidator, subargs)
	if type(subvalidator) ~= "function" then
		return false
	end
	for token in v:gmatch("%S+") do
		if not subvalidator(token, unpack(subargs)) then
			return false
		end
	end
	return true
end

function bool(val)
	return val == "1" or val == "yes" or val == "on" or val == "true" or
	       val == "0" or val == "no" or val == "off" or val == "false" or val == ""
end

function uinteger(val)
	local n = number(val)
	return n ~= nil and n % 1 == 0 and n >= 0 and tostring(val):match("^%s*%+?%d+%s*$") ~= nil
end

function integer(val)
	local n = number(val)
	return n ~= nil and n % 1 == 0 and tostring(val):match("^%s*[-+]?%d+%s*$") ~= nil
end

function ufloat(val)
	local n = number(val)
	return n ~= nil and n >= 0
end

function float(val)
	return number(val) ~= nil
end

-- An address alone, without a prefix.
local function plain_ip4(val)
	if type(val) ~= "string" then return false end
	local a, b, c, d = val:match("^(%d+)%.(%d+)%.(%d+)%.(%d+)$")
	if not a then return false end
	for _, part in ipairs({ a, b, c, d }) do
		if #part > 3 or tonumber(part) > 255 then return false end
	end
	return true
end

local function plain_ip6(val)
	if type(val) ~= "string" or #val < 2 or #val > 45 then return false end
	local head = val
	-- an embedded IPv4 address counts as two groups
	local v4 = val:match(":(%d+%.%d+%.%d+%.%d+)$")
	local groups_max = 8
	if v4 then
		if not plain_ip4(v4) then return false end
		head = val:sub(1, #val - #v4)
		if head:sub(-2) ~= "::" then head = head:sub(1, -2) end
		groups_max = 6
	end
	local dbl = head:find("::", 1, true)
	if dbl and head:find("::", dbl + 1, true) then return false end
	local function groups(s)
		if s == "" then return 0 end
		local n = 0
		for g in (s .. ":"):gmatch("([^:]*):") do
			if not g:match("^%x%x?%x?%x?$") then return nil end
			n = n + 1
		end
		return n
	end
	if dbl then
		local left = groups(head:sub(1, dbl - 1))
		local right = groups(head:sub(dbl + 2))
		return left ~= nil and right ~= nil and left + right < groups_max
	end
	local n = groups(head)
	return n == groups_max
end

-- A dotted netmask: ones from the left, then only zeros.
local function dotted_netmask(val)
	if not plain_ip4(val) then return false end
	local zero_seen = false
	for part in val:gmatch("%d+") do
		local n = tonumber(part)
		for bit = 7, 0, -1 do
			local one = math.floor(n / 2 ^ bit) % 2 == 1
			if one and zero_seen then return false end
			zero_seen = zero_seen or not one
		end
	end
	return true
end

local function prefix_length(text, max)
	return text:match("^%d%d?%d?$") ~= nil and tonumber(text) <= max
end

-- Addresses, optionally with "/" and a prefix length (or, for IPv4, a
-- dotted netmask): a subnet passes as well as a host.
function ipaddr(val)
	return ip4addr(val) or ip6addr(val)
end

function ip4addr(val)
	if type(val) ~= "string" then return false end
	local address, mask = val:match("^([^/]*)/(.*)$")
	if not address then return plain_ip4(val) end
	return plain_ip4(address) and (prefix_length(mask, 32) or dotted_netmask(mask))
end

function ip6addr(val)
	if type(val) ~= "string" then return false end
	local address, length = val:match("^([^/]*)/(.*)$")
	if not address then return plain_ip6(val) end
	return plain_ip6(address) and prefix_length(length, 128)
end

function port(val)
	local n = tonumber(val)
	return uinteger(val) and n >= 0 and n <= 65535
end

function portrange(val)
	local p1, p2 = tostring(val):match("^(%d+)%-(%d+)$")
	if p1 and p2 and port(p1) and port(p2) then
		return tonumber(p1) <= tonumber(p2)
	end
	return port(val)
end

function macaddr(val)
	return tostring(val):match("^%x%x?:%x%x?:%x%x?:%x%x?:%x%x?:%x%x?$") ~= nil
end

-- Host names: labels of letters, digits, "-" and "_" joined by dots, not
-- starting with "-", at most 253 characters, not all digits and dots.
function hostname(val, strict)
	if type(val) ~= "string" or #val == 0 or #val > 253 then return false end
	if val:match("^%d+$") or val:match("^[%d%.]+$") then return false end
	-- a single trailing dot names the root zone
	local name = val:gsub("%.$", "")
	for label in (name .. "."):gmatch("([^.]*)%.") do
		if #label == 0 or #label > 63 then
			return false
		end
		if not label:match("^[%w_][%w_%-]*$") then return false end
		if strict and label:match("_") then return false end
	end
	return true
end

function host(val, ipv4only)
	if ipv4only then
		return hostname(val) or plain_ip4(val)
	end
	return hostname(val) or plain_ip4(val) or plain_ip6(val)
end

function network(val)
	return uciname(val) or host(val)
end

function uciname(val)
	return tostring(val):match("^[a-zA-Z0-9_]+$") ~= nil
end

_M["string"] = function(val)
	return true
end

function directory(val)
	local fs = require "nixio.fs"
	return fs.stat(val, "type") == "dir"
end

function file(val)
	local fs = require "nixio.fs"
	return fs.stat(val, "type") == "reg"
end

function range(val, min, max)
	local n = number(val)
	min, max = tonumber(min), tonumber(max)
	return n ~= nil and min ~= nil and max ~= nil and n >= min and n <= max
end

_M["min"] = function(val, min)
	local n = number(val)
	return n ~= nil and tonumber(min) ~= nil and n >= tonumber(min)
end

_M["max"] = function(val, max)
	local n = number(val)
	return n ~= nil and tonumber(max) ~= nil and n <= tonumber(max)
end

function rangelength(val, min, max)
	val = tostring(val)
	return #val >= tonumber(min) and #val <= tonumber(max)
end

function minlength(val, min)
	return #tostring(val) >= tonumber(min)
end

function maxlength(val, max)
	return #tostring(val) <= tonumber(max)
end

-- Parsing of datatype expressions -------------------------------------

-- Arguments are split at commas and nested at parentheses before quotes
-- are looked at, so a quoted text holds a comma or a parenthesis only when
-- a backslash precedes it. The backslash stays in the argument's text, so
-- that a nested expression is split by the same rule; a text drops it.
local function split_args(s)
	local args, depth, cur = {}, 0, {}
	local i = 1
	while i <= #s do
		local c = s:sub(i, i)
		local after = s:sub(i + 1, i + 1)
		if c == "\\" and (after == "," or after == "(" or after == ")") then
			cur[#cur+1] = c .. after
			i = i + 1
		elseif c == "(" then
			depth = depth + 1
			cur[#cur+1] = c
		elseif c == ")" then
			depth = depth - 1
			cur[#cur+1] = c
		elseif c == "," and depth == 0 then
			args[#args+1] = table.concat(cur)
			cur = {}
		else
			cur[#cur+1] = c
		end
		i = i + 1
	end
	if #cur > 0 or #args > 0 then
		args[#args+1] = table.concat(cur)
	end
	return args
end

local compile

local function compile_arg(arg)
	arg = arg:match("^%s*(.-)%s*$")
	local q = arg:match('^"(.*)"$') or arg:match("^'(.*)'$")
	if q then return (q:gsub("\\([,()])", "%1")) end
	if tonumber(arg) then return tonumber(arg) end
	return nil
end

-- Returns the check function and its argument list; nil when the
-- expression is none, and then also the name it gives that is no check of
-- this library, if it gives one.
compile = function(expr)
	expr = expr:match("^%s*(.-)%s*$")
	local negate = false
	if expr:sub(1, 1) == "!" then
		negate = true
		expr = expr:sub(2)
	end
	local name, argtext = expr:match("^([%w_]+)%((.*)%)$")
	if not name then
		name = expr:match("^([%w_]+)$")
	end
	if not name then
		return nil
	end
	local fn = _M[name]
	if type(fn) ~= "function" or name == "compile_datatype" or name == "verify" then
		return nil, name
	end
	local args = {}
	if argtext then
		for _, a in ipairs(split_args(argtext)) do
			local lit = compile_arg(a)
			if lit ~= nil then
				args[#args+1] = lit
			else
				local sub, subargs = compile(a)
				if not sub then return nil, subargs end
				args[#args+1] = sub
				args[#args+1] = subargs
			end
		end
	end
	if negate then
		local inner, iargs = fn, args
		return function(v) return not inner(v, unpack(iargs)) end, {}
	end
	return fn, args
end

compile_datatype = compile

local cache = {}

-- True when the value passes the datatype expression; a malformed one
-- passes nothing. An expression that names no check of this library (a
-- misspelt name) is the page's own fault and raises an error.
function verify(expr, value)
	if not expr or #expr == 0 then
		return true
	end
	local c = cache[expr]
	if not c then
		local fn, args = compile(expr)
		if not fn then
			if args then
				error(("datatype %q names no validator %q"):format(expr, args), 2)
			end
			return false
		end
		c = { fn, args }
		cache[expr] = c
	end
	return c[1](value, unpack(c[2])) and true or false
end
