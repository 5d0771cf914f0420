-- The field classes of the forms: text field (Value), read-only text
-- (DummyValue), checkbox (Flag), list (ListValue), checkbox group
-- (MultiValue), drop-down (DropDown), list of text entries (DynamicList)
-- and file field (FileUpload).
local util = require "luci.util"
local http = require "luci.http"
local fs = require "nixio.fs"
local base = require "luci.cbi.value"

local AbstractValue = base.AbstractValue
local as_list, drop_if_inactive, parse_empty =
	base.as_list, base.drop_if_inactive, base.parse_empty

local M = {}

-- An unticked box sends nothing: the hidden marker
-- cbi.cbe.PACKAGE.SECTION.OPTION tells that the box was on the form.
M.FEXIST_PREFIX = "cbi.cbe."

local Value = util.class(AbstractValue)
M.Value = Value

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

local DummyValue = util.class(AbstractValue)
M.DummyValue = DummyValue

function DummyValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/dvalue"
	self.value = nil
end

-- The page's value (a text, or a function of the section) in place of
-- the stored one.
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

local Flag = util.class(AbstractValue)
M.Flag = Flag

function Flag.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/fvalue"
	self.enabled = "1"
	self.disabled = "0"
	self.default = self.disabled
end

function Flag.parse(self, section, novld)
	if drop_if_inactive(self, section) then
		return
	end
	local fexists = self.map:formvalue(M.FEXIST_PREFIX .. self.config .. "." ..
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

-- As the browser sees the box: the enabled value while it is ticked, ""
-- while it is not. An unticked box sends nothing, so on a submitted form
-- its marker tells it apart from a box that was not on the form.
function Flag.depvalue(self, section)
	local ticked
	if self.map:submitstate() and self.map:formvalue(M.FEXIST_PREFIX .. self.config .. "." ..
			section .. "." .. self.option) then
		ticked = self:formvalue(section) ~= nil
	else
		ticked = self:cfgvalue(section) == self.enabled
	end
	return ticked and self.enabled or ""
end

function Flag.validate(self, value)
	return value
end

local ListValue = util.class(AbstractValue)
M.ListValue = ListValue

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

local MultiValue = util.class(AbstractValue)
M.MultiValue = MultiValue

function MultiValue.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/mvalue"
	self.keylist = {}
	self.vallist = {}
	self.widget = "checkbox"
	self.delimiter = " "
end

MultiValue.value = ListValue.value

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

-- The chosen keys as a list: the stored ones, else the default's.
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

-- A drop-down list: one choice, or several with multiple set (then it
-- behaves as a MultiValue). display: chosen labels shown while closed;
-- dropdown: items shown at a time while open.
local DropDown = util.class(MultiValue)
M.DropDown = DropDown

function DropDown.__init__(self, ...)
	MultiValue.__init__(self, ...)
	self.template = "cbi/dropdown"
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

local DynamicList = util.class(AbstractValue)
M.DynamicList = DynamicList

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

function DynamicList.write(self, section, value)
	return self.map:set(section, self.option, as_list(value))
end

-- A file field: the uploaded file is stored under /etc/luci-uploads and
-- its path becomes the value; a file already there may be chosen instead.
local FileUpload = util.class(AbstractValue)
M.FileUpload = FileUpload

function FileUpload.__init__(self, ...)
	AbstractValue.__init__(self, ...)
	self.template = "cbi/upload"
	self.upload_dir = "/etc/luci-uploads"
end

-- Where this field keeps the file uploaded through it.
function FileUpload.upload_path(self, section)
	return self.upload_dir .. "/" .. self.config .. "." .. section .. "." .. self.option
end

-- The regular files of the upload directory, by name.
function FileUpload.stored_files(self)
	local names = {}
	for name in fs.dir(self.upload_dir) or function() end do
		if fs.stat(self.upload_dir .. "/" .. name, "type") == "reg" then
			names[#names+1] = name
		end
	end
	return names
end

-- Uploads are keys and certificates: each is written owner-only under a
-- fresh name, so no one else ever reads it.
local function write_owner_only(path, data)
	local fcntl = require "posix.fcntl"
	local unistd = require "posix.unistd"
	fs.unlink(path)
	local fd = fcntl.open(path, fcntl.O_WRONLY + fcntl.O_CREAT + fcntl.O_EXCL, 384)
	if not fd then
		return nil
	end
	local ok = unistd.write(fd, data) == #data
	ok = (unistd.close(fd) == 0) and ok
	if not ok then
		fs.unlink(path)
	end
	return ok
end

-- The upload waits beside the field's file and takes its place once the
-- form's values are stored; a refused form drops it and keeps the file
-- that was there.
function FileUpload.stage_upload(self, path, data)
	self.staged_uploads = self.staged_uploads or {}
	if self.staged_uploads[path] then
		return true
	end
	fs.mkdirr(self.upload_dir)
	local tmp = path .. ".upload"
	if not write_owner_only(tmp, data) then
		return nil
	end
	self.staged_uploads[path] = true
	self.map:when_stored(function(stored)
		if not (stored and fs.rename(tmp, path)) then
			fs.unlink(tmp)
		end
	end)
	return true
end

-- The stored path of a newly uploaded file, the path of a file chosen
-- among those of the upload directory, "" when the user asked to remove
-- the file, else the stored value.
function FileUpload.formvalue(self, section)
	local file = http.upload(self:cbid(section))
	if file and file.name and #file.name > 0 then
		local path = self:upload_path(section)
		if self:stage_upload(path, file.data) then
			return path
		end
	end
	local key = self.config .. "." .. section .. "." .. self.option
	local chosen = self.map:formvalue("cbi.fsel." .. key)
	if type(chosen) == "string" and util.contains(self:stored_files(), chosen) then
		return self.upload_dir .. "/" .. chosen
	end
	if self.map:formvalue("cbi.rlf." .. key) then
		return ""
	end
	return self:cfgvalue(section)
end

-- Removing the value also removes the file uploaded through this field,
-- once the form is stored; a chosen file may serve other fields too and
-- stays.
function FileUpload.remove(self, section)
	local path = self:cfgvalue(section)
	if path and path == self:upload_path(section) then
		self.map:when_stored(function(stored)
			if stored then
				fs.unlink(path)
			end
		end)
	end
	return AbstractValue.remove(self, section)
end

return M
