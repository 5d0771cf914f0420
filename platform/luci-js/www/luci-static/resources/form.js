'use strict';
'require ui';
'require uci';
'require dom';
'require baseclass';

/*
 * Browser-side forms over UCI packages: a Map holds sections, a section
 * holds options (fields). Options read their stored value at load, show a
 * widget, and on save either write their value or remove their option;
 * fields whose dependencies are not met are hidden and not stored.
 */

function isEqual(a, b) {
	if (Array.isArray(a) || Array.isArray(b)) {
		var x = L.toArray(a), y = L.toArray(b);
		return x.length === y.length && x.every(function(v, i) { return String(v) === String(y[i]); });
	}
	return (a === null || a === undefined ? null : String(a)) === (b === null || b === undefined ? null : String(b));
}

function isEmpty(v) {
	return v === null || v === undefined || v === '' || (Array.isArray(v) && !v.length);
}

var CBIAbstractElement = baseclass.extend({
	__init__: function(title, description) {
		this.title = title || '';
		this.description = description || '';
		this.children = [];
	},

	append: function(obj) {
		this.children.push(obj);
	},

	parse: function() {
		var args = arguments;
		return this.children.reduce(function(p, child) {
			return p.then(function() { return child.parse.apply(child, args); });
		}, Promise.resolve());
	},

	loadChildren: function() {
		var args = arguments;
		return Promise.all(this.children.map(function(child) { return child.load.apply(child, args); }));
	},

	renderChildren: function(tabName) {
		var args = [].slice.call(arguments, 1);
		var index = 0;
		return Promise.all(this.children.filter(function(child) {
			return tabName === null || child.tab === tabName;
		}).map(function(child) {
			return child.render.apply(child, [index++].concat(args));
		}));
	},

	// Titles may carry markup from the page's own texts; show their text
	// only. Parsed in an inert document, so nothing in them runs or loads.
	stripTags: function(s) {
		var doc = new DOMParser().parseFromString(String(s === null || s === undefined ? '' : s), 'text/html');
		return doc.body ? doc.body.textContent : '';
	},

	titleFn: function(attr) {
		var s = this[attr];
		if (typeof s === 'function')
			s = s.apply(this, [].slice.call(arguments, 1));
		return s === null || s === undefined ? '' : String(s);
	}
});

