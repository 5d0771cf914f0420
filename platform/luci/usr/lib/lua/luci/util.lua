-- General helpers of the web framework: classes, text escaping, string
-- splitting, JSON and the bus shortcut used by pages and templates.
local table, pairs, tostring, setmetatable, getmetatable, require, pcall =
	table, pairs, tostring, setmetatable, getmetatable, require, pcall

module "luci.util"

-- Classes: calling a class makes an instance and runs its __init__.
local function instantiate(class, ...)
	local inst = setmetatable({}, {__index = class})
	if inst.__init__ then
		inst:__init__(...)
	end
	return inst
end

function class(base)
	return setmetatable({}, {__call = instantiate, __index = base})
end

function instanceof(object, class)
	local meta = getmetatable(object)
	while meta and meta.__index do
		if meta.__index == class then
			return true
		end
		meta = getmetatable(meta.__index)
	end
	return false
end

local html_entities = {
	["&"] = "&#38;", ['"'] = "&#34;", ["'"] = "&#39;",
	["<"] = "&#60;", [">"] = "&#62;"
}

-- Text for element content and attribute values: every markup character
-- is replaced, so state read from the router can never become markup.
function pcdata(value)
	if value == nil then return nil end
	return (tostring(value):gsub("[&\"'<>]", html_entities))
end

function striptags(value)
	if value == nil then return nil end
	value = tostring(value):gsub("<!%-%-.-%-%->", ""):gsub("</?[A-Za-z][^>]*>", " ")
	return (value:gsub("%s+", " "):gsub("^ ", ""):gsub(" $", ""))
end

function trim(str)
	return (str:gsub("^%s*(.-)%s*$", "%1"))
end

-- The pieces of str between the occurrences of pat (default a line feed;
-- plain text unless regex is true), after at most max splits.
function split(str, pat, max, regex)
	pat = pat or "\n"
	max = max or #str
	local t = {}
	local c = 1
	if #str == 0 then
		return {""}
	end
	if #pat == 0 then
		return nil
	end
	if max == 0 then
		return {str}
	end
	repeat
		local s, e = str:find(pat, c, not regex)
		max = max - 1
		if s and max < 0 then
			t[#t+1] = str:sub(c)
		else
			t[#t+1] = str:sub(c, s and s - 1)
		end
		c = e and e + 1 or #str + 1
	until not s or max < 0
	return t
end

-- The key of the first entry equal to value, false when there is none.
function contains(tbl, value)
	for k, v in pairs(tbl) do
		if v == value then
			return k
		end
	end
	return false
end

function keys(t)
	local ks = {}
	if t then
		for k in pairs(t) do ks[#ks+1] = k end
	end
	return ks
end

-- Iterates a table in the order of its keys (compared as texts).
function kspairs(t)
	local ks = keys(t)
	table.sort(ks, function(a, b) return tostring(a) < tostring(b) end)
	local i = 0
	return function()
		i = i + 1
		if ks[i] ~= nil then return ks[i], t[ks[i]] end
	end
end

function serialize_json(value)
	return require("luci.jsonc").stringify(value)
end

-- One bus call; nil (and the status) when the bus or the object is absent.
local bus_conn
function ubus(object, method, args)
	local ok, ubusmod = pcall(require, "ubus")
	if not ok then
		return nil
	end
	if not bus_conn then
		bus_conn = ubusmod.connect()
		if not bus_conn then
			return nil
		end
	end
	if object and method then
		return bus_conn:call(object, method, args or {})
	end
	return nil
end

-- The value as one shell word that the shell takes as it stands.
function shellquote(value)
	return "'" .. tostring(value):gsub("'", "'\\''") .. "'"
end

function libpath()
	local debug = require "debug"
	return (debug.getinfo(1, "S").source:match("^@(.*)/luci/util%.lua$")) or "/usr/lib/lua"
end
