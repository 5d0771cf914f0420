'use strict';
'require rpc';

/* File access through the RPC server's `file` object, as far as the grants allow. */

var errorNames = {
	2: 'InvalidArgumentError', 4: 'NotFoundError', 5: 'NoDataError', 6: 'PermissionError',
	7: 'TimeoutError', 8: 'NotSupportedError', '-32002': 'AccessDeniedError'
};

function strict(object, method, params, expect) {
	var call = rpc.declare({ object: object, method: method, params: params, reject: true });
	return function() {
		return call.apply(null, arguments).catch(function(err) {
			var e = new Error(err.message);
			e.name = errorNames[err.code] || 'Error';
			e.code = err.code;
			throw e;
		}).then(function(reply) {
			if (!expect) return reply;
			var value = reply ? reply[expect[0]] : undefined;
			return value !== undefined ? value : expect[1];
		});
	};
}

var callRead = strict('file', 'read', ['path'], ['data', '']);
var callWrite = strict('file', 'write', ['path', 'data', 'mode']);
var callList = strict('file', 'list', ['path'], ['entries', []]);
var callStat = strict('file', 'stat', ['path']);
var callExec = strict('file', 'exec', ['command', 'params', 'env']);

return L.baseclass.extend({
	read: function(path) { return callRead(path); },
	write: function(path, data, mode) {
		return callWrite(path, data != null ? String(data) : '', mode);
	},
	list: function(path) { return callList(path); },
	stat: function(path) { return callStat(path); },
	exec: function(command, params, env) {
		return callExec(command, Array.isArray(params) ? params : undefined, env);
	},
	// The file's lines without the line ends; a trailing empty line is dropped.
	lines: function(path) {
		return this.read(path).then(function(data) {
			var lines = String(data).split(/\r?\n/);
			if (lines.length && lines[lines.length - 1] === '')
				lines.pop();
			return lines;
		});
	},
	trimmed: function(path) {
		return L.resolveDefault(this.read(path), '').then(function(s) { return String(s).trim(); });
	}
});
