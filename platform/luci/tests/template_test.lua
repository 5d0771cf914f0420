-- Template syntax: code, expressions, translated texts, includes,
-- comments and white space trimming.
local helper = require "tests.helper"
local tpl = require "luci.template"

local out
local function render(text, scope)
	out = {}
	tpl.context.viewns = setmetatable({
		write = function(s) out[#out+1] = s end,
		translate = function(s) return "T(" .. s .. ")" end,
		pcdata = require("luci.util").pcdata,
		include = function(name) tpl.Template(name):render(getfenv(2)) end,
	}, { __index = _G })
	tpl.render_string(text, scope or {})
	return table.concat(out)
end

describe("luci.template", function()
	local dir

	setup(function()
		dir = helper.tmpdir()
		tpl.viewdir = dir
		helper.writefile(dir .. "/inner.htm", "[<%=name%>:<%=extra or 'none'%>]")
		helper.writefile(dir .. "/nested.htm", "<% if depth > 0 then depth = depth - 1 %>(<%+nested%>)<%=depth%><% end %>")
		helper.writefile(dir .. "/broken.htm", "<% if then %>")
	end)
	teardown(function() os.execute("rm -rf " .. dir) end)

	local cases = {
		{ "plain text passes unchanged", "a < b & c", "a < b & c" },
		{ "expressions are written", "<%= 1 + 2 %>|<%=name%>", "3|x", { name = "x" } },
		{ "code runs in order", "<% for i = 1, 3 do %><%=i%>,<% end %>", "1,2,3," },
		{ "translated texts are trimmed and escaped", "<%: Save & Apply %>", "T(Save &#38; Apply)" },
		{ "comments write nothing", "a<%# a comment with %= inside %>b", "ab" },
		{ "leading dash trims white space before the tag", "a  \n\t<%- x = 1 %>b", "ab" },
		{ "trailing dash trims white space after the tag", "a<% x = 1 -%>\n   b", "ab" },
		{ "both dashes", "a \n<%-=2-%>\n b", "a2b" },
		{ "without dashes white space stays", "a \n<%=2%>\n b", "a \n2\n b" },
		{ "includes see the includer's variables", "<% extra = 'set' %><%+inner%>", "[x:set]", { name = "x" } },
		{ "quotes and backslashes in text survive", [[say "hi" \n]], [[say "hi" \n]] },
		{ "assignments stay local to the template", "<% name = 'y' %><%=name%>", "y", { name = "x" } },
	}
	for _, c in ipairs(cases) do
		it(c[1], function()
			assert.are.equal(c[3], render(c[2], c[4]))
		end)
	end

	it("renders the same template inside itself with its own variables", function()
		assert.are.equal("(()0)1", render("<%+nested%>", { depth = 2 }))
	end)

	it("names the template in compile and run time errors", function()
		assert.has_error(function() tpl.Template("broken") end)
		local ok, err = pcall(tpl.Template, "broken")
		assert.is_false(ok)
		assert.matches("broken", err)
		ok, err = pcall(render, "<% error('boom') %>")
		assert.is_false(ok)
		assert.matches("boom", err)
		assert.matches("unterminated", (select(2, pcall(render, "a <%= 1"))):lower())
	end)

	it("reports a missing template", function()
		local ok, err = pcall(tpl.Template, "no/such")
		assert.is_false(ok)
		assert.matches("no/such", err)
	end)
end)
