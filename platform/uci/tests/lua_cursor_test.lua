-- The Lua module `uci`: cursor methods as the web pages and scripts use them.
local uci = require "uci"

local router = require "router"
local sh, write = router.sh, router.write

local function read(path)
	return assert(router.read(path))
end

local base = [[
config interface 'lan'
	option proto 'static'
	list dns '1.1.1.1'
	list dns '8.8.8.8'

config rule
	option name 'first'

config rule
	option name 'second'

config zone 'wan'
	option name 'wan'
]]

describe("uci cursor", function()
	local dir, confdir, savedir

	before_each(function()
		dir = router.tmpdir("uci-lua")
		confdir, savedir = dir .. "/config", dir .. "/delta"
		sh("mkdir " .. confdir)
		write(confdir .. "/net", base)
	end)

	after_each(function()
		sh("rm -rf '" .. dir .. "'")
	end)

	local function cursor()
		return uci.cursor(confdir, savedir)
	end

	it("reads values, types and lists in every calling form", function()
		local c = cursor()
		assert.are.equal("static", c:get("net", "lan", "proto"))
		assert.are.equal("static", c:get("net.lan.proto"))
		assert.are.equal("interface", c:get("net", "lan"))
		assert.are.same({ "1.1.1.1", "8.8.8.8" }, c:get("net", "lan", "dns"))
		assert.are.equal("second", c:get("net", "@rule[-1]", "name"))
		assert.are.same({ "1.1.1.1", "8.8.8.8" }, c:get_list("net", "lan", "dns"))
		assert.are.same({ "static" }, c:get_list("net", "lan", "proto"))
		assert.are.same({}, c:get_list("net", "lan", "nosuch"))
	end)

	it("returns a lone nil for missing entries", function()
		local c = cursor()
		for _, args in ipairs({
			{ "net", "lan", "nosuch" }, { "net", "nosuch", "x" }, { "net", "nosuch" },
			{ "nosuch", "lan", "proto" }, { "net", "@rule[9]", "name" },
		}) do
			assert.are.equal(0, select("#", c:get(unpack(args))) - 1, table.concat(args, "."))
			assert.is_nil(c:get(unpack(args)))
		end
	end)

	it("reports a malformed package with file and line, without raising", function()
		write(confdir .. "/broken", "config a\n\toption x 'y'\nbogus line\n")
		local c = cursor()
		local value, err = c:get("broken", "@a[0]", "x")
		assert.is_nil(value)
		assert.matches("Parse error %(invalid command%) at line 3", err)
		assert.matches(confdir .. "/broken", err, 1, true)
		local all, err2 = c:get_all("broken")
		assert.is_nil(all)
		assert.is_string(err2)
		assert.is_nil((c:set("broken", "x", "y", "z")))
		assert.are.equal("config a\n\toption x 'y'\nbogus line\n", read(confdir .. "/broken"))
	end)

	it("describes sections with name, type, anonymous flag and index", function()
		local all = cursor():get_all("net")
		assert.are.equal("lan", all.lan[".name"])
		assert.are.equal("interface", all.lan[".type"])
		assert.is_false(all.lan[".anonymous"])
		assert.are.equal(0, all.lan[".index"])
		assert.are.same({ "1.1.1.1", "8.8.8.8" }, all.lan.dns)
		local anon = {}
		for name, s in pairs(all) do
			if s[".anonymous"] then anon[s[".index"]] = s end
			assert.are.equal(name, s[".name"])
		end
		assert.are.equal("first", anon[1].name)
		assert.are.equal("second", anon[2].name)
		assert.matches("^cfg%x%x%x%x%x%x$", anon[1][".name"])
		assert.are.equal("wan", cursor():get_all("net", "wan").name)
		assert.are.equal("first", cursor():get_all("net", "@rule[0]", "name"))
	end)

	it("walks sections in order and stops when the callback returns false", function()
		local c = cursor()
		local seen = {}
		c:foreach("net", "rule", function(s) seen[#seen + 1] = s.name end)
		assert.are.same({ "first", "second" }, seen)

		seen = {}
		c:foreach("net", nil, function(s) seen[#seen + 1] = s[".type"] end)
		assert.are.same({ "interface", "rule", "rule", "zone" }, seen)

		seen = {}
		c:foreach("net", nil, function(s)
			seen[#seen + 1] = s[".index"]
			return s[".index"] < 1
		end)
		assert.are.same({ 0, 1 }, seen)

		-- Deleting sections from inside the walk skips the ones removed.
		seen = {}
		c:foreach("net", "rule", function(s)
			seen[#seen + 1] = s.name
			c:foreach("net", "rule", function(other)
				if other[".name"] ~= s[".name"] then c:delete("net", other[".name"]) end
			end)
		end)
		assert.are.same({ "first" }, seen)
		assert.has_error(function() c:foreach("net", nil, function() error("from callback") end) end)
	end)

	it("stages changes until commit and keeps sessions apart", function()
		local c = cursor()
		assert.is_true(c:set("net", "lan", "proto", "dhcp"))
		assert.is_true(c:set("net", "lan", "servers", { "a", "b c" }))
		assert.is_true(c:set("net", "guest", "interface"))
		local name = c:add("net", "rule")
		assert.matches("^cfg%x+$", name)
		assert.is_true(c:set("net", name, "name", "third"))
		assert.is_true(c:delete("net", "@rule[0]"))
		assert.is_true(c:rename("net", "wan", "name", "label"))
		assert.is_true(c:rename("net", "wan", "uplink"))

		assert.are.equal("dhcp", c:get("net", "lan", "proto"))
		assert.are.equal("static", cursor():get("net", "lan", "proto"), "not saved yet")
		assert.is_true(c:save("net"))
		assert.are.equal("dhcp", cursor():get("net", "lan", "proto"), "same session")
		assert.are.equal("static", uci.cursor(confdir, dir .. "/other"):get("net", "lan", "proto"))
		assert.are.equal(base, read(confdir .. "/net"))

		local changes = c:changes()
		assert.are.same({ "set", "lan", "proto", "dhcp" }, changes.net[1])
		assert.are.same({ "add", name, "rule" }, changes.net[5])
		assert.are.same({ "rename", "wan", "uplink" }, changes.net[#changes.net])
		assert.are.same(changes, c:changes("net"))

		assert.is_true(c:commit("net"))
		assert.are.same({}, c:changes())
		local after = uci.cursor(confdir, dir .. "/other")
		assert.are.equal("dhcp", after:get("net", "lan", "proto"))
		assert.are.same({ "a", "b c" }, after:get("net", "lan", "servers"))
		assert.are.equal("interface", after:get("net", "guest"))
		assert.are.equal("third", after:get("net", "@rule[-1]", "name"))
		assert.are.equal("second", after:get("net", "@rule[0]", "name"))
		assert.are.equal("wan", after:get("net", "uplink", "label"))
	end)

	it("creates sections with values in one call", function()
		local c = cursor()
		local anon = c:section("net", "rule", nil, { name = "made", ports = { "1", "2" } })
		assert.are.equal("made", c:get("net", anon, "name"))
		assert.are.same({ "1", "2" }, c:get("net", anon, "ports"))
		assert.are.equal("box", c:section("net", "device", "box", { mtu = 1500 }))
		assert.are.equal("1500", c:get("net", "box", "mtu"))
		assert.are.equal("device", c:get("net", "box"))
		assert.is_true(c:set_list("net", "box", "ports", { "x" }))
		assert.are.same({ "x" }, c:get("net", "box", "ports"))
		assert.is_true(c:set("net", "box", "mtu", ""))
		assert.is_nil(c:get("net", "box", "mtu"), "an empty value removes the option")
	end)

	it("returns nil and a message for ordinary failures", function()
		local c = cursor()
		local cases = {
			{ "set in a missing section", function() return c:set("net", "nosuch", "a", "b") end },
			{ "bad option name", function() return c:set("net", "lan", "bad-name", "b") end },
			{ "bad section name", function() return c:set("net", "bad name", "type") end },
			{ "delete a missing option", function() return c:delete("net", "lan", "nosuch") end },
			{ "add to a missing package", function() return c:add("nosuch", "rule") end },
			{ "rename onto a taken name", function() return c:rename("net", "lan", "wan") end },
			{ "commit a missing package", function() return c:commit("nosuch") end },
			{ "value of a wrong type", function() return c:set("net", "lan", "x", true) end },
			{ "nil value", function() return c:set("net", "lan", "proto", nil) end },
		}
		for _, case in ipairs(cases) do
			local ok, err = case[2]()
			assert.is_nil(ok, case[1])
			assert.is_string(err, case[1])
		end
		assert.are.same({}, c:changes(), "failures stage nothing")
	end)

	it("keeps hostile values exact through save and commit", function()
		local values = { "it's", "'", "\\", "a\nb\n", "$(reboot); `id`", "x=y.z", " # " }
		local c = cursor()
		for i, v in ipairs(values) do assert.is_true(c:set("net", "lan", "v" .. i, v)) end
		assert.is_true(c:set("net", "lan", "list", { "", "x", "" }))
		assert.are.same({ "", "x", "" }, c:get("net", "lan", "list"), "empty items stay")
		assert.is_true(c:set("net", "lan", "list", values))
		assert.is_true(c:save("net"))
		assert.is_true(cursor():commit("net"))
		local check = uci.cursor(confdir, dir .. "/other")
		for i, v in ipairs(values) do assert.are.equal(v, check:get("net", "lan", "v" .. i)) end
		assert.are.same(values, check:get("net", "lan", "list"))
	end)

	it("reverts and reloads", function()
		local c = cursor()
		c:set("net", "lan", "proto", "dhcp")
		c:set("net", "lan", "mtu", "1400")
		c:save("net")
		assert.is_true(c:revert("net", "lan", "mtu"))
		assert.is_nil(c:get("net", "lan", "mtu"))
		assert.are.equal("dhcp", c:get("net", "lan", "proto"))
		assert.is_true(c:revert("net"))
		assert.are.equal("static", c:get("net", "lan", "proto"))

		-- A loaded package is kept until load or unload reads it again.
		write(confdir .. "/net", "config interface 'lan'\n\toption proto 'ppp'\n")
		assert.are.equal("static", c:get("net", "lan", "proto"))
		assert.is_true(c:load("net"))
		assert.are.equal("ppp", c:get("net", "lan", "proto"))
		write(confdir .. "/net", "config interface 'lan'\n\toption proto 'none'\n")
		c:unload("net")
		assert.are.equal("none", c:get("net", "lan", "proto"))
	end)

	it("switches directories", function()
		local c = uci.cursor()
		assert.are.equal("/etc/config", c:get_confdir())
		assert.are.equal("/tmp/.uci", c:get_savedir())
		c:set_confdir(confdir)
		c:set_savedir(savedir)
		assert.are.equal(confdir, c:get_confdir())
		assert.are.equal(savedir, c:get_savedir())
		assert.are.equal("static", c:get("net", "lan", "proto"))
	end)
end)
