-- Form models: a Map over one UCI package holds sections, sections hold
-- fields. parse() takes the submitted form apart and stages what it
-- changes in the session's UCI cursor; render() draws the form.
local util = require "luci.util"
local http = require "luci.http"
local datatypes = require "luci.cbi.datatypes"
local template = require "luci.template"
local fs = require "nixio.fs"
local i18n = require "luci.i18n"
local uci_model = require "luci.model.uci"
local type, pairs, ipairs, next, tostring, tonumber, table, string, error,
      setmetatable, setfenv, loadfile, rawget, unpack, assert, require, _G =
      type, pairs, ipairs, next, tostring, tonumber, table, string, error,
      setmetatable, setfenv, loadfile, rawget, unpack, assert, require, _G

module "luci.cbi"

CREATE_PREFIX = "cbi.cts."
REMOVE_PREFIX = "cbi.rts."
FEXIST_PREFIX = "cbi.cbe."

FORM_NODATA  =  0
FORM_PROCEED =  0
FORM_VALID   =  1
FORM_DONE    =  1
FORM_INVALID = -1
FORM_CHANGED =  2
FORM_SKIP    =  4

local class = util.class
local instanceof = util.instanceof

-- Loads a form model from luci/model/cbi/NAME.lua; extra arguments reach
-- the model as the table arg.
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
	for i, map in ipairs(maps) do
		if not instanceof(map, Node) then
			error("CBI map returns no valid map object!")
		end
		map:prepare()
	end
	return maps
end

-- Node -------------------------------------------------------------------

Node = class()

function Node.__init__(self, title, description)
	self.children = {}
	self.title = title or ""
	self.description = description or ""
	self.template = "cbi/node"
end

function Node._run_hook(self, hook)
	if type(self[hook]) == "function" then
		return self[hook](self)
	end
end

function Node._run_hooks(self, ...)
	local has = false
	for _, hook in ipairs({ ... }) do
		if type(self[hook]) == "function" then
			self[hook](self)
			has = true
		end
	end
	return has
end

function Node.prepare(self, ...)
	for _, child in ipairs(self.children) do
		child:prepare(...)
	end
end

function Node.append(self, obj)
	table.insert(self.children, obj)
end

function Node.parse(self, ...)
	for _, child in ipairs(self.children) do
		child:parse(...)
	end
end

function Node.render(self, scope)
	scope = scope or {}
	scope.self = self
	template.render(self.template, scope)
end

function Node.render_children(self, ...)
	local previous
	for _, node in ipairs(self.children) do
		node.last_child = false
		node.index = _
		if previous then previous.last_child = false end
		previous = node
	end
	if previous then previous.last_child = true end
	for _, node in ipairs(self.children) do
		node:render(...)
	end
end

-- A template drawn among the fields.
Template = class(Node)

function Template.__init__(self, tmpl)
	Node.__init__(self)
	self.template = tmpl
end

function Template.render(self, ...)
	template.render(self.template, { self = self })
end

function Template.parse(self)
end

-- Map --------------------------------------------------------------------

Map = class(Node)

function Map.__init__(self, config, ...)
	Node.__init__(self, ...)
	self.config = config
	self.parsechain = { config }
	self.template = "cbi/map"
	self.apply_on_parse = true
	self.readinput = true
	self.proceed = false
	self.flow = {}
	self.uci = uci_model.cursor()
	self.save = true
	self.changed = false
	if not self.uci:load(self.config) then
		error("Unable to read UCI data: " .. self.config)
	end
end

function Map.formvalue(self, key)
	return self.readinput and http.formvalue(key) or nil
end

function Map.formvaluetable(self, prefix)
	return self.readinput and http.formvaluetable(prefix) or {}
end

function Map.get_scheme(self, sectiontype, option)
	return nil
end

function Map.submitstate(self)
	return self:formvalue("cbi.submit")
end

-- Stages the changes of another package together with this one.
function Map.chain(self, config)
	table.insert(self.parsechain, config)
end

function Map.state_handler(self, state)
	return state
end

local function save_packages(self)
	for _, config in ipairs(self.parsechain) do
		self.uci:save(config)
	end
end

-- Reads the packages again, so that the form shows what is now staged.
local function reload_packages(self)
	for _, config in ipairs(self.parsechain) do
		self.uci:unload(config)
		self.uci:load(config)
	end
end

