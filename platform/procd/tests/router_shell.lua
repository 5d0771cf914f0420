-- Small helpers for tests that drive the router from Lua.
local M = {}

-- Runs a shell command; returns its output (stdout and stderr) and status.
function M.run(command)
  local pipe = io.popen("( " .. command .. " ) 2>&1; echo \"exit=$?\"")
  local output = pipe:read("*a")
  pipe:close()
  local body, status = output:match("^(.-)exit=(%d+)\n$")
  return body, tonumber(status)
end

-- One single-quoted shell word holding exactly `text`.
function M.quote(text)
  return "'" .. tostring(text):gsub("'", "'\\''") .. "'"
end

function M.write(path, content, mode)
  local f = assert(io.open(path, "w"))
  f:write(content)
  f:close()
  if mode then M.run("chmod " .. mode .. " " .. M.quote(path)) end
end

function M.read(path)
  local f = io.open(path)
  if not f then return nil end
  local content = f:read("*a")
  f:close()
  return content
end

function M.exists(path)
  local f = io.open(path)
  if f then f:close() end
  return f ~= nil
end

function M.lines(path)
  local out = {}
  local content = M.read(path) or ""
  for line in content:gmatch("([^\n]*)\n") do out[#out + 1] = line end
  return out
end

-- Polls `condition` every 0.1 s for up to `seconds`; returns its last result.
function M.wait_for(condition, seconds)
  for _ = 1, seconds * 10 do
    local result = condition()
    if result then return result end
    M.run("sleep 0.1")
  end
  return condition()
end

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
