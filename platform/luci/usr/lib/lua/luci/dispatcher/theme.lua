-- The theme that frames every page, and the names every template sees.
--
-- A theme is registered in the framework's settings (luci.themes: NAME =
-- media URL) and provides the templates themes/BASENAME/header and
-- themes/BASENAME/footer, BASENAME being the last element of its media
-- URL. The active one is luci.main.mediaurlbase; when its header does not
-- load, the first registered theme (by name) whose header loads, else
-- Bootstrap.
local fs = require "nixio.fs"
local util = require "luci.util"
local http = require "luci.http"
local i18n = require "luci.i18n"
local tpl = require "luci.template"
local context = require "luci.dispatcher.context"
local build_url = require("luci.dispatcher.url").build_url

local M = {}

-- The media URL of the theme and the URL of the shared resources.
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

-- Fills the template names: write, include, translate, translatef,
-- export, striptags, pcdata, ifattr, attr, url, http, luci, media, theme
-- (the theme's basename), resource, and from the request controller (the
-- script's root URL), REQUEST_URI and token (the session's form token).
-- Other names fall through to the globals.
function M.set_viewns()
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
	-- ' KEY="VAL"' (VAL defaulting to cond) while cond holds, else nothing
	viewns.ifattr = function(cond, key, val)
		if cond then
			return ' ' .. key .. '="' .. util.pcdata(tostring(val or cond)) .. '"'
		end
		return ''
	end
	-- ' KEY="VAL"' for a set value, a table as JSON
	viewns.attr = function(key, val)
		if val == nil then return "" end
		if type(val) == "table" then val = util.serialize_json(val) end
		return ' ' .. key .. '="' .. util.pcdata(tostring(val)) .. '"'
	end
end

return M