var CBIMap = CBIAbstractElement.extend({
	__name__: 'CBI.Map',

	__init__: function(config, title, description) {
		this.super('__init__', [title, description]);
		this.config = config;
		this.parsechain = [config];
		this.data = uci;
		this.readonly = false;
	},

	section: function(cbiClass) {
		if (!CBIAbstractSection.isSubclass(cbiClass))
			throw new TypeError('Class must be a descendant of CBIAbstractSection');
		var obj = cbiClass.instantiate([this].concat([].slice.call(arguments, 1)));
		this.append(obj);
		return obj;
	},

	chain: function(config) {
		if (this.parsechain.indexOf(config) < 0)
			this.parsechain.push(config);
	},

	load: function() {
		var self = this;
		return this.data.load(this.parsechain).then(function() { return self.loadChildren(); });
	},

	// The option named `name` ("option", "section.option" or
	// "config.section.option") as [option, section id], or null.
	lookupOption: function(name, sectionId, configName) {
		var parts = String(name).split('.');
		var opt = parts.pop();
		var sid = parts.length ? parts.pop() : sectionId;
		var config = parts.length ? parts.pop() : (configName || this.config);
		for (var i = 0; i < this.children.length; i++) {
			var options = this.children[i].children;
			for (var j = 0; j < options.length; j++)
				if (options[j].option === opt && options[j].uciconfigName() === config)
					return [options[j], sid];
		}
		return null;
	},

	// Shows or hides every field by its dependencies, until nothing changes
	// (a field that is hidden may hide others in turn).
	checkDepends: function() {
		var changed, rounds = 0;
		do {
			changed = false;
			this.children.forEach(function(section) {
				section.cfgsections().forEach(function(sid) {
					section.children.forEach(function(o) {
						var node = o.getFieldNode(sid);
						if (!node)
							return;
						var active = o.isActive(sid);
						var shown = !node.classList.contains('hidden');
						if (active !== shown) {
							node.classList.toggle('hidden', !active);
							node.style.display = active ? '' : 'none';
							changed = true;
						}
					});
				});
				section.updateTabs();
			});
		} while (changed && ++rounds < 10);
	},

	parse: function() {
		this.checkDepends();
		return CBIAbstractElement.prototype.parse.call(this);
	},

	// Stores the form in the session's pending changes; a field that fails
	// its check keeps the whole form from being stored.
	save: function(cb, silent) {
		var self = this;
		return this.parse()
			.then(cb)
			.then(function() { return self.data.save(); })
			.then(function() { return self.load(); })
			.catch(function(err) {
				if (!silent)
					ui.addNotification(_('Save error'), [E('p', {}, [err && err.message ? err.message : String(err)])], 'error');
				return Promise.reject(err);
			})
			.then(function() { return self.renderContents(); });
	},

	// Drops the local edits and shows the stored values again.
	reset: function() {
		this.data.unload(this.parsechain);
		var self = this;
		return this.load().then(function() { return self.renderContents(); });
	},

	render: function() {
		var self = this;
		return this.load().then(function() { return self.renderContents(); });
	},

	renderContents: function() {
		var self = this;
		var node = this.root || E('div', { 'class': 'cbi-map', 'id': 'cbi-' + this.config });
		this.root = node;
		dom.bindClassInstance(node, this);
		return this.renderChildren(null).then(function(nodes) {
			dom.content(node, [
				self.title ? E('h2', { 'name': 'content' }, [self.stripTags(self.title)]) : null,
				self.description ? E('div', { 'class': 'cbi-map-descr' }, [self.stripTags(self.description)]) : null,
				nodes
			]);
			if (!self.listening) {
				node.addEventListener('widget-change', function() { self.checkDepends(); });
				node.addEventListener('widget-update', function() { self.checkDepends(); });
				self.listening = true;
			}
			self.checkDepends();
			return node;
		});
	}
});

