'use strict';
'require rpc';
'require baseclass';

/*
 * Browser-side copy of UCI packages. `load` fetches packages through the RPC
 * server's `uci` object; get/set/unset/add/remove work on the copy and keep
 * the edits locally; `save` stages them in the session's pending change set
 * on the router, `apply` commits and applies that set.
 */

var callLoad = rpc.declare({ object: 'uci', method: 'get', params: ['config'], expect: { values: {} }, reject: true });
var callAdd = rpc.declare({ object: 'uci', method: 'add', params: ['config', 'type', 'name', 'values'],
	expect: { section: '' }, reject: true });
var callSet = rpc.declare({ object: 'uci', method: 'set', params: ['config', 'section', 'values'], reject: true });
var callDelete = rpc.declare({ object: 'uci', method: 'delete', params: ['config', 'section', 'options'], reject: true });
var callApply = rpc.declare({ object: 'uci', method: 'apply', params: ['timeout', 'rollback'], reject: true });
var callChanges = rpc.declare({ object: 'uci', method: 'changes', expect: { changes: {} } });

function isMeta(name) { return typeof name === 'string' && name.charAt(0) === '.'; }

function copyValue(v) { return Array.isArray(v) ? v.slice() : v; }

return baseclass.extend({
	__init__: function() {
		this.state = {
			values: {},     // package -> section name -> section as loaded
			creates: {},    // package -> local id -> new section
			changes: {},    // package -> section name -> option -> value
			deletes: {},    // package -> section name -> true (whole section) or { option: true }
			loading: {}
		};
		this.newCount = 0;
	},

	createSID: function(conf) {
		var sid;
		do {
			sid = 'new%06x'.format(Math.floor(Math.random() * 0xFFFFFF));
		} while (this.state.creates[conf] && this.state.creates[conf][sid]);
		return sid;
	},

	// Resolves "@type[index]" (negative counts from the end) to a section name.
	resolveSID: function(conf, sid) {
		if (typeof sid !== 'string')
			return sid;
		var m = /^@([a-zA-Z0-9_-]+)\[(-?\d+)\]$/.exec(sid);
		if (!m)
			return sid;
		var list = this.sections(conf, m[1]);
		var pos = +m[2];
		var s = list[pos < 0 ? list.length + pos : pos];
		return s ? s['.name'] : null;
	},

	// Loads the packages not loaded yet; resolves to the list of names asked for.
	load: function(packages) {
		var self = this;
		var names = Array.isArray(packages) ? packages : [packages];
		return Promise.all(names.map(function(name) {
			if (self.state.values[name])
				return null;
			if (!self.state.loading[name]) {
				self.state.loading[name] = callLoad(name).then(function(values) {
					self.state.values[name] = values || {};
					delete self.state.loading[name];
				}, function(err) {
					delete self.state.loading[name];
					throw err;
				});
			}
			return self.state.loading[name];
		})).then(function() { return names; });
	},

	// Forgets the copy of the packages and every local edit of them.
	unload: function(packages) {
		var self = this;
		(Array.isArray(packages) ? packages : [packages]).forEach(function(name) {
			delete self.state.values[name];
			delete self.state.creates[name];
			delete self.state.changes[name];
			delete self.state.deletes[name];
		});
	},

	add: function(conf, type, name) {
		var creates = this.state.creates[conf] = this.state.creates[conf] || {};
		var sid = name || this.createSID(conf);
		creates[sid] = {
			'.type': type,
			'.name': sid,
			'.create': name || null,
			'.anonymous': !name,
			'.index': 1000 + this.newCount++
		};
		return sid;
	},

	remove: function(conf, sid) {
		sid = this.resolveSID(conf, sid);
		var creates = this.state.creates[conf];
		if (creates && creates[sid]) {
			delete creates[sid];
			return;
		}
		var deletes = this.state.deletes[conf] = this.state.deletes[conf] || {};
		deletes[sid] = true;
		if (this.state.changes[conf])
			delete this.state.changes[conf][sid];
	},

	// The sections of a package (of one type), in file order, with local
	// edits; `cb(section, name)` runs for each.
	sections: function(conf, type, cb) {
		var self = this, list = [];
		var values = this.state.values[conf] || {};
		var creates = this.state.creates[conf] || {};
		var deletes = this.state.deletes[conf] || {};
		Object.keys(values).forEach(function(sid) {
			if (deletes[sid] === true)
				return;
			list.push(self.get(conf, sid));
		});
		Object.keys(creates).forEach(function(sid) { list.push(self.get(conf, sid)); });
		list = list.filter(function(s) { return s && (!type || s['.type'] === type); });
		list.sort(function(a, b) { return a['.index'] - b['.index']; });
		if (typeof cb === 'function')
			list.forEach(function(s) { cb.call(self, s, s['.name']); });
		return list;
	},

	// One option, or the whole section (an object) when `opt` is left out.
	get: function(conf, sid, opt) {
		sid = this.resolveSID(conf, sid);
		if (sid === null || sid === undefined)
			return null;
		var created = this.state.creates[conf] && this.state.creates[conf][sid];
		var loaded = this.state.values[conf] && this.state.values[conf][sid];
		var del = this.state.deletes[conf] && this.state.deletes[conf][sid];
		var changes = (this.state.changes[conf] && this.state.changes[conf][sid]) || {};
		if (del === true || (!created && !loaded))
			return null;
		var base = created || loaded;
		if (opt !== undefined) {
			if (created)
				return copyValue(created[opt]);
			if (isMeta(opt))
				return base[opt];
			if (Object.prototype.hasOwnProperty.call(changes, opt))
				return copyValue(changes[opt]);
			if (del && del[opt])
				return null;
			return copyValue(base[opt]);
		}
		var section = {};
		Object.keys(base).forEach(function(k) {
			if (!(del && del[k]))
				section[k] = copyValue(base[k]);
		});
		Object.keys(changes).forEach(function(k) { section[k] = copyValue(changes[k]); });
		return section;
	},

	// Sets an option; null, undefined or an empty text removes it.
	set: function(conf, sid, opt, value) {
		sid = this.resolveSID(conf, sid);
		if (sid === null || sid === undefined || opt === undefined || opt === null || isMeta(opt))
			return;
		var created = this.state.creates[conf] && this.state.creates[conf][sid];
		if (created) {
			if (value === null || value === undefined || value === '')
				delete created[opt];
			else
				created[opt] = copyValue(value);
			return;
		}
		if (!this.state.values[conf] || !this.state.values[conf][sid])
			return;
		if (value === null || value === undefined || value === '' || (Array.isArray(value) && !value.length)) {
			this.unset(conf, sid, opt);
			return;
		}
		var changes = this.state.changes[conf] = this.state.changes[conf] || {};
		changes[sid] = changes[sid] || {};
		changes[sid][opt] = copyValue(value);
		var deletes = this.state.deletes[conf];
		if (deletes && deletes[sid] && deletes[sid] !== true)
			delete deletes[sid][opt];
	},

	unset: function(conf, sid, opt) {
		sid = this.resolveSID(conf, sid);
		if (sid === null || sid === undefined || isMeta(opt))
			return;
		var created = this.state.creates[conf] && this.state.creates[conf][sid];
		if (created) {
			delete created[opt];
			return;
		}
		if (!this.state.values[conf] || !this.state.values[conf][sid])
			return;
		var changes = this.state.changes[conf];
		if (changes && changes[sid])
			delete changes[sid][opt];
		var deletes = this.state.deletes[conf] = this.state.deletes[conf] || {};
		if (deletes[sid] === true)
			return;
		deletes[sid] = deletes[sid] || {};
		deletes[sid][opt] = true;
	},

	// The option of the first section of a type (or the section's name).
	get_first: function(conf, type, opt) {
		var s = this.sections(conf, type)[0];
		if (!s)
			return null;
		return opt === undefined ? s['.name'] : this.get(conf, s['.name'], opt);
	},

	set_first: function(conf, type, opt, value) {
		var s = this.sections(conf, type)[0];
		if (s)
			this.set(conf, s['.name'], opt, value);
	},

	unset_first: function(conf, type, opt) {
		var s = this.sections(conf, type)[0];
		if (s)
			this.unset(conf, s['.name'], opt);
	},

	// Stages every local edit on the router (new sections first, then
	// removals, then changed options) and reloads the packages concerned.
	save: function() {
		var self = this, state = this.state, tasks = [], touched = {};

		Object.keys(state.creates).forEach(function(conf) {
			Object.keys(state.creates[conf]).forEach(function(sid) {
				var s = state.creates[conf][sid], values = {};
				Object.keys(s).forEach(function(k) { if (!isMeta(k)) values[k] = s[k]; });
				touched[conf] = true;
				tasks.push(function() {
					return callAdd(conf, s['.type'], s['.create'] || undefined, values);
				});
			});
		});
		Object.keys(state.deletes).forEach(function(conf) {
			Object.keys(state.deletes[conf]).forEach(function(sid) {
				var d = state.deletes[conf][sid];
				if (d !== true && !Object.keys(d).length)
					return;
				touched[conf] = true;
				tasks.push(function() {
					return callDelete(conf, sid, d === true ? undefined : Object.keys(d));
				});
			});
		});
		Object.keys(state.changes).forEach(function(conf) {
			Object.keys(state.changes[conf]).forEach(function(sid) {
				var values = state.changes[conf][sid];
				if (!Object.keys(values).length)
					return;
				touched[conf] = true;
				tasks.push(function() { return callSet(conf, sid, values); });
			});
		});

		// One after the other, so the router sees them in this order.
		var chain = tasks.reduce(function(p, task) { return p.then(task); }, Promise.resolve());
		var names = Object.keys(touched);
		return chain.then(function() {
			self.unload(names);
			return self.load(names);
		});
	},

	// Commits and applies the session's pending changes on the router.
	apply: function(timeout) {
		return callApply(timeout, false);
	},

	// The session's pending changes: { package: [[op, section, option, value], ...] }.
	changes: function() {
		return callChanges();
	}
});
