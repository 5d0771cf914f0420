-- Menu description files (menu.d/*.json): entries by path with title,
-- order, action and "depends" conditions on files and UCI sections. The
-- conditions are evaluated once and cached with the tree beside the index
-- cache, under a fingerprint of the files, so they stay as evaluated until
-- the cache is removed.
local fs = require "nixio.fs"
local util = require "luci.util"
local jsonc = require "luci.jsonc"
local cachefile = require "luci.cachefile"
local tree = require "luci.dispatcher.tree"

local M = {}

-- A short stable hash of the identities (inode, mtime, size) of the
-- menu files.
local function fingerprint(menudir)
	local parts = {}
	for path in fs.glob(menudir .. "/*.json") do
		local st = fs.stat(path)
		if st then
			parts[#parts+1] = ("%d:%d:%d"):format(st.ino or 0, st.mtime or 0, st.size or 0)
		end
	end
	local h = 5381
	for _, p in ipairs(parts) do
		for i = 1, #p do
			h = (h * 33 + p:byte(i)) % 4294967296
		end
	end
	return ("%08x%04x"):format(h, #parts)
end

-- "fs": { path: "file" | "directory" | "executable" | "absent" }
local function check_fs_depends(conds)
	for path, kind in pairs(conds) do
		local st = fs.stat(path, "type")
		if kind == "directory" then
			if st ~= "dir" then return false end
		elseif kind == "file" then
			if st ~= "reg" then return false end
		elseif kind == "executable" then
			if st ~= "reg" or not fs.access(path, "x") then return false end
		elseif kind == "absent" then
			if st then return false end
		end
	end
	return true
end

-- opts: a section type the section must have, true for a section with any
-- option, or { option: value or true (set) }; a list option holds when
-- one of its entries is the value.
local function check_uci_depends_options(s, opts)
	if type(opts) == "string" then
		return (s[".type"] == opts)
	elseif opts == true then
		for option in pairs(s) do
			if option:sub(1, 1) ~= "." then return true end
		end
	elseif type(opts) == "table" then
		for option, value in pairs(opts) do
			local sval = s[option]
			if type(sval) == "table" then
				local found = false
				for _, v in ipairs(sval) do
					if v == value then found = true break end
				end
				if not found then return false end
			elseif value == true then
				if sval == nil then return false end
			elseif sval ~= value then
				return false
			end
		end
	end
	return true
end

-- "uci": { package: { section: options } } or { package: true }; a
-- section name "@type" stands for the first section of that type.
local function check_uci_depends(conds)
	local cursor = require("uci").cursor(require("luci.model.uci").confdir)
	for config, sections in pairs(conds) do
		if type(sections) == "table" then
			for section, opts in pairs(sections) do
				local s
				local stype = section:match("^@([%w_%-]+)$")
				if stype then
					cursor:foreach(config, stype, function(found)
						s = found
						return false
					end)
				else
					s = cursor:get_all(config, section)
				end
				if type(s) ~= "table" then return false end
				if not check_uci_depends_options(s, opts) then return false end
			end
		elseif sections == true then
			if not cursor:get_all(config) then return false end
		end
	end
	return true
end

local function check_depends(conds)
	if type(conds.fs) == "table" and not check_fs_depends(conds.fs) then
		return false
	end
	if type(conds.uci) == "table" and not check_uci_depends(conds.uci) then
		return false
	end
	return true
end

-- The tree of the menu files in menudir ({ children = { name = node } }
-- with each node's members and `satisfied`), from the cache beside
-- indexcache when there is one.
function M.createtree_json(menudir, indexcache)
	local cache = indexcache and (indexcache .. "." .. fingerprint(menudir) .. ".json")
	if cache then
		local cached = jsonc.parse(fs.readfile(cache) or "")
		if type(cached) == "table" then
			return cached
		end
	end
	local json_tree = {}
	for file in fs.glob(menudir .. "/*.json") do
		local data = jsonc.parse(fs.readfile(file) or "")
		if type(data) == "table" then
			for path, def in util.kspairs(data) do
				if type(def) == "table" then
					local n = json_tree
					for s in path:gmatch("[^/]+") do
						n.children = n.children or {}
						n.children[s] = n.children[s] or {}
						n = n.children[s]
					end
					for k, v in pairs(def) do
						if k ~= "children" and k ~= "depends" then
							n[k] = v
						end
					end
					if type(def.depends) == "table" then
						n.satisfied = check_depends(def.depends)
					elseif n.satisfied == nil then
						n.satisfied = true
					end
				end
			end
		end
	end
	if cache then
		cachefile.install(cache, jsonc.stringify(json_tree))
	end
	return json_tree
end

-- Lays the menu file nodes into the controller tree.
function M.merge(node, jnode)
	for k, v in pairs(jnode) do
		if k ~= "children" then
			if k == "satisfied" then
				node.satisfied = (node.satisfied ~= false) and (v ~= false)
			elseif node[k] == nil or k == "action" or k == "title" or k == "order" then
				node[k] = v
			end
		end
	end
	if jnode.action and not node.target then
		node.target = { type = "json", action = jnode.action }
	end
	for name, child in pairs(jnode.children or {}) do
		node.nodes[name] = node.nodes[name] or tree.new_node()
		M.merge(node.nodes[name], child)
	end
end

-- The menu description the themes draw: title, order, satisfied and
-- children of every node below `root`.
function M.menu_json(root)
	local function conv(node)
		local out = { title = node.title, order = node.order,
			satisfied = node.satisfied ~= false }
		if node.hidden then out.hidden = true end
		local children
		for name, child in pairs(node.nodes or {}) do
			if child.hidden ~= true then
				children = children or {}
				children[name] = conv(child)
			end
		end
		if children then out.children = children end
		return out
	end
	return conv(root)
end

-- Puts menu entries ({ name = ..., node = ... }) in menu order: by the
-- node's "order" (1000 when unset), then by name. The theme's menu uses
-- it too, so pages and menu agree on the order.
function M.sort_menu_entries(list)
	table.sort(list, function(a, b)
		local oa, ob = a.node.order or 1000, b.node.order or 1000
		if oa ~= ob then return oa < ob end
		return a.name < b.name
	end)
	return list
end

-- The children of a tree node whose conditions hold, in menu order.
function M.sorted_children(node)
	local list = {}
	for name, child in pairs(node.nodes or {}) do
		if child.satisfied ~= false then
			list[#list+1] = { name = name, node = child }
		end
	end
	return M.sort_menu_entries(list)
end

return M
