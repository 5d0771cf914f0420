-- Request dispatching: finds the node of the requested path in the menu
-- tree, asks for a login where the node needs one, and runs its target
-- between the theme's header and footer.
--
-- The parts: luci.dispatcher.tree (controllers and the index cache),
-- luci.dispatcher.menufile (menu files, their conditions and cache),
-- luci.dispatcher.session (logins), luci.dispatcher.theme (the theme and
-- the template names), luci.dispatcher.targets (what a node does). Pages,
-- controllers and themes use them through this module.
local http = require "luci.http"
local uci_model = require "luci.model.uci"
local context_table = require "luci.dispatcher.context"
local url = require "luci.dispatcher.url"
local errorpage = require "luci.dispatcher.errorpage"
local tree = require "luci.dispatcher.tree"
local menufile = require "luci.dispatcher.menufile"
local session = require "luci.dispatcher.session"
local theme = require "luci.dispatcher.theme"
local targets = require "luci.dispatcher.targets"
local tpl = require "luci.template"
local type, ipairs, next, xpcall, unpack, debug =
	type, ipairs, next, xpcall, unpack, debug

module "luci.dispatcher"

-- Set by the CGI entry; nil disables the caches.
indexcache = nil
menudir = "/usr/share/luci/menu.d"
-- Where the controller modules (luci.controller.*) live; nil for
-- luci/controller below the Lua library directory.
controllerdir = nil

context = context_table

build_url = url.build_url
error404 = errorpage.error404
error500 = errorpage.error500

-- What controllers' index() calls.
node = tree.node
entry = tree.entry
lookup = tree.lookup
alias = targets.alias
firstchild = targets.firstchild
call = targets.call
post = targets.post
template = targets.template
view = targets.view
cbi = targets.cbi
arcombine = targets.arcombine

-- Marks a text for translation where it is shown.
function _(text)
	return text
end

sort_menu_entries = menufile.sort_menu_entries
set_viewns = theme.set_viewns

-- The tree of the controllers with the menu files laid in, made once per
-- request.
function menu_tree()
	local t = context.tree or tree.createtree(_M, indexcache, controllerdir)
	if not context.json_merged then
		menufile.merge(t, menufile.createtree_json(menudir, indexcache))
		context.json_merged = true
	end
	return t
end

-- The menu description the themes draw.
function menu_json()
	return menufile.menu_json(menu_tree())
end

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

-- Pages behind the login are never kept by the browser, so that Back after
-- Logout asks the router again instead of showing a page of the session.
local function no_store()
	http.header("Cache-Control", "no-cache, no-store, must-revalidate")
	http.header("Pragma", "no-cache")
	http.header("Expires", "0")
end

-- Dispatches one path (a list of components).
function dispatch(request)
	context.path = request
	local c = menu_tree()
	local args = {}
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

	if auth_needed then
		no_store()
	end

	-- login
	if auth_needed and not context.authsession then
		local sid, sdat = session.retrieve(http.getcookie("sysauth"))
		if not sid then
			local user = http.formvalue("luci_username")
			local pass = http.formvalue("luci_password")
			if user and pass then
				sid = session.setup(user, pass)
			end
			if not sid then
				context.path = {}
				http.status(403, "Forbidden")
				tpl.render("sysauth", { duser = "root", fuser = user })
				return false
			end
			http.cookie(session.cookie(sid))
			http.redirect(build_url(unpack(request)))
			return true
		end
		context.authsession = sid
		context.authtoken = sdat.token
		context.authuser = sdat.username
		uci_model.set_session_id(sid)
	end

	if not c or (not c.target and not (c.nodes and next(c.nodes))) then
		return error404("No page is registered at this address.")
	end
	context.dispatched = c
	context.node = c
	return targets.run(c, c.target or firstchild(), args, dispatch)
end

-- Serves the request that luci.http.context holds.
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
		error500(err)
	end
end
