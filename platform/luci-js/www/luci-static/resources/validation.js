'use strict';
'require baseclass';

/*
 * Browser-side datatype checks of form fields. A datatype is a small
 * expression such as "range(1,10)", "or(ipaddr,'auto')" or "list(port)";
 * `create` binds one to an input element. An expression naming a validator
 * this library does not know is not checked in the browser at all: the
 * router checks it when the form is stored.
 */

// Decimal numbers as the router reads them: no exponent, no hexadecimal.
function isNumber(text) {
	return /^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(String(text));
}

function parseInteger(text) {
	return /^[-+]?\d+$/.test(String(text)) ? parseInt(text, 10) : NaN;
}

function parseDecimal(text) {
	return isNumber(text) ? parseFloat(text) : NaN;
}

// Dotted quad to its four numbers, or null.
function parseIPv4(text) {
	var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
	if (!m)
		return null;
	var parts = m.slice(1).map(Number);
	return parts.every(function(p) { return p <= 255; }) ? parts : null;
}

// IPv6 text (with "::" and an embedded IPv4 tail) to eight 16-bit numbers, or null.
function parseIPv6(text) {
	var s = String(text), tail = [];
	var v4 = /^(.*):(\d+\.\d+\.\d+\.\d+)$/.exec(s);
	if (v4) {
		var quad = parseIPv4(v4[2]);
		if (!quad)
			return null;
		tail = [quad[0] * 256 + quad[1], quad[2] * 256 + quad[3]];
		// Keep a "::" that stood right before the IPv4 part.
		s = /:$/.test(v4[1]) ? v4[1] + ':' : v4[1];
	}
	var halves = s.split('::');
	if (halves.length > 2)
		return null;
	function groups(part) {
		if (part === '')
			return [];
		var list = part.split(':');
		for (var i = 0; i < list.length; i++)
			if (!/^[0-9a-fA-F]{1,4}$/.test(list[i]))
				return null;
		return list.map(function(g) { return parseInt(g, 16); });
	}
	var head = groups(halves[0]);
	var rest = halves.length === 2 ? groups(halves[1]) : [];
	if (head === null || rest === null)
		return null;
	var want = 8 - tail.length;
	if (halves.length === 2) {
		if (head.length + rest.length >= want)
			return null;
		while (head.length + rest.length < want)
			head.push(0);
	}
	else if (head.length !== want) {
		return null;
	}
	return head.concat(rest, tail);
}

function isPrefix4(text) {
	var n = parseInteger(text);
	return !isNaN(n) && n >= 0 && n <= 32;
}

// A dotted netmask: ones followed by zeros.
function isNetmask4(text) {
	var q = parseIPv4(text);
	if (!q)
		return false;
	var bits = ((q[0] << 24) | (q[1] << 16) | (q[2] << 8) | q[3]) >>> 0;
	var inverted = (~bits) >>> 0;
	return (inverted & (inverted + 1)) === 0;
}

/* Expression parser ----------------------------------------------------- */

// Splits the argument text at top-level commas. Quotes do not protect a
// comma or a parenthesis, as on the router: a backslash before one does.
// The backslash stays in the argument, so that a nested expression is split
// by the same rule; a quoted text drops it.
function splitArguments(text) {
	var args = [], current = '', depth = 0;
	for (var i = 0; i < text.length; i++) {
		var c = text.charAt(i), next = text.charAt(i + 1);
		if (c === '\\' && (next === ',' || next === '(' || next === ')')) {
			current += c + next;
			i++;
		}
		else if (c === ',' && depth === 0) {
			args.push(current);
			current = '';
		}
		else {
			if (c === '(')
				depth++;
			else if (c === ')')
				depth--;
			current += c;
		}
	}
	if (depth !== 0)
		throw new SyntaxError('Unbalanced parentheses in datatype arguments: ' + text);
	if (current !== '' || args.length)
		args.push(current);
	return args;
}

