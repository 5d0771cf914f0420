-- File system calls of the nixio library, as far as the web framework
-- uses them, on top of lua-posix.
local stat_mod = require "posix.sys.stat"
local unistd = require "posix.unistd"
local dirent = require "posix.dirent"
local globmod = require "posix.glob"
local io, os, type, table, pcall = io, os, type, table, pcall

module "nixio.fs"

local function file_type(mode)
	if stat_mod.S_ISREG(mode) ~= 0 then return "reg" end
	if stat_mod.S_ISDIR(mode) ~= 0 then return "dir" end
	if stat_mod.S_ISLNK(mode) ~= 0 then return "lnk" end
	if stat_mod.S_ISCHR(mode) ~= 0 then return "chr" end
	if stat_mod.S_ISBLK(mode) ~= 0 then return "blk" end
	if stat_mod.S_ISFIFO(mode) ~= 0 then return "fifo" end
	if stat_mod.S_ISSOCK(mode) ~= 0 then return "sock" end
	return "unknown"
end

-- stat(path) -> table, or the one member named by field; nil when absent.
-- Links are not followed by lstat().
local function statinfo(st, field)
	if not st then
		return nil
	end
	local info = {
		type = file_type(st.st_mode),
		mtime = st.st_mtime, atime = st.st_atime, ctime = st.st_ctime,
		size = st.st_size, ino = st.st_ino, uid = st.st_uid, gid = st.st_gid,
		nlink = st.st_nlink, dev = st.st_dev,
		modedec = st.st_mode % 4096
	}
	if field then
		return info[field]
	end
	return info
end

function stat(path, field)
	return statinfo(stat_mod.stat(path), field)
end

function lstat(path, field)
	local st = stat_mod.lstat(path)
	return statinfo(st, field)
end

function access(path, mode)
	return unistd.access(path, mode) == 0 or nil
end

function readfile(path, limit)
	local f = io.open(path, "rb")
	if not f then
		return nil
	end
	local data = f:read(limit or "*a")
	f:close()
	return data
end

-- true, or nil and the reason when the file cannot be opened, written or
-- closed (a full file system often shows only when the data is flushed).
function writefile(path, data)
	local f, err = io.open(path, "wb")
	if not f then
		return nil, err
	end
	local written, werr = f:write(data)
	local closed, cerr = f:close()
	if not written or not closed then
		return nil, werr or cerr
	end
	return true
end

function unlink(path)
	return os.remove(path) and true or nil
end

function rmdir(path)
	return unistd.rmdir(path) == 0 or nil
end

function rename(src, dest)
	local ok, err = os.rename(src, dest)
	return ok and true or nil, err
end

function mkdir(path, mode)
	return stat_mod.mkdir(path, mode or 511) == 0 or nil
end

function mkdirr(path)
	if stat(path, "type") == "dir" then
		return true
	end
	local parent = dirname(path)
	if parent ~= path and parent ~= "." and parent ~= "/" then
		mkdirr(parent)
	end
	return mkdir(path)
end

-- Removes a file or a whole directory tree.
function remover(path)
	local kind = lstat(path, "type")
	if kind == "dir" then
		for entry in dir(path) do
			remover(path .. "/" .. entry)
		end
		return rmdir(path)
	elseif kind then
		return unlink(path)
	end
	return nil
end

-- Iterates the entries of a directory without "." and "..".
function dir(path)
	local ok, entries = pcall(dirent.dir, path)
	if not ok then
		return nil
	end
	if not entries then
		return nil
	end
	table.sort(entries)
	local i = 0
	return function()
		repeat
			i = i + 1
		until entries[i] ~= "." and entries[i] ~= ".."
		return entries[i]
	end
end

-- Iterates the paths matching a shell pattern, in name order.
function glob(pattern)
	local found = globmod.glob(pattern)
	if type(found) ~= "table" then
		found = {}
	end
	table.sort(found)
	local i = 0
	return function()
		i = i + 1
		return found[i]
	end, #found
end

function basename(path)
	return (path:gsub("/+$", ""):match("([^/]*)$"))
end

function dirname(path)
	local d = path:gsub("/+$", ""):match("^(.*)/[^/]*$")
	if d == nil then return "." end
	if d == "" then return "/" end
	return d
end
