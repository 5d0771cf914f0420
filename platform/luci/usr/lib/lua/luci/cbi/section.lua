-- Sections of a form: NamedSection edits one section by name,
-- TypedSection every section of a type (with Add and Delete when
-- addremove is set). Both hold the fields made by option().
local util = require "luci.util"
local Node = require("luci.cbi.node").Node
local AbstractValue = require("luci.cbi.value").AbstractValue

local M = {}

-- Form names of the Add and Delete buttons: cbi.cts.PACKAGE.TYPE.LAST
-- (anonymous sections) or cbi.cts.PACKAGE.TYPE.name with the new name,
-- and cbi.rts.PACKAGE.SECTION.
M.CREATE_PREFIX = "cbi.cts."
M.REMOVE_PREFIX = "cbi.rts."

local AbstractSection = util.class(Node)
M.AbstractSection = AbstractSection

function AbstractSection.__init__(self, map, sectiontype, ...)
	Node.__init__(self, ...)
	self.sectiontype = sectiontype
	self.map = map
	self.config = map.config
	self.defaults = {}
	self.fields = {}
	self.changed = false
	self.optional = true
	self.addremove = false
end

function AbstractSection.option(self, class, option, ...)
	if util.instanceof(class, AbstractValue) then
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

-- Tabs split a section's fields into panels, shown one at a time:
-- tab(name, title[, description]) declares one, in the order of the
-- calls; taboption(tab, class, option, ...) adds a field to it.
function AbstractSection.tab(self, tab, title, desc)
	self.tabs = self.tabs or {}
	self.tab_names = self.tab_names or {}
	if not self.tabs[tab] then
		self.tab_names[#self.tab_names+1] = tab
	end
	self.tabs[tab] = { title = title or tab, description = desc, childs = {} }
end

function AbstractSection.taboption(self, tab, ...)
	if not (self.tabs and self.tabs[tab]) then
		error("Cannot assign option to not existing tab " .. tostring(tab))
	end
	local obj = self:option(...)
	obj.tab = tab
	table.insert(self.tabs[tab].childs, obj)
	return obj
end

-- The tabs that hold fields, in order.
function AbstractSection.shown_tabs(self)
	local shown = {}
	for _, tab in ipairs(self.tab_names or {}) do
		if #self.tabs[tab].childs > 0 then
			shown[#shown+1] = tab
		end
	end
	return shown
end

-- The tab shown first for a section: the first holding a refused field,
-- so that its message is in sight, else the first tab.
function AbstractSection.active_tab(self, section)
	local shown = self:shown_tabs()
	for _, tab in ipairs(shown) do
		for _, field in ipairs(self.tabs[tab].childs) do
			if field.error and field.error[section] then
				return tab
			end
		end
	end
	return shown[1]
end

function AbstractSection.render_children(self, section, scope)
	for _, node in ipairs(self.children) do
		node:render(section, scope)
	end
end

-- Fields outside every tab, then one panel per tab.
function AbstractSection.render_tabs(self, section, scope)
	local template = require "luci.template"
	for _, node in ipairs(self.children) do
		if not node.tab then
			node:render(section, scope)
		end
	end
	local active = self:active_tab(section)
	for _, tab in ipairs(self:shown_tabs()) do
		template.render("cbi/tabcontainer", { self = self, section = section, tab = tab,
			active = (tab == active), scope = scope })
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
-- Without a name it is an anonymous section. origin: the section after
-- whose row Add was pressed, for pages that override create().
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

local NamedSection = util.class(AbstractSection)
M.NamedSection = NamedSection

function NamedSection.__init__(self, map, section, stype, ...)
	AbstractSection.__init__(self, map, stype, ...)
	self.addremove = false
	self.template = "cbi/nsection"
	self.section = section
end

-- The named section exists with the expected type.
function NamedSection.exists(self)
	local s = self.map:get(self.section)
	return type(s) == "table" and (not self.sectiontype or s[".type"] == self.sectiontype)
end

-- novld: take the fields as they come, reporting no refused values.
function NamedSection.parse(self, novld)
	local s = self.section
	if not self:exists() then
		return
	end
	if self.addremove then
		local path = self.config .. "." .. s
		if self.map:formvalue(M.REMOVE_PREFIX .. path) then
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

local TypedSection = util.class(AbstractSection)
M.TypedSection = TypedSection

function TypedSection.__init__(self, map, stype, ...)
	AbstractSection.__init__(self, map, stype, ...)
	self.template = "cbi/tsection"
	self.deps = {}
	self.anonymous = false
end

-- Names of the sections of the type that the page's filter lets through.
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
		local removals = self.map:formvaluetable(M.REMOVE_PREFIX .. self.config)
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
		local crval = M.CREATE_PREFIX .. self.config .. "." .. self.sectiontype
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

return M
