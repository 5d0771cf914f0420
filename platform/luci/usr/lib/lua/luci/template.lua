-- Templates: HTML with embedded Lua.
--   <% code %>       Lua statements
--   <%= expr %>      the value of an expression
--   <%: text %>      a translated text (escaped as HTML)
--   <%+ name %>      another template, rendered in the same scope
--   <%# comment %>   nothing
-- A "-" right after "<%" or right before "%>" removes the white space
-- before or after the tag.
local util = require "luci.util"
local fs = require "nixio.fs"
local string, table, tostring, error, setfenv, getfenv, loadstring, setmetatable, rawget, pcall =
	string, table, tostring, error, setfenv, getfenv, loadstring, setmetatable, rawget, pcall

module "luci.template"

viewdir = util.libpath() .. "/luci/view"

-- Names every template sees (write, include, translate, media ...);
-- the dispatcher fills it for each request.
context = {}
context.viewns = {}

local cache = {}

-- Turns template text into Lua source.
function parse_string(text, name)
	local out = {}
	local pos = 1
	local trim_next = false
	local len = #text
	while pos <= len do
		local s, e, lead = text:find("<%%(%-?)", pos)
		local chunk = text:sub(pos, (s or len + 1) - 1)
		if trim_next then
			chunk = chunk:gsub("^%s+", "")
		end
		if s and lead == "-" then
			chunk = chunk:gsub("%s+$", "")
		end
		if #chunk > 0 then
			out[#out+1] = "write(" .. string.format("%q", chunk) .. ")"
		end
		if not s then
			break
		end
		local cs, ce, trail = text:find("(%-?)%%>", e + 1)
		if not cs then
			error("Unterminated tag in template '" .. tostring(name) .. "'")
		end
		local body = text:sub(e + 1, cs - 1)
		trim_next = (trail == "-")
		local kind = body:sub(1, 1)
		if kind == "=" then
			out[#out+1] = "write(tostring(" .. body:sub(2) .. "))"
		elseif kind == ":" then
			local msg = util.trim(body:sub(2))
			out[#out+1] = "write(pcdata(translate(" .. string.format("%q", msg) .. ")))"
		elseif kind == "+" then
			out[#out+1] = "include(" .. string.format("%q", util.trim(body:sub(2))) .. ")"
		elseif kind ~= "#" then  -- a comment gives nothing
			out[#out+1] = body
		end
		-- keep line numbers of later chunks close to the source
		out[#out+1] = "\n"
		pos = ce + 1
	end
	return table.concat(out, " ")
end

function compile(text, name)
	local source = parse_string(text, name)
	local func, err = loadstring(source, "=" .. (name or "template"))
	if not func then
		error("Failed to compile template '" .. tostring(name) .. "': " .. tostring(err))
	end
	return func
end

Template = util.class()

function Template.__init__(self, name)
	self.name = name
	self.viewns = context.viewns
	if cache[name] then
		self.template = cache[name]
		return
	end
	local path = viewdir .. "/" .. name .. ".htm"
	local text = fs.readfile(path)
	if not text then
		error("Failed to load template '" .. name .. "'.\nNo such file: " .. path)
	end
	self.template = compile(text, name)
	cache[name] = self.template
end

-- Runs the template with variables looked up in the template's own
-- assignments, then the view names, then the given scope.
function Template.render(self, scope)
	scope = scope or getfenv(2)
	local viewns = self.viewns
	-- the same compiled template may be running further up (a section in
	-- a section): give it its own variables back afterwards
	local previous = getfenv(self.template)
	setfenv(self.template, setmetatable({}, { __index = function(tbl, key)
		local v = rawget(tbl, key)
		if v == nil then v = viewns[key] end
		if v == nil then v = scope[key] end
		return v
	end }))
	local ok, err = pcall(self.template)
	setfenv(self.template, previous)
	if not ok then
		error("Failed to execute template '" .. tostring(self.name) .. "'.\n" ..
		      "A runtime error occurred: " .. tostring(err), 0)
	end
end

function render(name, scope)
	return Template(name):render(scope or getfenv(2))
end

function render_string(text, scope)
	local func = compile(text, "string")
	local t = setmetatable({ name = "string", template = func, viewns = context.viewns },
		{ __index = Template })
	return t:render(scope or getfenv(2))
end