// One compiled step: { name, fn, args }, args being literals or steps.
function compile(code, types) {
	var text = String(code).trim();
	var m = /^([A-Za-z_][A-Za-z0-9_]*)\s*(?:\(([\s\S]*)\))?$/.exec(text);
	if (!m)
		throw new SyntaxError('Invalid datatype expression: ' + text);
	if (!Object.prototype.hasOwnProperty.call(types, m[1]))
		throw new ReferenceError('Unknown datatype: ' + m[1]);
	var args = (m[2] !== undefined ? splitArguments(m[2]) : []).map(function(arg) {
		var a = arg.trim();
		var quoted = /^(["'])([\s\S]*)\1$/.exec(a);
		if (quoted)
			return quoted[2].replace(/\\([,()])/g, '$1');
		if (isNumber(a))
			return parseFloat(a);
		return compile(a, types);
	});
	return { name: m[1], fn: types[m[1]], args: args };
}

/* Validator -------------------------------------------------------------- */

var Validator = baseclass.extend({
	__name__: 'Validation',

	__init__: function(field, type, optional, vfunc, factory) {
		this.field = field;
		this.optional = optional;
		this.vfunc = vfunc;
		this.factory = factory;
		this.error = null;
		try {
			this.vstack = (type !== undefined && type !== null && type !== '') ? compile(type, factory.types) : null;
		}
		catch (e) {
			// Unknown to the browser: leave the whole expression to the router.
			this.vstack = null;
		}
	},

	assert: function(condition, message) {
		if (!condition) {
			this.error = message || _('Invalid value');
			return false;
		}
		return true;
	},

	// Runs one compiled step (or a validator name) against `value`.
	apply: function(step, value, args) {
		var saved = this.value;
		if (typeof step === 'string')
			step = compile(step, this.factory.types);
		this.value = (value !== undefined && value !== null) ? String(value) : saved;
		try {
			return !!step.fn.apply(this, args || step.args);
		}
		finally {
			this.value = saved;
		}
	},

	// Checks the field's current value; marks the field and tells listeners.
	validate: function() {
		var value = this.field ? String(this.field.value !== undefined ? this.field.value : '') : '';
		var valid = true;
		this.error = null;
		this.value = value;
		if (value === '') {
			valid = this.assert(this.optional, _('Non-empty value'));
		}
		else if (this.vstack) {
			valid = this.apply(this.vstack, value);
			if (!valid && !this.error)
				this.error = _('Invalid value');
		}
		if (valid && typeof this.vfunc === 'function') {
			var result = this.vfunc(value);
			if (result !== true) {
				valid = false;
				this.error = (typeof result === 'string') ? result : _('Invalid value');
			}
		}
		if (this.field && this.field.classList) {
			this.field.classList.toggle('cbi-input-invalid', !valid);
			if (valid)
				this.field.removeAttribute('data-tooltip');
			else
				this.field.setAttribute('data-tooltip', this.error);
			this.field.dispatchEvent(new CustomEvent(valid ? 'validation-success' : 'validation-failure',
				{ bubbles: true, detail: { message: this.error } }));
		}
		return valid;
	}
});

/* Datatypes -------------------------------------------------------------- */

// `this` is the running validator; `this.value` the text being checked.
var types = {
	integer: function() {
		return this.assert(!isNaN(parseInteger(this.value)), _('valid integer value'));
	},
	uinteger: function() {
		var n = parseInteger(this.value);
		return this.assert(!isNaN(n) && n >= 0 && !/^-/.test(this.value), _('positive integer value'));
	},
	float: function() {
		return this.assert(!isNaN(parseDecimal(this.value)), _('valid decimal value'));
	},
	ufloat: function() {
		var n = parseDecimal(this.value);
		return this.assert(!isNaN(n) && n >= 0, _('positive decimal value'));
	},
	string: function() {
		return true;
	},
	ip4addr: function(nomask) {
		var parts = String(this.value).split('/');
		var ok = parts.length <= 2 && parseIPv4(parts[0]) !== null &&
			(parts.length === 1 || (!nomask && (isPrefix4(parts[1]) || isNetmask4(parts[1]))));
		return this.assert(ok, nomask ? _('valid IPv4 address') : _('valid IPv4 address or network'));
	},
	ip6addr: function(nomask) {
		var parts = String(this.value).split('/');
		var n = parts.length === 2 ? parseInteger(parts[1]) : 0;
		var ok = parts.length <= 2 && parseIPv6(parts[0]) !== null &&
			(parts.length === 1 || (!nomask && !isNaN(n) && n >= 0 && n <= 128));
		return this.assert(ok, nomask ? _('valid IPv6 address') : _('valid IPv6 address or prefix'));
	},
	ipaddr: function(nomask) {
		return this.assert(this.apply('ip4addr', null, [nomask]) || this.apply('ip6addr', null, [nomask]),
			nomask ? _('valid IP address') : _('valid IP address or prefix'));
	},
	port: function() {
		var n = parseInteger(this.value);
		return this.assert(!isNaN(n) && n >= 0 && n <= 65535 && !/^[-+]/.test(this.value), _('valid port value'));
	},
	hostname: function(strict) {
		var v = String(this.value);
		var labels = v.replace(/\.$/, '').split('.');
		var ok = v.length > 0 && v.length <= 253 && !/^[0-9.]+$/.test(v) &&
			labels.every(function(l) {
				return l.length > 0 && l.length <= 63 && (strict ? /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$/
					: /^[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?$/).test(l);
			});
		return this.assert(ok, _('valid hostname'));
	},
	host: function(ipv4only) {
		return this.assert(this.apply('hostname') ||
			this.apply(ipv4only === 1 ? 'ip4addr' : 'ipaddr', null, ['nomask']),
			_('valid hostname or IP address'));
	},
	range: function(min, max) {
		var n = parseDecimal(this.value);
		return this.assert(!isNaN(n) && n >= +min && n <= +max, _('value between %f and %f').format(min, max));
	},
	min: function(min) {
		var n = parseDecimal(this.value);
		return this.assert(!isNaN(n) && n >= +min, _('value greater or equal to %f').format(min));
	},
	max: function(max) {
		var n = parseDecimal(this.value);
		return this.assert(!isNaN(n) && n <= +max, _('value smaller or equal to %f').format(max));
	},
	rangelength: function(min, max) {
		var len = String(this.value).length;
		return this.assert(len >= +min && len <= +max, _('value between %d and %d characters').format(min, max));
	},
	minlength: function(min) {
		return this.assert(String(this.value).length >= +min, _('value with at least %d characters').format(min));
	},
	maxlength: function(max) {
		return this.assert(String(this.value).length <= +max, _('value with at most %d characters').format(max));
	},
	// Any alternative; a literal alternative is compared as text.
	or: function() {
		for (var i = 0; i < arguments.length; i++) {
			var alt = arguments[i];
			if (typeof alt === 'object' ? this.apply(alt) : String(alt) === String(this.value))
				return true;
		}
		return this.assert(false, _('one of the allowed values'));
	},
	and: function() {
		for (var i = 0; i < arguments.length; i++) {
			var part = arguments[i];
			if (!(typeof part === 'object' ? this.apply(part) : String(part) === String(this.value)))
				return false;
		}
		return true;
	},
	// The inner check on the value without a leading "!".
	neg: function() {
		var value = String(this.value).replace(/^[ \t]*![ \t]*/, '');
		var self = this;
		return [].slice.call(arguments).some(function(alt) {
			return typeof alt === 'object' ? self.apply(alt, value) : String(alt) === value;
		});
	},
	// Every blank-separated word passes the inner check.
	list: function(inner) {
		var words = String(this.value).match(/[^ \t]+/g) || [];
		var self = this;
		return typeof inner === 'object' && words.every(function(w) { return self.apply(inner, w); });
	}
};

var ValidatorFactory = baseclass.extend({
	__name__: 'ValidatorFactory',

	types: types,

	create: function(field, type, optional, vfunc) {
		return Validator.instantiate([field, type, optional, vfunc, this]);
	},

	// The compiled form of an expression; throws on unknown names.
	compile: function(code) {
		return compile(code, this.types);
	},

	parseInteger: parseInteger,
	parseDecimal: parseDecimal,
	parseIPv4: parseIPv4,
	parseIPv6: parseIPv6
});

return ValidatorFactory;