var CBIAbstractSection = CBIAbstractElement.extend({
	__init__: function(map, sectionType, title, description) {
		this.super('__init__', [title, description]);
		this.sectiontype = sectionType;
		this.map = map;
		this.config = map.config;
		this.tabs = null;
		this.addremove = false;
		this.anonymous = false;
		this.optional = true;
	},

	// Names of the sections this form section shows.
	cfgsections: function() {
		throw new Error('cfgsections() must be implemented');
	},

	filter: function() {
		return true;
	},

	tab: function(name, title, description) {
		this.tabs = this.tabs || {};
		this.tab_names = this.tab_names || [];
		if (this.tabs[name])
			throw new Error('Tab already declared: ' + name);
		this.tab_names.push(name);
		this.tabs[name] = { name: name, title: title, description: description, children: [] };
	},

	option: function(cbiClass) {
		if (!CBIAbstractValue.isSubclass(cbiClass))
			throw new TypeError('Class must be a descendant of CBIAbstractValue');
		var obj = cbiClass.instantiate([this.map, this].concat([].slice.call(arguments, 1)));
		this.append(obj);
		return obj;
	},

	taboption: function(tabName) {
		if (!this.tabs || !this.tabs[tabName])
			throw new ReferenceError('Associated tab not declared: ' + tabName);
		var obj = this.option.apply(this, [].slice.call(arguments, 1));
		obj.tab = tabName;
		this.tabs[tabName].children.push(obj);
		return obj;
	},

	load: function() {
		var self = this;
		return Promise.all(this.cfgsections().map(function(sid) {
			return Promise.all(self.children.map(function(o) { return o.load(sid); }));
		}));
	},

	parse: function() {
		var self = this;
		return this.cfgsections().reduce(function(p, sid) {
			return p.then(function() {
				return self.children.reduce(function(q, o) {
					return q.then(function() { return o.parse(sid); });
				}, Promise.resolve());
			});
		}, Promise.resolve());
	},

	// The fields of one section, grouped in tabs when tabs are declared.
	// A tab without fields is not shown.
	renderUCISection: function(sid) {
		var self = this;
		if (!this.tabs) {
			return this.renderChildren(null, sid).then(function(nodes) {
				return E('div', { 'class': 'cbi-section-node', 'id': 'cbi-%s-%s'.format(self.config, sid) }, nodes);
			});
		}
		var names = this.tab_names.filter(function(n) { return self.tabs[n].children.length > 0; });
		return Promise.all(names.map(function(name) {
			return self.renderChildren(name, sid).then(function(nodes) {
				var tab = self.tabs[name];
				return E('div', { 'class': 'cbi-tabcontainer', 'id': 'container.%s.%s.%s'.format(self.config, sid, name),
					'data-tab': name, 'data-tab-title': tab.title }, [
					tab.description ? E('div', { 'class': 'cbi-tab-descr' }, [tab.description]) : null,
					nodes
				]);
			});
		})).then(function(containers) {
			var menu = E('ul', { 'class': 'cbi-tabmenu' });
			var node = E('div', { 'class': 'cbi-section-node cbi-section-node-tabbed',
				'id': 'cbi-%s-%s'.format(self.config, sid) }, [menu, containers]);
			containers.forEach(function(c, i) {
				var item = E('li', { 'class': 'cbi-tab' + (i ? '-disabled' : ''), 'data-tab': c.getAttribute('data-tab') }, [
					E('a', { 'href': '#', 'click': function(ev) {
						ev.preventDefault();
						self.activateTab(node, c.getAttribute('data-tab'));
					} }, [c.getAttribute('data-tab-title')])
				]);
				menu.appendChild(item);
				c.style.display = i ? 'none' : '';
				c.setAttribute('data-tab-active', i ? 'false' : 'true');
			});
			self.tabNodes = self.tabNodes || {};
			self.tabNodes[sid] = node;
			return node;
		});
	},

	activateTab: function(node, name) {
		node.querySelectorAll(':scope > .cbi-tabmenu > li').forEach(function(li) {
			li.className = (li.getAttribute('data-tab') === name) ? 'cbi-tab' : 'cbi-tab-disabled';
		});
		node.querySelectorAll(':scope > .cbi-tabcontainer').forEach(function(c) {
			var active = c.getAttribute('data-tab') === name;
			c.style.display = active ? '' : 'none';
			c.setAttribute('data-tab-active', active ? 'true' : 'false');
		});
	},

	// Hides tabs whose fields are all hidden.
	updateTabs: function() {
		var nodes = this.tabNodes || {};
		Object.keys(nodes).forEach(function(sid) {
			var node = nodes[sid];
			node.querySelectorAll(':scope > .cbi-tabcontainer').forEach(function(c) {
				var any = Array.prototype.some.call(c.querySelectorAll('.cbi-value'), function(v) {
					return !v.classList.contains('hidden');
				});
				var li = node.querySelector(':scope > .cbi-tabmenu > li[data-tab="' + c.getAttribute('data-tab') + '"]');
				if (li)
					li.style.display = any ? '' : 'none';
			});
		});
	}
});

