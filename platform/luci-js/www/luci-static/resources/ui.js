'use strict';
'require baseclass';
'require dom';
'require validation';

/* User interface toolkit: the input widgets the forms are built from, and
 * page-level helpers (item lists, notifications, the modal dialog, status
 * indicators, waiting for the router to come back). */

var widgetCount = 0;

function widgetId(options) {
	return (options && options.id) || 'widget.' + (++widgetCount);
}

/* Widgets ----------------------------------------------------------------- */

// Common part of every input widget: value access, change tracking and
// the datatype check of the element that holds the value.
var UIElement = baseclass.extend({
	__name__: 'UIElement',

	getValue: function() {
		return dom.elem(this.node) ? this.node.value : null;
	},

	setValue: function(value) {
		if (dom.elem(this.node))
			this.node.value = value;
	},

	setPlaceholder: function(value) {
		var input = this.node && this.node.querySelector ? this.node.querySelector('input') : null;
		if (input)
			input.setAttribute('placeholder', value);
	},

	isChanged: function() {
		return dom.elem(this.node) && this.node.getAttribute('data-changed') === 'true';
	},

	isValid: function() {
		return this.validState !== false;
	},

	getValidationError: function() {
		return this.validationError || '';
	},

	triggerValidation: function() {
		if (typeof this.vfunc !== 'function')
			return false;
		var wasValid = this.isValid();
		this.vfunc();
		return wasValid !== this.isValid();
	},

	// Checks `field` against the widget's datatype and validate function
	// whenever one of `events` fires on `target`.
	setUpdateEvents: function(target, field, events) {
		var self = this, opts = this.options || {};
		if (opts.datatype || typeof opts.validate === 'function') {
			var validator = validation.create(field, opts.datatype, opts.optional !== false,
				typeof opts.validate === 'function' ? L.bind(opts.validate, this) : null);
			this.vfunc = function() {
				self.validState = validator.validate();
				self.validationError = self.validState ? '' : validator.error;
				return self.validState;
			};
			events.forEach(function(ev) { target.addEventListener(ev, self.vfunc); });
		}
		events.forEach(function(ev) {
			target.addEventListener(ev, function() {
				target.dispatchEvent(new CustomEvent('widget-update', { bubbles: true }));
			});
		});
	},

	setChangeEvents: function(target, events) {
		var self = this;
		events.forEach(function(ev) {
			target.addEventListener(ev, function() {
				self.node.setAttribute('data-changed', 'true');
				target.dispatchEvent(new CustomEvent('widget-change', { bubbles: true }));
			});
		});
	}
});

var Textfield = UIElement.extend({
	__name__: 'UITextfield',

	__init__: function(value, options) {
		this.value = value;
		this.options = Object.assign({ optional: true, password: false }, options);
	},

	render: function() {
		var o = this.options;
		var input = E('input', {
			'id': widgetId(o),
			'name': o.name,
			'type': o.password ? 'password' : 'text',
			'class': o.password ? 'cbi-input-password' : 'cbi-input-text',
			'readonly': o.readonly ? '' : null,
			'disabled': o.disabled ? '' : null,
			'maxlength': o.maxlength,
			'placeholder': o.placeholder
		});
		input.value = (this.value !== undefined && this.value !== null) ? String(this.value) : '';
		this.input = input;
		this.node = E('div', { 'class': 'cbi-textfield' }, input);
		this.setUpdateEvents(input, input, ['keyup', 'input', 'blur']);
		this.setChangeEvents(input, ['change']);
		if (this.vfunc) this.vfunc();
		return this.node;
	},

	getValue: function() { return this.input.value; },
	setValue: function(value) { this.input.value = value === null || value === undefined ? '' : value; }
});

var Hiddenfield = UIElement.extend({
	__name__: 'UIHiddenfield',

	__init__: function(value, options) {
		this.value = value;
		this.options = Object.assign({}, options);
	},

	render: function() {
		this.node = E('input', { 'type': 'hidden', 'id': this.options.id, 'name': this.options.name });
		this.node.value = (this.value !== undefined && this.value !== null) ? String(this.value) : '';
		return this.node;
	}
});

