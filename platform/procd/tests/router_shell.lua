-- Helpers for tests that drive the router's service manager from Lua, on
-- top of the shared shell and file helpers.
local M = setmetatable({}, { __index = require("router") })

-- A start script: the framework's first line, then `body`.
function M.install_script(name, body)
	M.write("/etc/init.d/" .. name, "#!/bin/sh /etc/rc.common\n" .. body, "755")
end

-- pid of a running instance of a service ("" when none), read through
-- the bus with the shell's JSON helper.
function M.instance_pid(service, instance)
	local script = ". /usr/share/libubox/jshn.sh; json_load \"$(ubus call service list " ..
								 M.quote('{"name":"' .. service .. '"}') .. ")\" && json_select " .. M.quote(service) ..
								 " && json_select instances && json_select " .. M.quote(instance) ..
								 " && json_get_var pid pid && printf %s \"$pid\""
	return (M.run(script))
end

return M
