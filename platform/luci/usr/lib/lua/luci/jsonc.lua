-- JSON text to Lua values and back. Tables whose keys are exactly 1..n
-- (and empty tables) become arrays, every other table an object.
local string, table, math, type, pairs, ipairs, tostring, tonumber, error, pcall =
	string, table, math, type, pairs, ipairs, tostring, tonumber, error, pcall

module "luci.jsonc"

local escapes = {
	['"'] = '\\"', ["\\"] = "\\\\", ["\b"] = "\\b", ["\f"] = "\\f",
	["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t", ["/"] = "\\/"
}

local function quote(s)
	return '"' .. s:gsub('[%c"\\/]', function(c)
		return escapes[c] or string.format("\\u%04x", c:byte())
	end) .. '"'
end

local function array_length(t)
	local n = 0
	for k in pairs(t) do
		if type(k) ~= "number" or k < 1 or k % 1 ~= 0 then
			return nil
		end
		if k > n then n = k end
	end
	for i = 1, n do
		if t[i] == nil then return nil end
	end
	return n
end

local function encode(value, out)
	local t = type(value)
	if t == "nil" then
		out[#out+1] = "null"
	elseif t == "boolean" then
		out[#out+1] = value and "true" or "false"
	elseif t == "number" then
		if value ~= value or value == math.huge or value == -math.huge then
			out[#out+1] = "null"
		elseif value % 1 == 0 and value > -1e15 and value < 1e15 then
			out[#out+1] = string.format("%d", value)
		else
			out[#out+1] = string.format("%.14g", value)
		end
	elseif t == "string" then
		out[#out+1] = quote(value)
	elseif t == "table" then
		local n = array_length(value)
		if n then
			out[#out+1] = "["
			for i = 1, n do
				if i > 1 then out[#out+1] = "," end
				encode(value[i], out)
			end
			out[#out+1] = "]"
		else
			local ks = {}
			for k in pairs(value) do
				if type(k) == "string" or type(k) == "number" then
					ks[#ks+1] = tostring(k)
				end
			end
			table.sort(ks)
			out[#out+1] = "{"
			for i, k in ipairs(ks) do
				local v = value[k]
				if v == nil then v = value[tonumber(k)] end
				if i > 1 then out[#out+1] = "," end
				out[#out+1] = quote(k)
				out[#out+1] = ":"
				encode(v, out)
			end
			out[#out+1] = "}"
		end
	else
		out[#out+1] = "null"
	end
end

function stringify(value)
	local out = {}
	encode(value, out)
	return table.concat(out)
end

local function utf8(code)
	if code < 0x80 then
		return string.char(code)
	elseif code < 0x800 then
		return string.char(0xC0 + math.floor(code / 0x40), 0x80 + code % 0x40)
	elseif code < 0x10000 then
		return string.char(0xE0 + math.floor(code / 0x1000),
			0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
	end
	return string.char(0xF0 + math.floor(code / 0x40000),
		0x80 + math.floor(code / 0x1000) % 0x40,
		0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local decode

local function skip(s, i)
	return s:find("[^ \t\r\n]", i) or #s + 1
end

local function decode_string(s, i)
	local out = {}
	local j = i + 1
	while true do
		local c = s:sub(j, j)
		if c == "" then
			error("unterminated string")
		elseif c == '"' then
			return table.concat(out), j + 1
		elseif c == "\\" then
			local e = s:sub(j + 1, j + 1)
			local map = { b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }
			if e == "u" then
				local code = tonumber(s:sub(j + 2, j + 5), 16)
				if not code then error("bad unicode escape") end
				j = j + 6
				if code >= 0xD800 and code < 0xDC00 and s:sub(j, j + 1) == "\\u" then
					local low = tonumber(s:sub(j + 2, j + 5), 16)
					if low and low >= 0xDC00 and low < 0xE000 then
						code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
						j = j + 6
					end
				end
				out[#out+1] = utf8(code)
			else
				out[#out+1] = map[e] or e
				j = j + 2
			end
		else
			local k = s:find('["\\]', j) or #s + 1
			out[#out+1] = s:sub(j, k - 1)
			j = k
		end
	end
end

decode = function(s, i)
	i = skip(s, i)
	local c = s:sub(i, i)
	if c == "{" then
		local obj = {}
		i = skip(s, i + 1)
		if s:sub(i, i) == "}" then return obj, i + 1 end
		while true do
			if s:sub(i, i) ~= '"' then error("expected key") end
			local k
			k, i = decode_string(s, i)
			i = skip(s, i)
			if s:sub(i, i) ~= ":" then error("expected colon") end
			obj[k], i = decode(s, i + 1)
			i = skip(s, i)
			c = s:sub(i, i)
			if c == "}" then return obj, i + 1 end
			if c ~= "," then error("expected comma") end
			i = skip(s, i + 1)
		end
	elseif c == "[" then
		local arr = {}
		i = skip(s, i + 1)
		if s:sub(i, i) == "]" then return arr, i + 1 end
		while true do
			arr[#arr+1], i = decode(s, i)
			i = skip(s, i)
			c = s:sub(i, i)
			if c == "]" then return arr, i + 1 end
			if c ~= "," then error("expected comma") end
			i = i + 1
		end
	elseif c == '"' then
		return decode_string(s, i)
	elseif s:sub(i, i + 3) == "true" then
		return true, i + 4
	elseif s:sub(i, i + 4) == "false" then
		return false, i + 5
	elseif s:sub(i, i + 3) == "null" then
		return nil, i + 4
	end
	local num = s:match("^-?%d+%.?%d*[eE]?[-+]?%d*", i)
	if num and #num > 0 and tonumber(num) then
		return tonumber(num), i + #num
	end
	error("unexpected character at " .. i)
end

-- Returns the value, or nil and a message for text that is not JSON.
function parse(str)
	if type(str) ~= "string" then
		return nil, "not a string"
	end
	local ok, value, pos = pcall(decode, str, 1)
	if not ok then
		return nil, value
	end
	if skip(str, pos) <= #str then
		return nil, "trailing data"
	end
	return value
end
