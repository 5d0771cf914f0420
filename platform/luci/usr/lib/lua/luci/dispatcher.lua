-- Request dispatching: the menu tree (controller modules and menu
-- description files), login and session, the theme frame and the page
-- targets (alias, firstchild, call, template, cbi, view).
local fs = require "nixio.fs"
local util = require "luci.util"
local http = require "luci.http"
local i18n = require "luci.i18n"
local jsonc = require "luci.jsonc"
local tpl = require "luci.template"
local string, table, type, pairs, ipairs, tostring, tonumber, setmetatable,
      setfenv, getfenv, loadstring, loadfile, require, pcall, xpcall, error,
      unpack, select, os, io, rawget, next, debug, math, package, _G =
      string, table, type, pairs, ipairs, tostring, tonumber, setmetatable,
      setfenv, getfenv, loadstring, loadfile, require, pcall, xpcall, error,
      unpack, select, os, io, rawget, next, debug, math, package, _G

module "luci.dispatcher"

-- Set by the CGI entry; nil disables the caches.
indexcache = nil
menudir = "/usr/share/luci/menu.d"

context = setmetatable({}, { __index = function(t, k)
	if k == "request" or k == "requestpath" then
		return t.path
	end
end })

local index = nil

function _(text)
	return text
end

-- URL of a path below the script, e.g. build_url("admin", "services").
function build_url(...)
	local path = { ... }
	local url = { http.getenv("SCRIPT_NAME") or "/cgi-bin/luci" }
	for _, p in ipairs(path) do
		if type(p) == "table" then
			for _, q in ipairs(p) do
				url[#url+1] = "/" .. tostring(q)
			end
		elseif tostring(p):match("^[a-zA-Z0-9_%-%.%%/,;]+$") then
			url[#url+1] = "/" .. tostring(p)
		end
	end
	if #path == 0 then
		url[#url+1] = "/"
	end
	return table.concat(url, "")
end

function error404(message)
	http.status(404, "Not Found")
	message = message or "Not Found"
	local ok = pcall(tpl.render, "error404", { message = message })
	if not ok then
		http.prepare_content("text/plain")
		http.write(message)
	end
	return false
end

function error500(message)
	http.status(500, "Internal Server Error")
	http.prepare_content("text/plain")
	http.write(tostring(message))
	return false
end

-- Menu tree ------------------------------------------------------------

-- Where the controller modules live (luci.controller.*).
controllerdir = nil

local function controller_dir()
	return (controllerdir or (util.libpath() .. "/luci/controller")) .. "/"
end

-- Finds every controller module below luci/controller.
local function find_controllers()
	local base = controller_dir()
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
	walk(base:sub(1, -2), "")
	return found
end

-- The index: controller module name -> its index function. Cached as byte
-- code in the index cache file while no controller file is newer.
function createindex()
	local controllers = find_controllers()
	if indexcache then
		local cachedate = fs.stat(indexcache, "mtime")
		if cachedate then
			local realdate = 0
			for _, c in ipairs(controllers) do
				local m = fs.stat(c.path, "mtime") or 0
				if m > realdate then realdate = m end
			end
			if cachedate > realdate then
				local f = loadfile(indexcache)
				local ok, data = pcall(function() return f and f() end)
				if ok and type(data) == "table" then
					index = {}
					for mod, code in pairs(data) do
						index[mod] = loadstring(code)
					end
					return index
				end
			end
		end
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
		local out = {}
		for mod, code in util.kspairs(dump) do
			out[#out+1] = "[" .. string.format("%q", mod) .. "]=" .. string.format("%q", code)
		end
		local tmp = indexcache .. ".tmp" .. tostring(os.time())
		if fs.writefile(tmp, "return {" .. table.concat(out, ",") .. "}") then
			fs.rename(tmp, indexcache)
		end
	end
	return index
end

local function new_node()
	return { nodes = {}, inreq = true, satisfied = true }
end

-- Runs every controller's index() with entry(), node() ... in scope.
function createtree()
	if not index then
		createindex()
	end
	local tree = new_node()
	context.tree = tree
	context.treecache = setmetatable({}, { __mode = "v" })
	local modules = util.keys(index)
	table.sort(modules)
	for _, mod in ipairs(modules) do
		local fn = index[mod]
		local scope = setmetatable({ _NAME = mod }, { __index = _M })
		setfenv(fn, scope)
		context.indexing = mod
		local ok, err = pcall(fn)
		context.indexing = nil
		if not ok then
			io.stderr:write("luci: index of " .. mod .. " failed: " .. tostring(err) .. "\n")
		end
	end
	return tree
end

local function caller_module()
	-- the controller whose index() is running
	return context.indexing
end

function node(...)
	local c = context.tree
	for _, name in ipairs({ ... }) do
		for part in tostring(name):gmatch("[^/]+") do
			c.nodes[part] = c.nodes[part] or new_node()
			c = c.nodes[part]
		end
	end
	c.module = c.module or caller_module()
	return c
end

function entry(path, target, title, order)
	local c = node(unpack(path))
	c.target = target
	c.title = title
	c.order = order
	c.module = caller_module() or c.module
	return c
end

function get(...)
	return node(...)
end

function lookup(...)
	local c = context.tree
	for _, name in ipairs({ ... }) do
		for part in tostring(name):gmatch("[^/]+") do
			c = c and c.nodes[part]
		end
	end
	return c
end

-- Menu description files ------------------------------------------------

local function fingerprint()
	local parts = {}
	for path in fs.glob(menudir .. "/*.json") do
		local st = fs.stat(path)
		if st then
			parts[#parts+1] = ("%d:%d:%d"):format(st.ino or 0, st.mtime or 0, st.size or 0)
		end
	end
	-- a short stable hash of the files' identities
	local h = 5381
	for _, p in ipairs(parts) do
		for i = 1, #p do
			h = (h * 33 + p:byte(i)) % 4294967296
		end
	end
	return ("%08x%04x"):format(h, #parts)
end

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

local function check_uci_depends_options(conf, s, opts)
	if type(opts) == "string" then
		return (s[".type"] == opts)
	elseif opts == true then
		for option, value in pairs(s) do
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

-- "uci": { package: { section: options or true } }; a section name
-- "@type" stands for the first section of that type.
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
				if not check_uci_depends_options(config, s, opts) then return false end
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

-- The tree of the menu description files with their conditions
-- evaluated; cached beside the index cache under a fingerprint of the
-- files, so the conditions stay as evaluated until the cache is removed.
function createtree_json()
	local cachefile = indexcache and (indexcache .. "." .. fingerprint() .. ".json")
	if cachefile then
		local cached = jsonc.parse(fs.readfile(cachefile) or "")
		if type(cached) == "table" then
			return cached
		end
	end
	local tree = {}
	for file in fs.glob(menudir .. "/*.json") do
		local data = jsonc.parse(fs.readfile(file) or "")
		if type(data) == "table" then
			for path, def in util.kspairs(data) do
				if type(def) == "table" then
					local n = tree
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
	if cachefile then
		local tmp = cachefile .. ".tmp" .. tostring(os.time())
		if fs.writefile(tmp, jsonc.stringify(tree)) then
			fs.rename(tmp, cachefile)
		end
	end
	return tree
end

-- Lays the menu file nodes into the controller tree.
local function merge_json(node, jnode)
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
		node.nodes[name] = node.nodes[name] or new_node()
		merge_json(node.nodes[name], child)
	end
end

function menu_tree()
	local tree = context.tree or createtree()
	if not context.json_merged then
		merge_json(tree, createtree_json())
		context.json_merged = true
	end
	return tree
end

-- The menu description the themes draw: title, order, satisfied and
-- children of every node.
function menu_json()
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
	return conv(menu_tree())
end

-- Puts menu entries ({ name = ..., node = ... }) in menu order: by the
-- node's "order" (1000 when unset), then by name. The theme's menu uses
-- it too, so pages and menu agree on the order.
function sort_menu_entries(list)
	table.sort(list, function(a, b)
		local oa, ob = a.node.order or 1000, b.node.order or 1000
		if oa ~= ob then return oa < ob end
		return a.name < b.name
	end)
	return list
end

local function sorted_children(node)
	local list = {}
	for name, child in pairs(node.nodes or {}) do
		if child.satisfied ~= false then
			list[#list+1] = { name = name, node = child }
		end
	end
	return sort_menu_entries(list)
end

function node_children(node)
	return sorted_children(node)
end

-- Targets ---------------------------------------------------------------

function alias(...)
	local path = { ... }
	return { type = "alias", path = path }
end

function rewrite(n, ...)
	return { type = "rewrite", strip = n, path = { ... } }
end

function firstchild()
	return { type = "firstchild" }
end

function call(name, ...)
	return { type = "call", name = name, argv = { ... } }
end

function post(name, ...)
	return { type = "call", name = name, argv = { ... }, post = true }
end

function template(name)
	return { type = "template", view = name }
end

function view(name)
	return { type = "view", view = name }
end

function cbi(model, config)
	return { type = "cbi", model = model, config = config or {},
		post = { ["cbi.submit"] = true } }
end

function arcombine(trg1, trg2)
	return { type = "arcombine", targets = { trg1, trg2 } }
end

-- Sessions --------------------------------------------------------------

local function session_retrieve(sid)
	if type(sid) ~= "string" or not sid:match("^%x+$") then
		return nil
	end
	local sdat = util.ubus("session", "get", { ubus_rpc_session = sid })
	if type(sdat) == "table" and type(sdat.values) == "table" and
	   type(sdat.values.token) == "string" then
		return sid, sdat.values
	end
	return nil
end

local function session_setup(user, pass)
	local cfg = require "luci.config"
	local timeout = tonumber(cfg.sauth and cfg.sauth.sessiontime) or 3600
	local login = util.ubus("session", "login",
		{ username = user, password = pass, timeout = timeout })
	if type(login) == "table" and type(login.ubus_rpc_session) == "string" then
		util.ubus("session", "set", { ubus_rpc_session = login.ubus_rpc_session,
			values = { token = require("luci.sys").uniqueid(16), username = user } })
		os.execute("logger -t luci " .. util.shellquote("accepted login for " .. user))
		return session_retrieve(login.ubus_rpc_session)
	end
	os.execute("logger -t luci " .. util.shellquote("failed login for " .. tostring(user)))
	return nil
end

local function cookie_path()
	return (http.getenv("SCRIPT_NAME") or "/cgi-bin/luci") .. "/"
end

-- The theme ---------------------------------------------------------------

local function setup_theme()
	local cfg = require "luci.config"
	local main = cfg.main or {}
	local media = main.mediaurlbase or "/luci-static/bootstrap"
	local function loads(m)
		return pcall(tpl.Template, "themes/" .. fs.basename(m) .. "/header")
	end
	if not loads(media) then
		media = nil
		for name, theme in util.kspairs(cfg.themes or {}) do
			if name:sub(1, 1) ~= "." and type(theme) == "string" and loads(theme) then
				media = theme
				break
			end
		end
		if not media then
			media = "/luci-static/bootstrap"
		end
	end
	return media, main.resourcebase or "/luci-static/resources"
end

function set_viewns()
	local media, resource = setup_theme()
	local viewns = setmetatable({}, { __index = function(t, key)
		if key == "controller" then
			return build_url()
		elseif key == "REQUEST_URI" then
			return build_url(unpack(context.requestpath or {}))
		elseif key == "token" then
			return context.authtoken
		end
		return rawget(t, key) or _G[key]
	end })
	tpl.context.viewns = viewns
	viewns.write = http.write
	viewns.include = function(name) tpl.Template(name):render(getfenv(2)) end
	viewns.translate = i18n.translate
	viewns.translatef = i18n.translatef
	viewns.export = function(k, v) if rawget(viewns, k) == nil then viewns[k] = v end end
	viewns.striptags = util.striptags
	viewns.pcdata = util.pcdata
	viewns.media = media
	viewns.theme = fs.basename(media)
	viewns.resource = resource
	viewns.url = build_url
	viewns.http = http
	viewns.luci = _G.luci
	viewns.ifattr = function(cond, key, val)
		if cond then
			return ' ' .. key .. '="' .. util.pcdata(tostring(val or cond)) .. '"'
		end
		return ''
	end
	viewns.attr = function(key, val)
		if val == nil then return "" end
		if type(val) == "table" then val = util.serialize_json(val) end
		return ' ' .. key .. '="' .. util.pcdata(tostring(val)) .. '"'
	end
end

-- Dispatching -------------------------------------------------------------

-- Whether a node asks for a login: true, false, or nil when it leaves it
-- to the nodes above it.
local function node_auth(c)
	if c.sysauth == false then
		return false
	elseif c.sysauth then
		return true
	elseif type(c.auth) == "table" then
		return c.auth.login == true
	end
	return nil
end

local function is_firstchild(t)
	return type(t) == "table" and (t.type == "firstchild" or
		(t.type == "json" and type(t.action) == "table" and t.action.type == "firstchild"))
end

-- The path of the first page below a node, in menu order: groups without
-- any page are passed over.
local function first_page(n, path)
	for _, k in ipairs(sorted_children(n)) do
		-- entries without a title are not menu pages
		if k.node.title then
			local sub = { unpack(path) }
			sub[#sub+1] = k.name
			local t = k.node.target
			if t and not is_firstchild(t) then
				return sub
			end
			local found = first_page(k.node, sub)
			if found then
				return found
			end
		end
	end
	return nil
end

local function run_target(c, target, args)
	local t = target
	if type(t) == "function" then
		return t(unpack(args))
	end
	if type(t) ~= "table" then
		return error404("No page is registered at this address.")
	end
	if t.type == "json" then
		local a = t.action or {}
		if a.type == "firstchild" then
			t = firstchild()
		elseif a.type == "alias" then
			t = alias(unpack(util.split(a.path or "", "/")))
		elseif a.type == "template" then
			t = template(a.path)
		elseif a.type == "view" then
			t = view(a.path)
		elseif a.type == "cbi" then
			t = cbi(a.path, a)
		elseif a.type == "function" or a.type == "call" then
			t = { type = "call", module = a.module, name = a["function"], argv = {} }
		else
			return error404("No page is registered at this address.")
		end
	end
	if t.type == "alias" then
		local path = {}
		for _, p in ipairs(t.path) do
			for part in tostring(p):gmatch("[^/]+") do path[#path+1] = part end
		end
		for _, a in ipairs(args) do path[#path+1] = a end
		return dispatch(path)
	elseif t.type == "firstchild" then
		local path = first_page(c, { unpack(context.path) })
		if not path then
			return error404("No page is registered at this address.")
		end
		return dispatch(path)
	elseif t.type == "call" then
		local mod = t.module or c.module
		local ok, m = pcall(require, mod)
		local fn = ok and type(m) == "table" and m[t.name]
		if type(fn) ~= "function" then
			return error500("Failed to execute call dispatcher target for entry '/" ..
				table.concat(context.path, "/") .. "'.")
		end
		local argv = { unpack(t.argv or {}) }
		for _, a in ipairs(args) do argv[#argv+1] = a end
		return fn(unpack(argv))
	elseif t.type == "template" then
		tpl.render(t.view, {})
		return true
	elseif t.type == "view" then
		tpl.render("view", { view = t.view })
		return true
	elseif t.type == "cbi" then
		return _cbi(t, args)
	elseif t.type == "arcombine" then
		return run_target(c, t.targets[(#args > 0) and 2 or 1], args)
	end
	return error404("No page is registered at this address.")
end

-- Form pages: parse every map of the model, then draw them between the
-- theme's header and footer.
function _cbi(t, args)
	local cbimod = require "luci.cbi"
	local config = t.config or {}
	local maps = cbimod.load(t.model, unpack(args))
	local state
	for _, res in ipairs(maps) do
		res.flow = config.flow or res.flow or {}
		local cstate = res:parse()
		if cstate and (not state or cstate < state) then
			state = cstate
		end
	end
	local resp = http.context.response
	if resp and resp.closed then
		return true
	end
	-- after Save & Apply the form returns to the page it belongs to
	for _, res in ipairs(maps) do
		if res.applied and res.redirect and (state or 0) > 0 then
			http.redirect(res.redirect)
			return true
		end
	end
	tpl.render("cbi/header", { state = state })
	for i, res in ipairs(maps) do
		res:render({ firstmap = (i == 1) })
	end
	tpl.render("cbi/footer", {
		flow = config.flow or maps[1].flow or {},
		pageaction = (#maps > 0) and maps[1].pageaction ~= false,
		redirect = maps[1] and maps[1].redirect,
		state = state,
		autoapply = config.autoapply
	})
	return true
end

local function test_post_security(target)
	if type(target) ~= "table" or type(target.post) ~= "table" then
		return true
	end
	if http.getenv("REQUEST_METHOD") ~= "POST" then
		return true
	end
	local needed = false
	for k in pairs(target.post) do
		if http.formvalue(k) ~= nil then needed = true end
	end
	if not needed then
		return true
	end
	if http.formvalue("token") ~= context.authtoken then
		http.status(403, "Forbidden")
		http.prepare_content("text/plain")
		http.write("Invalid token")
		return false
	end
	return true
end

-- Dispatches one path (a list of components).
function dispatch(request)
	context.path = request
	local tree = menu_tree()
	local c = tree
	local args = {}
	local track = {}
	local auth_needed = node_auth(c) or false
	local depth = 0
	for i, s in ipairs(request) do
		local n = c.nodes and c.nodes[s]
		if not n then
			if c.leaf then
				break
			end
			c = nil
			break
		end
		c = n
		depth = i
		if c.satisfied == false then
			c = nil
			break
		end
		local a = node_auth(c)
		if a ~= nil then
			auth_needed = a
		end
		if c.leaf then
			break
		end
	end
	if c and c.leaf then
		for j = depth + 1, #request do
			args[#args+1] = request[j]
		end
	end
	context.args = args
	context.requestargs = args

	-- login
	if auth_needed and not context.authsession then
		local sid, sdat = session_retrieve(http.getcookie("sysauth"))
		if not sid then
			local user = http.formvalue("luci_username")
			local pass = http.formvalue("luci_password")
			if user and pass then
				sid, sdat = session_setup(user, pass)
			end
			if not sid then
				context.path = {}
				http.status(403, "Forbidden")
				tpl.render("sysauth", { duser = "root", fuser = user })
				return false
			end
			http.cookie(("sysauth=%s; path=%s; HttpOnly%s"):format(sid, cookie_path(),
				http.getenv("HTTPS") == "on" and "; secure" or ""))
			http.redirect(build_url(unpack(request)))
			return true
		end
		context.authsession = sid
		context.authtoken = sdat.token
		context.authuser = sdat.username
		require("luci.model.uci").set_session_id(sid)
	end

	if not c or (not c.target and not (c.nodes and next(c.nodes))) then
		return error404("No page is registered at this address.")
	end
	context.dispatched = c
	context.node = c
	local target = c.target or firstchild()
	if not test_post_security(target) then
		return false
	end
	return run_target(c, target, args)
end

function httpdispatch()
	local pathinfo = http.getenv("PATH_INFO") or ""
	local request = {}
	for part in pathinfo:gmatch("[^/]+") do
		request[#request+1] = http.urldecode(part)
	end
	context.requestpath = request
	context.request = request
	set_viewns()
	local ok, err = xpcall(function() return dispatch(request) end, debug.traceback)
	if not ok then
		io.stderr:write("luci: " .. tostring(err) .. "\n")
		http.context.response = nil
		error500(err)
	end
end
