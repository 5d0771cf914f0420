-- Form models: a Map over one UCI package holds sections, sections hold
-- fields. parse() takes the submitted form apart and stages what it
-- changes in the session's UCI cursor; render() draws the form.
--
-- The classes live in luci.cbi.node (Node, Template), luci.cbi.map (Map),
-- luci.cbi.section (the section kinds), luci.cbi.value (what every field
-- shares) and luci.cbi.fields (the field classes); pages and form models
-- use them through this module.
local util = require "luci.util"
local fs = require "nixio.fs"
local i18n = require "luci.i18n"
local node = require "luci.cbi.node"
local map = require "luci.cbi.map"
local section = require "luci.cbi.section"
local value = require "luci.cbi.value"
local fields = require "luci.cbi.fields"
local ipairs, error, setmetatable, setfenv, loadfile, rawget, assert, _G =
	ipairs, error, setmetatable, setfenv, loadfile, rawget, assert, _G

module "luci.cbi"

CREATE_PREFIX = section.CREATE_PREFIX
REMOVE_PREFIX = section.REMOVE_PREFIX
FEXIST_PREFIX = fields.FEXIST_PREFIX

FORM_NODATA  = map.FORM_NODATA
FORM_PROCEED = map.FORM_PROCEED
FORM_VALID   = map.FORM_VALID
FORM_DONE    = map.FORM_DONE
FORM_INVALID = map.FORM_INVALID
FORM_CHANGED = map.FORM_CHANGED
FORM_SKIP    = map.FORM_SKIP

Node = node.Node
Template = node.Template
Map = map.Map
AbstractSection = section.AbstractSection
NamedSection = section.NamedSection
TypedSection = section.TypedSection
AbstractValue = value.AbstractValue
Value = fields.Value
DummyValue = fields.DummyValue
Flag = fields.Flag
ListValue = fields.ListValue
MultiValue = fields.MultiValue
DropDown = fields.DropDown
DynamicList = fields.DynamicList
FileUpload = fields.FileUpload

-- Loads a form model from luci/model/cbi/NAME.lua; extra arguments reach
-- the model as the table arg. The model sees this module's names and
-- translate(); it returns its maps.
function load(cbimap, ...)
	local cbidir = util.libpath() .. "/luci/model/cbi/"
	local path = cbidir .. cbimap .. ".lua"
	local func, err
	if fs.access(path) then
		func, err = loadfile(path)
	else
		func, err = nil, "Model '" .. cbimap .. "' not found!"
	end
	assert(func, err)
	local env = {
		translate = i18n.translate,
		translatef = i18n.translatef,
		arg = { ... }
	}
	setfenv(func, setmetatable(env, { __index = function(tbl, key)
		local v = rawget(tbl, key)
		if v == nil then v = _M[key] end
		if v == nil then v = _G[key] end
		return v
	end }))
	local maps = { func() }
	for _, m in ipairs(maps) do
		if not util.instanceof(m, Node) then
			error("CBI map returns no valid map object!")
		end
		m:prepare()
	end
	return maps
end
