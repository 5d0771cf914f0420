/*
 * Browser side of the server-side forms: fields that depend on other
 * fields (cbi_d_update), the datatype checks while typing, dynamic lists
 * and drop-downs. Hidden dependent fields are taken out of the form, so
 * they are not sent and the server removes their options.
 */

var cbi_d = [];
var cbi_strings = { path: {}, label: {} };

function _(s) { return s; }

/* Datatype checks: the same rules as the server's validators. */
var cbi_validators = {
	'integer': function() { return /^[-+]?[0-9]+$/.test(this); },
	'uinteger': function() { return /^\+?[0-9]+$/.test(this); },
	'float': function() { return cbi_number(this) !== null; },
	'ufloat': function() { var n = cbi_number(this); return n !== null && n >= 0; },
	'ipaddr': function() { return cbi_validators.ip4addr.apply(this) || cbi_validators.ip6addr.apply(this); },
	/* Addresses take an optional "/" with a prefix length (IPv4 also a
	 * dotted netmask), as subnets do. */
	'ip4addr': function() {
		var m = String(this).match(/^([^\/]*)\/(.*)$/);
		if (!m) return cbi_plain_ip4(this);
		return cbi_plain_ip4(m[1]) && (cbi_prefix_length(m[2], 32) || cbi_dotted_netmask(m[2]));
	},
	'ip6addr': function() {
		var m = String(this).match(/^([^\/]*)\/(.*)$/);
		if (!m) return cbi_plain_ip6(this);
		return cbi_plain_ip6(m[1]) && cbi_prefix_length(m[2], 128);
	},
	'port': function() { return cbi_validators.uinteger.apply(this) && +this <= 65535; },
	'hostname': function() {
		var v = String(this);
		if (v.length === 0 || v.length > 253 || /^[0-9.]+$/.test(v)) return false;
		var labels = v.replace(/\.$/, '').split('.');
		for (var i = 0; i < labels.length; i++)
			if (labels[i].length === 0 || labels[i].length > 63 || !/^[A-Za-z0-9_][A-Za-z0-9_-]*$/.test(labels[i]))
				return false;
		return true;
	},
	'host': function(ipv4only) {
		return cbi_validators.hostname.apply(this) ||
			cbi_plain_ip4(this) || (!ipv4only && cbi_plain_ip6(this));
	},
	'uciname': function() { return /^[a-zA-Z0-9_]+$/.test(this); },
	'string': function() { return true; },
	'range': function(min, max) {
		var n = cbi_number(this);
		return n !== null && n >= +min && n <= +max;
	},
	'min': function(min) { var n = cbi_number(this); return n !== null && n >= +min; },
	'max': function(max) { var n = cbi_number(this); return n !== null && n <= +max; },
	'rangelength': function(min, max) { var l = String(this).length; return l >= +min && l <= +max; },
	'minlength': function(min) { return String(this).length >= +min; },
	'maxlength': function(max) { return String(this).length <= +max; },
	'or': function() {
		for (var i = 0; i < arguments.length; i += 2) {
			if (typeof arguments[i] !== 'function') {
				if (arguments[i] == this) return true;
				i--;
			} else if (arguments[i].apply(this, arguments[i + 1])) {
				return true;
			}
		}
		return false;
	},
	'and': function() {
		for (var i = 0; i < arguments.length; i += 2) {
			if (typeof arguments[i] !== 'function') {
				if (arguments[i] != this) return false;
				i--;
			} else if (!arguments[i].apply(this, arguments[i + 1])) {
				return false;
			}
		}
		return true;
	},
	'neg': function() { return cbi_validators['or'].apply(String(this).replace(/^[ \t]*![ \t]*/, ''), arguments); },
	'list': function(sub, subargs) {
		if (typeof sub !== 'function') return false;
		var tokens = String(this).match(/[^ \t]+/g) || [];
		for (var i = 0; i < tokens.length; i++)
			if (!sub.apply(tokens[i], subargs)) return false;
		return true;
	}
};

/* An address alone, without a prefix. */
function cbi_plain_ip4(value) {
	var m = String(value).match(/^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/);
	return !!m && m[1] <= 255 && m[2] <= 255 && m[3] <= 255 && m[4] <= 255;
}

