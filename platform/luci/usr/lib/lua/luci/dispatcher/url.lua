-- Addresses of the web interface's pages.
local http = require "luci.http"

local M = {}

-- URL of a path below the script, e.g. build_url("admin", "services") or
-- build_url("admin/services"); a table argument adds each of its
-- elements. Elements with other characters than letters, digits and
-- "_-.%/,;" are left out.
function M.build_url(...)
	local path = { ... }
	local url = { http.getenv("SCRIPT_NAME") or "/cgi-bin/luci" }
	for _, p in ipairs(path) do
		if type(p) == "table" then
			for _, q in ipairs(p) do
				url[#url+1] = "/" .. tostring(q)
			end
		elseif tostring(p):match("^[a-zA-Z0-9_%-%.%%/,;]+$") then
			url[#url+1] = "/" .. tostring(p)
		end
	end
	if #path == 0 then
		url[#url+1] = "/"
	end
	return table.concat(url, "")
end

return M
