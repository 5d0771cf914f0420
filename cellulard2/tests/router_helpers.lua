-- Helpers for the status service's tests inside a booted simulated router,
-- on top of the shared shell and file helpers.
local json = require("dkjson")

local router = require("router")

local M = setmetatable({}, { __index = router })

-- These tests assert on a command's success, not on its output.
M.sh = router.ok

-- Through a temporary file, so that the modem simulator never reads half
-- a file.
function M.write(path, text)
	router.write(path .. ".tmp", text)
	assert(os.rename(path .. ".tmp", path))
end

-- `ubus call cellular status`: exit status, output, and the decoded rows.
function M.cellular_status()
	local out, code = router.run("ubus call cellular status")
	local rows
	if code == 0 then
		local reply = json.decode(out)
		rows = reply and reply.message and json.decode(reply.message)
	end
	return code, out, rows
end

-- How long a change may take to show on a loaded machine: a restart, a
-- respawn after its delay, or a handler pass that waits out silent commands.
-- Waits end as soon as the change shows.
M.SETTLE = 30

-- Polls FN until it returns a true value or TIMEOUT (default SETTLE) seconds pass.
function M.wait_for(fn, timeout)
	return router.wait_for(fn, timeout or M.SETTLE)
end

-- The rows of `cellular` `status` once PREDICATE(rows) holds, or nil after
-- TIMEOUT (default SETTLE) seconds.
function M.wait_for_rows(predicate, timeout)
	return M.wait_for(function()
		local _, _, rows = M.cellular_status()
		return rows and predicate(rows) and rows
	end, timeout)
end

-- The rows once every row in use has had its first message.
function M.wait_for_records(count, timeout)
	return M.wait_for(function()
		local _, _, rows = M.cellular_status()
		if not rows or #rows ~= count then return nil end
		for _, row in ipairs(rows) do
			if row.registration == "" then return nil end
		end
		return rows
	end, timeout)
end

-- The number of lines of the system log that hold TEXT (plain text).
function M.log_count(text)
	local count = 0
	for line in M.run("logread"):gmatch("[^\n]+") do
		if line:find(text, 1, true) then count = count + 1 end
	end
	return count
end

function M.set_answers(slot, text)
	M.write("/var/run/modem-sim/" .. slot .. ".answers", text)
end

-- Process titles of the running cellulard2 processes (the word after -n).
function M.daemon_titles()
	local p = io.popen("for d in /proc/[0-9]*; do [ \"$(cat $d/comm 2>/dev/null)\" = cellulard2 ] && tr '\\0' ' ' <$d/cmdline && echo; done")
	local titles = {}
	for line in p:lines() do
		local title = line:match("%-n (%S+)")
		if title then titles[#titles + 1] = title end
	end
	p:close()
	table.sort(titles)
	return titles
end

function M.daemon_pid()
	local text = M.read("/var/run/kerd.pid")
	return text and tonumber(text)
end

-- The modems' data links came up at boot. Takes each slot's interface down
-- and waits until its programs have let go of the slot's ports in the
-- modem table (the profile script on the AT port, the QMI tool on the
-- control device, pppd and chat on the modem port); the status service
-- may keep polling the AT port.
function M.links_down()
	local modems = json.decode(M.read("/var/quil_modems.json") or "{}") or {}
	for _, slot in ipairs({ "LTE1", "LTE2" }) do
		local ports = {}
		for _, role in ipairs({ "at", "modem", "cdc" }) do
			local name = (modems[slot] or {})[role]
			if name then ports[#ports + 1] = "/dev/" .. name end
		end
		if #ports > 0 then assert(router.ifdown(slot, { ports = ports, keep = { "modem-sim", "cellulard2" } })) end
	end
end

-- Faster passes than the shipped 10 s, so changes show within a second or two.
function M.fast_daemon()
	M.write("/etc/kerd.conf", "delaytime = 1\n")
	assert(M.sh("/etc/init.d/cellulard2 restart >/dev/null 2>&1"))
end

return M
