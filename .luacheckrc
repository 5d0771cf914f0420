-- luacheck's settings for the tree's Lua (Lua 5.1, as the router runs it).
std = "lua51"
-- Methods and callbacks keep the framework's signatures, used or not.
unused_args = false
-- No formatter lays out Lua lines; their length stays the author's.
max_line_length = false
-- `module "luci.x"` registers a module as a field of the global table
-- `luci`, through which the framework's files reach each other.
globals = { "luci" }

-- busted's describe, it, assert, ... in the test files, which swap the
-- error stream to read what the code under test logs.
files["**/tests/**"] = { std = "+busted", globals = { "io.stderr" } }

-- The framework's modules and the controllers are Lua 5.1 modules: what a
-- file defines at its top level is a field of its module (_M), which the
-- file uses by its name.
local module_file = { allow_defined_top = true, module = true, globals = { "_M" } }
files["platform/luci/usr/lib/lua/**"] = module_file
files["web/*/root/usr/lib/lua/**"] = module_file
files["**/luasrc/model/*.lua"] = module_file

-- The dispatcher runs a controller's index() with the helpers that build
-- the menu tree in its environment.
files["**/controller/**"] = {
	allow_defined_top = true,
	module = true,
	read_globals = {
		"entry", "node", "alias", "call", "cbi", "form", "template", "view",
		"firstchild", "arcombine", "_",
	},
}

-- A form model (model/cbi/*.lua) runs with the names of luci.cbi (the
-- form and field classes) and translate() in its environment.
files["**/model/cbi/**"] = {
	read_globals = {
		"Map", "Template", "NamedSection", "TypedSection", "Value", "DummyValue", "Flag",
		"ListValue", "MultiValue", "DropDown", "DynamicList", "FileUpload", "translate",
		"translatef", "arg",
	},
}
