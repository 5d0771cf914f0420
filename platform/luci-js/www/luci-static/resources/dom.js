'use strict';
'require baseclass';

/* Small DOM helpers the views share. */

// Form objects behind their nodes, so page handlers can reach them.
var instances = new WeakMap();

return baseclass.extend({
	elem: function(e) { return e != null && typeof e === 'object' && 'nodeType' in e; },

	// Replaces the node's children with `children` (nodes, texts or arrays).
	content: function(node, children) {
		if (!this.elem(node)) return null;
		while (node.firstChild) node.removeChild(node.firstChild);
		return this.append(node, children);
	},

	append: function(node, children) {
		if (!this.elem(node)) return null;
		if (Array.isArray(children)) {
			var self = this;
			children.forEach(function(c) { self.append(node, c); });
		}
		else if (this.elem(children)) {
			node.appendChild(children);
		}
		else if (children !== null && children !== undefined) {
			node.appendChild(document.createTextNode(String(children)));
		}
		return node.lastChild;
	},

	attr: function(node, key, value) {
		if (!this.elem(node)) return;
		if (value === null || value === undefined) node.removeAttribute(key);
		else node.setAttribute(key, typeof value === 'object' ? JSON.stringify(value) : value);
	},

	isEmpty: function(node) {
		return !this.elem(node) || !node.firstElementChild;
	},

	matches: function(node, selector) {
		return this.elem(node) && node.nodeType === 1 && node.matches(selector);
	},

	parent: function(node, selector) {
		return this.elem(node) && node.closest ? node.closest(selector) : null;
	},

	bindClassInstance: function(node, inst) {
		if (this.elem(node))
			instances.set(node, inst);
	},

	// The object bound to the node or to the nearest node above it.
	findClassInstance: function(node) {
		for (var n = node; n; n = n.parentNode)
			if (instances.has(n))
				return instances.get(n);
		return null;
	},

	callClassMethod: function(node, method) {
		var inst = this.findClassInstance(node);
		if (!inst || typeof inst[method] !== 'function')
			return null;
		return inst[method].apply(inst, [].slice.call(arguments, 2));
	}
});
