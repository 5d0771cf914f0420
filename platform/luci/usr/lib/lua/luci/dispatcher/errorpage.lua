-- The pages of a request that cannot be served.
local http = require "luci.http"
local tpl = require "luci.template"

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

function M.error500(message)
	http.status(500, "Internal Server Error")
	http.prepare_content("text/plain")
	http.write(tostring(message))
	return false
end

return M
