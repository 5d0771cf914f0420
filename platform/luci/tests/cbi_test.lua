-- Form behaviour that every form page relies on: defaults shown, lists,
-- refused values, emptied fields, checkboxes, Add and Delete, dependent
-- fields, lists of values, and Save against Save & Apply.
local helper = require "tests.helper"
local cbi = require "luci.cbi"

local PACKAGE = [[
config item 'one'
	option name 'stored'
	option colour 'purple'
	option num '5'
	option keep '1'
	option plain '1'
	list entries 'a'
	list entries 'b'
	option days 'wed,mon'

config item 'two'

config other 'three'
]]

-- A form over package demo with the fields the cases use.
local function demo_map(kind)
	local m = cbi.Map("demo")
	local s
	if kind == "table" then
		s = m:section(cbi.TypedSection, "item")
		s.anonymous = true
		s.addremove = true
	else
		s = m:section(cbi.NamedSection, kind or "one", "item")
	end
	s:option(cbi.Value, "name", "Name")
	local o = s:option(cbi.Value, "num", "Number")
	o.default = "10"
	o.datatype = "range(1,9999)"
	o = s:option(cbi.ListValue, "colour", "Colour")
	o:value("red", "Red")
	o:value("green", "Green")
	o = s:option(cbi.Flag, "keep", "Keep")
	o.rmempty = false
	s:option(cbi.Flag, "plain", "Plain")
	o = s:option(cbi.Value, "shade", "Shade")
	o.default = "dark"
	o:depends("colour", "green")
	s:option(cbi.DynamicList, "entries", "Entries")
	o = s:option(cbi.DropDown, "days", "Days")
	o.multiple = true
	o.delimiter = ","
	o.rmempty = false
	o.default = "mon"
	for _, d in ipairs({ "mon", "tue", "wed" }) do o:value(d) end
	return m, s
end

-- A table of items with the fields that have defaults.
local function table_map()
	local m = cbi.Map("demo")
	local s = m:section(cbi.TypedSection, "item")
	s.anonymous = true
	s.addremove = true
	local o = s:option(cbi.Value, "num", "Number")
	o.default = "10"
	o = s:option(cbi.Flag, "keep", "Keep")
	o.rmempty = false
	o = s:option(cbi.ListValue, "colour", "Colour")
	o:value("red")
	o:value("green")
	o.default = "green"
	o = s:option(cbi.Value, "shade", "Shade")
	o.default = "dark"
	o:depends("colour", "green")
	return m
end

-- The fields of section one as the page sends them when nothing is
-- changed: every visible field with what it shows.
local function unchanged(extra)
	local f = {
		["cbi.submit"] = "1",
		["cbid.demo.one.name"] = "stored",
		["cbid.demo.one.num"] = "5",
		["cbid.demo.one.colour"] = "red",
		["cbi.cbe.demo.one.keep"] = "1", ["cbid.demo.one.keep"] = "1",
		["cbi.cbe.demo.one.plain"] = "1", ["cbid.demo.one.plain"] = "1",
		["cbid.demo.one.entries"] = { "a", "b" },
		["cbid.demo.one.days"] = { "mon", "wed" },
	}
	for k, v in pairs(extra or {}) do
		if v == false then f[k] = nil else f[k] = v end
	end
	return f
end

