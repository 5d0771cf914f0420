-- Module cache: compiled framework modules are kept as byte code in
-- /tmp/luci-modulecache and used while they are newer than their source.
local fs = require "nixio.fs"
local string, table, package, loadfile, loadstring, type, pairs, ipairs, os =
      string, table, package, loadfile, loadstring, type, pairs, ipairs, os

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

local function loader(mod)
	local source = find_source(mod)
	if not source then
		return nil
	end
	local cachefile = cachedir .. "/" .. mod .. ".luac"
	local smtime = fs.stat(source, "mtime")
	local cmtime = fs.stat(cachefile, "mtime")
	if cmtime and smtime and cmtime > smtime then
		local code = fs.readfile(cachefile)
		local fn = code and loadstring(code, "=" .. source)
		if fn then
			return fn
		end
	end
	local fn, err = loadfile(source)
	if not fn then
		return err
	end
	if fs.stat(cachedir, "type") == "dir" or fs.mkdir(cachedir) then
		local tmp = cachefile .. ".tmp" .. os.time()
		if fs.writefile(tmp, string.dump(fn)) then
			fs.rename(tmp, cachefile)
		end
	end
	return fn
end

function cache_ondemand()
	table.insert(package.loaders, 2, loader)
end