var CBINamedSection = CBIAbstractSection.extend({
	__name__: 'CBI.NamedSection',

	__init__: function(map, sectionId) {
		this.super('__init__', [map].concat([].slice.call(arguments, 2)));
		this.section = sectionId;
	},

	cfgsections: function() {
		var s = this.map.data.get(this.config, this.section);
		return (s && (!this.sectiontype || s['.type'] === this.sectiontype)) ? [this.section] : [];
	},

	render: function() {
		var self = this;
		var exists = this.cfgsections().length > 0;
		var head = [
			this.title ? E('h3', {}, [this.stripTags(this.title)]) : null,
			this.description ? E('div', { 'class': 'cbi-section-descr' }, [this.stripTags(this.description)]) : null
		];
		var node = E('div', { 'class': 'cbi-section', 'id': 'cbi-%s-%s'.format(this.config, this.section) }, head);
		if (!exists) {
			if (this.addremove)
				node.appendChild(E('button', { 'class': 'cbi-button cbi-button-add', 'click': function(ev) {
					ev.preventDefault();
					self.map.data.add(self.config, self.sectiontype, self.section);
					self.map.renderContents();
				} }, [_('Add')]));
			return Promise.resolve(node);
		}
		return this.renderUCISection(this.section).then(function(body) {
			node.appendChild(body);
			if (self.addremove)
				node.appendChild(E('div', { 'class': 'cbi-section-remove right' }, E('button', {
					'class': 'cbi-button cbi-button-remove',
					'click': function(ev) {
						ev.preventDefault();
						self.map.data.remove(self.config, self.section);
						self.map.renderContents();
					} }, [_('Delete')])));
			return node;
		});
	}
});

var CBITypedSection = CBIAbstractSection.extend({
	__name__: 'CBI.TypedSection',

	cfgsections: function() {
		var self = this;
		return this.map.data.sections(this.config, this.sectiontype)
			.map(function(s) { return s['.name']; })
			.filter(function(sid) { return self.filter(sid); });
	},

	handleAdd: function(ev, name) {
		this.map.data.add(this.config, this.sectiontype, name || undefined);
		return this.map.renderContents();
	},

	handleRemove: function(sid) {
		this.map.data.remove(this.config, sid);
		return this.map.renderContents();
	},

	render: function() {
		var self = this;
		var sids = this.cfgsections();
		return Promise.all(sids.map(function(sid) {
			return self.renderUCISection(sid).then(function(body) {
				return E('div', { 'class': 'cbi-section-item', 'id': 'cbi-%s-%s'.format(self.config, sid) }, [
					(!self.anonymous) ? E('h3', {}, [sid]) : null,
					self.addremove ? E('div', { 'class': 'cbi-section-remove right' }, E('button', {
						'class': 'cbi-button cbi-button-remove',
						'click': function(ev) { ev.preventDefault(); self.handleRemove(sid); } }, [_('Delete')])) : null,
					body
				]);
			});
		})).then(function(items) {
			var nameField = (self.addremove && !self.anonymous)
				? E('input', { 'type': 'text', 'class': 'cbi-section-create-name' }) : null;
			return E('div', { 'class': 'cbi-section', 'id': 'cbi-%s-%s'.format(self.config, self.sectiontype) }, [
				self.title ? E('h3', {}, [self.stripTags(self.title)]) : null,
				self.description ? E('div', { 'class': 'cbi-section-descr' }, [self.stripTags(self.description)]) : null,
				items.length ? items : E('em', {}, [_('This section contains no values yet')]),
				self.addremove ? E('div', { 'class': 'cbi-section-create' }, [nameField,
					E('button', { 'class': 'cbi-button cbi-button-add', 'click': function(ev) {
						ev.preventDefault();
						var name = nameField ? nameField.value.trim() : '';
						if (nameField && !/^[a-zA-Z0-9_]+$/.test(name))
							return;
						self.handleAdd(ev, name);
					} }, [_('Add')])]) : null
			]);
		});
	}
});

