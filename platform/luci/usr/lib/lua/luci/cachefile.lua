-- Cache files of the framework (compiled modules, the controllers' index,
-- the menu tree) live in /tmp, which may be full. A cache file is
-- installed whole or not at all: it is written under a name of this
-- process, checked, and only then renamed into place; a failed write is
-- reported on standard error (the web server's log) and leaves nothing
-- behind, so the next request simply builds it again.
local fs = require "nixio.fs"
local unistd = require "posix.unistd"

local M = {}

-- true, or nil and the reason.
function M.install(path, data)
	local tmp = ("%s.tmp%d"):format(path, unistd.getpid())
	local ok, err = fs.writefile(tmp, data)
	if ok then
		ok, err = fs.rename(tmp, path)
	end
	if not ok then
		fs.unlink(tmp)
		io.stderr:write(("luci: cannot write the cache file %s: %s\n"):format(path, tostring(err)))
		return nil, err
	end
	return true
end

return M