function cbi_plain_ip6(value) {
	var v = String(value), max = 8;
	if (v.length < 2 || v.length > 45) return false;
	var v4 = v.match(/:(\d+\.\d+\.\d+\.\d+)$/);
	if (v4) {
		if (!cbi_plain_ip4(v4[1])) return false;
		v = v.substr(0, v.length - v4[1].length);
		if (v.substr(-2) !== '::') v = v.substr(0, v.length - 1);
		max = 6;
	}
	var parts = v.split('::');
	if (parts.length > 2) return false;
	var count = function(s) {
		if (s === '') return 0;
		var g = s.split(':');
		for (var i = 0; i < g.length; i++)
			if (!/^[0-9a-fA-F]{1,4}$/.test(g[i])) return -1;
		return g.length;
	};
	if (parts.length === 2) {
		var l = count(parts[0]), r = count(parts[1]);
		return l >= 0 && r >= 0 && l + r < max;
	}
	return count(v) === max;
}

function cbi_prefix_length(text, max) {
	return /^[0-9]{1,3}$/.test(text) && +text <= max;
}

/* A dotted netmask: ones from the left, then only zeros. */
function cbi_dotted_netmask(text) {
	if (!cbi_plain_ip4(text)) return false;
	var bits = text.split('.').map(function(p) { return ('0000000' + (+p).toString(2)).slice(-8); }).join('');
	return /^1*0*$/.test(bits);
}

function cbi_number(v) {
	v = String(v);
	if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(v)) return null;
	return parseFloat(v);
}

/* Parses "name(arg,...)" into [ function, [ args ] ]; null when unknown. */
function cbi_validator_compile(code) {
	code = String(code).replace(/^\s+|\s+$/g, '');
	var negate = false;
	if (code.charAt(0) === '!') { negate = true; code = code.substr(1); }
	var m = code.match(/^([A-Za-z0-9_]+)(?:\((.*)\))?$/);
	if (!m || !cbi_validators.hasOwnProperty(m[1])) return null;
	/* Split at commas and nested at parentheses before quotes are looked
	 * at; a backslash keeps a comma or parenthesis in the argument (a
	 * nested expression sees it again, a text drops the backslash). */
	var args = [], depth = 0, cur = '', text = m[2] || '';
	var flush = function() {
		var a = cur.replace(/^\s+|\s+$/g, '');
		cur = '';
		var q = a.match(/^"(.*)"$/) || a.match(/^'(.*)'$/);
		if (q) { args.push(q[1].replace(/\\([,()])/g, '$1')); return true; }
		if (a !== '' && !isNaN(+a)) { args.push(+a); return true; }
		var sub = cbi_validator_compile(a);
		if (!sub) return false;
		args.push(sub[0], sub[1]);
		return true;
	};
	for (var i = 0; i < text.length; i++) {
		var c = text.charAt(i);
		var after = text.charAt(i + 1);
		if (c === '\\' && (after === ',' || after === '(' || after === ')')) { cur += c + after; i++; }
		else if (c === '(') { depth++; cur += c; }
		else if (c === ')') { depth--; cur += c; }
		else if (c === ',' && depth === 0) { if (!flush()) return null; }
		else cur += c;
	}
	if (text.length && !flush()) return null;
	var fn = cbi_validators[m[1]];
	if (negate) {
		var inner = fn, iargs = args;
		return [ function() { return !inner.apply(this, iargs); }, [] ];
	}
	return [ fn, args ];
}

function cbi_validate_value(type, value) {
	var v = cbi_validator_compile(type);
	if (!v) return false;
	return !!v[0].apply(value, v[1]);
}

/* Marks the field invalid (class cbi-input-invalid) while its value fails
 * its datatype; an empty optional field is valid. */
function cbi_validate_field(field) {
	var type = field.getAttribute('data-type');
	var optional = field.getAttribute('data-optional') === 'true';
	var value = field.value;
	var valid = true;
	/* An expression that names a check this library does not know (the
	 * server's own additions) is left to the server, the whole of it. */
	if (type && !cbi_validator_compile(type)) return true;
	if (value.length === 0)
		valid = optional;
	else if (type)
		valid = cbi_validate_value(type, value);
	if (valid)
		field.className = field.className.replace(/ ?cbi-input-invalid/g, '');
	else if (!/cbi-input-invalid/.test(field.className))
		field.className += ' cbi-input-invalid';
	return valid;
}

