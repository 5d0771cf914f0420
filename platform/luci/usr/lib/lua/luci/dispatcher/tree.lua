-- The node tree of the controller modules (luci.controller.*): each
-- controller's index() adds its entries with entry() and node(). The
-- index functions are kept as byte code in the index cache while no
-- controller file is newer.
local fs = require "nixio.fs"
local util = require "luci.util"
local cachefile = require "luci.cachefile"
local context = require "luci.dispatcher.context"

local M = {}

-- controller module name -> its index function, once per process
local index = nil

-- Every controller module below the controller directory.
local function find_controllers(controllerdir)
	local base = controllerdir or (util.libpath() .. "/luci/controller")
	local found = {}
	local function walk(dir, prefix)
		for entry in fs.dir(dir) or function() end do
			local path = dir .. "/" .. entry
			local kind = fs.stat(path, "type")
			if kind == "dir" then
				walk(path, prefix .. entry .. ".")
			elseif kind == "reg" and entry:match("%.lua$") then
				found[#found+1] = { path = path,
					module = "luci.controller." .. prefix .. entry:sub(1, -5) }
			end
		end
	end
	walk(base, "")
	return found
end

-- The index functions as the cache holds them, while the cache is newer
-- than every controller; nil otherwise.
local function cached_index(indexcache, controllers)
	local cachedate = fs.stat(indexcache, "mtime")
	if not cachedate then
		return nil
	end
	for _, c in ipairs(controllers) do
		if (fs.stat(c.path, "mtime") or 0) >= cachedate then
			return nil
		end
	end
	local f = loadfile(indexcache)
	local ok, data = pcall(function() return f and f() end)
	if not ok or type(data) ~= "table" then
		return nil
	end
	local loaded = {}
	for mod, code in pairs(data) do
		loaded[mod] = loadstring(code)
	end
	return loaded
end

local function store_index(indexcache, dump)
	local out = {}
	for mod, code in util.kspairs(dump) do
		out[#out+1] = "[" .. string.format("%q", mod) .. "]=" .. string.format("%q", code)
	end
	cachefile.install(indexcache, "return {" .. table.concat(out, ",") .. "}")
end

-- indexcache: the cache file, nil for none.
function M.createindex(indexcache, controllerdir)
	local controllers = find_controllers(controllerdir)
	index = indexcache and cached_index(indexcache, controllers)
	if index then
		return index
	end
	index = {}
	local dump = {}
	for _, c in ipairs(controllers) do
		local ok, mod = pcall(require, c.module)
		if ok and type(mod) == "table" and type(mod.index) == "function" then
			index[c.module] = mod.index
			dump[c.module] = string.dump(mod.index)
		end
	end
	if indexcache then
		store_index(indexcache, dump)
	end
	return index
end

function M.new_node()
	return { nodes = {}, inreq = true, satisfied = true }
end

-- Runs every controller's index() with the names of `scope` (entry(),
-- node(), the target functions ...) in reach, and behind them the globals
-- (require, luci.*), as index functions kept as byte code have no upvalues;
-- returns the tree.
function M.createtree(scope, indexcache, controllerdir)
	if not index then
		M.createindex(indexcache, controllerdir)
	end
	local tree = M.new_node()
	context.tree = tree
	context.treecache = setmetatable({}, { __mode = "v" })
	local names = setmetatable({}, { __index = function(_, k)
		local v = scope[k]
		if v == nil then v = _G[k] end
		return v
	end })
	local modules = util.keys(index)
	table.sort(modules)
	for _, mod in ipairs(modules) do
		local fn = index[mod]
		setfenv(fn, setmetatable({ _NAME = mod }, { __index = names }))
		context.indexing = mod
		local ok, err = pcall(fn)
		context.indexing = nil
		if not ok then
			io.stderr:write("luci: index of " .. mod .. " failed: " .. tostring(err) .. "\n")
		end
	end
	return tree
end

-- The node at a path (names, or texts with "/" between names), made
-- where it is missing.
function M.node(...)
	local c = context.tree
	for _, name in ipairs({ ... }) do
		for part in tostring(name):gmatch("[^/]+") do
			c.nodes[part] = c.nodes[part] or M.new_node()
			c = c.nodes[part]
		end
	end
	-- the controller whose index() is running
	c.module = c.module or context.indexing
	return c
end

function M.entry(path, target, title, order)
	local c = M.node(unpack(path))
	c.target = target
	c.title = title
	c.order = order
	c.module = context.indexing or c.module
	return c
end

-- The node at a path, nil when there is none.
function M.lookup(...)
	local c = context.tree
	for _, name in ipairs({ ... }) do
		for part in tostring(name):gmatch("[^/]+") do
			c = c and c.nodes[part]
		end
	end
	return c
end

return M
