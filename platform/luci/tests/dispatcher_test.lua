-- Dispatching: login and session cookie, leaf arguments, not-found pages,
-- menu file conditions and their cache, the index cache, form tokens,
-- theme fallback and logout.
local helper = require "tests.helper"

-- The RPC server's session object as far as the framework calls it.
local sessions, calls = {}, {}
local function fake_bus()
	package.loaded.ubus = {
		connect = function()
			return {
				call = function(_, obj, method, args)
					calls[#calls+1] = obj .. "." .. method
					if obj == "session" and method == "login" then
						if args.username == "root" and args.password == "secret" then
							local sid = ("%032x"):format(#calls)
							sessions[sid] = { username = args.username, timeout = args.timeout }
							return { ubus_rpc_session = sid, timeout = args.timeout }
						end
						return nil, 6
					elseif obj == "session" and method == "set" then
						local s = sessions[args.ubus_rpc_session]
						if not s then return nil, 6 end
						for k, v in pairs(args.values) do s[k] = v end
						return {}
					elseif obj == "session" and method == "get" then
						local s = sessions[args.ubus_rpc_session]
						if not s then return nil, 6 end
						return { values = s }
					elseif obj == "session" and method == "destroy" then
						sessions[args.ubus_rpc_session] = nil
						return {}
					elseif obj == "system" and method == "board" then
						return { hostname = "<i>gw</i>" }
					end
					return nil, 4
				end
			}
		end
	}
end

describe("luci.dispatcher", function()
	local dir, store, dsp, http

	local function fresh()
		for name in pairs(package.loaded) do
			if name:match("^luci%.") and name ~= "luci.config" and name ~= "luci.model.uci" then
				package.loaded[name] = nil
			end
		end
		if package.loaded["luci.controller.dtest"] then package.loaded["luci.controller.dtest"] = nil end
		dsp = require "luci.dispatcher"
		http = require "luci.http"
		dsp.menudir = dir .. "/menu.d"
		dsp.indexcache = dir .. "/luci-indexcache"
		dsp.controllerdir = dir .. "/lib/luci/controller"
		require("luci.template").viewdir = helper.root .. "/usr/lib/lua/luci/view"
	end

	-- One request; returns status, body, headers (lower-case names), cookies.
	local function get(path, fields, cookie, method)
		fresh()
		helper.request(fields, { PATH_INFO = path, HTTP_COOKIE = cookie,
			REQUEST_METHOD = method or (fields and "POST" or "GET") })
		dsp.httpdispatch()
		local r = http.context.response
		local headers = {}
		for k, v in pairs(r.headers) do headers[k] = v[2] end
		return r.status, table.concat(r.body), headers, r.cookies or {}
	end

	local cookie
	local function login()
		local status, _, headers, cookies = get("/admin/test/echo", { luci_username = "root", luci_password = "secret" })
		assert.are.equal(302, status)
		cookie = cookies[1]:match("^(sysauth=%x+);")
		return headers, cookies
	end

	setup(function()
		fake_bus()
		dir = helper.tmpdir()
		os.execute("mkdir -p " .. dir .. "/menu.d " .. dir .. "/lib/luci/controller")
		package.path = dir .. "/lib/?.lua;" .. package.path
		os.execute("cp " .. helper.root .. "/usr/share/luci/menu.d/luci-base.json " .. dir .. "/menu.d/")
		os.execute("cp -r " .. helper.root .. "/usr/lib/lua/luci/controller/admin " .. dir .. "/lib/luci/controller/")
		helper.writefile(dir .. "/lib/luci/controller/dtest.lua", [[
module("luci.controller.dtest", package.seeall)
function index()
	entry({ "admin", "test" }, firstchild(), "Test", 60)
	entry({ "admin", "test", "echo" }, call("echo"), "Echo", 1).leaf = true
	entry({ "admin", "test", "plain" }, call("echo"), "Plain", 2)
	entry({ "admin", "test", "form" }, cbi("dtest"), "Form", 3)
	entry({ "admin", "test", "combined" }, arcombine(cbi("dtest"), cbi("dtest")), "Combined", 6).leaf = true
	entry({ "admin", "test", "aliased" }, alias("admin", "test", "combined"), nil).leaf = true
	entry({ "admin", "test", "act" }, post("act"), nil)
	entry({ "admin", "test", "broken" }, call("broken"), nil)
end
function echo(...) luci.http.write("args:" .. table.concat({ ... }, ",")) end
function act() luci.http.write("acted") end
function broken() luci.http.write("half a page") error("internal detail") end
function gated() luci.http.write("gated page") end
]])
		helper.writefile(dir .. "/menu.d/test.json", ([[{
	"admin/test/gated": { "title": "Gated", "order": 4,
		"action": { "type": "function", "module": "luci.controller.dtest", "function": "gated" },
		"depends": { "fs": { "%s/flag": "file" } } },
	"admin/test/switch": { "title": "Switch", "order": 5,
		"action": { "type": "function", "module": "luci.controller.dtest", "function": "gated" },
		"depends": { "uci": { "network": { "@switch": true } } } },
	"admin/test/jsonform": { "action": { "type": "cbi", "path": "dtest" } },
	"admin/test/jsonact": { "action": { "type": "function", "module": "luci.controller.dtest",
		"function": "act", "post": true } }
}]]):format(dir))
		store = helper.store({ network = "config interface 'lan'\n", demo = "config item 'one'\n" })
		package.loaded["luci.config"] = {
			main = { mediaurlbase = "/luci-static/missing", resourcebase = "/luci-static/resources" },
			themes = { Bootstrap = "/luci-static/bootstrap" }, sauth = { sessiontime = "1234" }
		}
	end)
	teardown(function()
		os.execute("rm -rf " .. dir)
		store.cleanup()
		package.loaded.ubus = nil
	end)

	it("answers a page that needs a login with the login page", function()
		local status, body = get("/admin/test/echo/x")
		assert.are.equal(403, status)
		assert.matches('name="luci_username"', body, 1, true)
		assert.matches('name="luci_password"', body, 1, true)
	end)

	it("serves the translation table without a login", function()
		local status, body, headers = get("/admin/translations/en")
		assert.are.equal(200, status)
		assert.are.equal("window.TR={};", body)
		assert.matches("javascript", headers["content-type"])
	end)

	it("refuses a wrong password", function()
		local status, body, _, cookies = get("/admin/test/echo", { luci_username = "root", luci_password = "wrong" })
		assert.are.equal(403, status)
		assert.matches("Invalid username and/or password", body, 1, true)
		assert.are.equal(0, #cookies)
	end)

	it("logs in through the session object and sets the session cookie", function()
		local headers, cookies = login()
		assert.matches("^sysauth=%x+; path=/cgi%-bin/luci/; HttpOnly; SameSite=Strict$", cookies[1])
		assert.are.equal("/cgi-bin/luci/admin/test/echo", headers.location)
		local sid = cookie:match("=(%x+)")
		assert.are.equal("1234", tostring(sessions[sid].timeout))
		assert.is_string(sessions[sid].token)
	end)

	it("keeps pages behind the login, and the login page, out of the browser's cache", function()
		for _, c in ipairs({ { "/admin/test/echo", cookie, 200 }, { "/admin/test/echo", nil, 403 } }) do
			local status, _, headers = get(c[1], nil, c[2])
			assert.are.equal(c[3], status)
			assert.are.equal("no-cache, no-store, must-revalidate", headers["cache-control"])
			assert.are.equal("no-cache", headers.pragma)
			assert.are.equal("0", headers.expires)
		end
		local _, _, headers = get("/admin/translations/en")
		assert.is_nil(headers["cache-control"])
	end)

	it("passes the path elements after a leaf entry as arguments", function()
		local status, body = get("/admin/test/echo/cfg01/extra", nil, cookie)
		assert.are.equal(200, status)
		assert.are.equal("args:cfg01,extra", body)
	end)

	local not_found = {
		{ "an unknown path", "/admin/nothing/here" },
		{ "extra path elements after an entry that is not a leaf", "/admin/test/plain/more" },
		{ "an entry whose file condition fails", "/admin/test/gated" },
		{ "an entry whose configuration condition fails", "/admin/test/switch" },
	}
	for _, c in ipairs(not_found) do
		it("shows the not-found page for " .. c[1], function()
			local status, body = get(c[2], nil, cookie)
			assert.are.equal(404, status)
			assert.matches("Not Found", body, 1, true)
		end)
	end

	it("keeps menu file conditions as evaluated until the caches are removed", function()
		helper.writefile(dir .. "/flag", "")
		assert.are.equal(404, (get("/admin/test/gated", nil, cookie)))
		local tree = dsp.menu_json()
		assert.is_false(tree.children.admin.children.test.children.gated.satisfied)
		os.execute("rm -rf " .. dir .. "/luci-indexcache*")
		local status, body = get("/admin/test/gated", nil, cookie)
		assert.are.equal(200, status)
		assert.are.equal("gated page", body)
		-- the condition holds only for a regular file
		os.execute("rm " .. dir .. "/flag && mkdir " .. dir .. "/flag && rm -rf " .. dir .. "/luci-indexcache*")
		assert.are.equal(404, (get("/admin/test/gated", nil, cookie)))
	end)

	it("shows an entry once its configuration condition holds", function()
		helper.writefile(store.dir .. "/config/network", "config interface 'lan'\n\nconfig switch\n\toption name 'switch0'\n")
		os.execute("rm -rf " .. dir .. "/luci-indexcache*")
		assert.are.equal(200, (get("/admin/test/switch", nil, cookie)))
	end)

	it("keeps the controllers' index and the menu tree in the index cache", function()
		get("/admin/test/echo", nil, cookie)
		assert.is_not_nil(helper.readfile(dir .. "/luci-indexcache"))
		local listing = io.popen("ls " .. dir):read("*a")
		assert.matches("luci%-indexcache%.%x+%.json", listing)
		-- and read back by the next request
		assert.are.equal("args:", (select(2, get("/admin/test/echo", nil, cookie))))
	end)

	it("goes to the first page below an entry, passing over groups without pages", function()
		for _, path in ipairs({ "/admin/test", "/admin", "/" }) do
			local status, body = get(path, nil, cookie)
			assert.are.equal(200, status)
			assert.are.equal("args:", body)
		end
		assert.are.equal(404, (get("/admin/status", nil, cookie)))
	end)

	-- Every kind of target that takes a POST, reached directly or through
	-- another entry; a Save & Apply as a foreign page would send it.
	local apply = { ["cbi.submit"] = "1", ["cbi.apply"] = "Save & Apply", ["cbid.demo.one.name"] = "forged" }
	local posting = {
		{ "a form page", "/admin/test/form", apply },
		{ "the list of a combined entry", "/admin/test/combined", apply },
		{ "the form of a combined entry", "/admin/test/combined/one", apply },
		{ "an alias of a combined entry", "/admin/test/aliased/one", apply },
		{ "a form page of a menu file", "/admin/test/jsonform", apply },
		{ "a function that takes posts", "/admin/test/act", { x = "1" } },
		{ "a menu file's function that takes posts", "/admin/test/jsonact", { x = "1" } },
	}
	for _, c in ipairs(posting) do
		it("refuses a POST without the session's form token to " .. c[1], function()
			for _, token in ipairs({ false, "forged" }) do
				local fields = {}
				for k, v in pairs(c[3]) do fields[k] = v end
				fields.token = token or nil
				local status, body = get(c[2], fields, cookie)
				assert.are.equal(403, status)
				assert.are.equal("Invalid token", body)
			end
			assert.is_nil(store.delta("demo"))
		end)
	end

	it("runs a target that takes posts with the session's form token", function()
		local sid = cookie:match("=(%x+)")
		for _, path in ipairs({ "/admin/test/act", "/admin/test/jsonact" }) do
			local status, body = get(path, { x = "1", token = sessions[sid].token }, cookie)
			assert.are.equal(200, status)
			assert.are.equal("acted", body)
		end
	end)

	it("frames pages with a registered theme when the configured one is missing, escaping the host name", function()
		local _, body = get("/admin/test/missing-page", nil, cookie)
		assert.matches("/luci-static/bootstrap/cascade.css", body, 1, true)
		assert.matches("&#60;i&#62;gw&#60;/i&#62;", body, 1, true)
		assert.not_matches("<i>gw</i>", body, 1, true)
		assert.matches('href="/cgi-bin/luci/admin/test/echo"', body, 1, true)
	end)

	it("answers a page that fails with the error page, its trace in the log only", function()
		local stderr, logged = io.stderr, {}
		io.stderr = { write = function(_, text) logged[#logged+1] = text end }
		local ok, status, body = pcall(get, "/admin/test/broken", nil, cookie)
		io.stderr = stderr
		assert.is_true(ok)
		assert.are.equal(500, status)
		assert.matches("Internal Server Error", body, 1, true)
		assert.matches("/luci-static/bootstrap/cascade.css", body, 1, true)
		for _, hidden in ipairs({ "internal detail", "traceback", "half a page" }) do
			assert.not_matches(hidden, body, 1, true)
		end
		local log = table.concat(logged)
		assert.matches("internal detail", log, 1, true)
		assert.matches("stack traceback", log, 1, true)
	end)

	it("ends the session at logout", function()
		local sid = cookie:match("=(%x+)")
		local status, _, _, cookies = get("/admin/logout", nil, cookie)
		assert.are.equal(302, status)
		assert.is_nil(sessions[sid])
		assert.matches("^sysauth=;", cookies[1])
		assert.are.equal(403, (get("/admin/test/echo", nil, cookie)))
	end)
end)

describe("luci.ccache", function()
	local dir, cache, saved_path, saved_loaders, ccache

	before_each(function()
		dir = helper.tmpdir()
		os.execute("mkdir -p " .. dir .. "/src/cachedemo")
		helper.writefile(dir .. "/src/cachedemo/mod.lua", "return { value = 1 }")
		cache = dir .. "/luci-modulecache/cachedemo.mod.luac"
		ccache = require "luci.ccache"
		ccache.cachedir = dir .. "/luci-modulecache"
		saved_path, saved_loaders = package.path, { unpack(package.loaders) }
		package.path = dir .. "/src/?.lua;" .. package.path
		ccache.cache_ondemand()
	end)
	after_each(function()
		package.path = saved_path
		for i = #package.loaders, 1, -1 do package.loaders[i] = nil end
		for i, l in ipairs(saved_loaders) do package.loaders[i] = l end
		package.loaded["cachedemo.mod"] = nil
		os.execute("rm -rf " .. dir)
	end)

	-- The module as the next require loads it.
	local function load_again()
		package.loaded["cachedemo.mod"] = nil
		return require("cachedemo.mod").value
	end

	it("keeps compiled modules in the module cache and uses them while newer", function()
		assert.are.equal(1, require("cachedemo.mod").value)
		assert.is_not_nil(helper.readfile(cache))
		-- the cache is newer than the source, so it is what loads
		helper.writefile(cache, string.dump(loadstring("return { value = 2 }")))
		os.execute("touch -d '1 hour ago' " .. dir .. "/src/cachedemo/mod.lua")
		assert.are.equal(2, load_again())
	end)

	-- What a full /tmp leaves behind, newer than the source.
	local broken = {
		{ "an empty cache file", function() return "" end },
		{ "byte code cut short", function() return string.dump(loadstring("return { value = 2 }")):sub(1, 12) end },
		{ "text that is not byte code", function() return "return { value = 2 }" end },
	}
	for _, c in ipairs(broken) do
		it("loads the source in place of " .. c[1] .. " and caches it anew", function()
			require "cachedemo.mod"
			helper.writefile(cache, c[2]())
			os.execute("touch -d '1 hour ago' " .. dir .. "/src/cachedemo/mod.lua")
			assert.are.equal(1, load_again())
			assert.are.equal(1, loadstring(helper.readfile(cache))().value)
		end)
	end

	it("installs no cache file when writing it fails, reports it and loads the source", function()
		local fs = require "nixio.fs"
		local writefile, stderr, logged = fs.writefile, io.stderr, {}
		-- a full file system: part of the data reaches the file, then the write fails
		fs.writefile = function(path, data)
			writefile(path, data:sub(1, 8))
			return nil, "No space left on device"
		end
		io.stderr = { write = function(_, text) logged[#logged+1] = text end }
		local ok, value = pcall(function() return require("cachedemo.mod").value end)
		fs.writefile, io.stderr = writefile, stderr
		assert.is_true(ok)
		assert.are.equal(1, value)
		assert.are.equal("", io.popen("ls -A " .. dir .. "/luci-modulecache"):read("*a"))
		assert.matches("cachedemo.mod.luac: No space left on device", table.concat(logged), 1, true)
		-- once there is room again the cache is written
		assert.are.equal(1, load_again())
		assert.is_not_nil(helper.readfile(cache))
	end)
end)

describe("nixio.fs.writefile", function()
	it("reports a write that fails when the data is flushed", function()
		local ok, err = require("nixio.fs").writefile("/dev/full", "some data")
		assert.is_nil(ok)
		assert.matches("No space left on device", err)
	end)
end)

describe("luci.sys.init.enabled", function()
	it("tells a service with a start link from one without", function()
		local dir = helper.tmpdir()
		os.execute(("mkdir -p %s/init.d %s/rc.d && touch %s/init.d/on %s/init.d/off && ln -s ../init.d/on %s/rc.d/S95on && ln -s ../init.d/off %s/rc.d/K10off")
			:format(dir, dir, dir, dir, dir, dir))
		local sys = require "luci.sys"
		sys.init.dir, sys.init.rcdir = dir .. "/init.d/", dir .. "/rc.d/"
		assert.is_true(sys.init.enabled("on"))
		assert.is_false(sys.init.enabled("off"))
		assert.is_false(sys.init.enabled("missing"))
		assert.is_false(sys.init.enabled("../init.d/on"))
		os.execute("rm -rf " .. dir)
	end)
end)