function cbi_init_validation(field) {
	var check = function() { cbi_validate_field(field); };
	field.addEventListener('keyup', check);
	field.addEventListener('input', check);
	field.addEventListener('blur', check);
	field.addEventListener('change', check);
	if (field.value.length) cbi_validate_field(field);
}

/* Dependencies ---------------------------------------------------------- */

function cbi_d_add(node, deps) {
	var parent = node.parentNode;
	var entry = null;
	for (var i = 0; i < cbi_d.length; i++)
		if (cbi_d[i].id === node.id) { entry = cbi_d[i]; break; }
	if (!entry) {
		entry = { node: node, id: node.id, parent: parent, deps: [],
			placeholder: document.createComment(node.id) };
		cbi_d.push(entry);
	}
	entry.deps = entry.deps.concat(deps);
}

/* The value a field has right now; "" for a field that is not in the page
 * or an unticked box. */
function cbi_d_value(id) {
	var t = document.getElementById(id);
	if (!t) {
		var named = document.getElementsByName(id);
		t = named.length ? named[0] : null;
	}
	if (!t) return null;
	if (t.type === 'checkbox' || t.type === 'radio') return t.checked ? t.value : '';
	if (t.classList && t.classList.contains('cbi-dropdown')) {
		var vals = [];
		var boxes = t.querySelectorAll('input');
		for (var i = 0; i < boxes.length; i++) if (boxes[i].checked) vals.push(boxes[i].value);
		return vals.join(' ');
	}
	return t.value;
}

function cbi_d_check(deps) {
	for (var i = 0; i < deps.length; i++) {
		var alt = deps[i], ok = true;
		for (var key in alt) {
			if (!alt.hasOwnProperty(key)) continue;
			var v = cbi_d_value(key);
			if (typeof alt[key] === 'boolean') {
				if (alt[key] !== (v !== null && v !== '')) { ok = false; break; }
			} else if (v === null || String(v) !== String(alt[key])) {
				ok = false; break;
			}
		}
		if (ok) return true;
	}
	return false;
}

/* Shows and hides the dependent fields until nothing changes any more. */
function cbi_d_update() {
	var changed = true, rounds = 0;
	while (changed && rounds++ < 10) {
		changed = false;
		for (var i = 0; i < cbi_d.length; i++) {
			var e = cbi_d[i];
			var shown = !!e.node.parentNode;
			var want = cbi_d_check(e.deps);
			if (shown && !want) {
				e.node.parentNode.replaceChild(e.placeholder, e.node);
				changed = true;
			} else if (!shown && want && e.placeholder.parentNode) {
				e.placeholder.parentNode.replaceChild(e.node, e.placeholder);
				changed = true;
			}
		}
	}
	return true;
}

/* Dynamic lists: one input per entry, + adds one, x removes one. */
function cbi_dynlist_init(list) {
	var name = list.getAttribute('data-name');
	list.addEventListener('click', function(ev) {
		var btn = ev.target;
		if (btn.classList.contains('cbi-dynlist-add')) {
			ev.preventDefault();
			var item = document.createElement('div');
			item.className = 'cbi-dynlist-item';
			var input = document.createElement('input');
			input.type = 'text';
			input.className = 'cbi-input-text';
			input.name = name;
			input.setAttribute('data-optional', 'true');
			if (list.getAttribute('data-type')) input.setAttribute('data-type', list.getAttribute('data-type'));
			if (list.getAttribute('data-placeholder')) input.placeholder = list.getAttribute('data-placeholder');
			var rm = document.createElement('button');
			rm.type = 'button';
			rm.className = 'btn cbi-button cbi-button-remove cbi-dynlist-remove';
			rm.title = 'Remove';
			rm.innerHTML = '&#215;';
			item.appendChild(input);
			item.appendChild(document.createTextNode(' '));
			item.appendChild(rm);
			list.insertBefore(item, btn);
			cbi_init_validation(input);
			input.focus();
		} else if (btn.classList.contains('cbi-dynlist-remove')) {
			ev.preventDefault();
			var it = btn.parentNode;
			it.parentNode.removeChild(it);
		}
	});
	var inputs = list.querySelectorAll('input[type=text]');
	for (var i = 0; i < inputs.length; i++) cbi_init_validation(inputs[i]);
}