var Checkbox = UIElement.extend({
	__name__: 'UICheckbox',

	__init__: function(value, options) {
		this.value = value;
		this.options = Object.assign({ value_enabled: '1', value_disabled: '0' }, options);
	},

	render: function() {
		var o = this.options;
		var id = widgetId(o);
		this.input = E('input', {
			'id': id, 'name': o.name, 'type': 'checkbox', 'value': o.value_enabled,
			'disabled': o.disabled ? '' : null
		});
		this.input.checked = (this.value === o.value_enabled);
		this.node = E('div', { 'class': 'cbi-checkbox' }, [this.input, E('label', { 'for': id })]);
		this.setUpdateEvents(this.input, this.input, ['click', 'blur']);
		this.setChangeEvents(this.input, ['change']);
		return this.node;
	},

	isChecked: function() { return this.input.checked; },
	getValue: function() { return this.input.checked ? this.options.value_enabled : this.options.value_disabled; },
	setValue: function(value) { this.input.checked = (value === this.options.value_enabled); }
});

// Choices as [value, label] pairs, in the order given (or sorted).
function choiceList(choices, sort) {
	var keys = Array.isArray(choices) ? choices.slice() : Object.keys(choices || {});
	var labels = Array.isArray(choices) ? {} : choices;
	if (sort === true)
		keys.sort();
	else if (Array.isArray(sort))
		keys = sort.filter(function(k, i) { return sort.indexOf(k) === i; });
	return keys.map(function(k) { return [k, labels[k] !== undefined ? labels[k] : k]; });
}

var Select = UIElement.extend({
	__name__: 'UISelect',

	__init__: function(value, choices, options) {
		this.value = (value === undefined || value === null) ? [] : (Array.isArray(value) ? value : [value]);
		this.choices = choices;
		this.options = Object.assign({ multiple: false, widget: 'select', orientation: 'horizontal' }, options);
	},

	render: function() {
		var o = this.options, self = this;
		var list = choiceList(this.choices, o.sort);
		var id = widgetId(o);
		if (o.widget === 'select') {
			this.input = E('select', { 'id': id, 'name': o.name, 'size': o.size, 'class': 'cbi-input-select',
				'multiple': o.multiple ? '' : null, 'disabled': o.disabled ? '' : null });
			if (o.optional || o.placeholder !== undefined)
				this.input.appendChild(E('option', { 'value': '' }, [o.placeholder || '']));
			list.forEach(function(c) {
				var opt = E('option', { 'value': c[0] }, [c[1] instanceof Node ? c[1].textContent : String(c[1])]);
				opt.selected = self.value.indexOf(c[0]) >= 0;
				self.input.appendChild(opt);
			});
			this.node = E('div', { 'class': 'cbi-select' }, this.input);
			this.setUpdateEvents(this.input, this.input, ['change', 'click', 'blur']);
			this.setChangeEvents(this.input, ['change']);
		}
		else {
			this.inputs = list.map(function(c, i) {
				return E('input', { 'id': id + '.' + i, 'name': o.name || id, 'value': c[0],
					'type': o.multiple ? 'checkbox' : 'radio', 'checked': self.value.indexOf(c[0]) >= 0 ? '' : null });
			});
			this.node = E('div', { 'class': 'cbi-select' }, this.inputs.map(function(input, i) {
				return E('label', {}, [input, ' ', list[i][1]]);
			}));
			this.setUpdateEvents(this.node, this.node, ['change', 'click', 'blur']);
			this.setChangeEvents(this.node, ['change']);
		}
		return this.node;
	},

	getValue: function() {
		if (this.input) {
			if (!this.options.multiple)
				return this.input.value;
			return Array.prototype.filter.call(this.input.options, function(o) { return o.selected; })
				.map(function(o) { return o.value; });
		}
		var chosen = this.inputs.filter(function(i) { return i.checked; }).map(function(i) { return i.value; });
		return this.options.multiple ? chosen : (chosen[0] || '');
	},

	setValue: function(value) {
		var values = Array.isArray(value) ? value : [value];
		if (this.input)
			Array.prototype.forEach.call(this.input.options, function(o) { o.selected = values.indexOf(o.value) >= 0; });
		else
			this.inputs.forEach(function(i) { i.checked = values.indexOf(i.value) >= 0; });
	}
});

