-- System information, accounts and service scripts, as far as the pages
-- and themes need them.
local fs = require "nixio.fs"
local require = require

module "luci.sys"

init = {}
init.dir = "/etc/init.d/"
init.rcdir = "/etc/rc.d/"

-- A service is enabled when its start script has a start link in /etc/rc.d.
function init.enabled(name)
	if not name or name:find("/") or not fs.stat(init.dir .. name) then
		return false
	end
	local _, links = fs.glob(init.rcdir .. "S[0-9][0-9]" .. name)
	return links > 0
end

function hostname()
	local name = fs.readfile("/proc/sys/kernel/hostname") or ""
	return (name:gsub("%s+$", ""))
end

function uniqueid(bytes)
	local rand = fs.readfile("/dev/urandom", bytes)
	return rand and rand:gsub(".", function(c) return ("%02x"):format(c:byte()) end)
end

process = {}

-- Facts of the calling process: "uid", "gid" or "pid"; a table of all
-- three without a key.
function process.info(key)
	local unistd = require "posix.unistd"
	local info = { uid = unistd.getuid(), gid = unistd.getgid(), pid = unistd.getpid() }
	if key then
		return info[key]
	end
	return info
end

user = {}

-- The password hash of an account and the file it came from, from
-- /etc/shadow when /etc/passwd defers to it; nil for an unknown account.
-- An empty hash means the account has no password.
local function account_field(file, name)
	for line in (fs.readfile(file) or ""):gmatch("[^\n]+") do
		local user, hash = line:match("^([^:]*):([^:]*)")
		if user == name then
			return hash
		end
	end
	return nil
end

function user.getpasswd(name)
	local hash = account_field("/etc/passwd", name)
	if hash == "x" then
		local shadowed = account_field("/etc/shadow", name)
		if shadowed then
			return shadowed, "/etc/shadow"
		end
	end
	if hash then
		return hash, "/etc/passwd"
	end
	return nil
end