var CBIAbstractValue = CBIAbstractElement.extend({
	__init__: function(map, section, option, title, description) {
		this.super('__init__', [title, description]);
		this.map = map;
		this.section = section;
		this.option = option;
		this.rmempty = true;
		this.default = null;
		this.deps = [];
		this.optional = false;
		this.retain = false;
		this.cfgvalues = {};
		this.widgets = {};
		this.fieldNodes = {};
	},

	// Shown only when `field` holds `value` (or every pair of an object
	// does); several calls make alternatives.
	depends: function(field, value) {
		var dep;
		if (typeof field === 'string') {
			dep = {};
			dep[field] = value;
		}
		else {
			dep = field;
		}
		this.deps.push(dep);
	},

	value: function(key, label) {
		this.keylist = this.keylist || [];
		this.vallist = this.vallist || [];
		this.keylist.push(String(key));
		this.vallist.push(label !== undefined ? label : key);
	},

	choices: function() {
		if (!this.keylist)
			return null;
		var out = {};
		for (var i = 0; i < this.keylist.length; i++)
			out[this.keylist[i]] = this.vallist[i];
		return out;
	},

	uciconfigName: function() { return this.uciconfig || this.section.uciconfig || this.map.config; },
	ucisectionName: function(sid) { return this.ucisection || sid; },
	ucioptionName: function() { return this.ucioption || this.option; },

	load: function(sid) {
		var value = this.map.data.get(this.uciconfigName(), this.ucisectionName(sid), this.ucioptionName());
		this.cfgvalues[sid] = (value === undefined) ? null : value;
		return Promise.resolve(value);
	},

	// The stored value (as loaded); with two arguments it sets it.
	cfgvalue: function(sid, setValue) {
		if (arguments.length >= 2) {
			this.cfgvalues[sid] = setValue;
			return setValue;
		}
		return this.cfgvalues[sid];
	},

	// The value the field holds now.
	formvalue: function(sid) {
		var w = this.getUIElement(sid);
		return w ? w.getValue() : null;
	},

	textvalue: function(sid) {
		var v = this.cfgvalue(sid);
		if (isEmpty(v))
			v = this.default;
		return Array.isArray(v) ? v.join(' ') : (v === null || v === undefined ? '' : String(v));
	},

	// A page's own check: true, or a message.
	validate: function() {
		return true;
	},

	isValid: function(sid) {
		var w = this.getUIElement(sid);
		return w ? w.isValid() : true;
	},

	isActive: function(sid) {
		if (!this.deps.length)
			return true;
		var map = this.map, config = this.uciconfigName();
		return this.deps.some(function(dep) {
			return Object.keys(dep).every(function(key) {
				var found = map.lookupOption(key, sid, config);
				if (!found)
					return false;
				var o = found[0], osid = found[1];
				if (!o.isActive(osid))
					return false;
				var have = o.formvalue(osid);
				if (have === null || have === undefined)
					have = o.cfgvalue(osid);
				if (isEmpty(have) && o.default !== null && o.default !== undefined && !o.getUIElement(osid))
					have = o.default;
				var want = dep[key];
				return (want instanceof RegExp) ? want.test(String(have)) : isEqual(have === null ? '' : have, want);
			});
		});
	},

	getUIElement: function(sid) {
		return this.widgets[sid] || null;
	},

	getFieldNode: function(sid) {
		return this.fieldNodes[sid] || null;
	},

	write: function(sid, value) {
		return this.map.data.set(this.uciconfigName(), this.ucisectionName(sid), this.ucioptionName(), value);
	},

	remove: function(sid) {
		return this.map.data.unset(this.uciconfigName(), this.ucisectionName(sid), this.ucioptionName());
	},

	// Writes a changed value, removes an empty one; refuses invalid input and
	// an empty required field.
	parse: function(sid) {
		var active = this.isActive(sid);
		if (active && !this.isValid(sid)) {
			var error = this.getUIElement(sid) ? this.getUIElement(sid).getValidationError() : '';
			return Promise.reject(new TypeError(_('Option "%s" contains an invalid input value.')
				.format(this.stripTags(this.title) || this.option) + (error ? ' ' + error : '')));
		}
		var cval = this.cfgvalue(sid);
		var fval = active ? this.formvalue(sid) : null;
		if (!isEmpty(fval)) {
			if (this.forcewrite || !isEqual(cval, fval))
				return Promise.resolve(this.write(sid, fval));
		}
		else if (!active) {
			if (!this.retain)
				return Promise.resolve(this.remove(sid));
		}
		else if (this.rmempty || this.optional) {
			return Promise.resolve(this.remove(sid));
		}
		else {
			return Promise.reject(new TypeError(_('Option "%s" must not be empty.')
				.format(this.stripTags(this.title) || this.option)));
		}
		return Promise.resolve();
	},

	// The field row: title, widget, description.
	render: function(index, sid) {
		var self = this;
		var cval = this.cfgvalue(sid);
		if (isEmpty(cval))
			cval = this.default;
		return Promise.resolve(this.renderWidget(sid, index, cval)).then(function(widgetNode) {
			var id = 'widget.cbid.%s.%s.%s'.format(self.uciconfigName(), sid, self.option);
			var field = E('div', {
				'class': 'cbi-value',
				'id': 'cbi-%s-%s-%s'.format(self.uciconfigName(), sid, self.option),
				'data-index': index,
				'data-name': self.option,
				'data-depends': self.deps.length ? self.deps : null
			}, [
				E('label', { 'class': 'cbi-value-title', 'for': id }, [self.stripTags(self.title)]),
				E('div', { 'class': 'cbi-value-field' }, [
					widgetNode,
					self.description ? E('div', { 'class': 'cbi-value-description' }, [self.stripTags(self.description)]) : null
				])
			]);
			self.fieldNodes[sid] = field;
			return field;
		});
	},

	widgetOptions: function(sid) {
		return {
			id: 'widget.cbid.%s.%s.%s'.format(this.uciconfigName(), sid, this.option),
			name: 'cbid.%s.%s.%s'.format(this.uciconfigName(), sid, this.option),
			optional: this.optional || this.rmempty,
			datatype: this.datatype,
			placeholder: this.placeholder,
			disabled: this.readonly || this.map.readonly,
			validate: L.bind(this.validate, this, sid)
		};
	}
});