// A list of choices; with `create` the user may also type a value of his own.
var Dropdown = UIElement.extend({
	__name__: 'UIDropdown',

	__init__: function(value, choices, options) {
		this.value = (value === undefined || value === null) ? [] : (Array.isArray(value) ? value : [value]);
		this.choices = choices;
		this.options = Object.assign({ multiple: false, create: false, optional: true }, options);
	},

	render: function() {
		var o = this.options;
		if (!o.create || o.multiple) {
			this.select = Select.instantiate([this.value, this.choices, Object.assign({}, o, { widget: 'select' })]);
			this.node = this.select.render();
			this.node.classList.add('cbi-dropdown');
			this.vfunc = this.select.vfunc;
			return this.node;
		}
		var id = widgetId(o);
		var listId = id + '.choices';
		this.input = E('input', { 'id': id, 'name': o.name, 'type': 'text', 'class': 'cbi-input-text',
			'list': listId, 'placeholder': o.placeholder, 'disabled': o.disabled ? '' : null });
		this.input.value = this.value.length ? String(this.value[0]) : '';
		var datalist = E('datalist', { 'id': listId }, choiceList(this.choices, o.sort).map(function(c) {
			return E('option', { 'value': c[0] }, [c[1] instanceof Node ? c[1].textContent : String(c[1])]);
		}));
		this.node = E('div', { 'class': 'cbi-dropdown' }, [this.input, datalist]);
		this.setUpdateEvents(this.input, this.input, ['keyup', 'input', 'blur', 'change']);
		this.setChangeEvents(this.input, ['change']);
		if (this.vfunc) this.vfunc();
		return this.node;
	},

	isValid: function() {
		return this.select ? this.select.isValid() : this.validState !== false;
	},

	getValidationError: function() {
		return this.select ? this.select.getValidationError() : (this.validationError || '');
	},

	getValue: function() { return this.select ? this.select.getValue() : this.input.value; },

	setValue: function(value) {
		if (this.select) this.select.setValue(value);
		else this.input.value = Array.isArray(value) ? (value[0] || '') : (value || '');
	}
});

var Combobox = Dropdown.extend({
	__name__: 'UICombobox',
	__init__: function(value, choices, options) {
		this.super('__init__', [value, choices, Object.assign({}, options, { create: true, multiple: false })]);
	}
});