function Map.parse(self, readinput, ...)
	if readinput ~= nil then
		self.readinput = readinput
	end
	self:_run_hooks("on_parse")

	if self:formvalue("cbi.skip") then
		self.state = FORM_SKIP
		return self:state_handler(self.state)
	end

	Node.parse(self, ...)

	if self.save and self:submitstate() then
		self:_run_hooks("on_save", "on_before_save")
		save_packages(self)
		self:_run_hooks("on_after_save")
		if self:formvalue("cbi.apply") then
			-- the form's own commit code stages its last changes first
			self:_run_hooks("on_before_commit")
			save_packages(self)
			self.uci:apply()
			self.applied = true
			reload_packages(self)
			self:_run_hooks("on_commit", "on_after_commit", "on_before_apply",
				"on_apply", "on_after_apply")
		end
		reload_packages(self)
		if type(self.commit_handler) == "function" then
			self:commit_handler(self:submitstate())
		end
	end

	if not self:submitstate() then
		self.state = FORM_NODATA
	elseif not self.save then
		self.state = FORM_INVALID
	elseif self.proceed then
		self.state = FORM_PROCEED
	elseif self.changed then
		self.state = FORM_CHANGED
	else
		self.state = FORM_VALID
	end
	return self:state_handler(self.state)
end

function Map.render(self, ...)
	self:_run_hooks("on_init")
	Node.render(self, ...)
end

function Map.section(self, class, ...)
	if instanceof(class, AbstractSection) then
		local obj = class(self, ...)
		self:append(obj)
		return obj
	end
	error("class must be a descendent of AbstractSection")
end

function Map.add(self, sectiontype)
	return self.uci:add(self.config, sectiontype)
end

-- A change the cursor took marks the map as changed.
local function staged(self, ok)
	if ok then
		self.changed = true
		return true
	end
	return false
end

function Map.set(self, section, option, value)
	if type(value) ~= "table" or #value > 0 then
		local ok
		if option then
			ok = self.uci:set(self.config, section, option, value)
		else
			ok = self.uci:set(self.config, section, value)
		end
		return staged(self, ok)
	end
	return false
end

function Map.del(self, section, option)
	local ok
	if option then
		ok = self.uci:delete(self.config, section, option)
	else
		ok = self.uci:delete(self.config, section)
	end
	return staged(self, ok)
end

function Map.get(self, section, option)
	if not section then
		return self.uci:get_all(self.config)
	elseif option then
		return self.uci:get(self.config, section, option)
	end
	return self.uci:get_all(self.config, section)
end

-- Sections ----------------------------------------------------------------

AbstractSection = class(Node)

function AbstractSection.__init__(self, map, sectiontype, ...)
	Node.__init__(self, ...)
	self.sectiontype = sectiontype
	self.map = map
	self.config = map.config
	self.optionals = {}
	self.defaults = {}
	self.fields = {}
	self.tag_error = {}
	self.tag_invalid = {}
	self.tag_deperror = {}
	self.changed = false
	self.optional = true
	self.addremove = false
	self.dynamic = false
end

function AbstractSection.option(self, class, option, ...)
	if instanceof(class, AbstractValue) then
		if type(option) ~= "string" then
			error("option must be a string")
		end
		local obj = class(self.map, self, option, ...)
		self:append(obj)
		self.fields[option] = obj
		return obj
	elseif class == true then
		error("No valid class was given and autodetection failed.")
	end
	error("class must be a descendant of AbstractValue")
end

function AbstractSection.has_tabs(self)
	return false
end

function AbstractSection.render_children(self, section, scope)
	for _, node in ipairs(self.children) do
		node:render(section, scope)
	end
end

function AbstractSection.cfgvalue(self, section)
	return self.map:get(section)
end

function AbstractSection.remove(self, section)
	self.map.proceed = true
	return self.map:del(section)
end

-- A new section holds the defaults of its fields and of the section.
function AbstractSection.create(self, section, origin)
	local stat
	if section then
		stat = section:match("^[%w_]+$") and self.map:set(section, nil, self.sectiontype)
	else
		section = self.map:add(self.sectiontype)
		stat = section
	end
	if stat then
		for _, child in ipairs(self.children) do
			if child.default ~= nil and child.option and not child.no_default_on_create then
				self.map:set(section, child.option, child.default)
			end
		end
		for k, v in pairs(self.defaults) do
			self.map:set(section, k, v)
		end
	end
	self.map.proceed = true
	return stat
