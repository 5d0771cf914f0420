-- File system calls of the nixio library, as far as the web framework
-- uses them, on top of lua-posix.
local posix = require "posix"
local io, os, type, table, pairs, tonumber = io, os, type, table, pairs, tonumber

module "nixio.fs"

local kinds = {
	regular = "reg", directory = "dir", link = "lnk", character = "chr",
	block = "blk", fifo = "fifo", socket = "sock"
}

-- stat(path) -> table, or the one member named by field; nil when absent.
-- Links are not followed by lstat().
local function statinfo(st, field)
	if not st then
		return nil
	end
	local info = {
		type = kinds[st.type] or st.type,
		mtime = st.mtime, atime = st.atime, ctime = st.ctime,
		size = st.size, ino = st.ino, uid = st.uid, gid = st.gid,
		nlink = st.nlink, dev = st.dev,
		mode = st.mode
	}
	if field then
		return info[field]
	end
	return info
end

function stat(path, field)
	return statinfo(posix.stat(path), field)
end

function lstat(path, field)
	local st = posix.lstat and posix.lstat(path) or posix.stat(path)
	return statinfo(st, field)
end

function access(path, mode)
	return posix.access(path, mode) == 0 or nil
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

function writefile(path, data)
	local f = io.open(path, "wb")
	if not f then
		return nil
	end
	f:write(data)
	f:close()
	return true
end

function unlink(path)
	return os.remove(path) and true or nil
end

function rmdir(path)
	return posix.rmdir(path) == 0 or nil
end

function rename(src, dest)
	return os.rename(src, dest) and true or nil
end

function mkdir(path, mode)
	return posix.mkdir(path) == 0 or nil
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
	local entries = posix.dir(path)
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
	local found = posix.glob(pattern)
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