// A list of values the user extends (text field or choices) and shortens.
var DynamicList = UIElement.extend({
	__name__: 'UIDynamicList',

	__init__: function(values, choices, options) {
		this.values = (values === undefined || values === null) ? [] : (Array.isArray(values) ? values.slice() : [values]);
		this.choices = choices;
		this.options = Object.assign({ optional: true }, options);
	},

	render: function() {
		var self = this, o = this.options;
		this.list = E('div', { 'class': 'cbi-dynlist-items' });
		this.values.forEach(function(v) { self.addItem(v); });
		this.entry = E('input', { 'type': 'text', 'class': 'cbi-input-text', 'id': widgetId(o), 'placeholder': o.placeholder });
		if (this.choices) {
			var listId = this.entry.id + '.choices';
			this.entry.setAttribute('list', listId);
			this.datalist = E('datalist', { 'id': listId }, choiceList(this.choices, o.sort).map(function(c) {
				return E('option', { 'value': c[0] }, [String(c[1])]);
			}));
		}
		var add = E('button', { 'class': 'cbi-button cbi-button-add', 'type': 'button',
			'click': function(ev) { ev.preventDefault(); self.addEntry(); } }, '+');
		this.entry.addEventListener('keydown', function(ev) {
			if (ev.key === 'Enter') { ev.preventDefault(); self.addEntry(); }
		});
		this.node = E('div', { 'class': 'cbi-dynlist', 'id': o.id }, [this.list,
			E('div', { 'class': 'add-item' }, [this.entry, add, this.datalist || null])]);
		this.setUpdateEvents(this.entry, this.entry, ['keyup', 'input', 'blur']);
		this.setChangeEvents(this.node, ['cbi-dynlist-change']);
		return this.node;
	},

	// Takes the entry field's value into the list when it passes the check.
	addEntry: function() {
		var value = this.entry.value.trim();
		if (value === '' || (this.vfunc && !this.vfunc()))
			return false;
		this.addItem(value);
		this.entry.value = '';
		this.node.dispatchEvent(new CustomEvent('cbi-dynlist-change', { bubbles: true }));
		return true;
	},

	addItem: function(value) {
		var self = this;
		var item = E('div', { 'class': 'item', 'data-value': value }, [
			E('span', {}, [String(value)]),
			E('button', { 'class': 'cbi-button cbi-button-remove', 'type': 'button', 'click': function(ev) {
				ev.preventDefault();
				item.remove();
				self.node.dispatchEvent(new CustomEvent('cbi-dynlist-change', { bubbles: true }));
			} }, '×')
		]);
		this.list.appendChild(item);
	},

	getValue: function() {
		var values = Array.prototype.map.call(this.list.querySelectorAll('.item'), function(i) {
			return i.getAttribute('data-value');
		});
		// A value typed but not yet added counts too.
		var pending = this.entry ? this.entry.value.trim() : '';
		if (pending !== '' && this.isValid())
			values.push(pending);
		return values;
	},

	setValue: function(values) {
		var self = this;
		dom.content(this.list, null);
		(Array.isArray(values) ? values : (values ? [values] : [])).forEach(function(v) { self.addItem(v); });
	}
});

/* Page-level helpers -------------------------------------------------------- */

