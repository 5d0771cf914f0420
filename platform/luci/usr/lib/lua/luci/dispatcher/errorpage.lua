-- The pages of a request that cannot be served.
local http = require "luci.http"
local tpl = require "luci.template"
local context = require "luci.dispatcher.context"

local M = {}

-- The framework's not-found page, in plain text when even that fails.
function M.error404(message)
	http.status(404, "Not Found")
	message = message or "Not Found"
	local ok = pcall(tpl.render, "error404", { message = message })
	if not ok then
		http.prepare_content("text/plain")
		http.write(message)
	end
	return false
end

-- A new 500 response: nothing the page had written is kept.
local function fresh500()
	http.context.response = nil
	http.status(500, "Internal Server Error")
end

-- The framework's error page in place of whatever the page had written.
-- The message (a stack trace, perhaps) goes to the log only: the browser
-- learns that the request failed, not how.
function M.error500(message)
	io.stderr:write("luci: " .. tostring(message) .. "\n")
	fresh500()
	-- the page's own header may have been drawn before it failed
	context.template_header_sent = nil
	if not pcall(tpl.render, "error500", {}) then
		fresh500()
		http.prepare_content("text/plain")
		http.write("Internal Server Error")
	end
	return false
end

return M