end

function AbstractSection.push_events(self)
	self.map.changed = true
end

NamedSection = class(AbstractSection)

function NamedSection.__init__(self, map, section, stype, ...)
	AbstractSection.__init__(self, map, stype, ...)
	self.addremove = false
	self.template = "cbi/nsection"
	self.section = section
end

function NamedSection.prepare(self)
	AbstractSection.prepare(self)
end

-- The named section exists with the expected type.
function NamedSection.exists(self)
	local s = self.map:get(self.section)
	return type(s) == "table" and (not self.sectiontype or s[".type"] == self.sectiontype)
end

function NamedSection.parse(self, novld)
	local s = self.section
	if not self:exists() then
		return
	end
	if self.addremove then
		local path = self.config .. "." .. s
		if self.map:formvalue(REMOVE_PREFIX .. path) then
			self:remove(s)
			self:push_events()
			return
		end
	end
	if self.map:submitstate() then
		Node.parse(self, s, novld)
	end
	if self.changed then
		self:push_events()
	end
end

TypedSection = class(AbstractSection)

function TypedSection.__init__(self, map, stype, ...)
	AbstractSection.__init__(self, map, stype, ...)
	self.template = "cbi/tsection"
	self.deps = {}
	self.anonymous = false
end

function TypedSection.cfgsections(self)
	local sections = {}
	self.map.uci:foreach(self.map.config, self.sectiontype, function(s)
		if self:checkscope(s[".name"]) then
			table.insert(sections, s[".name"])
		end
	end)
	return sections
end

function TypedSection.checkscope(self, section)
	if self.filter and not self:filter(section) then
		return nil
	end
	return section
end

function TypedSection.filter(self, section)
	return true
end

