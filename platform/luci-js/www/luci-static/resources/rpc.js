'use strict';
'require baseclass';

/*
 * JSON-RPC client of the router's RPC server (/ubus). A declared call
 * resolves to the reply (shaped by `expect` and `filter`); a bus error
 * resolves to its numeric status unless the declaration asks to `reject`.
 * A call refused because the page's session expired or was ended shows
 * the session-expired prompt and never settles.
 */

var requestId = 1;

var statusNames = {
	0: 'Success', 1: 'Invalid command', 2: 'Invalid argument', 3: 'Method not found',
	4: 'Resource not found', 5: 'No data received', 6: 'Permission denied', 7: 'Request timeout',
	8: 'Not supported', 9: 'Unspecified error', 10: 'Connection lost',
	'-32002': 'Access denied', '-32000': 'Object not found', '-32601': 'Method not found',
	'-32602': 'Invalid parameters', '-32700': 'Parse error', '-32600': 'Invalid request'
};

function rpcError(code, message) {
	var err = new Error(message || statusNames[code] || ('RPC error ' + code));
	err.name = 'RPCError';
	err.code = code;
	return err;
}

function post(body) {
	// The gateway answers at the path itself; the framework's setting ends in "/".
	return fetch((L.env.ubuspath || '/ubus').replace(/\/+$/, ''), {
		method: 'POST',
		credentials: 'same-origin',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(body)
	}).then(function(res) {
		return res.json().catch(function() {
			throw rpcError(-32700, 'Invalid reply (HTTP ' + res.status + ')');
		});
	});
}

var anonymousSession = '00000000000000000000000000000000';
var expired = false;

// The page's own session was refused as unknown: it expired or was ended
// (a logout in another tab, a restart of the router). Polling stops and
// the user is asked to log in again; the call never settles, so nothing is
// redrawn from the refused replies.
function sessionExpired() {
	if (!expired) {
		expired = true;
		L.poll.stop();
		L.require('ui').then(function(ui) {
			ui.showModal(_('Session expired'), [
				E('p', _('A new login is required since the authentication session expired.')),
				E('div', { 'class': 'right' }, E('button', {
					'class': 'btn cbi-button cbi-button-positive important',
					'click': function() { window.location.reload(); }
				}, _('Log in…')))
			]);
		});
	}
	return new Promise(function() {});
}

function typeOf(value) {
	if (Array.isArray(value)) return 'array';
	if (value === null) return 'null';
	return typeof value;
}

return baseclass.extend({
	getSessionID: function() { return L.env.sessionid; },
	setSessionID: function(sid) { L.env.sessionid = sid; },

	getStatusText: function(code) { return statusNames[code] || ('Status ' + code); },

	list: function() {
		var objects = [].slice.call(arguments);
		return post({
			jsonrpc: '2.0', id: requestId++, method: 'list',
			params: objects.length ? objects : undefined
		}).then(function(reply) {
			if (reply.error)
				throw rpcError(reply.error.code, reply.error.message);
			return reply.result;
		});
	},

	declare: function(options) {
		var self = this;
		return function() {
			var args = {};
			var params = options.params || [];
			var extra = [].slice.call(arguments);
			params.forEach(function(name, i) {
				if (extra[i] !== undefined)
					args[name] = extra[i];
			});
			var sid = self.getSessionID() || anonymousSession;
			return post({
				jsonrpc: '2.0', id: requestId++, method: 'call',
				params: [sid, options.object, options.method, args]
			}).then(function(reply) {
				if (reply.error && reply.error.code === -32002 && sid !== anonymousSession)
					return sessionExpired();
				if (reply.error) {
					if (options.reject === false)
						return reply.error.code;
					throw rpcError(reply.error.code, reply.error.message);
				}
				var status = Array.isArray(reply.result) ? reply.result[0] : 0;
				var data = Array.isArray(reply.result) ? reply.result[1] : reply.result;
				if (status !== 0) {
					if (options.reject)
						throw rpcError(status);
					return status;
				}
				if (options.expect) {
					var key = Object.keys(options.expect)[0];
					var fallback = options.expect[key];
					var value = (key === '') ? data : (data != null ? data[key] : undefined);
					data = (fallback === undefined || value === undefined || typeOf(value) === typeOf(fallback))
						? (value !== undefined ? value : fallback) : fallback;
				}
				if (typeof options.filter === 'function')
					data = options.filter(data, args, extra);
				return data;
			});
		};
	}
});