describe("luci.cbi form behaviour", function()
	local store

	before_each(function()
		store = helper.store({ demo = PACKAGE })
		helper.views()
	end)
	after_each(function() store.cleanup() end)

	local function submit(fields, kind)
		helper.request(fields)
		local m = (kind == "table") and table_map() or demo_map(kind)
		return m, m:parse()
	end

	local function rendered(kind)
		helper.request()
		local m = demo_map(kind)
		m:parse()
		m:render()
		return helper.body()
	end

	it("shows the default of an absent option", function()
		local html = rendered("two")
		assert.matches('id="cbid.demo.two.num" value="10"', html, 1, true)
		assert.matches('id="cbid.demo.one.num" value="5"', rendered("one"), 1, true)
	end)

	it("shows the first choice of a list whose option is absent or unknown", function()
		for _, section in ipairs({ "one", "two" }) do
			local html = rendered(section)
			assert.matches('value="red" selected="selected"', html, 1, true)
			assert.not_matches('value="green" selected', html, 1, true)
		end
	end)

	it("stores nothing of the form while one field fails its datatype", function()
		local m, state = submit(unchanged({ ["cbid.demo.one.name"] = "changed", ["cbid.demo.one.num"] = "0" }))
		assert.are.equal(cbi.FORM_INVALID, state)
		assert.is_nil(store.delta("demo"))
		assert.are.equal("stored", store.staged("demo", "one", "name"))
		-- the form shows the refused value again, marked
		m:render()
		local html = helper.body()
		assert.matches('cbi-value-error" id="cbi-demo-one-num"', html, 1, true)
		assert.matches('cbi-input-invalid', html, 1, true)
		assert.matches('id="cbid.demo.one.num" value="0"', html, 1, true)
	end)

	it("fails the submission when a field's datatype names no validator and the field holds a value", function()
		local function parse(value)
			helper.request(unchanged({ ["cbid.demo.one.odd"] = value }))
			local m, s = demo_map("one")
			s:option(cbi.Value, "odd", "Odd").datatype = "or(ipaddr,no_such_check)"
			return m:parse()
		end
		local ok, err = pcall(parse, "192.0.2.1")
		assert.is_false(ok)
		assert.matches("names no validator", err, 1, true)
		assert.is_true(parse("") > 0)
	end)

	it("refuses a list value that is not one of its choices", function()
		local _, state = submit(unchanged({ ["cbid.demo.one.colour"] = "purple" }))
		assert.are.equal(cbi.FORM_INVALID, state)
		assert.is_nil(store.delta("demo"))
	end)

	local saves = {
		{ "an emptied text field removes its option",
		  { ["cbid.demo.one.name"] = "" }, { name = nil } },
		{ "a changed text field is written",
		  { ["cbid.demo.one.name"] = "new" }, { name = "new" } },
		{ "a box that is never removed writes 0 when unticked",
		  { ["cbid.demo.one.keep"] = false }, { keep = "0" } },
		{ "a box that may be removed is removed when unticked",
		  { ["cbid.demo.one.plain"] = false }, { plain = nil } },
		{ "a list entry that is emptied is dropped",
		  { ["cbid.demo.one.entries"] = { "a", "", "c" } }, { entries = { "a", "c" } } },
		{ "a list without entries is removed",
		  { ["cbid.demo.one.entries"] = { "" } }, { entries = nil } },
		{ "drop-down choices are written in the order of the choices, unknown keys dropped",
		  { ["cbid.demo.one.days"] = { "wed", "xyz", "mon" } }, { days = "mon,wed" } },
		{ "a hidden dependent field is removed even when sent",
		  { ["cbid.demo.one.shade"] = "light" }, { shade = nil } },
		{ "a dependent field is written while its condition holds",
		  { ["cbid.demo.one.colour"] = "green", ["cbid.demo.one.shade"] = "light" }, { colour = "green", shade = "light" } },
	}
	for _, c in ipairs(saves) do
		it(c[1], function()
			local _, state = submit(unchanged(c[2]))
			assert.is_true(state > 0)
			local s = store.staged_all("demo", "one")
			for option, want in pairs(c[3]) do
				assert.are.same(want, s[option])
			end
		end)
	end

	it("writes 1 for a ticked box and 0 again on every save", function()
		submit(unchanged({ ["cbid.demo.one.keep"] = false }))
		assert.are.equal("0", store.staged("demo", "one", "keep"))
		submit(unchanged({ ["cbid.demo.one.keep"] = "1" }))
		assert.are.equal("1", store.staged("demo", "one", "keep"))
	end)

	it("reports a required drop-down without a choice as missing", function()
		local m, state = submit(unchanged({ ["cbid.demo.one.days"] = false }))
		assert.are.equal(cbi.FORM_INVALID, state)
		assert.is_true(m.err_missing)
		assert.is_nil(store.delta("demo"))
	end)

	it("writes every field's default into a section added with Add", function()
		local _, state = submit({ ["cbi.submit"] = "1", ["cbi.cts.demo.item.two"] = "Add" }, "table")
		assert.are.equal(cbi.FORM_PROCEED, state)
		local names = {}
		require("uci").cursor(store.dir .. "/config", store.savedir):foreach("demo", "item", function(s) names[#names+1] = s[".name"] end)
		assert.are.equal(3, #names)
		local s = store.staged_all("demo", names[3])
		assert.are.same({ num = "10", keep = "0", colour = "green", shade = "dark" },
			{ num = s.num, keep = s.keep, colour = s.colour, shade = s.shade })
		assert.is_nil(s.name)
		assert.is_nil(store.committed("demo", names[3]))
	end)

	it("removes the section named by a remove request, of its own type only", function()
		submit({ ["cbi.submit"] = "1", ["cbi.rts.demo.two"] = "Delete", ["cbi.rts.demo.three"] = "Delete" }, "table")
		assert.is_nil(store.staged("demo", "two"))
		assert.are.equal("other", store.staged("demo", "three"))
		assert.are.equal("item", store.committed("demo", "two"))
	end)

	it("only stages with Save", function()
		local hooked = false
		helper.request(unchanged({ ["cbid.demo.one.name"] = "saved", ["cbi.save"] = "Save" }))
		local m = demo_map()
		function m.on_before_commit() hooked = true end
		m:parse()
		assert.are.equal("saved", store.staged("demo", "one", "name"))
		assert.are.equal("stored", store.committed("demo", "one", "name"))
		assert.is_false(hooked)
		assert.is_false(store.reloaded())
	end)

	it("runs the commit code, commits every staged change and reloads with Save & Apply", function()
		-- an earlier Save of the same session is applied too
		submit(unchanged({ ["cbid.demo.one.num"] = "7" }))
		helper.request(unchanged({ ["cbid.demo.one.num"] = "7", ["cbid.demo.one.name"] = "applied", ["cbi.apply"] = "Save & Apply" }))
		local m = demo_map()
		local order = {}
		function m.on_before_commit(self)
			order[#order+1] = "commit code"
			self.uci:set("demo", "one", "hooked", "yes")
		end
		function m.on_after_commit() order[#order+1] = "after commit" end
		m:parse()
		assert.are.same({ "commit code", "after commit" }, order)
		assert.are.equal("applied", store.committed("demo", "one", "name"))
		assert.are.equal("7", store.committed("demo", "one", "num"))
		assert.are.equal("yes", store.committed("demo", "one", "hooked"))
		assert.is_nil(store.delta("demo"))
		assert.is_true(store.reloaded())
	end)

	it("stages nothing for a page that was only opened", function()
		helper.request()
		local m = demo_map()
		assert.are.equal(cbi.FORM_NODATA, m:parse())
		assert.is_nil(store.delta("demo"))
	end)
end)

describe("luci.cbi file fields", function()
	local store

	before_each(function()
		store = helper.store({ demo = "config item 'one'\n" })
		helper.views()
	end)
	after_each(function() store.cleanup() end)

	-- A multipart form post as a browser sends it with a chosen file (and
	-- the plain fields of `fields`).
	local function post_file(name, filename, content, fields)
		local b = "XyZzYboundary"
		local parts = { "--" .. b, 'Content-Disposition: form-data; name="cbi.submit"', "", "1" }
		for field, value in pairs(fields or {}) do
			for _, line in ipairs({ "--" .. b, ('Content-Disposition: form-data; name="%s"'):format(field), "", value }) do
				parts[#parts+1] = line
			end
		end
		for _, line in ipairs({
			"--" .. b, ('Content-Disposition: form-data; name="%s"; filename="%s"'):format(name, filename),
			"Content-Type: application/octet-stream", "", content,
			"--" .. b .. "--", ""
		}) do
			parts[#parts+1] = line
		end
		local body = table.concat(parts, "\r\n")
		local http = require "luci.http"
		http.context = { request = http.Request({ REQUEST_METHOD = "POST",
			CONTENT_TYPE = "multipart/form-data; boundary=" .. b,
			CONTENT_LENGTH = tostring(#body) }, body) }
	end

	it("stores an uploaded file and its path as the option's value", function()
		post_file("cbid.demo.one.cert", "my.crt", "line 1\r\nline 2\r\n")
		local m = cbi.Map("demo")
		local s = m:section(cbi.NamedSection, "one", "item")
		local o = s:option(cbi.FileUpload, "cert", "Certificate")
		o.upload_dir = store.dir .. "/uploads"
		m:parse()
		local path = store.staged("demo", "one", "cert")
		assert.are.equal(store.dir .. "/uploads/demo.one.cert", path)
		assert.are.equal("line 1\r\nline 2\r\n", helper.readfile(path))
	end)

	it("starts a package without a file as an empty one, showing its sections empty", function()
		helper.request({})
		local m = cbi.Map("fresh")
		local s = m:section(cbi.TypedSection, "item", "Items")
		s.addremove = true
		s:option(cbi.Value, "name", "Name")
		m:parse()
		assert.are.equal("", helper.readfile(store.dir .. "/config/fresh"))
		assert.are.same({}, s:cfgsections())
		assert.has_error(function() cbi.Map("../escape") end)
	end)

	local function cert_map(upload_dir)
		local m = cbi.Map("demo")
		local s = m:section(cbi.NamedSection, "one", "item")
		local o = s:option(cbi.FileUpload, "cert", "Certificate")
		o.upload_dir = upload_dir
		return m
	end

	it("writes an upload readable by its owner only", function()
		post_file("cbid.demo.one.cert", "my.key", "secret")
		cert_map(store.dir .. "/uploads"):parse()
		local mode = require("nixio.fs").stat(store.dir .. "/uploads/demo.one.cert", "modedec")
		assert.are.equal(384, mode)
	end)

	it("takes a file chosen among those of the upload directory, and no other path", function()
		local dir = store.dir .. "/uploads"
		os.execute("mkdir -p " .. dir .. " && echo ca >" .. dir .. "/ca.crt")
		for _, c in ipairs({ { "ca.crt", dir .. "/ca.crt" }, { "../config/demo" }, { "missing.crt" } }) do
			local chosen, want = c[1], c[2]
			os.execute("rm -rf " .. store.savedir)
			helper.request({ ["cbi.submit"] = "1", ["cbi.fsel.demo.one.cert"] = chosen })
			cert_map(dir):parse()
			assert.are.equal(want, store.staged("demo", "one", "cert"), chosen)
		end
	end)

	it("shows the stored path only while the file exists, and offers the files there", function()
		local dir = store.dir .. "/uploads"
		os.execute("mkdir -p " .. dir .. " && echo ca >" .. dir .. "/ca.crt")
		local function shown(path)
			helper.writefile(store.dir .. "/config/demo", "config item 'one'\n\toption cert '" .. path .. "'\n")
			helper.request()
			local m = cert_map(dir)
			m:parse()
			m:render()
			return helper.body()
		end
		local html = shown(dir .. "/ca.crt")
		assert.matches('<span class="cbi-upload-current">' .. dir .. '/ca.crt</span>', html, 1, true)
		assert.matches('<option value="ca.crt">ca.crt</option>', html, 1, true)
		assert.not_matches("cbi-upload-current", shown(dir .. "/gone.crt"), 1, true)
	end)

	it("removes with its value only the file uploaded through the field", function()
		local dir = store.dir .. "/uploads"
		os.execute("mkdir -p " .. dir .. " && echo ca >" .. dir .. "/ca.crt && echo own >" .. dir .. "/demo.one.cert")
		for _, path in ipairs({ dir .. "/ca.crt", dir .. "/demo.one.cert" }) do
			helper.writefile(store.dir .. "/config/demo", "config item 'one'\n\toption cert '" .. path .. "'\n")
			helper.request({ ["cbi.submit"] = "1", ["cbi.rlf.demo.one.cert"] = "1" })
			cert_map(dir):parse()
			assert.is_nil(store.staged("demo", "one", "cert"))
			os.execute("rm -rf " .. store.savedir)
		end
		assert.is_not_nil(helper.readfile(dir .. "/ca.crt"))
		assert.is_nil(helper.readfile(dir .. "/demo.one.cert"))
	end)

	-- A refused form stores nothing, and so changes no file either: an
	-- upload waits and the file in use stays until the form is stored.
	local file_changes = {
		{ "an upload", "new", {}, "new" },
		{ "a removal", nil, { ["cbi.rlf.demo.one.cert"] = "1" }, nil },
	}
	for _, c in ipairs(file_changes) do
		local what, upload, fields, after = c[1], c[2], c[3], c[4]
		it("makes " .. what .. " only once the form is stored", function()
			local dir = store.dir .. "/uploads"
			local own = dir .. "/demo.one.cert"
			os.execute("mkdir -p " .. dir .. " && printf old >" .. own)
			helper.writefile(store.dir .. "/config/demo", "config item 'one'\n\toption cert '" .. own .. "'\n")
			for _, num in ipairs({ "not a number", "1" }) do
				fields["cbid.demo.one.num"] = num
				if upload then
					post_file("cbid.demo.one.cert", "new.crt", upload, fields)
				else
					fields["cbi.submit"] = "1"
					helper.request(fields)
				end
				local m = cert_map(dir)
				m.children[1]:option(cbi.Value, "num", "Number").datatype = "uinteger"
				m:parse()
				local want = "old"
				if num == "1" then want = after end
				assert.are.equal(want, helper.readfile(own), what .. ", number " .. num)
				assert.is_nil(helper.readfile(own .. ".upload"), "no upload left waiting")
			end
		end)
	end
end)

describe("luci.cbi tabs and dependencies on checkboxes", function()
	local store

	before_each(function()
		store = helper.store({ demo = "config item 'one'\n\toption route '1'\n\tlist subnet '10.0.0.0/24'\n",
			network = "config interface 'loopback'\n\nconfig interface 'lan'\n\nconfig interface 'wan'\n" })
		helper.views()
	end)
	after_each(function() store.cleanup() end)

	-- Two tabs; the subnet is shown only while the route box is unticked.
	local function tabbed_map()
		local m = cbi.Map("demo")
		local s = m:section(cbi.NamedSection, "one", "item")
		s:tab("general", "General Settings")
		s:tab("advanced", "Advanced Settings")
		s:tab("empty", "Nothing")
		local o = s:taboption("general", cbi.Flag, "route", "Route")
		o.rmempty = false
		o = s:taboption("general", cbi.DynamicList, "subnet", "Subnet")
		o:depends("route", false)
		o = s:taboption("advanced", cbi.Value, "num", "Number")
		o.datatype = "uinteger"
		o = s:taboption("advanced", cbi.Value, "nets", "Networks")
		o.template = "cbi/network_netlist"
		o.widget = "checkbox"
		return m
	end

	local function page(fields)
		helper.request(fields)
		local m = tabbed_map()
		local state = m:parse()
		m:render()
		return helper.body(), state
	end

	it("draws a tab bar and one panel per tab that holds fields, the first one active", function()
		local html = page()
		local tabs = {}
		for class, title in html:gmatch('<li id="tab%.demo%.one%.%w+" class="([%w-]+)"[^>]*><a href="#">([^<]*)</a>') do
			tabs[#tabs+1] = class .. " " .. title
		end
		assert.are.same({ "cbi-tab General Settings", "cbi-tab-disabled Advanced Settings" }, tabs)
		assert.matches('id="container.demo.one.general" data-tab="general" data-tab-title="General Settings" data-tab-active="true"', html, 1, true)
		assert.matches('id="container.demo.one.advanced" data-tab="advanced" data-tab-title="Advanced Settings" data-tab-active="false"', html, 1, true)
		assert.not_matches("container.demo.one.empty", html, 1, true)
		-- each field in its own tab's panel
		local general = html:match('id="container%.demo%.one%.general".-id="container%.demo%.one%.advanced"')
		assert.matches('cbid.demo.one.route', general, 1, true)
		assert.not_matches('cbid.demo.one.num', general, 1, true)
	end)

	it("opens the tab of a refused field", function()
		local html, state = page({ ["cbi.submit"] = "1", ["cbi.cbe.demo.one.route"] = "1",
			["cbid.demo.one.route"] = "1", ["cbid.demo.one.num"] = "-1" })
		assert.are.equal(cbi.FORM_INVALID, state)
		assert.matches('class="cbi-tab" data-tab="advanced"', html, 1, true)
		assert.matches('data-tab="general" data-tab-title="General Settings" data-tab-active="false"', html, 1, true)
	end)

	-- An unticked box sends nothing; the fields that depend on it must see
	-- it unticked, as the browser does, and not the value it had before.
	local cases = {
		{ "unticking the box keeps the field that shows while it is off",
		  { ["cbid.demo.one.subnet"] = "10.0.0.0/24" }, { route = "0", subnet = { "10.0.0.0/24" } } },
		{ "ticking the box removes that field",
		  { ["cbid.demo.one.route"] = "1", ["cbid.demo.one.subnet"] = "10.0.0.0/24" }, { route = "1", subnet = nil } },
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			local fields = { ["cbi.submit"] = "1", ["cbi.cbe.demo.one.route"] = "1" }
			for k, v in pairs(c[2]) do fields[k] = v end
			local _, state = page(fields)
			assert.is_true(state > 0)
			local s = store.staged_all("demo", "one")
			assert.are.same(c[3], { route = s.route, subnet = s.subnet })
		end)
	end

	it("offers the network interfaces without the loopback interface, the stored ones ticked", function()
		helper.writefile(store.dir .. "/config/demo", "config item 'one'\n\toption nets 'wan'\n")
		local html = page()
		local offered = {}
		for name, rest in html:gmatch('<input type="checkbox" name="cbid%.demo%.one%.nets" value="(%w+)"([^>]*)>') do
			offered[#offered+1] = name .. (rest:find("checked", 1, true) and "+" or "")
		end
		assert.are.same({ "lan", "wan+" }, offered)
	end)
end)
