-- What every form field shares: its form id, the dependencies that show
-- or hide it, reading the stored and the submitted value, the datatype
-- check, and parse() writing a changed value or removing an emptied one.
local util = require "luci.util"
local datatypes = require "luci.cbi.datatypes"
local Node = require("luci.cbi.node").Node

local M = {}

local AbstractValue = util.class(Node)
M.AbstractValue = AbstractValue

function AbstractValue.__init__(self, map, section, option, ...)
	Node.__init__(self, ...)
	self.section = section
	self.option = option
	self.map = map
	self.config = map.config
	self.tag_invalid = {}
	self.tag_missing = {}
	self.tag_error = {}
	self.deps = {}
	self.cast = "string"
	self.rmempty = true
	self.default = nil
	self.size = nil
	self.optional = false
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

-- The value that the fields depending on this one compare with: what was
-- submitted, else what the field shows.
function AbstractValue.depvalue(self, section)
	if self.map:submitstate() then
		local fv = self:formvalue(section)
		if fv ~= nil then
			return fv
		end
	end
	return self:displayvalue(section)
end

-- The value a sibling field shows or was submitted with.
local function sibling_value(self, section, option)
	local field = self.section.fields and self.section.fields[option]
	if field then
		if not field:active(section) then
			return nil
		end
		return field:depvalue(section)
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

-- An optional field was added to the form by the user.
function AbstractValue.formcreated(self, section)
	local key = "cbi.opt." .. self.config .. "." .. section
	return (self.map:formvalue(key) == self.option)
end

function AbstractValue.formvalue(self, section)
	return self.map:formvalue(self:cbid(section))
end

-- The stored value in the field's cast (first entry of a list for a text,
-- a one-entry list for a list); after a refused submission the value that
-- was typed.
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

-- Marks the field of one section as refused ("invalid") or "missing";
-- the form then stores nothing.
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

function M.as_list(v)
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
function M.drop_if_inactive(self, section)
	if self:active(section) then
		return false
	end
	if self:cfgvalue(section) ~= nil and self:remove(section) then
		self.section.changed = true
	end
	return true
end

-- A field submitted empty: its value goes, or it is missing when required.
function M.parse_empty(self, section, novld)
	if self.rmempty or self.optional then
		if self:remove(section) then
			self.section.changed = true
		end
	elseif not novld then
		self:add_error(section, "missing")
	end
end

-- novld: take the value as it comes, reporting no refused or missing value.
function AbstractValue.parse(self, section, novld)
	if M.drop_if_inactive(self, section) then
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
		M.parse_empty(self, section, novld)
	end
end

-- Draws the field for one section; scope may name other value header and
-- footer templates (table cells).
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

return M
