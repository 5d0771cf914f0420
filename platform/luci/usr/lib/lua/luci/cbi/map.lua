-- The form over one UCI package: parse() reads the submitted form through
-- its sections, stages the changes in the session's cursor and, for Save &
-- Apply, runs the page's commit hooks and commits everything staged.
local util = require "luci.util"
local http = require "luci.http"
local uci_model = require "luci.model.uci"
local fs = require "nixio.fs"
local Node = require("luci.cbi.node").Node
local AbstractSection = require("luci.cbi.section").AbstractSection

local M = {}

-- What parse() found: nothing submitted (or a section added or removed,
-- so the form is shown again), stored, stored with changes, refused, or
-- skipped.
M.FORM_NODATA  =  0
M.FORM_PROCEED =  0
M.FORM_VALID   =  1
M.FORM_DONE    =  1
M.FORM_INVALID = -1
M.FORM_CHANGED =  2
M.FORM_SKIP    =  4

local Map = util.class(Node)
M.Map = Map

function Map.__init__(self, config, ...)
	Node.__init__(self, ...)
	self.config = config
	self.parsechain = { config }
	self.template = "cbi/map"
	self.readinput = true
	self.proceed = false
	self.flow = {}
	self.uci = uci_model.cursor()
	self.save = true
	self.changed = false
	-- A form over a package that has no file yet starts it as an empty one.
	local file = uci_model.confdir .. "/" .. self.config
	if self.config:match("^[%w_-]+$") and not fs.stat(file, "type") then
		fs.writefile(file, "")
	end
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

function Map.submitstate(self)
	return self:formvalue("cbi.submit")
end

-- Stages the changes of another package together with this one.
function Map.chain(self, config)
	table.insert(self.parsechain, config)
end

-- Pages may override it to act on the state parse() found.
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

-- Work on files that waits for the outcome of the submission (the file
-- fields' uploads and removals): fn(true) once the form's values are
-- stored, fn(false) when they are not.
function Map.when_stored(self, fn)
	self.file_work = self.file_work or {}
	table.insert(self.file_work, fn)
end

local function settle_file_work(self, stored)
	local work = self.file_work or {}
	self.file_work = nil
	for _, fn in ipairs(work) do
		fn(stored)
	end
end

-- readinput false parses the form as if nothing had been submitted.
function Map.parse(self, readinput, ...)
	if readinput ~= nil then
		self.readinput = readinput
	end
	self:_run_hooks("on_parse")

	if self:formvalue("cbi.skip") then
		self.state = M.FORM_SKIP
		return self:state_handler(self.state)
	end

	Node.parse(self, ...)

	if self.save and self:submitstate() then
		self:_run_hooks("on_save", "on_before_save")
		save_packages(self)
		settle_file_work(self, true)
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
	else
		settle_file_work(self, false)
	end

	if not self:submitstate() then
		self.state = M.FORM_NODATA
	elseif not self.save then
		self.state = M.FORM_INVALID
	elseif self.proceed then
		self.state = M.FORM_PROCEED
	elseif self.changed then
		self.state = M.FORM_CHANGED
	else
		self.state = M.FORM_VALID
	end
	return self:state_handler(self.state)
end

function Map.render(self, ...)
	self:_run_hooks("on_init")
	Node.render(self, ...)
end

function Map.section(self, class, ...)
	if util.instanceof(class, AbstractSection) then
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

-- set(section, nil, type) creates the section; an empty list sets nothing.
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

-- The whole package, one section, or one option, as staged.
function Map.get(self, section, option)
	if not section then
		return self.uci:get_all(self.config)
	elseif option then
		return self.uci:get(self.config, section, option)
	end
	return self.uci:get_all(self.config, section)
end

return M
