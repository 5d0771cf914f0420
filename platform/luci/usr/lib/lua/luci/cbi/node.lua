-- The tree every form is built of: a node holds child nodes, passes
-- prepare(), parse() and render() down to them, and draws itself with its
-- template. Template is a node that only draws a template.
local util = require "luci.util"
local template = require "luci.template"

local M = {}

local Node = util.class()
M.Node = Node

function Node.__init__(self, title, description)
	self.children = {}
	self.title = title or ""
	self.description = description or ""
	self.template = "cbi/node"
end

-- Runs every named hook the page defined on this node; true when there
-- was at least one.
function Node._run_hooks(self, ...)
	local has = false
	for _, hook in ipairs({ ... }) do
		if type(self[hook]) == "function" then
			self[hook](self)
			has = true
		end
	end
	return has
end

function Node.prepare(self, ...)
	for _, child in ipairs(self.children) do
		child:prepare(...)
	end
end

function Node.append(self, obj)
	table.insert(self.children, obj)
end

function Node.parse(self, ...)
	for _, child in ipairs(self.children) do
		child:parse(...)
	end
end

function Node.render(self, scope)
	scope = scope or {}
	scope.self = self
	template.render(self.template, scope)
end

-- Draws the children in order; each learns its position (index, and
-- last_child for the last one) for the templates' classes.
function Node.render_children(self, ...)
	for i, node in ipairs(self.children) do
		node.index = i
		node.last_child = (i == #self.children)
	end
	for _, node in ipairs(self.children) do
		node:render(...)
	end
end

local Template = util.class(Node)
M.Template = Template

function Template.__init__(self, tmpl)
	Node.__init__(self)
	self.template = tmpl
end

function Template.render(self)
	template.render(self.template, { self = self })
end

function Template.parse(self)
end

return M
