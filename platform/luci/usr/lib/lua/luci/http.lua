-- The request and the response of one web request. The gateway entry
-- (luci.sgi.cgi) fills the request and sends the buffered response.
local util = require "luci.util"
local string, table, type, pairs, ipairs, tostring, tonumber =
	string, table, type, pairs, ipairs, tostring, tonumber

module "luci.http"

context = {}

Request = util.class()

-- env: CGI variables; body: the request body (text, may be empty).
function Request.__init__(self, env, body)
	self.env = env or {}
	self.body = body or ""
	self.parsed = false
	self.message = { env = self.env, params = {}, files = {} }
end

-- A repeated parameter collects its values in a list.
local function add_param(into, key, value)
	local old = into[key]
	if old == nil then
		into[key] = value
	elseif type(old) == "table" then
		old[#old+1] = value
	else
		into[key] = { old, value }
	end
end

local function urldecode_params(query, into)
	for pair in (query or ""):gmatch("[^&;]+") do
		local key, value = pair:match("^([^=]*)=?(.*)$")
		key = urldecode(key, true)
		value = urldecode(value, true)
		if key ~= "" then
			add_param(into, key, value)
		end
	end
	return into
end

-- multipart/form-data: plain fields become parameters, file fields become
-- { name = file name, data = content } for upload().
local function parse_multipart(self, boundary)
	local body = self.body
	local delim = "--" .. boundary
	local pos = body:find(delim, 1, true)
	while pos do
		local part_start = pos + #delim
		if body:sub(part_start, part_start + 1) == "--" then
			break
		end
		part_start = part_start + 2 -- CRLF after the boundary
		local next_pos = body:find("\r\n" .. delim, part_start, true)
		if not next_pos then
			break
		end
		local part = body:sub(part_start, next_pos - 1)
		local head_end = part:find("\r\n\r\n", 1, true)
		if head_end then
			local head = part:sub(1, head_end - 1)
			local data = part:sub(head_end + 4)
			local name = head:match('[Cc]ontent%-[Dd]isposition:[^\r\n]-%sname="([^"]*)"')
			local filename = head:match('[Cc]ontent%-[Dd]isposition:[^\r\n]-filename="([^"]*)"')
			if name then
				if filename then
					self.message.files[name] = { name = filename, data = data }
					add_param(self.message.params, name, filename)
				else
					add_param(self.message.params, name, data)
				end
			end
		end
		pos = next_pos + 2
	end
end

function Request._parse(self)
	if self.parsed then
		return
	end
	self.parsed = true
	urldecode_params(self.env.QUERY_STRING, self.message.params)
	local ctype = self.env.CONTENT_TYPE or ""
	if (self.env.REQUEST_METHOD or "GET") == "POST" then
		local boundary = ctype:match("^multipart/form%-data;%s*boundary=\"?([^\";]+)")
		if boundary then
			parse_multipart(self, boundary)
		elseif ctype:find("^application/x%-www%-form%-urlencoded") then
			urldecode_params(self.body, self.message.params)
		end
	end
end

function Request.formvalue(self, name, noparse)
	if not noparse then self:_parse() end
	if name then
		return self.message.params[name]
	end
	return self.message.params
end

function Request.formvaluetable(self, prefix)
	self:_parse()
	local vals = {}
	prefix = prefix and prefix .. "." or "."
	for k, v in pairs(self.message.params) do
		if k:sub(1, #prefix) == prefix then
			vals[k:sub(#prefix + 1)] = tostring(v)
		end
	end
	return vals
end

function Request.getcookie(self, name)
	local cookies = self.env.HTTP_COOKIE or ""
	for pair in (";" .. cookies):gmatch(";%s*([^;]+)") do
		local k, v = pair:match("^([^=]+)=(.*)$")
		if k == name then
			return urldecode(v)
		end
	end
	return nil
end

function Request.getenv(self, name)
	if name then
		return self.env[name]
	end
	return self.env
end

-- Response --------------------------------------------------------------

local function response()
	local r = context.response
	if not r then
		r = { status = 200, message = "OK", headers = {}, order = {}, body = {},
			closed = false }
		context.response = r
	end
	return r
end

function formvalue(name, noparse)
	return context.request:formvalue(name, noparse)
end

function formvaluetable(prefix)
	return context.request:formvaluetable(prefix)
end

function getcookie(name)
	return context.request:getcookie(name)
end

function getenv(name)
	return context.request:getenv(name)
end

-- The uploaded file of a form field: { name = file name, data = content }.
function upload(name)
	context.request:_parse()
	return context.request.message.files[name]
end

function header(key, value)
	local r = response()
	local lk = key:lower()
	if not r.headers[lk] then
		r.order[#r.order+1] = key
	end
	r.headers[lk] = { key, value }
end

-- Several Set-Cookie headers may be sent.
function cookie(value)
	local r = response()
	r.cookies = r.cookies or {}
	r.cookies[#r.cookies+1] = value
end

function prepare_content(mime)
	local r = response()
	if not r.headers["content-type"] then
		if mime == "application/xhtml+xml" then
			mime = "text/html; charset=UTF-8"
		elseif mime == "text/html" then
			mime = "text/html; charset=UTF-8"
		end
		header("Content-Type", mime)
	end
end

function status(code, message)
	local r = response()
	r.status = code or 200
	r.message = message or "OK"
end

function write(content)
	local r = response()
	if r.closed or content == nil then
		return
	end
	r.body[#r.body+1] = tostring(content)
end

function write_json(value)
	write(util.serialize_json(value))
end

function close()
	response().closed = true
end

function redirect(url)
	if url == "" then url = "/" end
	status(302, "Found")
	header("Location", url)
	close()
end

function urlencode(str)
	if str == nil then return nil end
	return (tostring(str):gsub("[^%w%-_%.~]", function(c)
		return string.format("%%%02X", c:byte())
	end))
end

function urldecode(str, form)
	if str == nil then return nil end
	if form then
		str = str:gsub("+", " ")
	end
	return (str:gsub("%%(%x%x)", function(h) return string.char(tonumber(h, 16)) end))
end

-- Status line, headers and body of the finished response.
function serialize_response()
	local r = response()
	local out = { ("Status: %d %s\r\n"):format(r.status, r.message) }
	if not r.headers["content-type"] and r.status ~= 302 then
		r.headers["content-type"] = { "Content-Type", "text/html; charset=UTF-8" }
		r.order[#r.order+1] = "Content-Type"
	end
	for _, key in ipairs(r.order) do
		local h = r.headers[key:lower()]
		out[#out+1] = h[1] .. ": " .. h[2] .. "\r\n"
	end
	for _, c in ipairs(r.cookies or {}) do
		out[#out+1] = "Set-Cookie: " .. c .. "\r\n"
	end
	out[#out+1] = "\r\n"
	out[#out+1] = table.concat(r.body)
	return table.concat(out)
end