var CBIValue = CBIAbstractValue.extend({
	__name__: 'CBI.Value',

	renderWidget: function(sid, index, cval) {
		var choices = this.choices();
		var opts = this.widgetOptions(sid);
		var widget = choices
			? ui.Combobox.instantiate([cval, choices, Object.assign(opts, { sort: this.keylist })])
			: ui.Textfield.instantiate([cval, Object.assign(opts, { password: this.password })]);
		this.widgets[sid] = widget;
		return widget.render();
	}
});

var CBIListValue = CBIValue.extend({
	__name__: 'CBI.ListValue',

	__init__: function() {
		this.super('__init__', [].slice.call(arguments));
		this.widget = 'select';
	},

	renderWidget: function(sid, index, cval) {
		var opts = Object.assign(this.widgetOptions(sid), {
			sort: this.keylist, widget: this.widget, size: this.size, optional: this.optional,
			placeholder: this.optional ? this.placeholder : undefined
		});
		var widget = ui.Select.instantiate([cval, this.choices() || {}, opts]);
		this.widgets[sid] = widget;
		return widget.render();
	}
});

var CBIFlagValue = CBIValue.extend({
	__name__: 'CBI.FlagValue',

	__init__: function() {
		this.super('__init__', [].slice.call(arguments));
		this.enabled = '1';
		this.disabled = '0';
		this.default = this.disabled;
	},

	renderWidget: function(sid, index, cval) {
		var widget = ui.Checkbox.instantiate([isEmpty(cval) ? this.default : cval, Object.assign(this.widgetOptions(sid), {
			value_enabled: this.enabled, value_disabled: this.disabled
		})]);
		this.widgets[sid] = widget;
		return widget.render();
	},

	formvalue: function(sid) {
		var w = this.getUIElement(sid);
		return w ? (w.isChecked() ? this.enabled : this.disabled) : null;
	},

	textvalue: function(sid) {
		var v = this.cfgvalue(sid);
		return (isEmpty(v) ? this.default : v) === this.enabled ? _('Yes') : _('No');
	},

	// The default state removes the option (unless the field must always be
	// stored); the other state is written.
	parse: function(sid) {
		if (!this.isActive(sid))
			return Promise.resolve(this.retain ? null : this.remove(sid));
		var fval = this.formvalue(sid);
		if (fval === this.default && (this.optional || this.rmempty))
			return Promise.resolve(this.remove(sid));
		if (!isEqual(this.cfgvalue(sid), fval) || this.forcewrite || !(this.optional || this.rmempty))
			return Promise.resolve(this.write(sid, fval));
		return Promise.resolve();
	}
});

