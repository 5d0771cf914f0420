/*
 * Browser-side core of the web interface: class helper, module loader,
 * environment, URL helpers, element builder, translation, poll loop and the
 * view base class. A page creates it with `new LuCI(env)`; it then loads the
 * page's view module and dispatches `luci-loaded` on the document.
 */
(function(window, document) {
	'use strict';

	/* Classes ------------------------------------------------------------ */

	// this.super(name, args) runs the parent's version of the method that is
	// running now; a per-instance marker remembers how far up a chain of
	// super calls has come, so every level reaches the next one up.
	function superCall(key, args) {
		var marks = Object.prototype.hasOwnProperty.call(this, '__super__') ? this.__super__ : null;
		if (!marks) {
			marks = {};
			Object.defineProperty(this, '__super__', { value: marks, enumerable: false });
		}
		var owner = marks[key] || Object.getPrototypeOf(this);
		while (owner && !Object.prototype.hasOwnProperty.call(owner, key))
			owner = Object.getPrototypeOf(owner);
		var parent = owner ? Object.getPrototypeOf(owner) : null;
		var fn = parent ? parent[key] : undefined;
		if (typeof fn !== 'function')
			return fn;
		var saved = marks[key];
		marks[key] = parent;
		try {
			return fn.apply(this, args || []);
		}
		finally {
			marks[key] = saved;
		}
	}

	var Class = {
		extend: function(properties) {
			var parent = this.prototype || Class;
			var props = properties || {};
			function ClassConstructor() {
				if (typeof this.__init__ === 'function')
					return this.__init__.apply(this, arguments);
			}
			var proto = Object.create(parent);
			Object.keys(props).forEach(function(key) { proto[key] = props[key]; });
			proto.super = superCall;
			proto.__name__ = props.__name__ || parent.__name__;
			ClassConstructor.prototype = proto;
			ClassConstructor.extend = Class.extend;
			ClassConstructor.instantiate = function(args) {
				var obj = Object.create(proto);
				var res = ClassConstructor.apply(obj, args || []);
				return (res !== null && typeof res === 'object') ? res : obj;
			};
			ClassConstructor.isSubclass = function(other) {
				return other != null && typeof other === 'function' && other.prototype instanceof ClassConstructor;
			};
			proto.constructor = ClassConstructor;
			return ClassConstructor;
		},
		isSubclass: function(other) {
			return other != null && typeof other === 'function' && other.prototype instanceof Object &&
				Object.prototype.isPrototypeOf.call(Class, other.prototype);
		}
	};

	var baseclass = Class.extend({});

	/* Texts --------------------------------------------------------------- */

	// printf-style formatting as the pages use it: %s %d %i %f %x %X %o %% with
	// optional width and precision (%.2f, %5s), and %t for a duration in
	// seconds ("1d 2h 3m 4s", the days only when there are any).
	String.prototype.format = function() {
		var args = arguments, index = 0;
		return String(this).replace(/%(-?)(0?)(\d*)(?:\.(\d+))?([sdifxXot%])/g,
			function(match, left, zero, width, precision, type) {
				if (type === '%')
					return '%';
				var value = args[index++];
				var text;
				switch (type) {
				case 's':
					text = (value === undefined || value === null) ? '' : String(value);
					if (precision) text = text.substring(0, +precision);
					break;
				case 'd': case 'i':
					text = String(Math.trunc(+value || 0));
					break;
				case 'f':
					text = (+value || 0).toFixed(precision ? +precision : 6);
					break;
				case 'x': text = (Math.trunc(+value || 0) >>> 0).toString(16); break;
				case 'X': text = (Math.trunc(+value || 0) >>> 0).toString(16).toUpperCase(); break;
				case 'o': text = (Math.trunc(+value || 0) >>> 0).toString(8); break;
				case 't':
					var secs = Math.max(0, Math.floor(+value || 0));
					var d = Math.floor(secs / 86400), h = Math.floor(secs / 3600) % 24, m = Math.floor(secs / 60) % 60;
					text = (d ? d + 'd ' : '') + h + 'h ' + m + 'm ' + (secs % 60) + 's';
					break;
				}
				width = +width || 0;
				while (text.length < width)
					text = left ? text + ' ' : (zero ? '0' : ' ') + text;
				return text;
			});
	};

	// No translation catalogue ships: texts show as written.
	window._ = function(text) { return text; };
	window.N_ = function(count, singular, plural) { return count === 1 ? singular : plural; };

	/* Elements ------------------------------------------------------------ */

	function appendChildren(node, children) {
		if (children === undefined || children === null || children === false)
			return node;
		if (Array.isArray(children)) {
			children.forEach(function(child) { appendChildren(node, child); });
		}
		else if (children instanceof Node) {
			node.appendChild(children);
		}
		else if (typeof children === 'function') {
			appendChildren(node, children(node));
		}
		else {
			// Plain values are text, never markup.
			node.appendChild(document.createTextNode(String(children)));
		}
		return node;
	}

	function applyAttributes(node, attrs) {
		Object.keys(attrs || {}).forEach(function(key) {
			var value = attrs[key];
			if (value === undefined || value === null || value === false)
				return;
			if (typeof value === 'function')
				node.addEventListener(key.indexOf('on') === 0 ? key.substring(2) : key, value);
			else if (key === 'style' && typeof value === 'object')
				Object.keys(value).forEach(function(p) { node.style[p] = value[p]; });
			else if (typeof value === 'object')
				node.setAttribute(key, JSON.stringify(value));
			else
				node.setAttribute(key, value === true ? '' : value);
		});
	}

	// E(tag, attrs, children), E(tag, children) or E([children]) for a fragment.
	function E(tag, attrs, children) {
		if (Array.isArray(tag)) {
			var fragment = document.createDocumentFragment();
			return appendChildren(fragment, tag);
		}
		if (children === undefined && (Array.isArray(attrs) || attrs instanceof Node || typeof attrs !== 'object')) {
			children = attrs;
			attrs = null;
		}
		var node = (tag instanceof Node) ? tag : document.createElement(tag);
		applyAttributes(node, attrs);
		return appendChildren(node, children);
	}

	/* Poll loop ------------------------------------------------------------ */

	// One loop for the whole page: every `interval` seconds (or a function's
	// own interval) the registered functions that are due run, and the next
	// cycle starts only once all of them have finished.
	var Poll = baseclass.extend({
		__init__: function(interval) {
			this.queue = [];
			this.interval = interval;
			this.timer = null;
			this.running = false;
		},
		add: function(fn, interval) {
			if (typeof fn !== 'function')
				throw new TypeError('poll function expected');
			this.queue.push({ fn: fn, interval: interval || this.interval, last: 0 });
			if (!this.running) {
				this.start();
			}
			else if (this.timer) {
				// Between cycles: the new function runs now, not at the next wake-up.
				window.clearTimeout(this.timer);
				this.step();
			}
			return true;
		},
		remove: function(fn) {
			var before = this.queue.length;
			this.queue = this.queue.filter(function(e) { return e.fn !== fn; });
			if (!this.queue.length)
				this.stop();
			return this.queue.length !== before;
		},
		start: function() {
			if (this.running)
				return false;
			this.running = true;
			this.step();
			return true;
		},
		stop: function() {
			this.running = false;
			this.generation = (this.generation || 0) + 1;
			if (this.timer)
				window.clearTimeout(this.timer);
			this.timer = null;
			return true;
		},
		active: function() { return this.running; },
		step: function() {
			var self = this, generation = this.generation;
			this.timer = null;
			var now = Date.now();
			var due = this.queue.filter(function(e) { return now - e.last >= e.interval * 1000 - 50; });
			due.forEach(function(e) { e.last = now; });
			Promise.all(due.map(function(e) {
				return Promise.resolve().then(e.fn).catch(function(err) {
					if (window.console) console.error(err);
				});
			})).then(function() {
				// Wake up for the most frequent function; each runs when due.
				var next = Math.min.apply(null, [self.interval].concat(self.queue.map(function(e) { return e.interval; })));
				// A stop (and new start) meanwhile has its own chain of cycles.
				if (self.running && self.generation === generation)
					self.timer = window.setTimeout(function() { self.step(); }, next * 1000);
			});
		}
	});

	/* Module loader --------------------------------------------------------- */

	var modules = { baseclass: baseclass };
	var loading = {};

	function moduleURL(name) {
		return L.env.resource + '/' + name.replace(/\./g, '/') + '.js';
	}

	// A module is a script whose leading string directives name what it needs
	// ('require ui', 'require view.status.index as status'); its body returns
	// the module (a class is instantiated once).
	function compileModule(name, source) {
		var deps = [], names = [];
		var directive = /^\s*(?:'([^']*)'|"([^"]*)")\s*;?/;
		var body = source.replace(/^\s*(\/\*[\s\S]*?\*\/|\/\/[^\n]*\n)/, '');
		var m;
		while ((m = directive.exec(body)) !== null) {
			var text = m[1] !== undefined ? m[1] : m[2];
			body = body.substring(m[0].length);
			var req = /^require\s+([\w.-]+)(?:\s+as\s+(\w+))?$/.exec(text);
			if (req) {
				deps.push(req[1]);
				names.push(req[2] || req[1].replace(/.*\./, '').replace(/[^\w]/g, '_'));
			}
			else if (text !== 'use strict') {
				break;
			}
		}
		return Promise.all(deps.map(function(dep) { return L.require(dep); })).then(function(instances) {
			var factory = new Function(['L', 'E', '_'].concat(names).join(','),
				'"use strict";\n' + body + '\n//# sourceURL=' + moduleURL(name));
			var result = factory.apply(window, [L, E, window._].concat(instances));
			if (result === undefined)
				throw new Error('module ' + name + ' returned nothing');
			if (typeof result === 'function' && result.instantiate)
				result = result.instantiate([]);
			return result;
		});
	}

	var LuCI = Class.extend({
		__name__: 'LuCI',
		__init__: function(env) {
			window.L = this;
			this.env = Object.assign({
				pollinterval: 5,
				resource: '/luci-static/resources',
				media: '/luci-static/bootstrap',
				scriptname: '/cgi-bin/luci',
				ubuspath: '/ubus/',
				requestpath: [],
				dispatchpath: [],
				sessionid: null,
				nodespec: {}
			}, env || {});
			this.Class = Class;
			this.baseclass = baseclass;
			this.poll = Poll.instantiate([this.env.pollinterval]);
			this.Poll = this.poll;
			modules.poll = this.poll;

			var self = this;
			var ready = (document.readyState === 'loading')
				? new Promise(function(resolve) { document.addEventListener('DOMContentLoaded', resolve); })
				: Promise.resolve();
			// Start-up is complete once the document is parsed; the page's
			// view module (if any) is required by the page itself.
			ready.then(function() {
				document.dispatchEvent(new CustomEvent('luci-loaded'));
			});
		},

		require: function(name) {
			if (modules[name])
				return Promise.resolve(modules[name]);
			if (!loading[name]) {
				loading[name] = fetch(moduleURL(name), { credentials: 'same-origin' }).then(function(res) {
					if (!res.ok)
						throw new Error('cannot load module ' + name + ': HTTP ' + res.status);
					return res.text();
				}).then(function(source) {
					return compileModule(name, source);
				}).then(function(instance) {
					modules[name] = instance;
					return instance;
				});
			}
			return loading[name];
		},

		// URL of a path below the interface's script prefix.
		url: function() {
			var parts = [].slice.call(arguments).join('/').split('/').filter(function(p) { return p !== ''; });
			return this.env.scriptname + (parts.length ? '/' + parts.map(encodeURIComponent).join('/') : '');
		},

		resource: function() {
			var parts = [].slice.call(arguments).join('/').split('/').filter(function(p) { return p !== ''; });
			return this.env.resource + (parts.length ? '/' + parts.join('/') : '');
		},

		media: function() {
			var parts = [].slice.call(arguments).join('/').split('/').filter(function(p) { return p !== ''; });
			return this.env.media + (parts.length ? '/' + parts.join('/') : '');
		},

		// The router's optional features (`luci` `getFeatures`), fetched once
		// per page; none when the call fails.
		probeSystemFeatures: function() {
			var self = this;
			if (!this.featuresPromise) {
				this.featuresPromise = this.require('rpc').then(function(rpc) {
					return rpc.declare({ object: 'luci', method: 'getFeatures', expect: { '': {} } })();
				}).catch(function() { return {}; }).then(function(features) {
					self.features = (features && typeof features === 'object') ? features : {};
					return self.features;
				});
			}
			return this.featuresPromise;
		},

		// Whether a probed feature (or one of its parts) is present;
		// undefined before probeSystemFeatures() has resolved.
		hasSystemFeature: function(feature, subfeature) {
			if (!this.features)
				return undefined;
			var value = this.features[feature];
			if (subfeature !== undefined)
				return !!(value && typeof value === 'object' && value[subfeature]);
			return !!value;
		},

		// Resolves to `value` when the promise fails.
		resolveDefault: function(promise, value) {
			return Promise.resolve(promise).catch(function() { return value; });
		},

		isObject: function(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); },

		toArray: function(v) {
			if (v === null || v === undefined) return [];
			if (Array.isArray(v)) return v;
			if (typeof v === 'object') return [v];
			var s = String(v).trim();
			return s === '' ? [] : s.split(/\s+/);
		},

		sortedKeys: function(obj, key, mode) {
			if (obj === null || typeof obj !== 'object')
				return [];
			return Object.keys(obj).map(function(k) {
				var v = key ? obj[k][key] : k;
				if (mode === 'addr' && v !== undefined)
					v = String(v).replace(/\d+/g, function(d) { return ('0000000000' + d).slice(-10); });
				else if (mode === 'num' && v !== undefined)
					v = +v;
				return [k, v];
			}).sort(function(a, b) {
				return (a[1] > b[1]) - (a[1] < b[1]) || (a[0] > b[0]) - (a[0] < b[0]);
			}).map(function(e) { return e[0]; });
		},

		error: function(err) {
			var node = document.getElementById('maincontent') || document.body;
			var msg = (err && err.message) ? err.message : String(err);
			node.insertBefore(E('div', { 'class': 'alert-message error' }, [E('h4', _('Error')), E('pre', msg)]),
				node.firstChild);
			if (window.console) console.error(err);
		},

		bind: function(fn, self) {
			var args = [].slice.call(arguments, 2);
			return function() { return fn.apply(self, args.concat([].slice.call(arguments))); };
		},

		get: function(url, args, cb) { return this.request('GET', url, args, cb); },
		post: function(url, args, cb) { return this.request('POST', url, args, cb); },
		request: function(method, url, args, cb) {
			var body = null, target = url;
			if (args && method === 'GET')
				target += (url.indexOf('?') < 0 ? '?' : '&') + new URLSearchParams(args).toString();
			else if (args)
				body = new URLSearchParams(args);
			return fetch(target, { method: method, body: body, credentials: 'same-origin' }).then(function(res) {
				return res.text().then(function(text) {
					var json = null;
					try { json = JSON.parse(text); } catch (e) { }
					if (cb) cb({ status: res.status, responseText: text }, json);
					return { status: res.status, ok: res.ok, text: text, json: json };
				});
			});
		}
	});

	/* The view base class --------------------------------------------------- */

	var View = baseclass.extend({
		__name__: 'LuCI.view',
		__init__: function() {
			var container = document.getElementById('view');
			var self = this;
			if (!container)
				return;
			container.textContent = '';
			container.appendChild(E('div', { 'class': 'spinning' }, _('Loading view…')));
			return Promise.resolve(this.load()).then(function(data) {
				return self.render(data);
			}).then(function(node) {
				container.textContent = '';
				appendChildren(container, node);
				var footer = self.addFooter();
				if (footer)
					appendChildren(container, footer);
			}).catch(function(err) { L.error(err); }).then(function() { return self; });
		},
		load: function() {},
		render: function() {},
		// Every form of the page: store, store and apply, or show the
		// stored values again. Pages without forms set these to null.
		handleSave: function() {
			return L.require('dom').then(function(dom) {
				var host = document.getElementById('view') || document.body;
				return Promise.all(Array.prototype.map.call(host.querySelectorAll('.cbi-map'), function(node) {
					return dom.callClassMethod(node, 'save');
				}));
			});
		},
		handleSaveApply: function(ev) {
			return Promise.resolve(this.handleSave(ev)).then(function() {
				return Promise.all([L.require('uci'), L.require('ui')]);
			}).then(function(mods) {
				return mods[0].apply().then(function() {
					mods[1].addNotification(null, E('p', _('Configuration changes applied.')), 'info');
				});
			});
		},
		handleReset: function() {
			return L.require('dom').then(function(dom) {
				var host = document.getElementById('view') || document.body;
				return Promise.all(Array.prototype.map.call(host.querySelectorAll('.cbi-map'), function(node) {
					return dom.callClassMethod(node, 'reset');
				}));
			});
		},
		addFooter: function() {
			var self = this;
			if (!this.handleSave && !this.handleSaveApply && !this.handleReset)
				return null;
			var buttons = [];
			if (this.handleSaveApply)
				buttons.push(E('button', { 'class': 'cbi-button cbi-button-apply',
					click: function(ev) { return self.handleSaveApply(ev, '0'); } }, _('Save & Apply')));
			if (this.handleSave)
				buttons.push(E('button', { 'class': 'cbi-button cbi-button-save',
					click: function(ev) { return self.handleSave(ev); } }, _('Save')));
			if (this.handleReset)
				buttons.push(E('button', { 'class': 'cbi-button cbi-button-reset',
					click: function(ev) { return self.handleReset(ev); } }, _('Reset')));
			return E('div', { 'class': 'cbi-page-actions' }, buttons);
		}
	});

	modules.view = View;
	window.E = E;
	window.LuCI = LuCI;
	LuCI.prototype.view = View;
	LuCI.prototype.Class = Class;
	LuCI.prototype.E = E;
})(window, document);
