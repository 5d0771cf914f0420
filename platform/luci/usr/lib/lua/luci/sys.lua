-- System information and service scripts, as far as the pages need it.
local fs = require "nixio.fs"
local os, tostring = os, tostring

module "luci.sys"

init = {}
init.dir = "/etc/init.d/"
init.rcdir = "/etc/rc.d/"

-- A service is enabled when its start script has a start link in /etc/rc.d.
function init.enabled(name)
	if not name or name:find("/") or not fs.stat(init.dir .. name) then
		return false
	end
	for link in fs.glob(init.rcdir .. "S[0-9][0-9]" .. name) do
		return true
	end
	return false
end

function hostname()
	local name = fs.readfile("/proc/sys/kernel/hostname") or ""
	return (name:gsub("%s+$", ""))
end

function uniqueid(bytes)
	local rand = fs.readfile("/dev/urandom", bytes)
	return rand and rand:gsub(".", function(c) return ("%02x"):format(c:byte()) end)
end
