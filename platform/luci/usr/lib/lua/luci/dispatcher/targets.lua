-- Page targets: what a node does when it is requested. Controllers make
-- them with alias(), firstchild(), call(), post(), template(), view(),
-- cbi() and arcombine(); a menu file's "action" becomes a target of type
-- "json" that run() turns into one of these.
local util = require "luci.util"
local http = require "luci.http"
local tpl = require "luci.template"
local context = require "luci.dispatcher.context"
local menufile = require "luci.dispatcher.menufile"
local errorpage = require "luci.dispatcher.errorpage"

local M = {}

-- The page at another path; extra arguments are appended to it.
function M.alias(...)
	return { type = "alias", path = { ... } }
end

-- The first page below the node, in menu order.
function M.firstchild()
	return { type = "firstchild" }
end

-- The function `name` of the node's controller module, called with the
-- given arguments and then the path elements after a leaf entry.
function M.call(name, ...)
	return { type = "call", name = name, argv = { ... } }
end

-- As call(), for a function that changes something: a POST to it must
-- carry the session's form token.
function M.post(name, ...)
	return { type = "call", name = name, argv = { ... }, post = true }
end

function M.template(name)
	return { type = "template", view = name }
end

-- A browser-side view (resources/view/NAME.js) in the page template.
function M.view(name)
	return { type = "view", view = name }
end

-- The form model luci/model/cbi/MODEL.lua; config: flow (button
-- settings), autoapply.
function M.cbi(model, config)
	return { type = "cbi", model = model, config = config or {},
		post = { ["cbi.submit"] = true } }
end

-- trg1 for the node itself, trg2 when path elements follow it (a list
-- and the form of one of its sections behind one entry).
function M.arcombine(trg1, trg2)
	return { type = "arcombine", targets = { trg1, trg2 } }
end

-- A menu file's action as a target.
local function from_json(a)
	a = a or {}
	if a.type == "firstchild" then
		return M.firstchild()
	elseif a.type == "alias" then
		return M.alias(unpack(util.split(a.path or "", "/")))
	elseif a.type == "template" then
		return M.template(a.path)
	elseif a.type == "view" then
		return M.view(a.path)
	elseif a.type == "cbi" then
		return M.cbi(a.path, a)
	elseif a.type == "function" or a.type == "call" then
		return { type = "call", module = a.module, name = a["function"], argv = {},
			post = a.post }
	end
	return nil
end

function M.is_firstchild(t)
	return type(t) == "table" and (t.type == "firstchild" or
		(t.type == "json" and type(t.action) == "table" and t.action.type == "firstchild"))
end

-- The path of the first page below a node, in menu order: groups without
-- any page are passed over.
local function first_page(n, path)
	for _, k in ipairs(menufile.sorted_children(n)) do
		-- entries without a title are not menu pages
		if k.node.title then
			local sub = { unpack(path) }
			sub[#sub+1] = k.name
			local t = k.node.target
			if t and not M.is_firstchild(t) then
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

-- Whether a POST to the target must carry the session's form token: every
-- POST when post is true, one holding any of the named fields when post
-- is a table (a form page: the fields that make it store).
local function needs_token(t)
	if http.getenv("REQUEST_METHOD") ~= "POST" then
		return false
	elseif t.post == true then
		return true
	elseif type(t.post) == "table" then
		for k in pairs(t.post) do
			if http.formvalue(k) ~= nil then return true end
		end
	end
	return false
end

-- False (with the refusal sent) when a POST that the target takes lacks
-- the logged-in session's form token.
local function check_token(t)
	if not needs_token(t) then
		return true
	end
	local token = http.formvalue("token")
	if not context.authtoken or token ~= context.authtoken then
		http.status(403, "Forbidden")
		http.prepare_content("text/plain")
		http.write("Invalid token")
		return false
	end
	return true
end

-- Form pages: parse every map of the model, then draw them between the
-- theme's header and footer.
local function cbi_page(t, args)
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

-- The target that runs for the request: a menu file's action as a
-- target, and of two combined targets the one for the path elements.
local function resolve(t, args)
	while type(t) == "table" do
		if t.type == "json" then
			t = from_json(t.action)
		elseif t.type == "arcombine" then
			t = t.targets[(#args > 0) and 2 or 1]
		else
			return t
		end
	end
	return t
end

-- Runs the target of node c with the path elements after a leaf entry;
-- dispatch(path) serves the pages that alias() and firstchild() lead to.
-- A POST reaches the target that runs only with the session's form token
-- where that target asks for one.
function M.run(c, target, args, dispatch)
	local t = resolve(target, args)
	if type(t) == "function" then
		return t(unpack(args))
	elseif type(t) ~= "table" then
		return errorpage.error404("No page is registered at this address.")
	end
	if not check_token(t) then
		return false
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
			return errorpage.error404("No page is registered at this address.")
		end
		return dispatch(path)
	elseif t.type == "call" then
		local mod = t.module or c.module
		local ok, m = pcall(require, mod)
		local fn = ok and type(m) == "table" and m[t.name]
		if type(fn) ~= "function" then
			return errorpage.error500("Failed to execute call dispatcher target for entry '/" ..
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
		return cbi_page(t, args)
	end
	return errorpage.error404("No page is registered at this address.")
end

return M