/* Drop-downs: the closed box names up to data-display chosen items, the
 * open list shows data-dropdown items at a time. Without data-optional the
 * last chosen item cannot be deselected. The open box carries the attribute
 * "open", as the themes expect. */
function cbi_dropdown_init(dd) {
	var summary = dd.querySelector('.cbi-dropdown-summary');
	var list = dd.querySelector('.cbi-dropdown-list');
	var display = +dd.getAttribute('data-display') || 3;
	var rows = +dd.getAttribute('data-dropdown') || 5;
	var optional = dd.getAttribute('data-optional') === 'true';
	var boxes = dd.querySelectorAll('input');

	var update = function() {
		var names = [];
		for (var i = 0; i < boxes.length; i++)
			if (boxes[i].checked)
				names.push(boxes[i].parentNode.querySelector('.cbi-dropdown-label').textContent);
		var text = names.slice(0, display).join(', ');
		if (names.length > display) text += ' +' + (names.length - display);
		summary.textContent = names.length ? text : '-- Please choose --';
	};
	for (var i = 0; i < boxes.length; i++) {
		boxes[i].addEventListener('click', function(ev) {
			if (this.type === 'checkbox' && !this.checked && !optional) {
				var any = false;
				for (var j = 0; j < boxes.length; j++) if (boxes[j].checked) any = true;
				if (!any) { ev.preventDefault(); this.checked = true; return; }
			}
			update();
			cbi_d_update();
		});
	}
	summary.addEventListener('click', function() {
		dd.toggleAttribute('open');
		if (dd.hasAttribute('open') && list.firstElementChild) {
			var h = list.firstElementChild.offsetHeight || 24;
			list.style.maxHeight = (h * rows) + 'px';
		}
	});
	document.addEventListener('click', function(ev) {
		if (!dd.contains(ev.target)) dd.removeAttribute('open');
	});
	update();
}

/* Tabs: a click on a tab shows its panel and hides the others of the bar. */
function cbi_tabs_init(menu) {
	var tabs = menu.querySelectorAll('li[data-container]');
	var show = function(chosen) {
		for (var i = 0; i < tabs.length; i++) {
			var active = (tabs[i] === chosen);
			tabs[i].className = active ? 'cbi-tab' : 'cbi-tab-disabled';
			var panel = document.getElementById(tabs[i].getAttribute('data-container'));
			if (panel) panel.setAttribute('data-tab-active', active ? 'true' : 'false');
		}
	};
	for (var i = 0; i < tabs.length; i++) {
		tabs[i].addEventListener('click', function(ev) {
			ev.preventDefault();
			show(this);
		});
	}
}

function cbi_init() {
	var nodes = document.querySelectorAll('[data-depends]');
	for (var i = 0; i < nodes.length; i++) {
		var deps;
		try { deps = JSON.parse(nodes[i].getAttribute('data-depends')); } catch (e) { deps = null; }
		if (deps && deps.length) cbi_d_add(nodes[i], deps);
	}
	var typed = document.querySelectorAll('input[data-type]');
	for (var i = 0; i < typed.length; i++)
		if (!typed[i].closest('.cbi-dynlist')) cbi_init_validation(typed[i]);
	var optional = document.querySelectorAll('.cbi-value input.cbi-input-text:not([data-type])');
	for (var i = 0; i < optional.length; i++)
		if (optional[i].getAttribute('data-optional') !== 'true' && !optional[i].closest('.cbi-dynlist'))
			cbi_init_validation(optional[i]);
	var lists = document.querySelectorAll('.cbi-dynlist');
	for (var i = 0; i < lists.length; i++) cbi_dynlist_init(lists[i]);
	var dds = document.querySelectorAll('.cbi-dropdown');
	for (var i = 0; i < dds.length; i++) cbi_dropdown_init(dds[i]);
	var menus = document.querySelectorAll('.cbi-tabmenu');
	for (var i = 0; i < menus.length; i++) cbi_tabs_init(menus[i]);
	cbi_d_update();
}
