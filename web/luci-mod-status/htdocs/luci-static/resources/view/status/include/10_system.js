'use strict';
'require baseclass';
'require fs';
'require rpc';

/* System box: the router's identity from the bus and from the board
 * information file, plus time, uptime and load. */

var boardInfoFile = '/var/quil_board_info.json';

var callSystemBoard = rpc.declare({ object: 'system', method: 'board' });
var callSystemInfo = rpc.declare({ object: 'system', method: 'info' });

// The router reports local time as seconds; show it as it stands.
function formatTime(seconds) {
	var d = new Date(seconds * 1000);
	return '%04d-%02d-%02d %02d:%02d:%02d'.format(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(),
		d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds());
}

function formatLoad(load) {
	return '%.2f, %.2f, %.2f'.format(load[0] / 65535.0, load[1] / 65535.0, load[2] / 65535.0);
}

function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

function boardInfo(lines) {
	if (!Array.isArray(lines) || !lines.length)
		return {};
	try {
		var info = JSON.parse(lines[0]);
		return isObject(info) ? info : {};
	}
	catch (e) {
		return {};
	}
}

function present(v) { return v !== undefined && v !== null; }

return baseclass.extend({
	title: _('System'),

	load: function() {
		return Promise.all([
			L.resolveDefault(callSystemBoard(), {}),
			L.resolveDefault(callSystemInfo(), {}),
			L.resolveDefault(fs.lines(boardInfoFile), [])
		]);
	},

	render: function(data) {
		var board = isObject(data[0]) ? data[0] : {};
		var system = isObject(data[1]) ? data[1] : {};
		var info = boardInfo(data[2]);

		var mac = (present(info.mac_internal) && present(info.mac_lan) && present(info.mac_wan))
			? 'Internal: %s, LAN: %s, WAN: %s'.format(info.mac_internal, info.mac_lan, info.mac_wan)
			: null;
		var release = isObject(board.release) ? board.release.description : '';

		var rows = [
			_('Hostname'), board.hostname,
			_('Model'), board.model,
			_('Serial Number'), info.serial_number,
			_('Hardware MAC'), mac,
			_('Architecture'), board.system,
			_('Firmware Version'), release,
			_('Kernel Version'), board.kernel,
			_('Local Time'), present(system.localtime) ? formatTime(system.localtime) : null,
			_('Uptime'), present(system.uptime) ? '%t'.format(system.uptime) : null,
			_('Load Average'), Array.isArray(system.load) ? formatLoad(system.load) : null
		];

		var table = E('table', { 'class': 'table' });
		for (var i = 0; i < rows.length; i += 2) {
			table.appendChild(E('tr', { 'class': 'tr' }, [
				E('td', { 'class': 'td left', 'width': '33%' }, [rows[i]]),
				E('td', { 'class': 'td left' }, [present(rows[i + 1]) ? String(rows[i + 1]) : '?'])
			]));
		}
		return table;
	}
});