return baseclass.extend({
	AbstractElement: UIElement,
	Textfield: Textfield,
	Hiddenfield: Hiddenfield,
	Checkbox: Checkbox,
	Select: Select,
	Dropdown: Dropdown,
	Combobox: Combobox,
	DynamicList: DynamicList,

	// Fills `node` with "label: value" lines; labels in bold, values as text.
	itemlist: function(node, items, separators) {
		var children = [];
		var seps = separators || [E('br')];
		var shown = 0;
		for (var i = 0; i + 1 < items.length; i += 2) {
			if (items[i + 1] === null || items[i + 1] === undefined)
				continue;
			var sep = seps[(shown++ - 1) % seps.length];
			if (children.length)
				children.push(sep && sep.cloneNode ? sep.cloneNode(true) : sep);
			children.push(E('span', { 'class': 'nowrap' }, [
				items[i] instanceof Node ? items[i] : E('strong', items[i] + ': '),
				items[i + 1]
			]));
		}
		dom.content(node, children);
		return node;
	},

	addNotification: function(title, children, classes) {
		var host = document.getElementById('maincontent') || document.body;
		var msg = E('div', { 'class': 'alert-message fade-in ' + (classes || '') }, [
			E('div', { 'style': 'float:right' }, [
				E('button', { 'class': 'btn', 'click': function(ev) { dom.parent(ev.target, '.alert-message').remove(); } },
					_('Dismiss'))
			]),
			title ? E('h4', title) : null,
			children
		]);
		host.insertBefore(msg, host.firstChild);
		return msg;
	},

	showModal: function(title, children) {
		var overlay = document.getElementById('modal_overlay');
		if (!overlay) {
			overlay = E('div', { 'id': 'modal_overlay' }, E('div', { 'class': 'modal', 'role': 'dialog' }));
			document.body.appendChild(overlay);
		}
		var dialog = overlay.firstChild;
		dom.content(dialog, [title ? E('h4', title) : null, children]);
		document.body.classList.add('modal-overlay-active');
		return dialog;
	},

	hideModal: function() {
		document.body.classList.remove('modal-overlay-active');
	},

	showIndicator: function(id, label, handler, style) {
		var host = document.getElementById('indicators');
		if (!host) return false;
		var node = host.querySelector('span[data-indicator="' + id + '"]');
		if (!node) {
			node = E('span', { 'data-indicator': id, 'data-clickable': handler ? true : null, 'click': handler }, '');
			host.appendChild(node);
		}
		node.setAttribute('data-style', style === 'inactive' ? 'inactive' : 'active');
		dom.content(node, label);
		return true;
	},

	hideIndicator: function(id) {
		var host = document.getElementById('indicators');
		var node = host ? host.querySelector('span[data-indicator="' + id + '"]') : null;
		if (!node) return false;
		node.remove();
		return true;
	},

	// Lets the user pick a file and uploads it to `path` on the router
	// (cgi-upload, in the session's name). Resolves to { name, size,
	// checksum, sha256sum }; rejects when the user cancels or the router
	// refuses the upload.
	uploadFile: function(path) {
		var self = this;
		return new Promise(function(resolve, reject) {
			var input = E('input', { 'type': 'file', 'id': 'upload-file' });
			var cancel = function() {
				self.hideModal();
				reject(new Error(_('Upload has been cancelled')));
			};
			var start = function(ev) {
				var file = input.files[0];
				if (!file)
					return;
				ev.currentTarget.disabled = true;
				var form = new FormData();
				form.append('sessionid', L.env.sessionid || '');
				form.append('filename', path);
				form.append('filedata', file, file.name);
				fetch((L.env.cgi_base || '/cgi-bin') + '/cgi-upload', { method: 'POST', body: form, credentials: 'same-origin' })
					.then(function(res) {
						return res.text().then(function(text) {
							if (!res.ok)
								throw new Error(text.trim() || ('HTTP ' + res.status));
							return JSON.parse(text);
						});
					})
					.then(function(reply) {
						self.hideModal();
						resolve(Object.assign({ name: file.name }, reply));
					}, function(err) {
						self.hideModal();
						reject(new Error(_('Upload request failed: %s').format(err.message)));
					});
			};
			self.showModal(_('Uploading file…'), [
				E('p', {}, [_('Choose the file to upload.')]),
				input,
				E('div', { 'class': 'right' }, [
					E('button', { 'class': 'btn cbi-button', 'id': 'upload-cancel', 'click': cancel }, [_('Cancel')]), ' ',
					E('button', { 'class': 'btn cbi-button-action', 'id': 'upload-start', 'click': start }, [_('Upload')])
				])
			]);
		});
	},

	// Answers when an image of the router loads from `proto`://`host`
	// (other hosts cannot be asked otherwise from a page); fails after 1 s.
	pingDevice: function(proto, host) {
		var target = '%s://%s%s?%s'.format(proto || 'http', host || window.location.host,
			L.resource('icons/loading.gif'), Math.random());
		return new Promise(function(resolve, reject) {
			var img = new Image();
			img.onload = function() { resolve(target); };
			img.onerror = reject;
			window.setTimeout(reject, 1000);
			img.src = target;
		});
	},

	// After a restart of the router: from 5 s on, asks every candidate
	// address (default: the one the page came from) over http and https in
	// each poll cycle, and moves the browser to the first that answers.
	awaitReconnect: function() {
		var hosts = arguments.length ? [].slice.call(arguments) : [window.location.host];
		var self = this;
		window.setTimeout(function() {
			var found = false;
			var probe = function() {
				var tasks = [];
				['http', 'https'].forEach(function(proto) {
					hosts.forEach(function(host) {
						tasks.push(self.pingDevice(proto, host).then(function(target) {
							if (!found) {
								found = true;
								L.poll.remove(probe);
								window.location = target.replace(/^(https?:\/\/[^\/]+).*$/, '$1/');
							}
						}, function() {}));
					});
				});
				return Promise.all(tasks);
			};
			L.poll.add(probe, 1);
		}, 5000);
	}
});
