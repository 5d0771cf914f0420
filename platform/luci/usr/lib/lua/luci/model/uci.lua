-- The UCI cursor of the web pages. Changes are staged in the logged-in
-- user's session: the delta directory /var/run/rpcd/uci-SESSIONID, which the
-- RPC server's uci object uses for the same session, so both see one set of
-- pending changes.
local uci = require "uci"
local fs = require "nixio.fs"
local type, pairs, ipairs, tonumber, os, setmetatable =
	type, pairs, ipairs, tonumber, os, setmetatable

module "luci.model.uci"

confdir = "/etc/config"
savedir_base = "/var/run/rpcd/uci-"
-- run after a commit so that services with reload triggers reload
reload_command = "/sbin/reload_config >/dev/null 2>&1"

local session_id = nil

function set_session_id(id)
	if type(id) == "string" and id:match("^[%w]+$") then
		session_id = id
		return true
	end
	session_id = nil
	return false
end

function get_session_id()
	return session_id
end

local Cursor = {}
Cursor.__index = function(self, key)
	local own = Cursor[key]
	if own ~= nil then
		return own
	end
	-- anything else goes straight to the store's own cursor
	local inner = self._c
	local fn = inner[key]
	if type(fn) == "function" then
		return function(me, ...) return fn(inner, ...) end
	end
	return fn
end

function cursor()
	local savedir
	if session_id then
		savedir = savedir_base .. session_id
		if not fs.stat(savedir, "type") then
			fs.mkdirr(savedir)
		end
	end
	local c = savedir and uci.cursor(confdir, savedir) or uci.cursor(confdir)
	return setmetatable({ _c = c, savedir = savedir }, Cursor)
end

function Cursor.get_savedir(self)
	return self.savedir
end

function Cursor.get_first(self, config, stype, option, default)
	local rv = default
	self._c:foreach(config, stype, function(s)
		local val = not option and s[".name"] or s[option]
		if type(default) == "number" then
			val = tonumber(val)
		elseif type(default) == "boolean" then
			val = (val == "1" or val == "true" or val == "yes" or val == "on")
		end
		if val ~= nil then
			rv = val
			return false
		end
	end)
	return rv
end

function Cursor.get_bool(self, ...)
	local val = self._c:get(...)
	return (val == "1" or val == "true" or val == "yes" or val == "on")
end

function Cursor.get_list(self, config, section, option)
	local val = self._c:get(config, section, option)
	if type(val) == "table" then
		return val
	elseif val == nil then
		return {}
	end
	return { val }
end

function Cursor.set_list(self, config, section, option, value)
	if section == nil or option == nil then
		return false
	end
	if value == nil or (type(value) == "table" and #value == 0) then
		return self._c:delete(config, section, option)
	end
	if type(value) ~= "table" then
		value = { value }
	end
	return self._c:set(config, section, option, value)
end

-- Sets several options of one section at once.
function Cursor.tset(self, config, section, values)
	local stat = true
	for k, v in pairs(values) do
		if k:sub(1, 1) ~= "." then
			stat = stat and self._c:set(config, section, k, v)
		end
	end
	return stat
end

function Cursor.section(self, config, stype, name, values)
	local stat
	if name then
		stat = self._c:set(config, name, stype)
	else
		name = self._c:add(config, stype)
		stat = name and true
	end
	if stat and values then
		stat = self:tset(config, name, values)
	end
	return stat and name
end

-- Packages with staged changes in this cursor's delta directory.
function Cursor.staged_packages(self)
	local pkgs = {}
	if self.savedir then
		for name in fs.dir(self.savedir) or function() end do
			if name:sub(1, 1) ~= "." and fs.stat(confdir .. "/" .. name, "type") == "reg" then
				pkgs[#pkgs+1] = name
			end
		end
	end
	return pkgs
end

-- Commits every staged package of the session and lets the services with
-- reload triggers on them reload.
function Cursor.apply(self)
	for _, pkg in ipairs(self:staged_packages()) do
		self._c:load(pkg)
		self._c:commit(pkg)
	end
	os.execute(reload_command)
	return true
end