var CBIDynamicList = CBIValue.extend({
	__name__: 'CBI.DynamicList',

	renderWidget: function(sid, index, cval) {
		var widget = ui.DynamicList.instantiate([L.toArray(cval), this.choices(), Object.assign(this.widgetOptions(sid), {
			sort: this.keylist
		})]);
		this.widgets[sid] = widget;
		return widget.render();
	},

	cfgvalue: function(sid) {
		var v = CBIValue.prototype.cfgvalue.apply(this, arguments);
		return (arguments.length >= 2) ? v : (isEmpty(v) ? v : L.toArray(v));
	},

	textvalue: function(sid) {
		return L.toArray(this.cfgvalue(sid)).join(', ');
	}
});

// Shows a value as text; stores nothing.
var CBIDummyValue = CBIValue.extend({
	__name__: 'CBI.DummyValue',

	renderWidget: function(sid) {
		var text = this.textvalue(sid);
		this.widgets[sid] = null;
		return E('div', { 'id': 'cbid.%s.%s.%s'.format(this.uciconfigName(), sid, this.option) },
			this.href ? [E('a', { 'href': this.href }, [text])] : [text]);
	},

	formvalue: function(sid) { return this.cfgvalue(sid); },
	isValid: function() { return true; },
	remove: function() {},
	write: function() {},
	parse: function() { return Promise.resolve(); }
});

// A push button running `onclick(ev, section_id)`; stores nothing.
var CBIButtonValue = CBIValue.extend({
	__name__: 'CBI.ButtonValue',

	renderWidget: function(sid) {
		var self = this;
		var caption = this.inputtitle !== undefined ? this.titleFn('inputtitle', sid) : this.stripTags(this.title);
		this.widgets[sid] = null;
		return E('button', {
			'class': 'cbi-button cbi-button-' + (this.inputstyle || 'button'),
			'id': 'cbid.%s.%s.%s'.format(this.uciconfigName(), sid, this.option),
			'disabled': (this.readonly || this.map.readonly) ? '' : null,
			'click': function(ev) {
				ev.preventDefault();
				if (typeof self.onclick === 'function')
					return self.onclick(ev, sid);
			}
		}, [caption]);
	},

	formvalue: function() { return null; },
	isValid: function() { return true; },
	remove: function() {},
	write: function() {},
	parse: function() { return Promise.resolve(); }
});

var CBIHiddenValue = CBIValue.extend({
	__name__: 'CBI.HiddenValue',

	renderWidget: function(sid, index, cval) {
		var widget = ui.Hiddenfield.instantiate([cval, { id: this.widgetOptions(sid).id }]);
		this.widgets[sid] = widget;
		return widget.render();
	}
});

return baseclass.extend({
	Map: CBIMap,
	AbstractSection: CBIAbstractSection,
	NamedSection: CBINamedSection,
	TypedSection: CBITypedSection,
	AbstractValue: CBIAbstractValue,
	Value: CBIValue,
	ListValue: CBIListValue,
	Flag: CBIFlagValue,
	DynamicList: CBIDynamicList,
	DummyValue: CBIDummyValue,
	Button: CBIButtonValue,
	HiddenValue: CBIHiddenValue
});