function TypedSection.parse(self, novld)
	if self.addremove then
		local removals = self.map:formvaluetable(REMOVE_PREFIX .. self.config)
		for k in pairs(removals) do
			if k:sub(-2) == ".x" then
				k = k:sub(1, #k - 2)
			end
			local s = self.map:get(k)
			if type(s) == "table" and s[".type"] == self.sectiontype and self:checkscope(k) then
				self:remove(k)
			end
		end
	end

	if self.map:submitstate() then
		for _, k in ipairs(self:cfgsections()) do
			Node.parse(self, k, novld)
		end
	end

	local created
	if self.addremove then
		local crval = CREATE_PREFIX .. self.config .. "." .. self.sectiontype
		local origin, name = next(self.map:formvaluetable(crval))
		if self.anonymous then
			if name then
				created = self:create(nil, origin)
			end
		elseif name ~= nil then
			name = self.map:formvalue(crval .. ".name") or origin
			if name == nil or #name == 0 or self.map:get(name) then
				self.invalid_cts = true
			elseif self:checkscope(name) then
				created = self:create(name, origin) and name
				if not created then
					self.invalid_cts = true
				end
			end
		end
	end

	if created or self.changed then
		self:push_events()
	end
end

-- Fields --------------------------------------------------------------------

AbstractValue = class(Node)

function AbstractValue.__init__(self, map, section, option, ...)
	Node.__init__(self, ...)
	self.section = section
	self.option = option
	self.map = map
	self.config = map.config
	self.tag_invalid = {}
	self.tag_missing = {}
	self.tag_reqerror = {}
	self.tag_error = {}
	self.deps = {}
	self.cast = "string"
	self.track_missing = false
	self.rmempty = true
	self.default = nil
	self.size = nil
	self.optional = false
end

function AbstractValue.prepare(self)
end

-- Shows the field only while another field of the section has one of the
-- given values: depends("action", "2") or depends({ action = "2" }).
function AbstractValue.depends(self, field, value)
	local deps
	if type(field) == "string" then
		deps = {}
		deps[field] = value
	else
		deps = field
	end
	table.insert(self.deps, deps)
end

function AbstractValue.cbid(self, section)
	return "cbid." .. self.map.config .. "." .. section .. "." .. self.option
end

-- Dependencies as the form script reads them: a list of alternatives,
-- each mapping the form id of a field to the value it must have.
function AbstractValue.deplist(self, section)
	local list = {}
	for _, dep in ipairs(self.deps) do
		local alt = {}
		for field, value in pairs(dep) do
			local key = field
			if not field:find("%.") then
				key = "cbid." .. self.map.config .. "." .. section .. "." .. field
			end
			alt[key] = value
		end
		list[#list+1] = alt
	end
	return list
end

function AbstractValue.deplist2json(self, section)
	if #self.deps == 0 then
		return ""
	end
	return util.serialize_json(self:deplist(section))
end

-- The value a sibling field shows or was submitted with.
local function sibling_value(self, section, option)
	local field = self.section.fields and self.section.fields[option]
	if field then
		if not field:active(section) then
			return nil
		end
		if self.map:submitstate() then
			local fv = field:formvalue(section)
			if fv ~= nil then
				return fv
			end
		end
		return field:displayvalue(section)
	end
	return self.map:get(section, option)
end

-- True while the field's dependencies hold (always without any).
function AbstractValue.active(self, section)
	if #self.deps == 0 then
		return true
	end
	for _, dep in ipairs(self.deps) do
		local ok = true
		for field, value in pairs(dep) do
			local option = field:match("([^.]+)$")
			local cur = sibling_value(self, section, option)
			if type(value) == "boolean" then
				if value ~= (cur ~= nil and cur ~= "") then ok = false end
			elseif tostring(cur) ~= tostring(value) then
				ok = false
			end
		end
		if ok then
			return true
		end
	end
	return false
end

function AbstractValue.formcreated(self, section)
	local key = "cbi.opt." .. self.config .. "." .. section
	return (self.map:formvalue(key) == self.option)
end

function AbstractValue.formvalue(self, section)
	return self.map:formvalue(self:cbid(section))
end

function AbstractValue.cfgvalue(self, section)
	if self.tag_error[section] then
		return self:formvalue(section)
	end
	local value = self.map:get(section, self.option)
	if not value then
		return nil
	elseif not self.cast or self.cast == type(value) then
		return value
	elseif self.cast == "string" then
		if type(value) == "table" then
			return value[1]
		end
	elseif self.cast == "table" then
		return { value }
	end
	return value
end

-- What the field shows: the stored value, else its default.
function AbstractValue.displayvalue(self, section)
	local v = self:cfgvalue(section)
	if v == nil then
		v = self.default
	end
	return v
end

function AbstractValue.validate(self, value, section)
	if self.datatype and value then
		if type(value) == "table" then
			for _, v in ipairs(value) do
				if v and #v > 0 and not datatypes.verify(self.datatype, v) then
					return nil, "invalid"
				end
			end
		elseif not datatypes.verify(self.datatype, value) then
			return nil, "invalid"
		end
	end
	return value
end

AbstractValue.transform = AbstractValue.validate

function AbstractValue.add_error(self, section, kind, msg)
	self.error = self.error or {}
	self.error[section] = msg or kind
	self.section.error = self.section.error or {}
	self.section.error[section] = self.section.error[section] or {}
	table.insert(self.section.error[section], msg or kind)
	if kind == "invalid" then
		self.tag_invalid[section] = true
		self.map.err_invalid = true
	elseif kind == "missing" then
		self.tag_missing[section] = true
		self.map.err_missing = true
	end
	self.tag_error[section] = true
	self.map.save = false
end

local function as_list(v)
	if type(v) ~= "table" then
		return { v }
	end
	return v
end

local function empty(v)
	return v == nil or (type(v) == "string" and #v == 0) or
	       (type(v) == "table" and #v == 0)
end

-- A field hidden by its dependencies is not part of the form: its stored
-- value goes. True when the field is hidden.
local function drop_if_inactive(self, section)
	if self:active(section) then
		return false
	end
	if self:cfgvalue(section) ~= nil and self:remove(section) then
		self.section.changed = true
	end
	return true
end

-- A field submitted empty: its value goes, or it is missing when required.
local function parse_empty(self, section, novld)
	if self.rmempty or self.optional then
		if self:remove(section) then
			self.section.changed = true
		end
	elseif not novld then
		self:add_error(section, "missing")
	end
end

function AbstractValue.parse(self, section, novld)
	if drop_if_inactive(self, section) then
		return
	end

	local fvalue = self:formvalue(section)
	local cvalue = self:cfgvalue(section)

	if not empty(fvalue) then
		local val_err
		fvalue, val_err = self:validate(fvalue, section)
		if fvalue == nil or (type(fvalue) == "string" and #fvalue == 0 and val_err) then
			if not novld then
				-- keep what was typed so the form shows it again
				self:add_error(section, "invalid", val_err)
			end
			return
		end
		local same = (fvalue == cvalue)
		if type(fvalue) == "table" and type(cvalue) == "table" and #fvalue == #cvalue then
			same = true
			for i = 1, #fvalue do
				if fvalue[i] ~= cvalue[i] then same = false end
			end
		end
		if self.forcewrite or not same then
			if self:write(section, fvalue) then
				self.section.changed = true
			end
		end
	else
		parse_empty(self, section, novld)
	end
end

function AbstractValue.render(self, s, scope)
	if not self:active(s) and self.hide_inactive then
		return
	end
	if not self.optional or self:cfgvalue(s) or self:formcreated(s) then
		scope = scope or {}
		scope.section = s
		scope.cbid = self:cbid(s)
		Node.render(self, scope)
	end
end

function AbstractValue.write(self, section, value)
	return self.map:set(section, self.option, value)
end

function AbstractValue.remove(self, section)
	return self.map:del(section, self.option)
end

Value = class(AbstractValue)

function Value.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/value"
	self.keylist = {}
	self.vallist = {}
	self.readonly = nil
end

-- Suggestions offered beside a text field.
function Value.value(self, key, val)
	val = val or key
	table.insert(self.keylist, tostring(key))
	table.insert(self.vallist, tostring(val))
end

DummyValue = class(AbstractValue)

function DummyValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/dvalue"
	self.value = nil
end

function DummyValue.cfgvalue(self, section)
	if self.value ~= nil then
		if type(self.value) == "function" then
			return self:value(section)
		end
		return self.value
	end
	return AbstractValue.cfgvalue(self, section)
end

function DummyValue.parse(self)
end

Flag = class(AbstractValue)

function Flag.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/fvalue"
	self.enabled = "1"
	self.disabled = "0"
	self.default = self.disabled
end

-- An unticked box sends nothing: the hidden marker cbi.cbe.* tells that
-- the box was on the form.
function Flag.parse(self, section, novld)
	if drop_if_inactive(self, section) then
		return
	end
	local fexists = self.map:formvalue(FEXIST_PREFIX .. self.config .. "." ..
		section .. "." .. self.option)
	if not fexists then
		return
	end
	local fvalue = self:formvalue(section) and self.enabled or self.disabled
	local cvalue = AbstractValue.cfgvalue(self, section)
	local val_err
	fvalue, val_err = self:validate(fvalue, section)
	if not fvalue then
		if not novld then
			self:add_error(section, "invalid", val_err)
		end
		return
	end
	if fvalue == self.disabled and (self.rmempty or self.optional) then
		if cvalue ~= nil then
			self:remove(section)
			self.section.changed = true
		end
	elseif fvalue ~= cvalue then
		self:write(section, fvalue)
		self.section.changed = true
	end
end

function Flag.cfgvalue(self, section)
	return AbstractValue.cfgvalue(self, section) or self.default
end

function Flag.validate(self, value)
	return value
end

ListValue = class(AbstractValue)

function ListValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/lvalue"
	self.size = 1
	self.widget = "select"
	self.keylist = {}
	self.vallist = {}
end

-- A choice offered twice keeps its first label.
function ListValue.value(self, key, val)
	if util.contains(self.keylist, tostring(key)) then
		return
	end
	Value.value(self, key, val)
end

function ListValue.reset_values(self)
	self.keylist = {}
	self.vallist = {}
end

-- The choice shown: the stored value when it is one of the choices, else
-- the default when it is one, else the first choice.
function ListValue.displayvalue(self, section)
	local v = self:cfgvalue(section)
	if v ~= nil and util.contains(self.keylist, tostring(v)) then
		return tostring(v)
	end
	if self.default ~= nil and util.contains(self.keylist, tostring(self.default)) then
		return tostring(self.default)
	end
	return self.keylist[1]
end

function ListValue.validate(self, value, section)
	if type(value) ~= "string" or not util.contains(self.keylist, value) then
		return nil, "invalid"
	end
	return AbstractValue.validate(self, value, section)
end

-- ListValue keeps the dependency list of the fields under the name deps;
-- deplist is the method of AbstractValue.
ListValue.deplist = AbstractValue.deplist

MultiValue = class(AbstractValue)

function MultiValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/mvalue"
	self.keylist = {}
	self.vallist = {}
	self.widget = "checkbox"
	self.delimiter = " "
end

MultiValue.value = ListValue.value
MultiValue.reset_values = ListValue.reset_values

function MultiValue.formvalue(self, section)
	local value = self.map:formvalue(self:cbid(section))
	if type(value) == "string" then
		value = { value }
	end
	return value
end

-- The chosen keys in the order of the choices, unknown keys dropped,
-- joined by the delimiter.
function MultiValue.validate(self, val)
	val = as_list(val)
	local chosen = {}
	for _, v in ipairs(val) do
		chosen[v] = true
	end
	local result = {}
	for _, key in ipairs(self.keylist) do
		if chosen[key] then
			result[#result+1] = key
		end
	end
	if #result == 0 then
		return nil
	end
	return table.concat(result, self.delimiter)
end

function MultiValue.valuelist(self, section)
	local val = self:cfgvalue(section)
	if type(val) == "table" then
		return val
	end
	if val == nil and self.default ~= nil then
		val = self.default
	end
	if type(val) ~= "string" then
		return {}
	end
	return util.split(val, self.delimiter)
end

function MultiValue.parse(self, section, novld)
	if drop_if_inactive(self, section) then
		return
	end
	local fvalue = self:formvalue(section)
	local value = fvalue and self:validate(fvalue, section)
	if value then
		local cvalue = self:cfgvalue(section)
		if type(cvalue) == "table" then
			cvalue = table.concat(cvalue, self.delimiter)
		end
		if value ~= cvalue and self:write(section, value) then
			self.section.changed = true
		end
	else
		parse_empty(self, section, novld)
	end
end

DropDown = class(MultiValue)

function DropDown.__init__(self, ...)
	MultiValue.__init__(self, ...)
	self.template = "cbi/dropdown"
	self.delimiter = " "
	self.multiple = false
	self.display = 3
	self.dropdown = 5
end

function DropDown.parse(self, section, novld)
	if self.multiple then
		return MultiValue.parse(self, section, novld)
	end
	return AbstractValue.parse(self, section, novld)
end

function DropDown.validate(self, val, section)
	if self.multiple then
		return MultiValue.validate(self, val, section)
	end
	if type(val) == "table" then val = val[1] end
	return ListValue.validate(self, val, section)
end

DynamicList = class(AbstractValue)

function DynamicList.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/dynlist"
	self.cast = "table"
	self.keylist = {}
	self.vallist = {}
end

DynamicList.value = Value.value

-- Every input of the list is one entry; empty entries are dropped.
function DynamicList.formvalue(self, section)
	local value = AbstractValue.formvalue(self, section)
	if value == nil then
		return nil
	end
	local t = {}
	for _, v in ipairs(as_list(value)) do
		if #v > 0 then
			t[#t+1] = v
		end
	end
	return t
end

function DynamicList.cfgvalue(self, section)
	if self.tag_error[section] then
		return self:formvalue(section)
	end
	local value = self.map:get(section, self.option)
	if value == nil then
		return nil
	end
	return as_list(value)
end

function DynamicList.write(self, section, value)
	return self.map:set(section, self.option, as_list(value))
end

-- A file field: the uploaded file is stored under /etc/luci-uploads and
-- its path becomes the value.
FileUpload = class(AbstractValue)

function FileUpload.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/upload"
	self.upload_dir = "/etc/luci-uploads"
end

function FileUpload.formvalue(self, section)
	local file = http.upload(self:cbid(section))
	if file and file.name and #file.name > 0 then
		local name = self.config .. "." .. section .. "." .. self.option
		fs.mkdirr(self.upload_dir)
		local path = self.upload_dir .. "/" .. name
		if fs.writefile(path, file.data) then
			return path
		end
	end
	if self.map:formvalue("cbi.rlf." .. self.config .. "." .. section .. "." .. self.option) then
		return ""
	end
	return self:cfgvalue(section)
end

function FileUpload.remove(self, section)
	local path = self:cfgvalue(section)
	if path and path:sub(1, #self.upload_dir + 1) == self.upload_dir .. "/" then
		fs.unlink(path)
	end
	return AbstractValue.remove(self, section)
end

TextValue = class(AbstractValue)

function TextValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/tvalue"
end

Button = class(AbstractValue)

function Button.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/button"
	self.inputstyle = nil
	self.rmempty = true
	self.unsafeupload = false
end
