-- Module cache: compiled framework modules are kept as byte code in
-- /tmp/luci-modulecache and used while they are newer than their source.
-- A cache file that is not loadable byte code (empty or cut short, as a
-- full /tmp leaves it) is removed and the source is loaded instead.
local fs = require "nixio.fs"
local cachefile = require "luci.cachefile"
local string, table, package, loadfile, loadstring =
	string, table, package, loadfile, loadstring

module "luci.ccache"

cachedir = "/tmp/luci-modulecache"

local function find_source(mod)
	local name = mod:gsub("%.", "/")
	for pattern in package.path:gmatch("[^;]+") do
		local path = pattern:gsub("%?", name)
		if fs.access(path) then
			return path
		end
	end
end

-- The cached byte code of a module, nil when there is none to trust.
local function cached(cache, source)
	local smtime = fs.stat(source, "mtime")
	local cmtime = fs.stat(cache, "mtime")
	if not (cmtime and smtime and cmtime > smtime) then
		return nil
	end
	local code = fs.readfile(cache)
	local fn = code and code:sub(1, 4) == "\27Lua" and loadstring(code)
	if not fn then
		fs.unlink(cache)
		return nil
	end
	return fn
end

local function loader(mod)
	local source = find_source(mod)
	if not source then
		return nil
	end
	local cache = cachedir .. "/" .. mod .. ".luac"
	local fn = cached(cache, source)
	if fn then
		return fn
	end
	local err
	fn, err = loadfile(source)
	if not fn then
		return err
	end
	if fs.stat(cachedir, "type") == "dir" or fs.mkdir(cachedir) then
		cachefile.install(cache, string.dump(fn))
	end
	return fn
end

function cache_ondemand()
	table.insert(package.loaders, 2, loader)
end
